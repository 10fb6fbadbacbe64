#include "UI/Performance/PerformanceAppRow.h"

#include "UI/Kit/ComponentsIcons.h"
#include "UI/Kit/ComponentsRows.h"
#include "UI/Kit/Symbol.h"
#include "UI/Kit/TextLabel.h"

#include <QAbstractItemView>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

namespace pellmora {

namespace {

constexpr qreal kPadding = 8;
constexpr qreal kSpacing = AppColumns::kSpacing;
constexpr qreal kIcon = 22;

// The row's fonts and measures, made once per desktop font: every row of every paint uses the
// same, and a font change (the desktop's, or the look check's 10 and 11 pt) makes them again.
struct RowMetrics {
    QFont appFont;
    QFont name, callout, caption, badge, button, title;
    qreal badgeHeight = 0, optionsWidth = 0, resumeWidth = 0, buttonHeight = 0;
    // The buttons with their symbols only.
    qreal optionsSymbolWidth = 0, resumeSymbolWidth = 0;
    // What the fixed cells need at least: their header titles whole, and the two buttons side
    // by side; the application cell keeps room for a name or badge of kRowTitle characters.
    qreal memory = 0, cores = 0, cpu = 0, controls = 0, app = 0;
    // The controls cell with symbol buttons: the two side by side, or "Background process" on
    // two lines.
    qreal symbolControls = 0;
    // The cells' titles on one line.
    qreal memoryTitle = 0, cpuTitle = 0;
};

constexpr int kRowTitle = 28;

QString optionsText() { return QStringLiteral("Options"); }
QString resumeText() { return QStringLiteral("Resume"); }
QString backgroundText() { return QStringLiteral("Background process"); }

const RowMetrics &metrics()
{
    static RowMetrics m;
    static bool made = false;
    const QFont appFont = QGuiApplication::font();
    if (made && appFont == m.appFont)
        return m;
    made = true;
    m.appFont = appFont;
    m.name = Style::font(TextStyle::Body);
    m.callout = Style::figures(Style::font(TextStyle::Callout));
    m.caption = Style::font(TextStyle::Caption);
    m.badge = Style::font(TextStyle::Caption, QFont::Medium);
    m.button = Style::font(TextStyle::Callout);
    m.title = Style::font(TextStyle::Caption, QFont::DemiBold);
    const QFontMetricsF badge(m.badge);
    const QFontMetricsF button(m.button);
    m.badgeHeight = badge.height() + 2;
    m.optionsWidth = 6 + button.ascent() + 4 + button.horizontalAdvance(optionsText()) + 4 + button.ascent() * 0.7 + 6;
    m.resumeWidth = button.horizontalAdvance(resumeText()) + 20;
    m.optionsSymbolWidth = 6 + button.ascent() + 4 + button.ascent() * 0.7 + 6;
    m.resumeSymbolWidth = button.ascent() + 16;
    m.buttonHeight = button.height() + 6;
    const QFontMetricsF title(m.title);
    const QStringList t = AppColumns::titles(true);
    const auto whole = [&](const QString &text) { return std::ceil(title.horizontalAdvance(text)) + 2; };
    // A long title may take two lines: the wider of its two halves, broken at the best space.
    const auto twoLines = [&](const QString &text) {
        qreal best = whole(text);
        for (qsizetype i = text.indexOf(QLatin1Char(' ')); i > 0; i = text.indexOf(QLatin1Char(' '), i + 1))
            best = std::min(best, std::max(whole(text.left(i)), whole(text.mid(i + 1))));
        return best;
    };
    const QFontMetricsF figures(m.callout);
    // The memory cell's line: a total, then in RAM · pushed out right-aligned 6 points after it,
    // each of up to four figures with a decimal ("999.9 MB").
    const qreal figure = figures.horizontalAdvance(QStringLiteral("999.9 MB"));
    m.memory = std::max(twoLines(t[1]),
                        std::ceil(figure + 6 + figures.horizontalAdvance(QStringLiteral("999.9 MB · 99.9 MB"))) + 2);
    qreal coresText = 0;
    for (const QString &text : {QStringLiteral("Measuring…"), QStringLiteral("Efficiency cores"), QStringLiteral("Both · 100% fast")})
        coresText = std::max(coresText, figures.horizontalAdvance(text));
    m.cores = std::max(whole(t[2]), std::ceil(figures.ascent() + 4 + coresText) + 2);
    m.cpu = std::max(twoLines(t[3]), std::ceil(figures.horizontalAdvance(QStringLiteral("100% of a core"))) + 2);
    m.memoryTitle = whole(t[1]);
    m.cpuTitle = whole(t[3]);
    m.controls = std::ceil(m.resumeWidth + 6 + m.optionsWidth);
    const QFontMetricsF captionMetrics(m.caption);
    qreal backgroundWord = 0;
    for (const QString &word : backgroundText().split(QLatin1Char(' ')))
        backgroundWord = std::max(backgroundWord, captionMetrics.horizontalAdvance(word));
    m.symbolControls = std::ceil(std::max(m.resumeSymbolWidth + 6 + m.optionsSymbolWidth, backgroundWord + 2));
    m.app = std::ceil(kIcon + 8 + std::max(QFontMetricsF(m.name).averageCharWidth(), badge.averageCharWidth() * 1.1) * kRowTitle);
    return m;
}

const QFont &nameFont() { return metrics().name; }
const QFont &callout() { return metrics().callout; }
const QFont &caption() { return metrics().caption; }
const QFont &badgeFont() { return metrics().badge; }
const QFont &buttonFont() { return metrics().button; }
qreal badgeHeight() { return metrics().badgeHeight; }
qreal buttonHeight() { return metrics().buttonHeight; }

QColor tintOf(const AppRows::Badge &badge, const QPalette &palette)
{
    return badge.tint ? Style::color(*badge.tint, palette) : Style::secondaryLabel(palette);
}

// Where the badges of a row's application cell go, each with the text it shows in the width it
// gets: the whole text where it fits, else its shorter form, else cut.
struct BadgePlace {
    const AppRows::Badge *badge;
    QString text;
    QRectF rect;
    bool whole; // the badge's whole text shows
};
std::vector<BadgePlace> placeBadges(const AppRowView &v, qreal left, qreal right, qreal top)
{
    const QFont &bf = badgeFont();
    const qreal symbolSize = QFontMetricsF(bf).ascent();
    // With `stateSymbolOnly` the state badge shows only its symbol, leaving the tier its room.
    const auto place = [&](bool stateSymbolOnly) {
        std::vector<BadgePlace> out;
        qreal x = left;
        for (const auto *b : {v.state ? &*v.state : nullptr, v.tier ? &*v.tier : nullptr}) {
            if (!b)
                continue;
            QString text = stateSymbolOnly && b == &*v.state ? QString() : b->text;
            QSizeF size = StateBadge::size(text, bf, symbolSize);
            if (size.width() > right - x && !b->shortText.isEmpty()) {
                text = b->shortText;
                size = StateBadge::size(text, bf, symbolSize);
            }
            const qreal w = std::min(size.width(), right - x);
            if (w > 20)
                out.push_back({b, text, QRectF(x, top, w, size.height()), text == b->text && w >= size.width()});
            x += w + 6;
        }
        return out;
    };
    std::vector<BadgePlace> out = place(false);
    if (v.state && v.tier && (out.size() < 2 || out.back().rect.width() < StateBadge::size(out.back().text, bf, symbolSize).width()))
        out = place(true);
    return out;
}

} // namespace

// --- AppColumns

QFont AppColumns::titleFont()
{
    return metrics().title;
}

QStringList AppColumns::titles(bool showsCores, bool showsPushedOut)
{
    QStringList out {QStringLiteral("App"), showsPushedOut ? QStringLiteral("Memory — total · in RAM · pushed out")
                                                           : QStringLiteral("Memory — total · in RAM")};
    if (showsCores)
        out << QStringLiteral("Running on");
    out << QStringLiteral("CPU (1 core = 100%)") << QString();
    return out;
}

AppColumns AppColumns::across(const QRectF &rect, bool showsCores, const QString &widestName)
{
    // Each fixed cell is as wide as its usual width or its title, whichever is wider.
    const RowMetrics &need = metrics();
    const qreal memory = std::max({kMemory, need.memory, need.memoryTitle});
    const qreal cores = std::max(kCores, need.cores);
    const qreal cpu = std::max({kCPU, need.cpu, need.cpuTitle});
    const int gaps = showsCores ? 4 : 3;
    const qreal space = rect.width() - gaps * kSpacing;
    const qreal nameRoom = std::max(kMinimumApp, need.app);
    // The name wants room to show whole, and at least that of a name of some twenty-eight
    // characters.
    const qreal wanted = widestName.isEmpty()
        ? nameRoom
        : std::max(nameRoom, std::ceil(kIcon + 8 + QFontMetricsF(need.name).horizontalAdvance(widestName)) + 1);
    AppColumns c;
    // Even at their least the cells with worded buttons leave the name too little: the buttons
    // give their words first.
    c.symbolButtons = space - wanted < need.memory + (showsCores ? need.cores : 0) + need.cpu + need.controls;
    const qreal controlsNeed = c.symbolButtons ? need.symbolControls : need.controls;
    const qreal controls = c.symbolButtons ? controlsNeed : std::max(kControls, need.controls);
    // Narrow: the fixed cells give of their width, each in proportion to what it can spare and
    // never below what it needs, before the name is cut.
    struct Cell {
        qreal width, least;
    };
    const Cell cells[] = {{controls, controlsNeed}, {cpu, need.cpu}, {showsCores ? cores : 0, showsCores ? need.cores : 0},
                          {memory, need.memory}};
    qreal fixed = 0, spare = 0;
    for (const Cell &cell : cells) {
        fixed += cell.width;
        spare += std::max<qreal>(0, cell.width - cell.least);
    }
    const qreal excess = fixed - (space - wanted);
    const qreal give = excess <= 0 || spare <= 0 ? 0 : std::min<qreal>(1, excess / spare);
    qreal right = rect.right();
    const auto take = [&](const Cell &cell) {
        const qreal width = cell.width - std::max<qreal>(0, cell.width - cell.least) * give;
        const QRectF placed(right - width, rect.top(), width, rect.height());
        right -= width + kSpacing;
        return placed;
    };
    c.controls = take(cells[0]);
    c.cpu = take(cells[1]);
    if (showsCores)
        c.cores = take(cells[2]);
    c.memory = take(cells[3]);
    c.app = QRectF(rect.left(), rect.top(), std::max<qreal>(0, right - rect.left()), rect.height());
    return c;
}

QString AppColumns::widestName(const QStringList &names)
{
    const QFontMetricsF m(metrics().name);
    QString widest;
    qreal most = -1;
    for (const QString &name : names)
        if (const qreal w = m.horizontalAdvance(name); w > most) {
            most = w;
            widest = name;
        }
    return widest;
}

// --- AppColumnsHeader

AppColumnsHeader::AppColumnsHeader(bool showsCores, QWidget *parent)
    : QWidget(parent)
    , m_showsCores(showsCores)
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(texts().join(QStringLiteral(", ")));
}

