#include "UI/Settings/AboutSettings.h"
#include "UI/Kit/PushButton.h"

#include "Core/AppInfo.h"
#include "Platform/DataFolder.h"
#include "UI/Kit/Components.h"
#include "UI/Settings/SettingsServices.h"
#include "UI/Kit/Symbol.h"
#include "UI/Kit/TextLabel.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QEvent>
#include <QHBoxLayout>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace pellmora {

namespace {

QString trAboutSettings(const char *text)
{
    return QCoreApplication::translate("pellmora::AboutSettings", text);
}

// The program's icon: the application's own when it has one, else the activity symbol on an
// accent tile.
class ProgramIcon : public QWidget {
public:
    explicit ProgramIcon(int side)
    {
        setFixedSize(side, side);
        setAccessibleName(QStringLiteral("Pellmora"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QIcon icon = QApplication::windowIcon();
        if (!icon.isNull()) {
            icon.paint(&p, rect());
            return;
        }
        const QRectF tile = QRectF(rect()).adjusted(6, 6, -6, -6);
        p.fillPath(Style::roundedRect(tile, tile.width() * 0.22), Style::gradient(Style::accent(palette()), tile));
        Symbol::paint(p, tile.adjusted(tile.width() * 0.22, tile.height() * 0.22, -tile.width() * 0.22,
                                       -tile.height() * 0.22),
                      QStringLiteral("chart.bar"), Qt::white);
    }
};

constexpr int privacyCardWidth = 460;
// The card's width less its insets, the symbol's column and the gap after it.
constexpr int privacyTextWidth = privacyCardWidth - 2 * 16 - 26 - 12;

// The home folder written as "~".
QString homeRelative(const QString &path)
{
    const QString home = QDir::homePath();
    if (path == home)
        return QStringLiteral("~");
    if (path.startsWith(home + u'/'))
        return QStringLiteral("~") + path.mid(home.size());
    return path;
}

} // namespace

QList<AboutSettings::Promise> AboutSettings::promises()
{
    return {
        { "lock.laptopcomputer", trAboutSettings("Everything stays on this computer"),
          trAboutSettings("Your activity and performance history are stored only in %1.")
              .arg(homeRelative(DataFolder::path())) },
        { "icloud.slash", trAboutSettings("No account, no servers, no analytics"),
          trAboutSettings("Nothing is uploaded or shared. The app works fully offline.") },
        { "eye.slash", trAboutSettings("Private windows stay private"),
          trAboutSettings("Incognito and private browser windows are never recorded in detail.") },
        { "trash", trAboutSettings("Remove everything anytime"),
          trAboutSettings("Settings \u203A Data \u203A Uninstall deletes all your data and the app itself.") },
    };
}

QString AboutSettings::versionLine()
{
    return trAboutSettings("Version %1 (%2)").arg(AppInfo::version(), AppInfo::build());
}

QWidget *AboutSettings::privacy(const QString &symbol, const QString &title, const QString &text)
{
    auto *row = new QWidget;
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    auto *icon = new SymbolView(symbol, 20);
    icon->setObjectName(QStringLiteral("privacySymbol"));
    icon->setColor(Style::accent(row->palette()));
    auto *iconBox = new QWidget;
    iconBox->setFixedWidth(26);
    auto *iconLayout = new QVBoxLayout(iconBox);
    iconLayout->setContentsMargins(0, 0, 0, 0);
    iconLayout->addWidget(icon, 0, Qt::AlignHCenter | Qt::AlignTop);
    line->addWidget(iconBox, 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    column->addWidget(new TextLabel(title, Style::font(TextStyle::Body, QFont::Medium)));
    auto *detail = new TextLabel(text, Style::font(TextStyle::Callout), Tone::Secondary);
    detail->setWrap(true);
    // The card has a fixed width, so the text's lines are known now.
    detail->setMinimumHeight(detail->heightForWidth(privacyTextWidth));
    column->addWidget(detail);
    line->addLayout(column, 1);
    return row;
}

AboutSettings::AboutSettings(SettingsServices &, QWidget *parent)
    : QWidget(parent)
    , m_copy(new PushButton)
    , m_version(new TextLabel(versionLine(), Style::font(TextStyle::Body), Tone::Secondary))
{
    // The window has a fixed height: with a large desktop font the tab scrolls rather than
    // squeezing its statements.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("aboutScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    scroll->setWidget(content);
    outer->addWidget(scroll);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 24, 20, 20);
    column->setSpacing(20);

    auto *heading = new QVBoxLayout;
    heading->setSpacing(6);
    heading->addWidget(new ProgramIcon(112), 0, Qt::AlignHCenter);
    QFont nameFont = Style::systemFont(28, QFont::DemiBold);
    auto *name = new TextLabel(QStringLiteral("Pellmora"), nameFont);
    name->setAlignment(Qt::AlignCenter);
    heading->addWidget(name);
    m_version->setAlignment(Qt::AlignCenter);
    heading->addWidget(m_version);
    heading->addSpacing(2);
    auto *tagline = new TextLabel(trAboutSettings("Your computer's activity, performance and optimizer in one private app."),
                                  Style::font(TextStyle::Body), Tone::Secondary);
    tagline->setWrap(true);
    tagline->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    heading->addWidget(tagline);
    column->addLayout(heading);

    auto *support = new QWidget;
    auto *supportLayout = new QVBoxLayout(support);
    supportLayout->setContentsMargins(16, 16, 16, 16);
    supportLayout->addWidget(m_copy, 0, Qt::AlignHCenter);
    m_copy->setToolTip(
        trAboutSettings("Copies the app version, the system's version and the processor, to paste into a support message"));
    // As wide as the privacy card below it, whichever text the button shows.
    auto *supportFrame = CardFrame::wrap(support, 12);
    supportFrame->setFixedWidth(privacyCardWidth);
    column->addWidget(supportFrame, 0, Qt::AlignHCenter);

    auto *privacyCard = new QWidget;
    auto *privacyLayout = new QVBoxLayout(privacyCard);
    privacyLayout->setContentsMargins(16, 16, 16, 16);
    privacyLayout->setSpacing(10);
    for (const Promise &promise : promises())
        privacyLayout->addWidget(privacy(QString::fromLatin1(promise.symbol), promise.title, promise.text));
    auto *privacyFrame = CardFrame::wrap(privacyCard, 12);
    privacyFrame->setFixedWidth(privacyCardWidth);
    column->addWidget(privacyFrame, 0, Qt::AlignHCenter);
    column->addStretch(1);

    connect(m_copy, &QPushButton::clicked, this, &AboutSettings::copySystemInfo);
    refreshButton();
    // The button keeps the width of its longer text, so "Copied" does not make it jump.
    int widest = 0;
    for (bool copied : { false, true }) {
        m_copied = copied;
        refreshButton();
        widest = std::max(widest, m_copy->sizeHint().width());
    }
    m_copied = false;
    refreshButton();
    m_copy->setMinimumWidth(widest);
}

void AboutSettings::copySystemInfo()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    auto *data = new QMimeData;
    data->setText(AppInfo::diagnostics());
    clipboard->setMimeData(data);
    m_copied = true;
    refreshButton();
}

void AboutSettings::refreshButton()
{
    m_copy->setText(m_copied ? trAboutSettings("Copied") : trAboutSettings("Copy System Info"));
    m_copy->setIcon(Symbol::icon(m_copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"),
                                 Style::label(palette()), 16));
    m_copy->setAccessibleName(m_copy->text());
}

void AboutSettings::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange) {
        refreshButton();
        for (SymbolView *icon : findChildren<SymbolView *>(QStringLiteral("privacySymbol")))
            icon->setColor(Style::accent(palette()));
    }
    QWidget::changeEvent(event);
}

} // namespace pellmora
