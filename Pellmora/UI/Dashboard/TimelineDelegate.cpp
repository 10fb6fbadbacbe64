#include "UI/Dashboard/TimelineDelegate.h"

#include "Core/Fmt.h"
#include "Platform/LocaleDates.h"
#include "UI/Kit/ComponentsBadges.h"
#include "UI/Kit/ComponentsIcons.h"
#include "UI/Kit/ComponentsRows.h"
#include "UI/Kit/Style.h"
#include "UI/Kit/Symbol.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPainter>

namespace pellmora {

namespace {

using Kind = TimelineModel::Kind;

constexpr int kInset = 14;     // the rows' content from the list's edge
constexpr int kChevron = 12;
constexpr int kIcon = 26;
constexpr int kEntryTime = 66; // the start time's column
constexpr int kSiteBadge = 16;
constexpr int kLink = 16;
constexpr int kEntryDuration = 50;

int scaledInt(qreal v)
{
    return qRound(Style::scaled(v));
}

QString tr(const char *text)
{
    return QCoreApplication::translate("pellmora::TimelineView", text);
}

QString itemsText(size_t count)
{
    return tr("%1 items").arg(count);
}

QString untitled()
{
    return tr("Untitled window");
}

QString shortTime(const TimelineModel *model, Timestamp t)
{
    return LocaleDates::shortTime(model->calendar().local(t), QLocale(), model->calendar().timeZone());
}

QString timeRange(const TimelineModel *model, Timestamp start, Timestamp end)
{
    return shortTime(model, start) + QStringLiteral(" \u2013 ") + shortTime(model, end);
}

// Text drawn in a box, cut with an ellipsis when it does not fit; returns the width drawn.
int drawText(QPainter *p, const QRect &box, const QString &text, const QFont &font, const QColor &color,
             Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter)
{
    const QFontMetrics metrics(font);
    const QString shown = metrics.elidedText(text, Qt::ElideRight, std::max(0, box.width()));
    p->setFont(font);
    p->setPen(color);
    p->drawText(box, int(align) | Qt::TextSingleLine, shown);
    return metrics.horizontalAdvance(shown);
}

} // namespace

TimelineDelegate::TimelineDelegate(const TimelineModel *model, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_model(model)
{
    refreshLook();
}

void TimelineDelegate::refreshLook()
{
    m_stamps.clear();
    m_heights[int(Kind::strips)] = 0; // the strips widget decides
    m_heights[int(Kind::noMatch)] = noMatchHeight();
    m_heights[int(Kind::day)] = dayHeight();
    m_heights[int(Kind::block)] = blockHeight();
    m_heights[int(Kind::entry)] = entryHeight(false);
    m_entryWithDomain = entryHeight(true);
}

int TimelineDelegate::dayHeight() { return scaledInt(36); }
int TimelineDelegate::blockHeight() { return scaledInt(50); }
int TimelineDelegate::entryHeight(bool withDomain) { return scaledInt(withDomain ? 36 : 26); }
int TimelineDelegate::noMatchHeight() { return scaledInt(34); }
int TimelineDelegate::inset() { return scaledInt(kInset); }
int TimelineDelegate::entryIndent() { return inset() + scaledInt(kChevron + 6 + kIcon + 10); }

QRect TimelineDelegate::chevronRect(const QRect &row)
{
    const int size = scaledInt(kChevron);
    return QRect(row.left() + inset(), row.center().y() - size / 2, size, size);
}

QRect TimelineDelegate::linkRect(const QRect &row) const
{
    const int size = scaledInt(kLink);
    const int right = row.right() - inset() - scaledInt(kEntryDuration) - scaledInt(8);
    return QRect(right - size + 1, row.center().y() - size / 2, size, size);
}

QSize TimelineDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    const TimelineModel::Row &row = m_model->rowAt(index.row());
    if (row.kind == Kind::entry && m_model->block(row.index).entries[size_t(row.entry)].domain)
        return {400, m_entryWithDomain};
    return {400, m_heights[int(row.kind)]};
}

QPixmap TimelineDelegate::stampOf(const QString &key, const QStyleOptionViewItem &option,
                                  const std::function<QWidget *()> &make) const
{
    const qreal dpr = option.widget ? option.widget->devicePixelRatioF() : qApp->devicePixelRatio();
    return m_stamps.stamp(key, option.palette, dpr, make);
}

QStringList TimelineDelegate::texts(int index) const
{
    const TimelineModel::Row &row = m_model->rowAt(index);
    switch (row.kind) {
    case Kind::strips: return {};
    case Kind::noMatch: return {m_model->noMatchText()};
    case Kind::day: {
        const TimelineModel::Section &s = m_model->sections()[size_t(row.index)];
        return {m_model->dayTitle(s.day), Fmt::duration(s.total)};
    }
    case Kind::block: {
        const TimelineBlock b = m_model->block(row.index);
        QStringList out {b.appName, b.kind == SessionKind::focus ? label(b.category) : AlongsideBadge::text(b.kind)};
        if (b.entries.size() >= 2)
            out << itemsText(b.entries.size());
        out << b.headline << Fmt::duration(b.active) << timeRange(m_model, b.start, b.end);
        return out;
    }
    case Kind::entry: {
        const TimelineEntry e = m_model->entry(row.index, row.entry);
        QStringList out {shortTime(m_model, e.start), e.title.isEmpty() ? untitled() : e.title};
        if (e.domain)
            out << *e.domain;
        out << Fmt::duration(e.active);
        return out;
    }
    }
    return {};
}

void TimelineDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const TimelineModel::Row &row = m_model->rowAt(index.row());
    painter->save();
    if (row.kind == Kind::block || row.kind == Kind::entry) {
        // Selection and hover, as a soft rounded band within the inset.
        const bool selected = option.state & QStyle::State_Selected;
        const bool hovered = option.state & QStyle::State_MouseOver;
        const QRectF band = QRectF(option.rect).adjusted(inset() / 2.0, 1, -inset() / 2.0, -1);
        if (selected) {
            Style::paintSelection(*painter, band, option.palette,
                                  option.state & QStyle::State_HasFocus || option.state & QStyle::State_Active);
        } else if (hovered) {
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->setBrush(Style::primary(option.palette, 0.05));
            painter->drawPath(Style::roundedRect(band, 6));
        }
    }
    switch (row.kind) {
    case Kind::strips: break;
    case Kind::noMatch: paintNoMatch(painter, option); break;
    case Kind::day: paintDay(painter, option, row); break;
    case Kind::block: paintBlock(painter, option, row); break;
    case Kind::entry: paintEntry(painter, option, row); break;
    }
    painter->restore();
}