QStringList AppColumnsHeader::texts() const
{
    return AppColumns::titles(m_showsCores, m_showsPushedOut);
}

void AppColumnsHeader::setShowsPushedOut(bool on)
{
    if (on == m_showsPushedOut)
        return;
    m_showsPushedOut = on;
    setAccessibleName(texts().join(QStringLiteral(", ")));
    retitle();
}

void AppColumnsHeader::setWidestName(const QString &name)
{
    if (name == m_widestName)
        return;
    m_widestName = name;
    retitle();
}

void AppColumnsHeader::setShowsCores(bool on)
{
    if (on == m_showsCores)
        return;
    m_showsCores = on;
    setAccessibleName(texts().join(QStringLiteral(", ")));
    retitle();
}

void AppColumnsHeader::retitle()
{
    m_heights.fill({-1, 0});
    // The widest name changes with the list, mostly leaving the titles on the lines they had:
    // the page is laid out again only when they move at this width. The heights the layout keeps
    // for other widths may be out of date then, so the first change of width asks again.
    const bool wrapped = wraps(width());
    if (wrapped != m_wrapped || !isVisible()) {
        m_wrapped = wrapped;
        m_askAtResize = false;
        updateGeometry();
    } else {
        m_askAtResize = true;
    }
    update();
}

