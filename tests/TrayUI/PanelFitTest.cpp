// Panels and windows on small screens: the tray panels keep inside the free area and scroll
// what does not fit, one panel at a time; windows come down to the screen and scroll content that
// cannot shrink; sway's workspaces tell the free area beside its bars.
#include "Dashboard/DashboardFixture.h"
#include "Platform/FreeArea.h"
#include "Platform/StatusNotifierItem.h"
#include "Platform/WaylandSwayIpc.h"
#include "UI/Dashboard/DashboardView.h"
#include "UI/Kit/ScreenFit.h"
#include "UI/Tray/MenuBarView.h"
#include "UI/Tray/SystemMonitorView.h"
#include "UI/Tray/TrayPopup.h"
#include "support/NotifierHost.h"
#include "support/PrivateBus.h"
#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <QFile>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace pellmora;

namespace {

// A panel's content of a given height, 340 wide, with a button as its last row (its footer).
struct PanelFitContent {
    QWidget *widget = new QWidget;
    QVBoxLayout *layout = new QVBoxLayout(widget);
    QAbstractButton *footer = nullptr;

    explicit PanelFitContent(int rows)
    {
        widget->setFixedWidth(340);
        for (int i = 0; i < rows; ++i)
            addRow();
        footer = new QPushButton(QStringLiteral("Settings"));
        layout->addWidget(footer);
    }
    void addRow()
    {
        auto *row = new QLabel(QStringLiteral("Row"));
        row->setFixedHeight(40);
        layout->insertWidget(std::max(0, layout->count() - 1), row);
    }
};

// The widget's rectangle in global coordinates.
QRect panelFitGlobal(const QWidget *w)
{
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

SystemPanelInputs panelFitSystemInputs()
{
    SystemPanelInputs in;
    SystemSnapshot s;
    s.cpu = 0.37;
    s.memoryUsed = 9ull << 30;
    s.memoryTotal = 16ull << 30;
    s.temperature = 44.6;
    s.disk = DiskUsage { 30'000'000'000, 250'000'000'000 };
    s.battery = BatteryInfo { 76, false, false, 185, std::nullopt };
    for (const char *name : { "Firefox", "Code", "Slack", "Evolution", "Files" })
        s.topMemory.push_back({ QString::fromLatin1(name).toLower(), QString::fromLatin1(name), std::nullopt, 0.1, 1ull << 30, 1 });
    s.hasAppCPU = true;
    in.snapshot = s;
    in.cpuHistory.assign(40, 0.3);
    in.insights = {
        { "memory", SystemInsight::Level::warning, "memorychip", "Memory is getting tight. Closing unused apps helps." },
        { "cpu", SystemInsight::Level::info, "cpu", "Firefox has been busy for a while." },
        { "disk", SystemInsight::Level::info, "internaldrive", "Storage is fine." },
        { "heat", SystemInsight::Level::good, "thermometer.medium", "The processor is cool." },
    };
    in.chipName = QStringLiteral("Intel Core i7-1260P");
    in.activeProcessorCount = 12;
    in.optimizer = { true, 2, 1, 1ull << 30, true };
    return in;
}

} // namespace

TEST(TrayPopup, RoomIsTheSideOfTheAnchorThePanelHangsOn)
{
    const QRect area(0, 0, 960, 540);
    struct Case {
        const char *edge;
        QRect anchor;
        QSize room;
    };
    const Case cases[] = {
        { "top", QRect(900, 0, 24, 24), QSize(960, 540 - 24 - TrayPopup::kGap) },
        { "bottom", QRect(900, 516, 24, 24), QSize(960, 516 - TrayPopup::kGap) },
        { "left", QRect(0, 300, 24, 24), QSize(960 - 24 - TrayPopup::kGap, 540) },
        { "right", QRect(936, 300, 24, 24), QSize(936 - TrayPopup::kGap, 540) },
        // In the corner a tray counts as a row: below the icon.
        { "top-right corner", QRect(937, 0, 23, 23), QSize(960, 540 - 23 - TrayPopup::kGap) },
        // A point on a bar outside the area (sway's workspace leaves its bar out): all of it.
        { "bar above", QRect(900, -15, 1, 1), QSize(960, 540) },
    };
    for (const Case &c : cases)
        EXPECT_EQ(TrayPopup::room(c.anchor, area), c.room) << c.edge;
    // An icon in the top-right corner: the panel hangs below it, not beside it.
    EXPECT_EQ(TrayPopup::placement(QSize(340, 300), QRect(937, 0, 23, 23), area), QPoint(620, 27));
}

TEST(TrayPopup, TallContentScrollsInsideASmallScreenWithItsFooterReachable)
{
    // 960 x 540 points: a 1920 x 1080 screen at scale 2, the tray at the top right.
    const QRect area(0, 0, 960, 540);
    const QRect icon(900, 0, 24, 24);
    PanelFitContent content(14);
    TrayPopup popup(content.widget);
    popup.showNear(icon, area);
    ASSERT_TRUE(test::waitUntil([&] { return popup.isVisible(); }));
    QApplication::processEvents();

    const QRect panel = popup.panelGeometry();
    EXPECT_TRUE(area.contains(panel)) << panel.x() << "," << panel.y() << " " << panel.width() << "x" << panel.height();
    EXPECT_GE(panel.top(), icon.bottom() + 1);
    EXPECT_TRUE(popup.isScrolling());
    EXPECT_TRUE(popup.scrollArea()->verticalScrollBar()->isVisible());
    // The content keeps its width beside the scroll bar: nothing is squeezed.
    EXPECT_EQ(content.widget->width(), 340);
    EXPECT_GE(popup.scrollArea()->viewport()->width(), 340);

    // Scrolled to, the footer shows inside the panel.
    EXPECT_FALSE(panel.contains(panelFitGlobal(content.footer)));
    popup.scrollArea()->ensureWidgetVisible(content.footer);
    QApplication::processEvents();
    EXPECT_TRUE(panel.contains(panelFitGlobal(content.footer)));

    // Content that grows while open stays inside too.
    for (int i = 0; i < 5; ++i)
        content.addRow();
    QApplication::processEvents();
    ASSERT_TRUE(test::waitUntil([&] { return content.widget->height() >= content.widget->sizeHint().height(); }));
    EXPECT_TRUE(area.contains(popup.panelGeometry()));
}

TEST(TrayPopup, ContentThatFitsIsShownWholeWithoutScrolling)
{
    const QRect area(0, 0, 1280, 800);
    PanelFitContent content(6);
    TrayPopup popup(content.widget);
    popup.showNear(QRect(1200, 0, 24, 24), area);
    ASSERT_TRUE(test::waitUntil([&] { return popup.isVisible(); }));
    QApplication::processEvents();
    EXPECT_FALSE(popup.isScrolling());
    EXPECT_FALSE(popup.scrollArea()->verticalScrollBar()->isVisible());
    // The panel is its content and a one-pixel border, as it always was.
    const QSize whole = content.widget->sizeHint().expandedTo(content.widget->minimumSize());
    EXPECT_EQ(popup.panelGeometry().size(), whole + QSize(2, 2));
    EXPECT_EQ(content.widget->size(), whole);

    // Grown past the room while open, it starts to scroll and keeps inside.
    for (int i = 0; i < 20; ++i)
        content.addRow();
    ASSERT_TRUE(test::waitUntil([&] { return popup.isScrolling(); }));
    QApplication::processEvents();
    EXPECT_TRUE(area.contains(popup.panelGeometry()));
}

TEST(TrayPopup, TheSystemPanelFitsASmallScreenAndReachesItsFooter)
{
    auto *view = new SystemMonitorView({});
    view->setInputs(panelFitSystemInputs());
    TrayPopup popup(view);
    const QRect area(0, 0, 960, 540);
    popup.showNear(QRect(930, 0, 24, 24), area);
    ASSERT_TRUE(test::waitUntil([&] { return popup.isVisible(); }));
    QApplication::processEvents();
    const QRect panel = popup.panelGeometry();
    EXPECT_TRUE(area.contains(panel)) << panel.y() << " " << panel.height();
    // Its last button is the footer's.
    QAbstractButton *last = nullptr;
    for (QAbstractButton *b : view->findChildren<QAbstractButton *>())
        if (b->isVisibleTo(view) && (!last || b->mapTo(view, QPoint()).y() >= last->mapTo(view, QPoint()).y()))
            last = b;
    ASSERT_NE(last, nullptr);
    popup.scrollArea()->ensureWidgetVisible(last);
    QApplication::processEvents();
    EXPECT_TRUE(panel.contains(panelFitGlobal(last)));
    popup.hide();
}

TEST(TrayPopup, OpeningOnePanelClosesTheOther)
{
    PanelFitContent first(3), second(3);
    TrayPopup a(first.widget), b(second.widget);
    const QRect area(0, 0, 1280, 800);
    a.showNear(QRect(1200, 0, 24, 24), area);
    ASSERT_TRUE(test::waitUntil([&] { return a.isVisible(); }));
    b.showNear(QRect(1170, 0, 24, 24), area);
    ASSERT_TRUE(test::waitUntil([&] { return b.isVisible(); }));
    EXPECT_FALSE(a.isVisible());
    a.showNear(QRect(1200, 0, 24, 24), area);
    ASSERT_TRUE(test::waitUntil([&] { return a.isVisible(); }));
    EXPECT_FALSE(b.isVisible());
    a.hide();
}

TEST(TrayPopup, OneClickOnTheOtherIconClosesThisPanelAndOpensThatOne)
{
    const QRect area(0, 0, 1280, 800);
    const QRect iconA(1200, 0, 24, 24), iconB(1170, 0, 24, 24);
    struct Case {
        const char *name;
        QPoint at;
        bool otherOpens;
    };
    const Case cases[] = {
        {"the other panel's icon", iconB.center(), true},
        {"this panel's own icon", iconA.center(), false},
        {"elsewhere", QPoint(40, 700), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PanelFitContent first(3), second(3);
        TrayPopup a(first.widget), b(second.widget);
        int opened = 0;
        a.setOpener([&] { return iconA; }, [&] { a.showNear(iconA, area); });
        b.setOpener([&] { return iconB; }, [&] {
            ++opened;
            b.showNear(iconB, area);
        });
        a.showNear(iconA, area);
        ASSERT_TRUE(test::waitUntil([&] { return a.isVisible(); }));
        // The open panel holds the pointer: the press comes to it, outside its rectangle.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(a.mapFromGlobal(c.at)), QPointF(c.at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&a, &press);
        QApplication::processEvents();
        EXPECT_FALSE(a.isVisible());
        EXPECT_EQ(b.isVisible(), c.otherOpens);
        EXPECT_EQ(opened, c.otherOpens ? 1 : 0);
        // The icon's own report of that click, if it comes too, must not close it again; a
        // panel opened another way knows of no such click.
        EXPECT_EQ(b.openedBySwitchJustNow(), c.otherOpens);
        EXPECT_FALSE(a.openedBySwitchJustNow());
        b.hide();
        EXPECT_FALSE(b.openedBySwitchJustNow());
    }
}

TEST(ScreenFit, WindowsComeDownToTheScreenAndScrollWhatCannotShrink)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QSize room = screen->availableGeometry().size() - windowFrameAllowance;

    // A wish larger than the screen gives way; a small one stays.
    EXPECT_EQ(fittedToScreen(nullptr, QSize(5000, 5000), QSize(4000, 4000)), room);
    EXPECT_EQ(fittedToScreen(nullptr, QSize(300, 200), QSize(100, 100)), QSize(300, 200));
    EXPECT_EQ(fittedToScreen(nullptr, QSize(50, 50), QSize(100, 100)), QSize(100, 100));

    QMainWindow window;
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    auto *header = new QLabel(QStringLiteral("Header"));
    header->setMinimumWidth(room.width() + 200);
    layout->addWidget(header);
    content->setMinimumHeight(room.height() + 100);
    window.setCentralWidget(content);
    window.resize(room + QSize(500, 500));
    scrollWhenSmall(&window);
    fitToScreen(&window, room + QSize(300, 300));
    EXPECT_EQ(window.size(), room);
    // The least size is the content's; the window itself takes what a tiling layout gives it.
    EXPECT_EQ(window.minimumSize(), QSize(0, 0));
    EXPECT_EQ(content->minimumSize(), room.expandedTo(content->minimumSizeHint()));
    window.show();
    ASSERT_TRUE(test::waitUntil([&] { return window.isVisible(); }));
    // Given less (a tiling layout), the content keeps its smallest size and scrolls.
    window.resize(640, 400);
    QApplication::processEvents();
    auto *area = qobject_cast<QScrollArea *>(window.centralWidget());
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->widget(), content);
    EXPECT_GE(header->width(), room.width() + 200);
    EXPECT_TRUE(area->horizontalScrollBar()->isVisible());
    EXPECT_TRUE(area->verticalScrollBar()->isVisible());
    // Large enough again: no scroll bars, the content takes the window.
    window.setMinimumSize(0, 0);
    window.resize(room + QSize(400, 400));
    QApplication::processEvents();
    EXPECT_FALSE(area->horizontalScrollBar()->isVisible());
    EXPECT_EQ(content->width(), area->viewport()->width());
}

