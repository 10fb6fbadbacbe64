#include "UI/Kit/ComponentsRows.h"

#include "Core/Fmt.h"
#include "UI/Kit/ComponentsBadges.h"
#include "UI/Kit/ComponentsIcons.h"
#include "UI/Kit/Style.h"
#include "UI/Kit/Symbol.h"
#include "UI/Kit/TextLabel.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QTextDocument>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace pellmora {

namespace {

QString trComponentsRows(const char *text)
{
    return QCoreApplication::translate("pellmora::Rows", text);
}

std::function<void(const QUrl &)> &opener()
{
    static std::function<void(const QUrl &)> open = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    return open;
}

// A title the user can select and copy, at most two lines, always plain text.
// A row's title of up to two lines, as tall as its text needs at the width it is given. A plain
// wrapping label asks for the height of a much narrower guess, so a row with a longer title got
// an empty second line and stood apart from the rows with short titles.
class RowTitle : public QLabel {
public:
    using QLabel::QLabel;

    // The whole title; longer than two lines at the label's width, it shows the first line and
    // the second ending in "…", the whole in its tooltip.
    void setFullText(const QString &text)
    {
        m_full = text;
        setText(text);
        elide();
    }

    QSize sizeHint() const override
    {
        QSize size = QLabel::sizeHint();
        size.setHeight(std::min(heightForWidth(std::max(1, width())), maximumHeight()));
        return size;
    }
    QSize minimumSizeHint() const override
    {
        return QSize(0, sizeHint().height());
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        if (event->oldSize().width() != event->size().width()) {
            elide();
            if (heightForWidth(width()) != m_height) {
                m_height = heightForWidth(width());
                updateGeometry();
            }
        }
    }

private:
    void elide()
    {
        const int room = contentsRect().width();
        if (room <= 0)
            return;
        QTextLayout layout(m_full, font());
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        int lines = 0;
        int second = -1;
        for (QTextLine line = layout.createLine(); line.isValid() && lines < 3; line = layout.createLine()) {
            line.setLineWidth(room);
            if (lines == 1)
                second = line.textStart();
            ++lines;
        }
        layout.endLayout();
        const bool cut = lines > 2 && second > 0;
        const QString shown =
            cut ? m_full.left(second) + fontMetrics().elidedText(m_full.mid(second), Qt::ElideRight, room) : m_full;
        if (shown != text())
            setText(shown);
        setToolTip(cut ? plainToolTip(m_full) : QString());
    }

