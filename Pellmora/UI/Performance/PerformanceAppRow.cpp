#include "UI/Performance/PerformanceAppRow.h"

#include "UI/Kit/ComponentsIcons.h"
#include "UI/Kit/ComponentsRows.h"
#include "UI/Kit/Symbol.h"
#include "UI/Kit/TextLabel.h"

#include <QAbstractItemView>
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

// The row's fonts, made once: every row of every paint uses the same.
const QFont &nameFont()
{
    static const QFont font = Style::font(TextStyle::Body);
    return font;
}
const QFont &callout()
{
    static const QFont font = Style::figures(Style::font(TextStyle::Callout));
    return font;
}
const QFont &caption()
{
    static const QFont font = Style::font(TextStyle::Caption);
    return font;
}
const QFont &badgeFont()
{
    static const QFont font = Style::font(TextStyle::Caption, QFont::Medium);
    return font;
}
const QFont &buttonFont()
{
    static const QFont font = Style::font(TextStyle::Callout);
    return font;
}

QColor tintOf(const AppRows::Badge &badge, const QPalette &palette)
{
    return badge.tint ? Style::color(*badge.tint, palette) : Style::secondaryLabel(palette);
}

// The row's measures, taken once like its fonts.
qreal badgeHeight()
{
    static const qreal height = QFontMetricsF(badgeFont()).height() + 2;
    return height;
}

QString optionsText() { return QStringLiteral("Options"); }
QString resumeText() { return QStringLiteral("Resume"); }

qreal optionsWidth()
{
    static const qreal width = [] {
        const QFontMetricsF m(buttonFont());
        return 6 + m.ascent() + 4 + m.horizontalAdvance(optionsText()) + 4 + m.ascent() * 0.7 + 6;
    }();
    return width;
}

qreal resumeWidth()
{
    static const qreal width = QFontMetricsF(buttonFont()).horizontalAdvance(resumeText()) + 20;
    return width;
}

qreal buttonHeight()
{
    static const qreal height = QFontMetricsF(buttonFont()).height() + 6;
    return height;
}

void drawText(QPainter &p, const QRectF &rect, const QString &text, const QFont &font, const QColor &color,
              Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter)
{
    p.setFont(font);
    p.setPen(color);
    const QString shown = QFontMetricsF(font).elidedText(text, Qt::ElideRight, rect.width());
    p.drawText(rect, int(align) | Qt::TextSingleLine, shown);
}

// What the fixed cells need at least: their header titles whole, and the two buttons side by side.
struct Needs {
    qreal memory, cores, cpu, controls;
};

const Needs &needs()
{
    static const Needs n = [] {
        const QFontMetricsF m(AppColumns::titleFont());
        const QStringList t = AppColumns::titles(true);
        const auto title = [&](const QString &text) { return std::ceil(m.horizontalAdvance(text)) + 2; };
        return Needs {title(t[1]), title(t[2]), title(t[3]), std::ceil(resumeWidth() + 6 + optionsWidth())};
    }();
    return n;
}

} // namespace

// --- AppColumns

QFont AppColumns::titleFont()
{
    return Style::font(TextStyle::Caption, QFont::DemiBold);
}

QStringList AppColumns::titles(bool showsCores)
{
    QStringList out {QStringLiteral("App"), QStringLiteral("Memory — total · in RAM · pushed out")};
    if (showsCores)
        out << QStringLiteral("Running on");
    out << QStringLiteral("CPU (1 core = 100%)") << QString();
    return out;
}

AppColumns AppColumns::across(const QRectF &rect, bool showsCores)
{
    // Each fixed cell is as wide as its usual width or its title, whichever is wider.
    const Needs &need = needs();
    const qreal memory = std::max(kMemory, need.memory);
    const qreal cores = std::max(kCores, need.cores);
    const qreal cpu = std::max(kCPU, need.cpu);
    const qreal controls = std::max(kControls, need.controls);
    const qreal fixed = memory + (showsCores ? cores : 0) + cpu + controls;
    const int gaps = showsCores ? 4 : 3;
    const qreal room = rect.width() - gaps * kSpacing - kMinimumApp;
    // Narrow: the fixed cells give up to 40 % of their width, never below what they need,
    // before the name gets less room.
    const qreal factor = room >= fixed ? 1.0 : std::max<qreal>(0.6, room / fixed);
    AppColumns c;
    qreal right = rect.right();
    const auto take = [&](qreal width, qreal least) {
        width = std::max(width * factor, least);
        const QRectF cell(right - width, rect.top(), width, rect.height());
        right -= width + kSpacing;
        return cell;
    };
    c.controls = take(controls, need.controls);
    c.cpu = take(cpu, need.cpu);
    if (showsCores)
        c.cores = take(cores, need.cores);
    c.memory = take(memory, need.memory);
    c.app = QRectF(rect.left(), rect.top(), std::max<qreal>(0, right - rect.left()), rect.height());
    return c;
}