TEST(ScreenFit, TheDashboardGivenLittleRoomShowsItsHeaderWhole)
{
    test::DashboardFixture f;
    DashboardView::Host host;
    host.store = f.store.get();
    host.settings = &f.settings;
    host.categorizer = &f.categorizer;
    DashboardView view(host);
    scrollWhenSmall(&view);
    fitToScreen(&view, QSize(DashboardView::kMinimumWidth, DashboardView::kMinimumHeight));
    view.show();
    ASSERT_TRUE(test::waitUntil([&] { return view.isVisible(); }));
    for (const QSize size : { QSize(640, 500), QSize(944, 492) }) {
        SCOPED_TRACE(size.width());
        view.setMinimumSize(0, 0);
        view.resize(size);
        QApplication::processEvents();
        EXPECT_EQ(view.size(), size);
        const QWidget *toolbar = view.findChild<QWidget *>(QStringLiteral("dashboardToolbar"));
        ASSERT_NE(toolbar, nullptr);
        // Every control of the header lies whole inside it, none squeezed below its smallest.
        EXPECT_GE(toolbar->width(), toolbar->minimumSizeHint().width());
        for (const QWidget *child : toolbar->findChildren<QWidget *>()) {
            if (child->isWindow() || !child->isVisibleTo(toolbar))
                continue;
            const QRect inToolbar(child->mapTo(toolbar, QPoint()), child->size());
            EXPECT_TRUE(toolbar->rect().contains(inToolbar)) << child->metaObject()->className();
        }
    }
}

