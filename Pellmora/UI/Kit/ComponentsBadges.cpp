#include "UI/Kit/ComponentsBadges.h"

#include "UI/Kit/Style.h"
#include "UI/Kit/Symbol.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QMenu>
#include <QPainter>

#include <algorithm>

namespace pellmora {

namespace {

constexpr int kPadX = 6;
constexpr int kPadY = 2;

QFont badgeFont()
{
    return Style::font(TextStyle::Caption2, QFont::DemiBold);
}

QString trComponentsBadges(const char *text)
{
    return QCoreApplication::translate("pellmora::Badges", text);
}

// A badge's symbol as tall as its text's capitals and descenders, never below 11 pixels.
int iconSize(const QFontMetrics &metrics)
{
    return std::max(11, metrics.height() - 2);
}

QColor withOpacity(QColor c, qreal opacity)
{
    c.setAlphaF(float(opacity));
    return c;
}

} // namespace

// --- CategoryPill

CategoryPill::CategoryPill(ActivityCategory category, QWidget *parent)
    : QWidget(parent)
    , m_category(category)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QColor CategoryPill::tint() const
{
    return Style::categoryColor(m_category, palette());
}

QSize CategoryPill::sizeHint() const
{
    const QFontMetrics metrics(badgeFont());
    return {metrics.horizontalAdvance(label(m_category)) + 2 * kPadX, metrics.height() + 2 * kPadY};
}

void CategoryPill::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, sizeHint().width(), height());
    p.fillPath(Style::capsule(box), withOpacity(tint(), 0.16));
    p.setFont(badgeFont());
    p.setPen(Style::categoryTextColor(m_category, palette()));
    p.drawText(box, Qt::AlignCenter, label(m_category));
}

// --- AlongsideBadge

AlongsideBadge::AlongsideBadge(SessionKind kind, QWidget *parent)
    : QWidget(parent)
    , m_kind(kind)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setToolTip(helpText(kind));
}

QString AlongsideBadge::text(SessionKind kind)
{
    switch (kind) {
    case SessionKind::focus: return trComponentsBadges("Focused");
    case SessionKind::watching: return trComponentsBadges("Watching");
    case SessionKind::listening: return trComponentsBadges("Listening");
    }
    return {};
}

QString AlongsideBadge::symbol(SessionKind kind)
{
    switch (kind) {
    case SessionKind::focus: return QStringLiteral("cursorarrow.rays");
    case SessionKind::watching: return QStringLiteral("play.rectangle.fill");
    case SessionKind::listening: return QStringLiteral("headphones");
    }
    return {};
}

QString AlongsideBadge::helpText(SessionKind kind)
{
    switch (kind) {
    case SessionKind::focus: return trComponentsBadges("Focused");
    case SessionKind::watching: return trComponentsBadges("Watching alongside");
    case SessionKind::listening: return trComponentsBadges("Listening in background");
    }
    return {};
}

QSize AlongsideBadge::sizeHint() const
{
    const QFontMetrics metrics(badgeFont());
    const int icon = iconSize(metrics);
    return {icon + 3 + metrics.horizontalAdvance(text(m_kind)) + 2 * kPadX, metrics.height() + 2 * kPadY};
}

void AlongsideBadge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = Style::isDark(palette());
    const QRectF box(0, 0, sizeHint().width(), height());
    p.fillPath(Style::capsule(box), withOpacity(Style::color(SystemColor::Teal, dark), 0.16));
    const QColor fg = Style::textColor(SystemColor::Teal, palette());
    const QFontMetrics metrics(badgeFont());
    const int icon = iconSize(metrics);
    Symbol::paint(p, QRectF(kPadX, (height() - icon) / 2.0, icon, icon), symbol(m_kind), fg);
    p.setFont(badgeFont());
    p.setPen(fg);
    p.drawText(box.adjusted(kPadX + icon + 3, 0, -kPadX, 0), Qt::AlignLeft | Qt::AlignVCenter, text(m_kind));
}

// --- CategoryMenu

CategoryMenu::CategoryMenu(ActivityCategory current, bool isOverridden, OnSelect onSelect, QWidget *parent)
    : QAbstractButton(parent)
    , m_current(current)
    , m_overridden(isOverridden)
    , m_onSelect(std::move(onSelect))
    , m_menu(new QMenu(this))
    , m_pill(new CategoryPill(current, this))
{
    m_pill->setAttribute(Qt::WA_TransparentForMouseEvents);
    setToolTip(trComponentsBadges("Change category"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    build();
    QObject::connect(this, &QAbstractButton::clicked, this, [this] { open(); });
}

QString CategoryMenu::resetText()
{
    return trComponentsBadges("Reset to Default");
}

QString CategoryMenu::menuText(const QString &label)
{
    QString escaped = label;
    escaped.replace(QLatin1Char('&'), QLatin1String("&&"));
    return escaped;
}

void CategoryMenu::build()
{
    for (ActivityCategory category : allActivityCategories) {
        QAction *action = m_menu->addAction(menuText(label(category)));
        if (category == m_current)
            Symbol::follow(m_menu, QStringLiteral("checkmark"), Style::label, 16, [action](const QIcon &icon) { action->setIcon(icon); });
        action->setData(rawValue(category));
        QObject::connect(action, &QAction::triggered, this, [this, category] {
            if (m_onSelect)
                m_onSelect(category);
        });
    }
    if (m_overridden) {
        m_menu->addSeparator();
        QAction *reset = m_menu->addAction(resetText());
        QObject::connect(reset, &QAction::triggered, this, [this] {
            if (m_onSelect)
                m_onSelect(std::nullopt);
        });
    }
}

void CategoryMenu::open()
{
    m_menu->popup(mapToGlobal(QPoint(0, height())));
}

QSize CategoryMenu::sizeHint() const
{
    // Room all round for the focus ring, outside the pill.
    const QSize pill = m_pill->sizeHint();
    return {kRing + pill.width() + 3 + qRound(Style::scaled(8)) + 2 + kRing, pill.height() + 2 * kRing};
}

void CategoryMenu::paintEvent(QPaintEvent *)
{
    const QSize pill = m_pill->sizeHint();
    m_pill->setGeometry(kRing, (height() - pill.height()) / 2, pill.width(), pill.height());
    QPainter p(this);
    const qreal s = Style::scaled(8) + 2;
    Symbol::paint(p, QRectF(kRing + pill.width() + 3, (height() - s) / 2.0, s, s), QStringLiteral("chevron.down"),
                  Style::secondaryLabel(palette()));
    // Space opens the menu: the ring tells which control it would open.
    if (Style::showsFocusRing(this))
        Style::paintFocusRing(p, QRectF(rect()), height() / 2.0, palette());
}

} // namespace pellmora
