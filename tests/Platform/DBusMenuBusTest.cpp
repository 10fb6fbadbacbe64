// The tray menu object as hosts (and hostile clients) call it over a private bus.
#include "Platform/DBusMenu.h"
#include "support/PrivateBus.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

using namespace pellmora;

namespace {

// A menu served on one connection of a private bus, called from another.
struct ServedMenu {
    test::PrivateBus bus;
    int clicks = 0;
    DBusMenu menu { [this] {
        QList<DBusMenuEntry> entries;
        entries.append({ QStringLiteral("Open Dashboard"), [this] { ++clicks; }, {} });
        entries.append(DBusMenuEntry::separatorLine());
        DBusMenuEntry off { QStringLiteral("Nothing"), {}, {} };
        off.enabled = false;
        entries.append(off);
        return entries;
    } };
    QDBusConnection server = bus.connect(QStringLiteral("menu"));
    QDBusConnection host = bus.connect(QStringLiteral("host"));

    bool serve() { return bus.isRunning() && server.isConnected() && host.isConnected() && menu.exportOn(server); }

    // A generous time-out: the old fault was no answer at all.
    QDBusMessage call(const QString &method, const QVariantList &arguments) const
    {
        QDBusMessage message = QDBusMessage::createMethodCall(server.baseService(), QString::fromLatin1(DBusMenu::objectPath),
                                                              QStringLiteral("com.canonical.dbusmenu"), method);
        message.setArguments(arguments);
        return host.call(message, QDBus::BlockWithGui, 15000);
    }
};

QVariant unwrapped(const QDBusMessage &reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return qvariant_cast<QDBusVariant>(reply.arguments().front()).variant();
}

} // namespace

TEST(DBusMenuBus, EveryStandardPropertyIsAnsweredWithItsValueOrTheProtocolDefault)
{
    ServedMenu served;
    ASSERT_TRUE(served.serve());
    struct Case {
        int id;
        const char *name;
        QVariant expected;
    };
    const Case cases[] = {
        { 1, "label", QStringLiteral("Open Dashboard") },
        { 1, "enabled", true },
        { 3, "enabled", false },
        { 1, "visible", true },
        { 1, "type", QStringLiteral("standard") },
        { 2, "type", QStringLiteral("separator") },
        { 1, "icon-name", QString() },
        { 1, "toggle-type", QString() },
        { 1, "toggle-state", -1 },
        { 1, "children-display", QString() },
        { 0, "children-display", QStringLiteral("submenu") },
        { 1, "disposition", QStringLiteral("normal") },
        { 1, "accessible-desc", QString() },
        { 0, "label", QString() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " of " + std::to_string(c.id));
        const QDBusMessage reply = served.call(QStringLiteral("GetProperty"), { c.id, QString::fromLatin1(c.name) });
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        EXPECT_EQ(unwrapped(reply), c.expected);
    }
    // The two that are not texts, numbers or truth values: an empty picture, no shortcut.
    const QDBusMessage icon = served.call(QStringLiteral("GetProperty"), { 1, QStringLiteral("icon-data") });
    ASSERT_EQ(icon.type(), QDBusMessage::ReplyMessage) << icon.errorMessage().toStdString();
    EXPECT_TRUE(unwrapped(icon).toByteArray().isEmpty());
    const QDBusMessage shortcut = served.call(QStringLiteral("GetProperty"), { 1, QStringLiteral("shortcut") });
    ASSERT_EQ(shortcut.type(), QDBusMessage::ReplyMessage) << shortcut.errorMessage().toStdString();
    EXPECT_EQ(qvariant_cast<QDBusArgument>(unwrapped(shortcut)).currentSignature(), QStringLiteral("aas"));

    // An unknown property or entry is an error answer, not silence.
    for (const auto &[id, name] : { std::pair { 1, "no-such-property" }, std::pair { 99, "enabled" }, std::pair { -5, "label" } }) {
        const QDBusMessage reply = served.call(QStringLiteral("GetProperty"), { id, QString::fromLatin1(name) });
        EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage) << name;
        EXPECT_EQ(reply.errorName(), QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs")) << name;
    }
}

