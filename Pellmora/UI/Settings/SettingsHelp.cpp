#include "UI/Settings/SettingsHelp.h"

#include "UI/Kit/Style.h"
#include "UI/Kit/Symbol.h"
#include "UI/Kit/TextLabel.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace pellmora {

namespace {

QString trSettingsHelp(const char *text)
{
    return QCoreApplication::translate("pellmora::SettingsHelp", text);
}

// Wires a button to the explanation it shows.
void connectHelp(HelpButton *button, HelpText *help)
{
    help->setVisible(false);
    QObject::connect(button, &HelpButton::openChanged, help, &QWidget::setVisible);
}

} // namespace

// --- HelpButton

HelpButton::HelpButton(QWidget *parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(closedToolTip());
    connect(this, &QAbstractButton::toggled, this, [this](bool open) {
        refresh();
        Q_EMIT openChanged(open);
    });
    refresh();
}

QString HelpButton::closedToolTip()
{
    return trSettingsHelp("What is this?");
}

QString HelpButton::openToolTip()
{
    return trSettingsHelp("Hide the explanation");
}

QString HelpButton::symbolName() const
{
    return isOpen() ? QStringLiteral("questionmark.circle.fill") : QStringLiteral("questionmark.circle");
}

QSize HelpButton::sizeHint() const
{
    const int side = qRound(Style::scaled(16)) + 4;
    return {side, side};
}

void HelpButton::refresh()
{
    setToolTip(isOpen() ? openToolTip() : closedToolTip());
    update();
}

void HelpButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor color = isOpen() ? Style::accent(palette()) : Style::secondaryLabel(palette());
    Symbol::paint(p, QRectF(rect()).adjusted(2, 2, -2, -2), symbolName(), color);
    if (hasFocus()) {
        QPen pen(Style::accent(palette()), 1.5);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75));
    }
}

// --- HelpText

HelpText::HelpText(const QString &text, QWidget *parent)
    : QWidget(parent)
    , m_label(new TextLabel(text, Style::font(TextStyle::Callout), Tone::Secondary))
{
    m_label->setWrap(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addWidget(m_label);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

QString HelpText::text() const
{
    return m_label->text();
}

void HelpText::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = Style::accent(palette());
    fill.setAlphaF(0.08);
    p.fillPath(Style::roundedRect(QRectF(rect()), 8), fill);
}

// --- SettingRow

SettingRow::SettingRow(const QString &title, const QString &help, QWidget *control, QWidget *parent)
    : SettingRow(title, help, control, Style::font(TextStyle::Body), false, parent)
{
}

SettingRow::SettingRow(const QString &title, const QString &help, QWidget *control, const QFont &titleFont,
                       bool disabled, QWidget *parent)
    : QWidget(parent)
    , m_title(new TextLabel(title, titleFont, Tone::Primary))
    , m_button(new HelpButton)
    , m_control(control)
    , m_help(new HelpText(help))
{
    m_title->setWrap(true);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *line = new QHBoxLayout;
    line->setSpacing(6);
    line->addWidget(m_title, 0, Qt::AlignVCenter);
    line->addWidget(m_button, 0, Qt::AlignVCenter);
    line->addStretch(1);
    line->addSpacing(6); // with the line's spacing, at least 12 points before the control
    if (m_control) {
        line->addWidget(m_control, 0, Qt::AlignVCenter);
        if (m_control->accessibleName().isEmpty())
            m_control->setAccessibleName(title);
    }
    column->addLayout(line);
    column->addWidget(m_help);
    connectHelp(m_button, m_help);
    setControlDisabled(disabled);
}

bool SettingRow::isOpen() const
{
    return m_button->isOpen();
}

void SettingRow::setOpen(bool open)
{
    m_button->setOpen(open);
}

void SettingRow::setControlDisabled(bool disabled)
{
    if (m_control)
        m_control->setEnabled(!disabled);
}

// --- HelpHeader

HelpHeader::HelpHeader(const QString &title, const QString &help, QWidget *parent)
    : QWidget(parent)
    , m_title(new TextLabel(title, Style::font(TextStyle::Headline), Tone::Primary))
    , m_button(new HelpButton)
    , m_help(new HelpText(help))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *line = new QHBoxLayout;
    line->setSpacing(6);
    line->addWidget(m_title, 0, Qt::AlignVCenter);
    line->addWidget(m_button, 0, Qt::AlignVCenter);
    line->addStretch(1);
    column->addLayout(line);
    column->addWidget(m_help);
    connectHelp(m_button, m_help);
}

bool HelpHeader::isOpen() const
{
    return m_button->isOpen();
}

void HelpHeader::setOpen(bool open)
{
    m_button->setOpen(open);
}

} // namespace pellmora
