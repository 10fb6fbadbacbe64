// Our StatusNotifierItem against a stand-in watcher and host on a private bus, over the real
// protocol.
#include "Platform/StatusNotifierItem.h"
#include "support/NotifierHost.h"
#include "support/PrivateBus.h"
#include "support/TestSupport.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace pellmora;

namespace {

template <typename T>
T fromDBus(const QVariant &v)
{
    T out{};
    if (v.canConvert<QDBusArgument>())
        qvariant_cast<QDBusArgument>(v) >> out;
    return out;
}

// Counts a signal of the item's interface as hosts receive it.
class SignalCounter : public QObject {
    Q_OBJECT
public:
    SignalCounter(QDBusConnection c, const QString &service, const QString &name)
    {
        c.connect(service, QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.kde.StatusNotifierItem"), name, this,
                  SLOT(hit()));
    }
    int count = 0;
public Q_SLOTS:
    void hit() { ++count; }
};

QImage square(int size, QColor c)
{
    QImage img(size, size, QImage::Format_ARGB32);
    img.fill(c);
    return img;
}

} // namespace

TEST(StatusNotifierItem, TwoItemsRegisterUnderTheirOwnNamesAndFollowTheWatcher)
{
    test::PrivateBus bus;
    ASSERT_TRUE(bus.isRunning());
    test::NotifierWatcher watcher(bus.connect(QStringLiteral("watcher")));
    // The items come first, as at login before the panel; they register once it appears.
    StatusNotifierItem activity(QStringLiteral("pellmora-activity"), QStringLiteral("Pellmora activity"),
                                QStringLiteral("ApplicationStatus"), bus.address());
    StatusNotifierItem system(QStringLiteral("pellmora-system"), QStringLiteral("Pellmora system monitor"),
                              QStringLiteral("SystemServices"), bus.address());
    ASSERT_TRUE(activity.isConnected());
    EXPECT_FALSE(activity.isRegistered());
    ASSERT_TRUE(watcher.start());
    EXPECT_TRUE(test::waitUntil([&] { return activity.isRegistered() && system.isRegistered(); }));
    EXPECT_EQ(watcher.registered().size(), 2);
    EXPECT_NE(activity.serviceName(), system.serviceName());
    EXPECT_EQ(watcher.property(activity.serviceName(), QStringLiteral("Id")).toString(), QStringLiteral("pellmora-activity"));
    EXPECT_EQ(watcher.property(system.serviceName(), QStringLiteral("Id")).toString(), QStringLiteral("pellmora-system"));
    EXPECT_EQ(watcher.property(system.serviceName(), QStringLiteral("Title")).toString(), QStringLiteral("Pellmora system monitor"));
    EXPECT_EQ(watcher.property(system.serviceName(), QStringLiteral("Category")).toString(), QStringLiteral("SystemServices"));
    EXPECT_FALSE(watcher.property(activity.serviceName(), QStringLiteral("ItemIsMenu")).toBool());

    // The watcher restarts (the panel crashed and came back): both items register again.
    watcher.stop();
    EXPECT_TRUE(test::waitUntil([&] { return !activity.isRegistered() && !system.isRegistered(); }));
    const int before = watcher.registrations();
    ASSERT_TRUE(watcher.start());
    EXPECT_TRUE(test::waitUntil([&] { return activity.isRegistered() && system.isRegistered(); }));
    EXPECT_EQ(watcher.registrations(), before + 2);
}

TEST(StatusNotifierItem, PicturesTooltipLabelAndSignalsOnlyOnChange)
{
    test::PrivateBus bus;
    ASSERT_TRUE(bus.isRunning());
    test::NotifierWatcher watcher(bus.connect(QStringLiteral("watcher")));
    ASSERT_TRUE(watcher.start());
    StatusNotifierItem item(QStringLiteral("pellmora-activity"), QStringLiteral("Pellmora activity"),
                            QStringLiteral("ApplicationStatus"), bus.address());
    ASSERT_TRUE(test::waitUntil([&] { return item.isRegistered(); }));
    SignalCounter icons(watcher.connection(), item.serviceName(), QStringLiteral("NewIcon"));
    SignalCounter tips(watcher.connection(), item.serviceName(), QStringLiteral("NewToolTip"));

    const QList<QImage> pictures{square(16, QColor(255, 0, 0, 128)), square(22, Qt::white), square(64, Qt::blue)};
    item.setIcon(pictures);
    item.setIcon(pictures);
    item.setToolTip(QStringLiteral("Pellmora"), QStringLiteral("Active: your time is being recorded\nToday: 5h 12m"));
    item.setToolTip(QStringLiteral("Pellmora"), QStringLiteral("Active: your time is being recorded\nToday: 5h 12m"));
    item.setLabel(QStringLiteral("5h 12m"), QStringLiteral("00h 00m"));
    EXPECT_TRUE(test::waitUntil([&] { return icons.count >= 1 && tips.count >= 1; }));
    QTest::qWait(200);
    EXPECT_EQ(icons.count, 1);
    EXPECT_EQ(tips.count, 1);

    qDBusRegisterMetaType<SniPixmap>();
    qDBusRegisterMetaType<SniPixmaps>();
    qDBusRegisterMetaType<SniToolTip>();
    const auto sent = fromDBus<SniPixmaps>(watcher.property(item.serviceName(), QStringLiteral("IconPixmap")));
    ASSERT_EQ(sent.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(sent[i].width, pictures[i].width());
        EXPECT_EQ(sent[i].height, pictures[i].height());
        EXPECT_EQ(StatusNotifierItem::toImage(sent[i]), pictures[i].convertToFormat(QImage::Format_ARGB32));
    }
    // Network byte order: alpha first.
    EXPECT_EQ(quint8(sent[0].bytes[0]), 128);
    EXPECT_EQ(quint8(sent[0].bytes[1]), 255);
    const auto tip = fromDBus<SniToolTip>(watcher.property(item.serviceName(), QStringLiteral("ToolTip")));
    EXPECT_EQ(tip.title, QStringLiteral("Pellmora"));
    EXPECT_EQ(tip.description, QStringLiteral("Active: your time is being recorded\nToday: 5h 12m"));
    EXPECT_EQ(watcher.property(item.serviceName(), QStringLiteral("XAyatanaLabel")).toString(), QStringLiteral("5h 12m"));
    EXPECT_EQ(watcher.property(item.serviceName(), QStringLiteral("XAyatanaLabelGuide")).toString(), QStringLiteral("00h 00m"));

    item.setVisible(false);
    EXPECT_EQ(watcher.property(item.serviceName(), QStringLiteral("Status")).toString(), QStringLiteral("Passive"));
}