void TimelineDelegate::paintNoMatch(QPainter *p, const QStyleOptionViewItem &option) const
{
    const QRect box = option.rect.adjusted(inset(), 0, -inset(), 0);
    drawText(p, box, m_model->noMatchText(), Style::font(TextStyle::Body), Style::secondaryLabel(option.palette));
}

void TimelineDelegate::paintDay(QPainter *p, const QStyleOptionViewItem &option, const TimelineModel::Row &row) const
{
    const TimelineModel::Section &s = m_model->sections()[size_t(row.index)];
    // The header sits on the lower part of its row, with room above it between days.
    const QRect box = option.rect.adjusted(inset(), scaledInt(10), -inset(), 0);
    const QFont total = Style::figures(Style::font(TextStyle::Subheadline, QFont::DemiBold));
    const QString duration = Fmt::duration(s.total);
    const int durationWidth = QFontMetrics(total).horizontalAdvance(duration);
    // A pixel to spare: the measured width is rounded, and the figure must never be cut.
    drawText(p, box.adjusted(box.width() - durationWidth - 1, 0, 0, 0), duration, total, Style::secondaryLabel(option.palette),
             Qt::AlignRight | Qt::AlignVCenter);
    drawText(p, box.adjusted(0, 0, -durationWidth - scaledInt(12), 0), m_model->dayTitle(s.day),
             Style::font(TextStyle::Subheadline, QFont::DemiBold), Style::secondaryLabel(option.palette));
    // A hairline under the header.
    p->setPen(QPen(Style::primary(option.palette, 0.1), 1));
    p->drawLine(QPointF(box.left(), option.rect.bottom() + 0.5), QPointF(box.right(), option.rect.bottom() + 0.5));
}