    QString m_full;
    int m_height = -1;
};

QLabel *selectableTitle(const QString &text, QWidget *parent)
{
    auto *label = new RowTitle(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFullText(text);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setFont(Style::font(TextStyle::Body));
    label->setMaximumHeight(2 * QFontMetrics(label->font()).lineSpacing() + 2);
    // Never taller than its lines: spare height of the row goes around the title and detail.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Maximum);
    return label;
}

TextLabel *caption(const QString &text, QWidget *parent)
{
    auto *label = new TextLabel(text, Style::font(TextStyle::Caption), Tone::Secondary, parent);
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return label;
}

// Duration over share, right-aligned in a column at least 60 points wide.
QWidget *figuresColumn(double duration, double total, TextLabel **durationOut, TextLabel **percentOut, QWidget *parent)
{
    auto *column = new QWidget(parent);
    column->setMinimumWidth(60);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto *time = new TextLabel(Fmt::duration(duration), Style::figures(Style::font(TextStyle::Body, QFont::Medium)),
                               Tone::Primary, column);
    time->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto *share = new TextLabel(Fmt::percent(duration, total), Style::font(TextStyle::Caption), Tone::Secondary, column);
    share->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(time, 0, Qt::AlignRight);
    layout->addWidget(share, 0, Qt::AlignRight);
    column->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    if (durationOut)
        *durationOut = time;
    if (percentOut)
        *percentOut = share;
    return column;
}

QStringList textsOf(const QWidget *line)
{
    QStringList out;
    for (const QObject *child : line->children()) {
        if (const auto *label = qobject_cast<const TextLabel *>(child))
            out << label->text();
        else if (const auto *badge = qobject_cast<const AlongsideBadge *>(child))
            out << AlongsideBadge::text(badge->kind());
    }
    return out;
}

// A row's detail line: its pieces side by side at their own widths. Short of room, the piece
// the line is about (the site, application, address or kind) gives way first, as far as it can;
// only then the last sighting (cut in its middle, whole in its tooltip), whose time is what the
// line tells. The other pieces stay whole.
class RowsDetailLine : public QWidget {
public:
    using QWidget::QWidget;

    // The width the pieces take side by side, none of them cut.
    int wholeWidth() const
    {
        int need = 0;
        int shown = 0;
        for (QObject *child : children())
            if (auto *piece = qobject_cast<QWidget *>(child); piece && !piece->isHidden()) {
                need += piece->sizeHint().width();
                ++shown;
            }
        const auto *row = static_cast<const QHBoxLayout *>(layout());
        return need + std::max(0, shown - 1) * (row ? row->spacing() : 0);
    }

    void setGivingWay(TextLabel *name, TextLabel *last)
    {
        m_name = name;
        m_last = last;
        if (last)
            last->setElideMode(Qt::ElideMiddle);
        fit();
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        fit();
    }
    bool event(QEvent *event) override
    {
        // A piece's text or font changed its width.
        if (event->type() == QEvent::LayoutRequest)
            fit();
        return QWidget::event(event);
    }

private:
    void fit()
    {
        if (!m_name || !m_last || !layout())
            return;
        const int missing = std::max(0, wholeWidth() - width());
        const int nameFull = m_name->sizeHint().width();
        const int nameLeast = std::min(nameFull, m_name->minimumSizeHint().width());
        const int lastFull = m_last->sizeHint().width();
        const int lastLeast = std::min(lastFull, m_last->minimumSizeHint().width());
        const int fromName = std::min(missing, nameFull - nameLeast);
        const int fromLast = std::clamp(missing - fromName, 0, lastFull - lastLeast);
        // Held at its width, so the layout takes all else that is missing from the name.
        m_last->setFixedWidth(lastFull - fromLast);
    }

    QPointer<TextLabel> m_name;
    QPointer<TextLabel> m_last;
};

QWidget *detailLine(QWidget *parent)
{
    auto *line = new RowsDetailLine(parent);
    auto *layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    line->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return line;
}

// An item row's detail line goes beside the figures while it fits there whole, and under them,
// across the row's whole width, when it does not: in a narrow pane an address keeps its host and
// the last sighting its date. Rows with long titles, on two lines, grow no taller for it.
class ItemRowDetailPlace : public QObject {
public:
    ItemRowDetailPlace(QWidget *row, QGridLayout *grid, RowsDetailLine *detail, QWidget *figures, int figuresColumn)
        : QObject(row)
        , m_row(row)
        , m_grid(grid)
        , m_detail(detail)
        , m_figures(figures)
        , m_column(figuresColumn)
    {
        put(false);
        row->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Resize) {
            const int figures = std::max(m_figures->sizeHint().width(), m_figures->minimumWidth());
            const int beside = m_row->width() - figures - m_grid->horizontalSpacing();
            const bool below = m_detail->wholeWidth() > beside;
            if (below != m_below)
                put(below);
        }
        return false;
    }

private:
    // Rows 0 and 4 take the spare height, so what the row shows stays together in its middle.
    void put(bool below)
    {
        m_below = below;
        m_grid->removeWidget(m_detail);
        m_grid->removeWidget(m_figures);
        if (below) {
            m_grid->addWidget(m_figures, 1, m_column, Qt::AlignVCenter);
            m_grid->addWidget(m_detail, 3, 0, 1, m_column + 1);
        } else {
            m_grid->addWidget(m_figures, 0, m_column, 5, 1, Qt::AlignVCenter);
            m_grid->addWidget(m_detail, 2, 0, 1, m_column);
        }
    }

    QWidget *m_row;
    QGridLayout *m_grid;
    RowsDetailLine *m_detail;
    QWidget *m_figures;
    int m_column;
    bool m_below = false;
};

// Ends the line; `name` (when the line has one) and `last` give way in turn when the line is
// short of room.
void finishLine(QWidget *line, TextLabel *name, TextLabel *last)
{
    static_cast<QHBoxLayout *>(line->layout())->addStretch(1);
    static_cast<RowsDetailLine *>(line)->setGivingWay(name, last);
}

QString lastText(Timestamp when)
{
    return trComponentsRows("last ") + Fmt::lastSeen(when.toDateTime());
}

// How an item row's subtitle is cut when short of room. An address at its end: the path goes
// first, the host it is on last. A bare host at its start, so it keeps the site's own name
// ("…ycombinator.com"). Other text in its middle.
Qt::TextElideMode subtitleElision(const QString &subtitle)
{
    const QUrl url(subtitle, QUrl::StrictMode);
    if (url.isValid() && !url.host().isEmpty() && !url.scheme().isEmpty())
        return Qt::ElideRight;
    if (!subtitle.contains(u' ') && !subtitle.contains(u'/') && subtitle.contains(u'.'))
        return Qt::ElideLeft;
    return Qt::ElideMiddle;
}

} // namespace