TEST(SwayIpc, ParsesWorkspacesWithTheirFreeRectangles)
{
    const QByteArray json = R"([
        {"num": 1, "name": "1", "visible": true, "focused": true, "output": "HEADLESS-1",
         "rect": {"x": 0, "y": 30, "width": 1280, "height": 770}},
        {"num": 2, "name": "2", "visible": false, "focused": false, "output": "HEADLESS-1",
         "rect": {"x": 0, "y": 30, "width": 1280, "height": 770}},
        {"name": "no rect"}
    ])";
    const auto parsed = SwayIpc::parseWorkspaces(json);
    ASSERT_TRUE(parsed.has_value());
    ASSERT_EQ(parsed->size(), 2);
    EXPECT_EQ(parsed->at(0).rect, QRectF(0, 30, 1280, 770));
    EXPECT_TRUE(parsed->at(0).focused);
    EXPECT_EQ(parsed->at(0).output, QStringLiteral("HEADLESS-1"));
    EXPECT_FALSE(parsed->at(1).visible);
    for (const char *bad : { "", "{}", "{\"type\": \"root\"}", "[1, 2" })
        EXPECT_FALSE(SwayIpc::parseWorkspaces(QByteArray(bad))) << bad;
}

TEST(FreeArea, TheVisibleWorkspaceAtOrNearestThePointServesIt)
{
    auto ws = [](QRectF rect, bool visible, bool focused) {
        SwayWorkspace w;
        w.rect = rect;
        w.visible = visible;
        w.focused = focused;
        return w;
    };
    const QList<SwayWorkspace> two = {
        ws(QRectF(0, 30, 1280, 770), true, false),     // left output, bar on top
        ws(QRectF(1280, 0, 1920, 1050), true, true),   // right output, bar at the bottom
        ws(QRectF(0, 30, 1280, 770), false, false),    // hidden on the left
    };
    struct Case {
        QPoint point;
        std::optional<QRect> area;
    };
    const Case cases[] = {
        { QPoint(600, 400), QRect(0, 30, 1280, 770) },
        { QPoint(1260, 15), QRect(0, 30, 1280, 770) },      // on the left bar
        { QPoint(3000, 1065), QRect(1280, 0, 1920, 1050) }, // on the right bar
    };
    for (const Case &c : cases)
        EXPECT_EQ(FreeArea::workspaceAreaAt(two, c.point), c.area) << c.point.x() << "," << c.point.y();
    // Without a visible one, the focused one; without any, none.
    EXPECT_EQ(FreeArea::workspaceAreaAt({ ws(QRectF(0, 0, 800, 600), false, true) }, QPoint(5, 5)), QRect(0, 0, 800, 600));
    EXPECT_EQ(FreeArea::workspaceAreaAt({}, QPoint(5, 5)), std::nullopt);
}