void TimelineDelegate::paintBlock(QPainter *p, const QStyleOptionViewItem &option, const TimelineModel::Row &row) const
{
    const TimelineBlock b = m_model->block(row.index);
    const QPalette &pal = option.palette;
    const QColor secondary = Style::secondaryLabel(pal);
    const QRect r = option.rect;
    p->setRenderHint(QPainter::Antialiasing);
    p->setRenderHint(QPainter::SmoothPixmapTransform);

    const QRect chevron = chevronRect(r);
    Symbol::paint(*p, chevron, m_model->isExpanded(row.index) ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                  secondary);
    int x = chevron.right() + 1 + scaledInt(6);

    const int icon = scaledInt(kIcon);
    const QString bundle = b.bundleID;
    const QPixmap iconStamp = stampOf(QStringLiteral("app|") + bundle + u'|' + QString::number(icon), option,
                                      [bundle, icon] { return new AppIconView(bundle, icon); });
    p->setOpacity(b.kind == SessionKind::focus ? 1.0 : 0.7);
    p->drawPixmap(QPoint(x, r.center().y() - icon / 2), iconStamp);
    p->setOpacity(1.0);
    x += icon + scaledInt(10);

    // The trailing column: duration over the time range.
    const QFont durationFont = Style::figures(Style::font(TextStyle::Body, QFont::Medium));
    const QFont rangeFont = Style::figures(Style::font(TextStyle::Caption));
    const QString duration = Fmt::duration(b.active);
    const QString range = timeRange(m_model, b.start, b.end);
    const int trailing = std::max(QFontMetrics(durationFont).horizontalAdvance(duration),
                                  QFontMetrics(rangeFont).horizontalAdvance(range));
    const int right = r.right() - inset();
    const QFontMetrics bodyMetrics(Style::font(TextStyle::Body));
    const int lineGap = scaledInt(2);
    const int top1 = r.center().y() - (bodyMetrics.height() + lineGap + QFontMetrics(Style::font(TextStyle::Callout)).height()) / 2;
    const QRect line1(x, top1, 0, bodyMetrics.height());
    const QRect line2(x, top1 + bodyMetrics.height() + lineGap, 0, QFontMetrics(Style::font(TextStyle::Callout)).height());
    drawText(p, QRect(right - trailing, line1.top(), trailing + 1, line1.height()), duration, durationFont, Style::label(pal),
             Qt::AlignRight | Qt::AlignVCenter);
    drawText(p, QRect(right - trailing, line2.top(), trailing + 1, line2.height()), range, rangeFont, secondary,
             Qt::AlignRight | Qt::AlignVCenter);
    const int textRight = right - trailing - scaledInt(12);

    // First line: the name, the category pill or kind badge, the entry count.
    const QPixmap badge = b.kind == SessionKind::focus
        ? stampOf(QStringLiteral("pill|") + QString::number(int(b.category)), option,
                  [c = b.category] { return new CategoryPill(c); })
        : stampOf(QStringLiteral("kind|") + QString::number(int(b.kind)), option, [k = b.kind] { return new AlongsideBadge(k); });
    const QString count = b.entries.size() >= 2 ? itemsText(b.entries.size()) : QString();
    const QFont captionFont = Style::font(TextStyle::Caption);
    const int countWidth = count.isEmpty() ? 0 : QFontMetrics(captionFont).horizontalAdvance(count) + scaledInt(6);
    const int badgeWidth = qRound(badge.width() / badge.devicePixelRatio());
    const int nameRoom = std::max(scaledInt(40), textRight - x - badgeWidth - countWidth - scaledInt(6));
    const int nameWidth = drawText(p, QRect(x, line1.top(), nameRoom, line1.height()), b.appName,
                                   Style::font(TextStyle::Body, QFont::DemiBold), Style::label(pal));
    int bx = x + nameWidth + scaledInt(6);
    if (bx + badgeWidth <= textRight) {
        p->drawPixmap(QPoint(bx, line1.center().y() - qRound(badge.height() / badge.devicePixelRatio()) / 2 + 1), badge);
        bx += badgeWidth + scaledInt(6);
    }
    if (!count.isEmpty() && bx < textRight)
        drawText(p, QRect(bx, line1.top(), textRight - bx, line1.height()), count, captionFont, secondary);

    // Second line: the headline.
    drawText(p, QRect(x, line2.top(), std::max(0, textRight - x), line2.height()), b.headline, Style::font(TextStyle::Callout),
             secondary);
}