bool AppColumnsHeader::wraps(int width) const
{
    const AppColumns c = AppColumns::across(QRectF(0, 0, width, 10), m_showsCores, m_widestName);
    const QFontMetricsF m(AppColumns::titleFont());
    const QStringList t = texts();
    return m.horizontalAdvance(t[1]) > c.memory.width() || m.horizontalAdvance(t[m_showsCores ? 3 : 2]) > c.cpu.width();
}

int AppColumnsHeader::heightForWidth(int width) const
{
    // Layouts ask again and again for the same few widths; measuring the titles is the costly part.
    for (const auto &[w, h] : m_heights)
        if (w == width)
            return h;
    // Titles that do not fit their cell take a second line rather than being cut.
    const QFontMetricsF metrics(AppColumns::titleFont());
    const int height = int(std::ceil(metrics.height() + (wraps(width) ? metrics.lineSpacing() : 0))) + 6;
    m_heights[size_t(m_nextHeight)] = {width, height};
    m_nextHeight = (m_nextHeight + 1) % int(m_heights.size());
    return height;
}

QSize AppColumnsHeader::sizeHint() const
{
    return {600, heightForWidth(width() > 0 ? width() : 600)};
}

void AppColumnsHeader::resizeEvent(QResizeEvent *event)
{
    const bool ask = m_askAtResize && event->size().width() != event->oldSize().width();
    if (ask)
        m_askAtResize = false;
    if (wraps(width()) != m_wrapped) {
        m_wrapped = !m_wrapped;
        updateGeometry();
    } else if (ask) {
        updateGeometry();
    }
}