TEST(FreeArea, AsksSwaysSocketForTheWorkspacesAndBoundsTheWait)
{
    test::TempFolder folder;
    const QByteArray path = QFile::encodeName(folder.file(QStringLiteral("sway-ipc.sock")));
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 2), 0);
    // A stand-in sway: answers GET_WORKSPACES once with a bar of 30 pixels on top, then reads the
    // next request and says nothing until the caller gives up.
    std::thread sway([listener] {
        const int client = ::accept(listener, nullptr, nullptr);
        if (client < 0)
            return;
        char header[14];
        if (::recv(client, header, sizeof header, MSG_WAITALL) == sizeof header) {
            quint32 type = 0;
            std::memcpy(&type, header + 10, 4);
            const QByteArray reply = SwayIpc::frame(type, R"([{"name": "1", "visible": true, "focused": true,
                "output": "HEADLESS-1", "rect": {"x": 0, "y": 30, "width": 1280, "height": 770}}])");
            (void)::send(client, reply.constData(), size_t(reply.size()), MSG_NOSIGNAL);
        }
        while (::recv(client, header, sizeof header, 0) > 0) {
        }
        ::close(client);
    });
    FreeArea::setSwaySocket(path);
    EXPECT_EQ(FreeArea::compositorAreaAt(QPoint(1250, 15)), QRect(0, 30, 1280, 770));
    // A sway that does not answer in time gives no area.
    EXPECT_EQ(FreeArea::compositorAreaAt(QPoint(1250, 15)), std::nullopt);
    FreeArea::setSwaySocket(QByteArray("/nonexistent/sway.sock"));
    EXPECT_EQ(FreeArea::compositorAreaAt(QPoint(1250, 15)), std::nullopt);
    FreeArea::setSwaySocket({});
    sway.join();
    ::close(listener);
}

