#include "UI/Tray/BatteryRow.h"

#include "UI/Kit/ComponentsIcons.h"
#include "UI/Kit/ComponentsRows.h"
#include "UI/Kit/Style.h"
#include "UI/Kit/Symbol.h"
#include "UI/Kit/TextLabel.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace pellmora {

BatteryRow::BatteryRow(const BatteryInfo &battery, QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(8);
    const QFont font = Style::font(TextStyle::Callout);
    const QColor c = isLow(battery) ? Style::color(SystemColor::Red, palette()) : Style::secondaryLabel(palette());
    const QString name = symbol(battery);
    auto *symView = new QLabel(this);
    symView->setPixmap(Symbol::pixmap(name, c, 20, devicePixelRatioF()));
    symView->setAccessibleName(name);
    row->addWidget(symView);
    m_level = new TextLabel(QString::number(battery.level) + u'%', Style::figures(Style::font(TextStyle::Callout, QFont::DemiBold)),
                            Tone::Primary, this);
    row->addWidget(m_level);
    m_status = new TextLabel(status(battery), font, Tone::Secondary, this);
    row->addWidget(m_status);
    row->addStretch(1);
}

QString BatteryRow::symbol(const BatteryInfo &b)
{
    if (b.isCharging || b.isPluggedIn)
        return QStringLiteral("battery.100.bolt");
    if (b.level > 87)
        return QStringLiteral("battery.100");
    if (b.level >= 63)
        return QStringLiteral("battery.75");
    if (b.level >= 38)
        return QStringLiteral("battery.50");
    if (b.level >= 13)
        return QStringLiteral("battery.25");
    return QStringLiteral("battery.0");
}

bool BatteryRow::isLow(const BatteryInfo &b)
{
    return b.level <= 20 && !b.isPluggedIn;
}

QString BatteryRow::status(const BatteryInfo &b)
{
    if (b.isCharging)
        return b.minutesToFull ? tr("Charging · full in ") + duration(*b.minutesToFull) : tr("Charging");
    if (b.isPluggedIn)
        return b.level >= 99 ? tr("Fully charged") : tr("Plugged in");
    if (b.minutesRemaining)
        return duration(*b.minutesRemaining) + tr(" left");
    return tr("On battery");
}

QString BatteryRow::duration(int m)
{
    if (m < 60)
        return QString::number(m) + u'm';
    return QString::number(m / 60) + QStringLiteral("h ") + QString::number(m % 60) + u'm';
}

void BatteryRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(Style::roundedRect(QRectF(rect()), 10), Style::primary(palette(), 0.05));
}

ProcessIconView::ProcessIconView(const std::optional<QString> &appPath, int size, QWidget *parent)
    : QWidget(parent)
    , m_size(size)
{
    setFixedSize(size, size);
    if (appPath && !appPath->isEmpty())
        if (auto icon = IconCache::shared().iconAtPath(*appPath))
            m_icon = *icon;
}

void ProcessIconView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!m_icon.isNull()) {
        m_icon.paint(&p, rect());
        return;
    }
    const qreal glyph = Style::font(TextStyle::Callout).pixelSize() + 2;
    const QRectF r((m_size - glyph) / 2, (m_size - glyph) / 2, glyph, glyph);
    Symbol::paint(p, r, QStringLiteral("gearshape.2"), Style::secondaryLabel(palette()));
}

AppUsageList::AppUsageList(const std::vector<AppResource> &apps, const QString &placeholder,
                           const std::function<QString(const AppResource &)> &value,
                           const std::function<double(const AppResource &)> &fraction, const QColor &tint,
                           QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    if (apps.empty()) {
        column->addWidget(new TextLabel(placeholder, Style::font(TextStyle::Caption), Tone::Secondary, this));
        return;
    }
    for (const AppResource &app : apps) {
        auto *rowWidget = new QWidget(this);
        rowWidget->setToolTip(plainToolTip(helpText(app)));
        auto *row = new QHBoxLayout(rowWidget);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        row->addWidget(new ProcessIconView(app.appPath, 20, rowWidget));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(3);
        auto *line = new QHBoxLayout;
        line->setSpacing(6);
        auto *name = new TextLabel(app.name, Style::font(TextStyle::Callout), Tone::Primary, rowWidget);
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        line->addWidget(name, 1);
        line->addWidget(new TextLabel(value(app), Style::figures(Style::font(TextStyle::Callout)), Tone::Secondary, rowWidget));
        texts->addLayout(line);
        texts->addWidget(new UsageBar(fraction(app), tint, rowWidget));
        row->addLayout(texts, 1);
        column->addWidget(rowWidget);
        ++m_rows;
    }
}

QString AppUsageList::helpText(const AppResource &app)
{
    if (app.processes < 2)
        return app.name;
    return app.name + tr(" and its helpers (") + QString::number(app.processes) + tr(" processes)");
}

} // namespace pellmora