void AppColumnsHeader::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        m_heights.fill({-1, 0});
}

void AppColumnsHeader::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QFont font = AppColumns::titleFont();
    const QColor color = Style::secondaryLabel(palette());
    const QRectF line(0, 0, width(), height() - 6);
    const AppColumns c = AppColumns::across(line, m_showsCores, m_widestName);
    const QStringList t = texts();
    p.setFont(font);
    p.setPen(color);
    // Each title at the foot of the header, over two lines where its cell is too narrow.
    const QFontMetricsF metrics(font);
    const auto title = [&](const QRectF &cell, const QString &text, Qt::Alignment align) {
        const bool oneLine = metrics.horizontalAdvance(text) <= cell.width();
        p.drawText(cell, int(align | Qt::AlignBottom) | (oneLine ? Qt::TextSingleLine : Qt::TextWordWrap), text);
    };
    int i = 0;
    title(c.app, t[i++], Qt::AlignLeft);
    title(c.memory, t[i++], Qt::AlignLeft);
    if (m_showsCores)
        title(c.cores, t[i++], Qt::AlignLeft);
    title(c.cpu, t[i], Qt::AlignRight);
}

// --- PerformanceAppRow

PerformanceAppRow::PerformanceAppRow(AppListModel *model, bool showsCores, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_model(model)
    , m_name(nameFont())
    , m_callout(callout())
    , m_caption(caption())
    , m_button(buttonFont())
    , m_showsCores(showsCores)
{
}

void PerformanceAppRow::clearCaches()
{
    m_pictures.clear();
    for (ShapedText *cache : {&m_name, &m_callout, &m_caption, &m_button})
        cache->clear();
}

int PerformanceAppRow::rowHeight()
{
    const qreal appBlock = QFontMetricsF(nameFont()).height() + 2 + badgeHeight();
    const qreal memoryBlock = QFontMetricsF(callout()).height() + 4 + MemorySplitBar::kHeight;
    return int(std::ceil(std::max({kIcon, appBlock, memoryBlock, buttonHeight()}) + 2 * kPadding)) + 1;
}

QSize PerformanceAppRow::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return {option.rect.width() > 0 ? option.rect.width() : 600, rowHeight()};
}