TEST(DBusMenuBus, AGroupOfAHundredThousandEventsIsRefusedAndRunsNothing)
{
    ServedMenu served;
    ASSERT_TRUE(served.serve());
    QList<DBusMenuEvent> flood;
    flood.reserve(100000);
    for (int i = 0; i < 100000; ++i)
        flood.append({ 1, QStringLiteral("clicked"), QDBusVariant(QString()), 0 });
    QElapsedTimer timer;
    timer.start();
    const QDBusMessage reply = served.call(QStringLiteral("EventGroup"), { QVariant::fromValue(flood) });
    const qint64 ms = timer.elapsed();
    EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(reply.errorName(), QStringLiteral("org.freedesktop.DBus.Error.LimitsExceeded"));
    QCoreApplication::processEvents();
    EXPECT_EQ(served.clicks, 0);
    // The round trip, for the record (bench_dbus_menu measures it; this machine may be loaded).
    std::printf("EventGroup of 100,000 events refused after %lld ms\n", static_cast<long long>(ms));

    // A host's ordinary group is taken: a click repeated in it runs once; unknown ids come back once.
    const QList<DBusMenuEvent> group { { 1, QStringLiteral("clicked"), QDBusVariant(QString()), 0 },
                                       { 1, QStringLiteral("clicked"), QDBusVariant(QString()), 0 },
                                       { 42, QStringLiteral("clicked"), QDBusVariant(QString()), 0 },
                                       { 42, QStringLiteral("hovered"), QDBusVariant(QString()), 0 } };
    const QDBusMessage taken = served.call(QStringLiteral("EventGroup"), { QVariant::fromValue(group) });
    ASSERT_EQ(taken.type(), QDBusMessage::ReplyMessage) << taken.errorMessage().toStdString();
    QList<int> unknown;
    qvariant_cast<QDBusArgument>(taken.arguments().front()) >> unknown;
    EXPECT_EQ(unknown, QList<int> { 42 });
    EXPECT_TRUE(QTest::qWaitFor([&] { return served.clicks == 1; }, 10000));
    QCoreApplication::processEvents();
    EXPECT_EQ(served.clicks, 1);

    // Anything but a list of events is refused; the interface still describes the call.
    const QDBusMessage wrong = served.call(QStringLiteral("EventGroup"), { 1, QStringLiteral("clicked") });
    EXPECT_EQ(wrong.errorName(), QStringLiteral("org.freedesktop.DBus.Error.InvalidSignature"));
    QDBusMessage introspect = QDBusMessage::createMethodCall(served.server.baseService(), QString::fromLatin1(DBusMenu::objectPath),
                                                             QStringLiteral("org.freedesktop.DBus.Introspectable"),
                                                             QStringLiteral("Introspect"));
    const QString xml = served.host.call(introspect, QDBus::BlockWithGui, 15000).arguments().value(0).toString();
    EXPECT_TRUE(xml.contains(QStringLiteral("<arg name=\"events\" type=\"a(isvu)\" direction=\"in\"/>"))) << xml.toStdString();
    EXPECT_TRUE(xml.contains(QStringLiteral("<method name=\"GetProperty\">"))) << xml.toStdString();
}

TEST(DBusMenuBus, GroupPropertiesAnswerEachEntryOnceWhateverIsAsked)
{
    ServedMenu served;
    ASSERT_TRUE(served.serve());
    QList<int> ids;
    ids.reserve(200000);
    for (int i = 0; i < 200000; ++i)
        ids.append(i % 5 - 1); // -1, 0, 1, 2, 3 again and again
    const QDBusMessage reply = served.call(QStringLiteral("GetGroupProperties"), { QVariant::fromValue(ids), QStringList() });
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    DBusMenuItemPropertiesList answer;
    qvariant_cast<QDBusArgument>(reply.arguments().front()) >> answer;
    QList<int> answered;
    for (const DBusMenuItemProperties &p : answer)
        answered.append(p.id);
    EXPECT_EQ(answered, (QList<int> { 0, 1, 2, 3 }));

    // Only the names asked for.
    const QDBusMessage filtered = served.call(QStringLiteral("GetGroupProperties"),
                                              { QVariant::fromValue(QList<int> { 3 }), QStringList { QStringLiteral("enabled") } });
    ASSERT_EQ(filtered.type(), QDBusMessage::ReplyMessage);
    DBusMenuItemPropertiesList one;
    qvariant_cast<QDBusArgument>(filtered.arguments().front()) >> one;
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(one.front().properties, (QVariantMap { { QStringLiteral("enabled"), false } }));
}