TEST(StatusNotifierItem, AnOpenPanelTakesTheHostsTooltipDownAndGetsItBackAfter)
{
    test::PrivateBus bus;
    ASSERT_TRUE(bus.isRunning());
    test::NotifierWatcher watcher(bus.connect(QStringLiteral("watcher")));
    ASSERT_TRUE(watcher.start());
    StatusNotifierItem item(QStringLiteral("pellmora-activity"), QStringLiteral("Pellmora activity"),
                            QStringLiteral("ApplicationStatus"), bus.address());
    ASSERT_TRUE(test::waitUntil([&] { return item.isRegistered(); }));
    item.setToolTip(QStringLiteral("Pellmora"), QStringLiteral("Today: 0m"));
    const auto tipTitle = [&] {
        return qdbus_cast<SniToolTip>(watcher.property(item.serviceName(), QStringLiteral("ToolTip"))).title;
    };
    EXPECT_EQ(tipTitle(), QStringLiteral("Pellmora"));

    // Open: no tooltip, and no title for hosts to show in its place.
    item.setToolTipHidden(true);
    EXPECT_EQ(tipTitle(), QString());
    EXPECT_EQ(watcher.property(item.serviceName(), QStringLiteral("Title")).toString(), QString());
    // The label keeps changing meanwhile.
    item.setToolTip(QStringLiteral("Pellmora"), QStringLiteral("Today: 1m"));
    EXPECT_EQ(tipTitle(), QString());

    // Closed: the latest tooltip and the title are back.
    item.setToolTipHidden(false);
    EXPECT_EQ(qdbus_cast<SniToolTip>(watcher.property(item.serviceName(), QStringLiteral("ToolTip"))).description,
              QStringLiteral("Today: 1m"));
    EXPECT_EQ(watcher.property(item.serviceName(), QStringLiteral("Title")).toString(), QStringLiteral("Pellmora activity"));
}