QString plainToolTip(const QString &text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

// --- UsageBar

UsageBar::UsageBar(double fraction, const QColor &tint, QWidget *parent)
    : QWidget(parent)
    , m_fraction(fraction)
    , m_tint(tint)
{
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void UsageBar::setFraction(double fraction)
{
    m_fraction = fraction;
    update();
}

void UsageBar::setTint(const QColor &tint)
{
    m_tint = tint;
    update();
}

double UsageBar::clampedShare(double fraction)
{
    if (std::isnan(fraction) || fraction < 0)
        return 0;
    return std::min(fraction, 1.0);
}

double UsageBar::filledWidth(double fraction, double width)
{
    return std::max(width * clampedShare(fraction), 3.0);
}

void UsageBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track(0, 0, width(), kHeight);
    p.fillPath(Style::capsule(track), Style::primary(palette(), 0.07));
    const QRectF fill(0, 0, filledWidth(m_fraction, width()), kHeight);
    p.fillPath(Style::capsule(fill), Style::gradient(m_tint, fill));
}

// --- UsageRow

UsageRow::UsageRow(QWidget *icon, const QString &title, const std::optional<QString> &subtitle, double duration,
                   double fraction, const QColor &tint, QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    if (icon) {
        icon->setParent(this);
        row->addWidget(icon, 0, Qt::AlignVCenter);
    }
    auto *column = new QVBoxLayout;
    column->setSpacing(4);
    auto *top = new QHBoxLayout;
    top->setSpacing(0);
    m_title = new TextLabel(title, Style::font(TextStyle::Body), Tone::Primary, this);
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_duration = new TextLabel(Fmt::duration(duration), Style::figures(Style::font(TextStyle::Body)), Tone::Secondary, this);
    m_duration->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    top->addWidget(m_title, 1);
    top->addSpacing(8);
    top->addWidget(m_duration);
    column->addLayout(top);
    if (subtitle && !subtitle->isEmpty()) {
        m_subtitle = new TextLabel(*subtitle, Style::font(TextStyle::Caption), Tone::Secondary, this);
        m_subtitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        column->addWidget(m_subtitle);
    }
    m_bar = new UsageBar(fraction, tint, this);
    column->addWidget(m_bar);
    row->addLayout(column, 1);
}

// --- OpenLinkButton

OpenLinkButton::OpenLinkButton(const std::optional<QString> &url, QWidget *parent)
    : QAbstractButton(parent)
    , m_url(parse(url))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    if (!m_url) {
        setVisible(false);
        setFixedSize(0, 0);
        return;
    }
    setToolTip(plainToolTip(*url));
    QObject::connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_url && opener())
            opener()(*m_url);
    });
}

std::optional<QUrl> OpenLinkButton::parse(const std::optional<QString> &url)
{
    if (!url || url->trimmed().isEmpty())
        return std::nullopt;
    const QUrl parsed(*url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || parsed.host().isEmpty())
        return std::nullopt;
    return parsed;
}

void OpenLinkButton::setOpener(std::function<void(const QUrl &)> open)
{
    opener() = std::move(open);
}

QSize OpenLinkButton::sizeHint() const
{
    if (!m_url)
        return {0, 0};
    const int s = qRound(Style::scaled(16));
    return {s + 4, s + 4};
}

void OpenLinkButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QColor c = isDown() ? Style::label(palette()) : underMouse() ? Style::accent(palette()) : Style::secondaryLabel(palette());
    Symbol::paint(p, QRectF(rect()).adjusted(2, 2, -2, -2), QStringLiteral("arrow.up.right.square"), c);
    if (Style::showsFocusRing(this))
        Style::paintFocusRing(p, QRectF(rect()), 5, palette());
}

// --- UsageItemRow