// --- AppColumnsHeader

AppColumnsHeader::AppColumnsHeader(bool showsCores, QWidget *parent)
    : QWidget(parent)
    , m_showsCores(showsCores)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(texts().join(QStringLiteral(", ")));
}

QStringList AppColumnsHeader::texts() const
{
    return AppColumns::titles(m_showsCores);
}

void AppColumnsHeader::setShowsCores(bool on)
{
    if (on == m_showsCores)
        return;
    m_showsCores = on;
    setAccessibleName(texts().join(QStringLiteral(", ")));
    update();
}

QSize AppColumnsHeader::sizeHint() const
{
    return {600, int(std::ceil(QFontMetricsF(AppColumns::titleFont()).height())) + 6};
}

void AppColumnsHeader::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QFont font = AppColumns::titleFont();
    const QColor color = Style::secondaryLabel(palette());
    const QRectF line(0, 0, width(), height() - 6);
    const AppColumns c = AppColumns::across(line, m_showsCores);
    const QStringList t = texts();
    int i = 0;
    drawText(p, c.app, t[i++], font, color);
    drawText(p, c.memory, t[i++], font, color);
    if (m_showsCores)
        drawText(p, c.cores, t[i++], font, color);
    drawText(p, c.cpu, t[i], font, color, Qt::AlignRight | Qt::AlignVCenter);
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
    const AppColumns c = AppColumns::across(rowRect.adjusted(0, 1, 0, 0), m_showsCores);
    const qreal h = buttonHeight();
    const qreal top = c.controls.center().y() - h / 2;
    b.options = QRectF(c.controls.right() - optionsWidth(), top, optionsWidth(), h);
    if (view.showsResume)
        b.resume = QRectF(b.options.left() - 6 - resumeWidth(), top, resumeWidth(), h);
    return b;
}

QString PerformanceAppRow::helpAt(const QRectF &rowRect, const AppRowView &view, const QPointF &point) const
{
    const Buttons b = buttons(rowRect, view);
    if (b.options.contains(point))
        return view.controlsHelp;
    if (b.resume.contains(point))
        return QStringLiteral("Resume ") + view.name;
    const AppColumns c = AppColumns::across(rowRect, m_showsCores);
    if (c.memory.contains(point))
        return view.memoryHelp;
    if (m_showsCores && c.cores.contains(point))
        return view.coresHelp;
    // A name cut to its cell shows whole in the tooltip.
    if (c.app.contains(point) && m_name.width(view.name) > c.app.width() - kIcon - 8)
        return view.name;
    return {};
}

void PerformanceAppRow::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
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
    const AppColumns c = AppColumns::across(inner, m_showsCores);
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
        const QFont bf = badgeFont();
        const qreal symbolSize = QFontMetricsF(bf).ascent();
        const auto badge = [&](const AppRows::Badge &b) {
            const QSizeF size = StateBadge::size(b.text, bf, symbolSize);
            const qreal w = std::min(size.width(), textLeft + textWidth - x);
            if (w > 20)
                StateBadge::paint(p, QRectF(x, by, w, size.height()), b.text, b.symbol, tintOf(b, pal), bf, pal);
            x += w + 6;
        };
        if (v.state)
            badge(*v.state);
        if (v.tier)
            badge(*v.tier);
        // The count is shown whole or not at all.
        if (v.processCount && x + m_caption.width(*v.processCount) <= textLeft + textWidth)
            m_caption.draw(p, QRectF(x, by, textLeft + textWidth - x, badgeHeight()), *v.processCount, tertiary);
    }

    // Cell 2: memory.
    const QFont &cf = callout();
    const qreal lineH = QFontMetricsF(cf).height();
    const qreal memTop = c.memory.center().y() - (lineH + 4 + MemorySplitBar::kHeight) / 2;
    const QRectF memLine(c.memory.left(), memTop, c.memory.width(), lineH);
    const QString detail = v.resident + QStringLiteral(" · ") + v.out;
    const qreal detailWidth = std::min(m_callout.width(detail) + 1, memLine.width() * 0.62);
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
        m_caption.draw(p, c.controls, QStringLiteral("Background process"), tertiary, Qt::AlignRight | Qt::AlignVCenter);
    } else if (v.controls == AppRowView::Controls::buttons) {
        const Buttons b = buttons(row, v);
        const bool hoveredRow = m_hovered.isValid() && m_hovered == index;
        const QFont &bf = buttonFont();
        if (!b.resume.isEmpty()) {
            p.setPen(QPen(Style::primary(pal, 0.18), 1));
            p.setBrush(hoveredRow && m_hoveredButton == 1 ? Style::primary(pal, 0.08) : Style::controlBackground(pal));
            p.drawPath(Style::roundedRect(b.resume.adjusted(0.5, 0.5, -0.5, -0.5), 5));
            m_button.draw(p, b.resume, resumeText(), label, Qt::AlignCenter);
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
        const qreal textW = m_button.width(optionsText());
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
