// Gallery pages for the tray: both panels as they open, both labels on dark and light panels at
// the sizes trays use, and the kit's empty states.
#include "UI/gallery/Gallery.h"

#include "Analytics/Report.h"
#include "System/Insights.h"
#include "UI/Tray/BatteryRow.h"
#include "UI/Charts/Charts.h"
#include "UI/Kit/Components.h"
#include "UI/Tray/MenuBarLabel.h"
#include "UI/Tray/MenuBarView.h"
#include "UI/Kit/Style.h"
#include "UI/Tray/SystemMenuLabel.h"
#include "UI/Tray/SystemMonitorView.h"
#include "UI/Kit/TextLabel.h"
#include "UI/Tray/TrayParts.h"
#include "UI/Tray/TrayPopup.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

using namespace pellmora;

namespace {

MenuBarState activityState()
{
    auto report = std::make_shared<ActivityReport>();
    report->total = 5 * 3600 + 12 * 60;
    report->switches = 143;
    report->productivity[Productivity::productive] = report->total * 0.71;
    report->categories = {{ActivityCategory::development, 2.6 * 3600}, {ActivityCategory::communication, 1.1 * 3600},
                          {ActivityCategory::learning, 0.9 * 3600}, {ActivityCategory::entertainment, 0.6 * 3600}};
    auto app = [](const char *id, const char *name, ActivityCategory c, double hours) {
        AppUsage a;
        a.bundleID = gallery::appId(id);
        a.name = QString::fromLatin1(name);
        a.category = c;
        a.duration = hours * 3600;
        return a;
    };
    report->apps = {app("code", "Visual Studio Code", ActivityCategory::development, 2.4),
                    app("thunderbird", "Thunderbird", ActivityCategory::communication, 1.1),
                    app("firefox-esr", "Firefox ESR", ActivityCategory::learning, 0.9)};
    DomainUsage d;
    d.domain = QStringLiteral("doc.qt.io");
    d.category = ActivityCategory::learning;
    d.duration = 0.7 * 3600;
    report->domains = {d};
    MenuBarState s;
    s.report = report;
    LiveActivity live;
    live.sample.bundleID = gallery::appId("code");
    live.sample.appName = QStringLiteral("Visual Studio Code");
    live.sample.title = QStringLiteral("TrayPopup.cpp — pellmora");
    live.start = Timestamp::now() - 25 * 60;
    live.lastSeen = Timestamp::now();
    s.live = live;
    LiveActivity music;
    music.sample.kind = SessionKind::listening;
    music.sample.bundleID = gallery::appId("org.gnome.Rhythmbox3");
    music.sample.appName = QStringLiteral("Rhythmbox");
    music.sample.title = QStringLiteral("Focus playlist");
    music.start = Timestamp::now() - 40 * 60;
    music.lastSeen = Timestamp::now();
    s.liveAlongside = {music};
    return s;
}

SystemPanelInputs systemInputs()
{
    SystemPanelInputs in;
    SystemSnapshot s;
    s.cpu = 0.23;
    s.memoryUsed = 9'800'000'000ULL;
    s.memoryTotal = 16'000'000'000ULL;
    s.temperature = 54;
    s.disk = DiskUsage{180'000'000'000LL, 512'000'000'000LL};
    s.topMemory = {{gallery::appId("firefox-esr"), QStringLiteral("Firefox ESR"), std::nullopt, 0.08, 2'100'000'000ULL, 9},
                   {gallery::appId("code"), QStringLiteral("Visual Studio Code"), std::nullopt, 0.05, 1'300'000'000ULL, 6}};
    in.snapshot = s;
    for (int i = 0; i < 30; ++i)
        in.cpuHistory.push_back(0.15 + 0.1 * ((i * 7) % 5) / 4.0);
    in.insights = {{QStringLiteral("ok"), SystemInsight::Level::good, QStringLiteral("checkmark.circle.fill"),
                    QStringLiteral("Everything is running smoothly.")}};
    in.chipName = QStringLiteral("11th Gen Intel(R) Core(TM) i7-1185G7 @ 3.00GHz");
    in.uptimeSeconds = 59 * 60;
    in.physicalMemory = s.memoryTotal;
    in.activeProcessorCount = 8;
    return in;
}

// A popup as it opens, laid into the page (the popup itself is a window of its own), so the look
// check meets its widgets.
QWidget *popupPicture(QWidget *content)
{
    auto *popup = new TrayPopup(content);
    popup->setWindowFlags(Qt::Widget);
    return popup;
}

QWidget *panelsPage()
{
    auto *page = new QWidget;
    auto *row = new QHBoxLayout(page);
    row->setContentsMargins(24, 24, 24, 24);
    row->setSpacing(24);
    auto *activity = new MenuBarView({});
    activity->setState(activityState());
    row->addWidget(popupPicture(activity), 0, Qt::AlignTop);
    auto *system = new SystemMonitorView({});
    system->setInputs(systemInputs());
    row->addWidget(popupPicture(system), 0, Qt::AlignTop);
    row->addStretch(1);
    return page;
}

// A strip of panel colour with the tray labels on it, at one slot height.
class PanelStrip : public QWidget {
public:
    PanelStrip(const QColor &panel, const QColor &ink, int height, bool square)
        : m_panel(panel)
        , m_ink(ink)
        , m_height(height)
        , m_square(square)
    {
        setFixedHeight(height + 12);
        setMinimumWidth(760);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), m_panel);
        const qreal dpr = devicePixelRatioF();
        const int px = qRound(m_height * dpr);
        std::vector<QImage> images;
        SystemSnapshot hot;
        hot.cpu = 0.87;
        hot.thermalState = ThermalState::serious;
        SystemSnapshot calm;
        calm.cpu = 0.23;
        for (TrackingState state : {TrackingState::tracking, TrackingState::idle, TrackingState::paused}) {
            MenuBarLabelState s;
            s.trackingState = state;
            s.todayTotal = 5 * 3600 + 12 * 60;
            images.push_back(m_square ? MenuBarLabel::compactImage(s, px, m_ink) : MenuBarLabel::image(s, px, m_ink));
        }
        for (const auto &snapshot : {calm, hot})
            for (SystemMenuStyle style : {SystemMenuStyle::iconAndPercent, SystemMenuStyle::percent, SystemMenuStyle::icon})
                images.push_back(m_square ? SystemMenuLabel::compactImage(style, snapshot, px, m_ink)
                                          : SystemMenuLabel::image(style, snapshot, px, m_ink));
        qreal x = 10;
        for (QImage &img : images) {
            img.setDevicePixelRatio(dpr);
            const QSizeF size = QSizeF(img.size()) / dpr;
            p.drawImage(QPointF(x, 6 + (m_height - size.height()) / 2), img);
            x += size.width() + 14;
        }
    }

private:
    QColor m_panel;
    QColor m_ink;
    int m_height;
    bool m_square;
};

QWidget *labelsPage()
{
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(8);
    struct Panel {
        const char *name;
        QColor colour;
    };
    const Panel panels[] = {{"dark panel (GNOME, Xfce)", QColor(0x1D, 0x1D, 0x1D)},
                            {"grey panel (LXQt)", QColor(0x3C, 0x3F, 0x41)},
                            {"light panel (Plasma light)", QColor(0xEF, 0xF0, 0xF1)}};
    for (const QColor &ink : {QColor(0xF4, 0xF4, 0xF4), QColor(0x1E, 0x1E, 0x1E)}) {
        column->addWidget(new TextLabel(ink.lightness() > 128 ? QStringLiteral("Light ink") : QStringLiteral("Dark ink"),
                                        Style::font(TextStyle::Headline)));
        for (const Panel &panel : panels)
            for (int height : {22, 32}) {
                column->addWidget(new TextLabel(QStringLiteral("%1, %2 px, wide and square").arg(QLatin1String(panel.name)).arg(height),
                                                Style::font(TextStyle::Caption), Tone::Secondary));
                column->addWidget(new PanelStrip(panel.colour, ink, height, false));
                column->addWidget(new PanelStrip(panel.colour, ink, height, true));
            }
    }
    return page;
}

QWidget *emptyStatesPage()
{
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    column->addWidget(new Card(QStringLiteral("Categories"), QStringLiteral("circle.hexagongrid"), new CategoryBreakdown({}, 0)));
    const Calendar calendar(QTimeZone::systemTimeZone());
    const Timestamp today = calendar.startOfDay(Timestamp::now());
    const ActivityReport empty = ActivityReport::empty(*calendar.dateInterval(CalendarUnit::day, today), CalendarUnit::hour);
    auto *chart = new ActivityChart(empty, calendar);
    chart->setFixedHeight(180);
    column->addWidget(new Card(QStringLiteral("Today by hour"), QStringLiteral("chart.bar.xaxis"), chart));
    auto *strips = new DayStripsView(empty, 92, calendar);
    strips->setContentsMargins(16, 16, 16, 16);
    column->addWidget(CardFrame::wrap(strips));
    column->addWidget(new Card(QStringLiteral("Top apps"), QStringLiteral("square.stack.3d.up"),
                               new AppUsageList({}, QStringLiteral("Measuring…"), {}, {}, Style::color(SystemColor::Blue, false))));
    column->addWidget(new EmptyActivityView(QStringLiteral("No activity yet"),
                                            QStringLiteral("Pellmora records what you use while it runs. Come back after using "
                                                           "your computer for a while."),
                                            QStringLiteral("chart.bar")));
    auto *idlePanel = new MenuBarView({});
    MenuBarState idle;
    idle.trackingState = TrackingState::idle;
    idlePanel->setState(idle);
    auto *emptySystem = new SystemMonitorView({});
    auto *panels = new QWidget;
    auto *row = new QHBoxLayout(panels);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(24);
    row->addWidget(popupPicture(idlePanel), 0, Qt::AlignTop);
    row->addWidget(popupPicture(emptySystem), 0, Qt::AlignTop);
    row->addStretch(1);
    column->addWidget(panels);
    return page;
}

const pellmora::gallery::Registration panels("tray-panels", panelsPage, 820);
const pellmora::gallery::Registration labels("tray-labels", labelsPage, 820);
const pellmora::gallery::Registration empties("empty-states", emptyStatesPage, 820);

} // namespace