UsageItemRow::UsageItemRow(const UsageItem &item, double total, const QString &countLabel, bool showsLink, QWidget *parent)
    : QWidget(parent)
{
    // The link shares the title's line, so the detail line below it runs on under the link to
    // the figures, and under them too where it needs the room (ItemRowDetailPlace).
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 4, 0, 4);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(0);
    grid->setRowStretch(0, 1);
    grid->setRowStretch(4, 1);
    m_title = selectableTitle(item.title, this);
    grid->addWidget(m_title, 1, 0, Qt::AlignBottom);
    m_detail = detailLine(this);
    auto *line = static_cast<QHBoxLayout *>(m_detail->layout());
    // The title's line and the detail line stand 3 apart, wherever the detail line goes.
    line->setContentsMargins(0, 3, 0, 0);
    TextLabel *subtitle = nullptr;
    if (item.subtitle && !item.subtitle->isEmpty()) {
        subtitle = caption(*item.subtitle, m_detail);
        subtitle->setElideMode(subtitleElision(*item.subtitle));
        subtitle->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        line->addWidget(subtitle, 0);
        line->addWidget(caption(QStringLiteral("·"), m_detail));
    }
    line->addWidget(caption(countText(item, countLabel), m_detail));
    line->addWidget(caption(QStringLiteral("·"), m_detail));
    auto *last = caption(lastText(item.lastSeen), m_detail);
    line->addWidget(last);
    finishLine(m_detail, subtitle, last);
    if (showsLink) {
        m_link = new OpenLinkButton(item.url, this);
        grid->addWidget(m_link, 1, 1, Qt::AlignVCenter);
    }
    auto *figures = figuresColumn(item.duration, total, &m_duration, &m_percent, this);
    new ItemRowDetailPlace(this, grid, static_cast<RowsDetailLine *>(m_detail), figures, showsLink ? 2 : 1);
    grid->setColumnStretch(0, 1);
}

QString UsageItemRow::countText(const UsageItem &item, const QString &countLabel)
{
    // The labels are plural English nouns ("times", "visits"); one of them reads in the singular.
    if (item.count == 1 && countLabel.endsWith(QLatin1Char('s')))
        return QStringLiteral("1 ") + countLabel.chopped(1);
    return QString::number(item.count) + QLatin1Char(' ') + countLabel;
}

QStringList UsageItemRow::detailTexts() const
{
    return textsOf(m_detail);
}

// --- AlongsideRow

AlongsideRow::AlongsideRow(const AlongsideItem &item, double total, QWidget *parent)
    : QWidget(parent)
{
    // The link and the figures share the title's line, so the detail line below runs the row's
    // whole width: the source and the last sighting it is there for keep their room where the
    // title, on up to two lines, gives way. The title sits on the detail line, and both stay
    // together in the middle of a taller row.
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 5, 0, 5);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(0);
    grid->setRowStretch(0, 1);
    grid->setRowMinimumHeight(2, 3);
    grid->setRowStretch(4, 1);
    if (item.domain)
        m_icon = new SiteIconView(*item.domain, 24, this);
    else
        m_icon = new AppIconView(item.bundleID, 24, this);
    grid->addWidget(m_icon, 1, 0, 3, 1, Qt::AlignVCenter);

    m_title = selectableTitle(item.title.isEmpty() ? item.appName : item.title, this);
    grid->addWidget(m_title, 1, 1, Qt::AlignBottom);
    m_link = new OpenLinkButton(item.url, this);
    grid->addWidget(m_link, 1, 2, Qt::AlignVCenter);
    grid->addWidget(figuresColumn(item.duration, total, nullptr, &m_percent, this), 1, 3, Qt::AlignVCenter);
    grid->setColumnStretch(1, 1);

    m_detail = detailLine(this);
    auto *line = static_cast<QHBoxLayout *>(m_detail->layout());
    line->addWidget(new AlongsideBadge(item.kind, m_detail));
    auto *source = caption(item.domain ? *item.domain : item.appName, m_detail);
    source->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    line->addWidget(source);
    line->addWidget(caption(QStringLiteral("·"), m_detail));
    auto *last = caption(lastText(item.lastSeen), m_detail);
    line->addWidget(last);
    finishLine(m_detail, source, last);
    grid->addWidget(m_detail, 3, 1, 1, 3);
}

QStringList AlongsideRow::detailTexts() const
{
    return textsOf(m_detail);
}

} // namespace pellmora