PerformanceAppRow::Buttons PerformanceAppRow::buttons(const QRectF &rowRect, const AppRowView &view) const
{
    Buttons b;
    if (view.controls != AppRowView::Controls::buttons)
        return b;
    const AppColumns c = AppColumns::across(rowRect.adjusted(0, 1, 0, 0), m_showsCores, m_widestName);
    const qreal h = buttonHeight();
    const qreal top = c.controls.center().y() - h / 2;
    const RowMetrics &m = metrics();
    const qreal options = c.symbolButtons ? m.optionsSymbolWidth : m.optionsWidth;
    const qreal resume = c.symbolButtons ? m.resumeSymbolWidth : m.resumeWidth;
    b.options = QRectF(c.controls.right() - options, top, options, h);
    if (view.showsResume)
        b.resume = QRectF(b.options.left() - 6 - resume, top, resume, h);
    return b;
}

QString PerformanceAppRow::helpAt(const QRectF &rowRect, const AppRowView &view, const QPointF &point) const
{
    const Buttons b = buttons(rowRect, view);
    const AppColumns c = AppColumns::across(rowRect, m_showsCores, m_widestName);
    // A button showing its symbol only is named in its tooltip.
    if (b.options.contains(point))
        return c.symbolButtons ? optionsText() + QStringLiteral(": ") + view.controlsHelp : view.controlsHelp;
    if (b.resume.contains(point))
        return QStringLiteral("Resume ") + view.name;
    if (c.memory.contains(point))
        return view.memoryHelp;
    if (m_showsCores && c.cores.contains(point))
        return view.coresHelp;
    syncFonts();
    if (!c.app.contains(point))
        return {};
    // A name or badge cut to its cell shows whole in the tooltip.
    const QRectF inner = rowRect.adjusted(0, 1 + kPadding, 0, -kPadding);
    const QRectF app = AppColumns::across(inner, m_showsCores, m_widestName).app;
    const qreal textLeft = app.left() + kIcon + 8;
    const qreal nameH = QFontMetricsF(nameFont()).height();
    const bool hasBadges = view.state || view.tier || view.processCount;
    const qreal top = app.center().y() - (hasBadges ? nameH + 2 + badgeHeight() : nameH) / 2;
    if (hasBadges && point.y() >= top + nameH + 1) {
        QStringList cut;
        for (const BadgePlace &place : placeBadges(view, textLeft, app.right(), top + nameH + 2))
            if (!place.whole)
                cut << place.badge->text;
        return cut.join(QStringLiteral(" \u00B7 "));
    }
    if (m_name.width(view.name) > app.right() - textLeft)
        return view.name;
    return {};
}

QString PerformanceAppRow::memoryDetail(const AppRowView &view) const
{
    return m_showsPushedOut ? view.resident + QStringLiteral(" · ") + view.out : view.resident;
}

void PerformanceAppRow::syncFonts() const
{
    if (m_name.font() == nameFont() && m_callout.font() == callout())
        return;
    m_name = ShapedText(nameFont());
    m_callout = ShapedText(callout());
    m_caption = ShapedText(caption());
    m_button = ShapedText(buttonFont());
}