TEST(StatusNotifierItem, NoSignalsUntilAWatcherIsAskedThePropertiesStayCurrent)
{
    test::PrivateBus bus;
    ASSERT_TRUE(bus.isRunning());
    test::NotifierWatcher watcher(bus.connect(QStringLiteral("watcher")));
    StatusNotifierItem item(QStringLiteral("pellmora-system"), QStringLiteral("Pellmora system monitor"),
                            QStringLiteral("SystemServices"), bus.address());
    ASSERT_TRUE(item.isConnected());
    SignalCounter icons(watcher.connection(), item.serviceName(), QStringLiteral("NewIcon"));
    SignalCounter tips(watcher.connection(), item.serviceName(), QStringLiteral("NewToolTip"));
    SignalCounter labels(watcher.connection(), item.serviceName(), QStringLiteral("XAyatanaNewLabel"));
    SignalCounter states(watcher.connection(), item.serviceName(), QStringLiteral("NewStatus"));

    // No watcher (a tray that embeds X windows): the figure changes without a word on the bus.
    for (int load : {12, 13, 14}) {
        item.setIcon({square(22, QColor(load, 0, 0))});
        item.setToolTip(QStringLiteral("CPU %1%").arg(load), QString());
        item.setLabel(QString::number(load), QStringLiteral("100%"));
    }
    item.setNeedsAttention(true);
    QTest::qWait(300);
    EXPECT_EQ(icons.count + tips.count + labels.count + states.count, 0);
    // What a host reads once it gets the item is the latest.
    qDBusRegisterMetaType<SniToolTip>();
    EXPECT_EQ(fromDBus<SniToolTip>(watcher.property(item.serviceName(), QStringLiteral("ToolTip"))).title, QStringLiteral("CPU 14%"));
    EXPECT_EQ(watcher.property(item.serviceName(), QStringLiteral("XAyatanaLabel")).toString(), QStringLiteral("14"));
    EXPECT_EQ(watcher.property(item.serviceName(), QStringLiteral("Status")).toString(), QStringLiteral("NeedsAttention"));

    // With a watcher the host hears of every change; without it again, of none.
    ASSERT_TRUE(watcher.start());
    ASSERT_TRUE(test::waitUntil([&] { return item.isRegistered(); }));
    item.setToolTip(QStringLiteral("CPU 15%"), QString());
    item.setIcon({square(22, QColor(15, 0, 0))});
    EXPECT_TRUE(test::waitUntil([&] { return tips.count == 1 && icons.count == 1; }));
    watcher.stop();
    ASSERT_TRUE(test::waitUntil([&] { return !item.isRegistered(); }));
    item.setToolTip(QStringLiteral("CPU 16%"), QString());
    QTest::qWait(300);
    EXPECT_EQ(tips.count, 1);
}

TEST(StatusNotifierItem, HostClicksArriveWithTheirPoint)
{
    test::PrivateBus bus;
    ASSERT_TRUE(bus.isRunning());
    test::NotifierWatcher watcher(bus.connect(QStringLiteral("watcher")));
    ASSERT_TRUE(watcher.start());
    StatusNotifierItem item(QStringLiteral("pellmora-activity"), QStringLiteral("Pellmora activity"),
                            QStringLiteral("ApplicationStatus"), bus.address());
    ASSERT_TRUE(test::waitUntil([&] { return item.isRegistered(); }));
    QSignalSpy activated(&item, &StatusNotifierItem::activated);
    QSignalSpy context(&item, &StatusNotifierItem::contextMenuRequested);
    EXPECT_TRUE(watcher.call(item.serviceName(), QStringLiteral("Activate"), 1500, 12));
    EXPECT_TRUE(watcher.call(item.serviceName(), QStringLiteral("ContextMenu"), 0, 0));
    EXPECT_TRUE(test::waitUntil([&] { return activated.size() == 1 && context.size() == 1; }));
    EXPECT_EQ(activated.at(0).at(0).toPoint(), QPoint(1500, 12));
    // No point given: the item says so, and the panel falls back to the icon or the pointer.
    EXPECT_TRUE(context.at(0).at(0).toPoint().isNull());
}

TEST(StatusNotifierItem, WithoutABusItStaysUnregistered)
{
    StatusNotifierItem item(QStringLiteral("x"), QStringLiteral("x"), QStringLiteral("ApplicationStatus"),
                            QStringLiteral("unix:path=/nonexistent/bus"));
    EXPECT_FALSE(item.isConnected());
    EXPECT_FALSE(item.hasWatcher());
    item.setIcon({square(16, Qt::red)});
    EXPECT_EQ(item.pixmaps().size(), 1);
}

#include "StatusNotifierItemTest.moc"