void TimelineDelegate::paintEntry(QPainter *p, const QStyleOptionViewItem &option, const TimelineModel::Row &row) const
{
    const TimelineEntry e = m_model->entry(row.index, row.entry);
    const QPalette &pal = option.palette;
    const QColor secondary = Style::secondaryLabel(pal);
    const QRect r = option.rect;
    p->setRenderHint(QPainter::Antialiasing);
    int x = r.left() + entryIndent();

    drawText(p, QRect(x, r.top(), scaledInt(kEntryTime), r.height()), shortTime(m_model, e.start),
             Style::figures(Style::font(TextStyle::Caption)), secondary);
    x += scaledInt(kEntryTime) + scaledInt(8);

    const int right = r.right() - inset();
    const QFont durationFont = Style::figures(Style::font(TextStyle::Callout));
    drawText(p, QRect(right - scaledInt(kEntryDuration), r.top(), scaledInt(kEntryDuration) + 1, r.height()),
             Fmt::duration(e.active), durationFont, secondary, Qt::AlignRight | Qt::AlignVCenter);
    int textRight = right - scaledInt(kEntryDuration) - scaledInt(8);
    const bool link = OpenLinkButton::parse(e.url).has_value();
    if (link) {
        const QRect l = linkRect(r);
        Symbol::paint(*p, l, QStringLiteral("arrow.up.right.square"), Style::accent(pal));
        textRight = l.left() - scaledInt(8);
    }

    if (e.domain) {
        const int badge = scaledInt(kSiteBadge);
        const QString domain = *e.domain;
        const QPixmap site = stampOf(QStringLiteral("site|") + domain + u'|' + QString::number(badge), option,
                                     [domain, badge] { return new SiteIconView(domain, badge); });
        p->drawPixmap(QPoint(x, r.center().y() - badge / 2), site);
        x += badge + scaledInt(8);
    }
    const QString title = e.title.isEmpty() ? untitled() : e.title;
    const QFont titleFont = Style::font(TextStyle::Body);
    const int room = std::max(0, textRight - x);
    if (e.domain) {
        const QFont domainFont = Style::font(TextStyle::Caption2);
        const int h1 = QFontMetrics(titleFont).height();
        const int h2 = QFontMetrics(domainFont).height();
        const int top = r.center().y() - (h1 + 1 + h2) / 2;
        drawText(p, QRect(x, top, room, h1), title, titleFont, Style::label(pal));
        drawText(p, QRect(x, top + h1 + 1, room, h2), *e.domain, domainFont, secondary);
    } else {
        drawText(p, QRect(x, r.top(), room, r.height()), title, titleFont, Style::label(pal));
    }
}

} // namespace pellmora