void PerformanceAppRow::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    syncFonts();
    const AppRowView &v = m_model->view(index.row());
    const QPalette &pal = option.palette;
    QPainter &p = *painter;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    const QRectF row = QRectF(option.rect);
    // The divider above every row.
    Style::fillHairline(p, Qt::Horizontal, row.top(), row.left(), row.right(), Style::primary(pal, 0.1));
    if (option.state & QStyle::State_Selected) {
        QColor fill = Style::accent(pal);
        fill.setAlphaF(Style::isDark(pal) ? 0.22f : 0.12f);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawPath(Style::roundedRect(row.adjusted(-4, 2, 4, -1), 6));
    }
    if (option.state & QStyle::State_HasFocus && option.state & QStyle::State_Selected) {
        p.setPen(QPen(Style::accent(pal), 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(Style::roundedRect(row.adjusted(-3.5, 2.5, 3.5, -1.5), 6));
    }
    const QRectF inner = row.adjusted(0, 1 + kPadding, 0, -kPadding);
    const AppColumns c = AppColumns::across(inner, m_showsCores, m_widestName);
    const QColor label = Style::label(pal);
    const QColor secondary = Style::secondaryLabel(pal);
    const QColor tertiary = toneColor(Tone::Tertiary, pal);

    // Cell 1: icon, name, badges.
    const QRectF icon(c.app.left(), c.app.center().y() - kIcon / 2, kIcon, kIcon);
    paintIcon(p, icon, v.iconId, pal);
    const qreal textLeft = icon.right() + 8;
    const qreal textWidth = std::max<qreal>(0, c.app.right() - textLeft);
    const qreal nameH = QFontMetricsF(nameFont()).height();
    const bool hasBadges = v.state || v.tier || v.processCount;
    const qreal block = hasBadges ? nameH + 2 + badgeHeight() : nameH;
    const qreal top = c.app.center().y() - block / 2;
    m_name.draw(p, QRectF(textLeft, top, textWidth, nameH), v.name, label);
    if (hasBadges) {
        qreal x = textLeft;
        const qreal by = top + nameH + 2;
        for (const BadgePlace &place : placeBadges(v, textLeft, textLeft + textWidth, by)) {
            StateBadge::paint(p, place.rect, place.text, place.badge->symbol, tintOf(*place.badge, pal), badgeFont(), pal);
            x = place.rect.right() + 6;
        }
        // The count is shown whole or not at all.
        if (v.processCount && x + m_caption.width(*v.processCount) <= textLeft + textWidth)
            m_caption.draw(p, QRectF(x, by, textLeft + textWidth - x, badgeHeight()), *v.processCount, tertiary);
    }

    // Cell 2: memory.
    const QFont &cf = callout();
    const qreal lineH = QFontMetricsF(cf).height();
    const qreal memTop = c.memory.center().y() - (lineH + 4 + MemorySplitBar::kHeight) / 2;
    const QRectF memLine(c.memory.left(), memTop, c.memory.width(), lineH);
    const QString detail = memoryDetail(v);
    // The total is shown whole; in RAM · pushed out takes the rest (at least 62 % of the cell).
    const qreal detailWidth = std::min(m_callout.width(detail) + 1,
                                       std::max(memLine.width() * 0.62, memLine.width() - m_callout.width(v.footprint) - 7));
    m_callout.draw(p, memLine.adjusted(0, 0, -detailWidth - 6, 0), v.footprint, label);
    m_callout.draw(p, QRectF(memLine.right() - detailWidth, memLine.top(), detailWidth, lineH), detail, secondary,
                   Qt::AlignRight | Qt::AlignVCenter);
    MemorySplitBar::paint(p, QRectF(c.memory.left(), memLine.bottom() + 4, c.memory.width(), MemorySplitBar::kHeight),
                          std::uint64_t(v.residentShare), std::uint64_t(v.outShare), 1000, pal);

    // Cell 3: kinds of core.
    if (m_showsCores) {
        const qreal symbol = QFontMetricsF(cf).ascent();
        if (v.cores == AppRowView::Cores::known) {
            const qreal coresTop = c.cores.center().y() - (lineH + 4 + CoreSplitBar::kHeight) / 2;
            const QColor tint = v.kind == CoreKind::fast ? CoreColors::fast(pal)
                : v.kind == CoreKind::efficiency      ? CoreColors::efficient(pal)
                                                      : secondary;
            const QColor ink = Style::readableText(tint, pal);
            paintSymbol(p, QRectF(c.cores.left(), coresTop + (lineH - symbol) / 2, symbol, symbol), CoreKinds::symbol(v.kind), ink);
            m_callout.draw(p, QRectF(c.cores.left() + symbol + 4, coresTop, c.cores.width() - symbol - 4, lineH), v.coresTitle, ink);
            const qreal barWidth = std::min(CoreSplitBar::kWidth, c.cores.width());
            CoreSplitBar::paint(p, QRectF(c.cores.left(), coresTop + lineH + 4, barWidth, CoreSplitBar::kHeight), v.fastShare, pal);
        } else if (v.cores == AppRowView::Cores::idle) {
            const QRectF line(c.cores.left(), c.cores.center().y() - lineH / 2, c.cores.width(), lineH);
            paintSymbol(p, QRectF(line.left(), line.top() + (lineH - symbol) / 2, symbol, symbol), QStringLiteral("moon.zzz"), tertiary);
            m_callout.draw(p, line.adjusted(symbol + 4, 0, 0, 0), v.coresTitle, tertiary);
        } else {
            m_callout.draw(p, QRectF(c.cores.left(), c.cores.center().y() - lineH / 2, c.cores.width(), lineH), v.coresTitle, secondary);
        }
    }

    // Cell 4: CPU.
    m_callout.draw(p, c.cpu, v.cpu, label, Qt::AlignRight | Qt::AlignVCenter);

    // Cell 5: controls.
    if (v.controls == AppRowView::Controls::backgroundProcess) {
        const QString text = backgroundText();
        const qsizetype space = text.indexOf(QLatin1Char(' '));
        if (m_caption.width(text) <= c.controls.width() || space < 0) {
            m_caption.draw(p, c.controls, text, tertiary, Qt::AlignRight | Qt::AlignVCenter);
        } else {
            // Too narrow for one line: a word a line, whole.
            const qreal h = QFontMetricsF(caption()).height();
            const QRectF first(c.controls.left(), c.controls.center().y() - h, c.controls.width(), h);
            m_caption.draw(p, first, text.left(space), tertiary, Qt::AlignRight | Qt::AlignVCenter);
            m_caption.draw(p, first.translated(0, h), text.mid(space + 1), tertiary, Qt::AlignRight | Qt::AlignVCenter);
        }
    } else if (v.controls == AppRowView::Controls::buttons) {
        const Buttons b = buttons(row, v);
        const bool hoveredRow = m_hovered.isValid() && m_hovered == index;
        const QFont &bf = buttonFont();
        if (!b.resume.isEmpty()) {
            p.setPen(QPen(Style::primary(pal, 0.18), 1));
            p.setBrush(hoveredRow && m_hoveredButton == 1 ? Style::primary(pal, 0.08) : Style::controlBackground(pal));
            p.drawPath(Style::roundedRect(b.resume.adjusted(0.5, 0.5, -0.5, -0.5), 5));
            if (c.symbolButtons) {
                const qreal rs = QFontMetricsF(bf).ascent();
                paintSymbol(p, QRectF(b.resume.center().x() - rs / 2, b.resume.center().y() - rs / 2, rs, rs),
                            QStringLiteral("play.fill"), label);
            } else {
                m_button.draw(p, b.resume, resumeText(), label, Qt::AlignCenter);
            }
        }
        if (hoveredRow && m_hoveredButton == 2) {
            p.setPen(Qt::NoPen);
            p.setBrush(Style::primary(pal, 0.08));
            p.drawPath(Style::roundedRect(b.options, 5));
        }
        const qreal s = QFontMetricsF(bf).ascent();
        const QColor ink = Style::accentText(pal);
        const QRectF glyph(b.options.left() + 6, b.options.center().y() - s / 2, s, s);
        paintSymbol(p, glyph, QStringLiteral("slider.horizontal.3"), ink);
        const qreal textW = c.symbolButtons ? -4 : m_button.width(optionsText());
        if (!c.symbolButtons)
            m_button.draw(p, QRectF(glyph.right() + 4, b.options.top(), textW + 1, b.options.height()), optionsText(), ink);
        const qreal cs = s * 0.7;
        paintSymbol(p, QRectF(glyph.right() + 4 + textW + 4, b.options.center().y() - cs / 2, cs, cs),
                      QStringLiteral("chevron.down"), ink);
    }
    p.restore();
}

void PerformanceAppRow::paintSymbol(QPainter &painter, const QRectF &rect, const QString &name, const QColor &color) const
{
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const int size = std::max(1, qRound(std::min(rect.width(), rect.height())));
    const QString key = QStringLiteral("s|%1|%2|%3|%4").arg(name).arg(color.rgba()).arg(size).arg(dpr);
    auto it = m_pictures.constFind(key);
    if (it == m_pictures.cend())
        it = m_pictures.insert(key, Symbol::pixmap(name, color, size, dpr));
    painter.drawPixmap(QPointF(rect.center().x() - size / 2.0, rect.center().y() - size / 2.0), *it);
}

void PerformanceAppRow::paintIcon(QPainter &painter, const QRectF &rect, const QString &appId, const QPalette &palette) const
{
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const int size = qRound(rect.width());
    const QString key = QStringLiteral("i|%1|%2|%3|%4").arg(appId).arg(Style::isDark(palette)).arg(size).arg(dpr);
    auto it = m_pictures.constFind(key);
    if (it == m_pictures.cend()) {
        QPixmap picture(qRound(size * dpr), qRound(size * dpr));
        picture.setDevicePixelRatio(dpr);
        picture.fill(Qt::transparent);
        {
            QPainter p(&picture);
            p.setRenderHint(QPainter::Antialiasing);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            AppIconView::paint(p, QRectF(0, 0, size, size), appId, palette, dpr);
        }
        // A list of many applications is shown for a long time: keep the pictures of the last ones.
        if (m_pictures.size() > 600)
            m_pictures.clear();
        it = m_pictures.insert(key, picture);
    }
    painter.drawPixmap(rect.topLeft(), *it);
}

void PerformanceAppRow::hover(const QModelIndex &index, const QRectF &rowRect, const QPointF &at)
{
    int over = 0;
    if (index.isValid()) {
        const Buttons b = buttons(rowRect, m_model->view(index.row()));
        over = b.resume.contains(at) ? 1 : b.options.contains(at) ? 2 : 0;
    }
    if (QPersistentModelIndex(index) == m_hovered && over == m_hoveredButton)
        return;
    m_hovered = index;
    m_hoveredButton = over;
    if (auto *view = qobject_cast<QAbstractItemView *>(parent()))
        view->viewport()->update();
}

bool PerformanceAppRow::editorEvent(QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option,
                                 const QModelIndex &index)
{
    const auto type = event->type();
    if (type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonPress)
        return false;
    const auto *mouse = static_cast<QMouseEvent *>(event);
    const AppRowView &v = m_model->view(index.row());
    const Buttons b = buttons(QRectF(option.rect), v);
    const QPointF at = mouse->position();
    const int over = b.resume.contains(at) ? 1 : b.options.contains(at) ? 2 : 0;
    if (mouse->button() != Qt::LeftButton || over == 0)
        return false;
    if (type == QEvent::MouseButtonRelease) {
        if (over == 1)
            Q_EMIT resumeClicked(index);
        else
            Q_EMIT optionsClicked(index);
    }
    return true;
}

bool PerformanceAppRow::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                               const QModelIndex &index)
{
    if (event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QString text = helpAt(QRectF(option.rect), m_model->view(index.row()), event->pos());
    if (text.isEmpty()) {
        QToolTip::hideText();
        return true;
    }
    QToolTip::showText(event->globalPos(), plainToolTip(text), view->viewport());
    return true;
}

} // namespace pellmora
