// Every test process gets a QApplication and its own temporary home, so nothing a test does
// reaches the user's real settings or data. The desktop the tests run on (display, session bus,
// runtime folder) is hidden too: a test that needs one starts its own, and parallel tests never
// meet in a shared default such as /tmp/runtime-<user>.
#include "Platform/Settings.h"
#include "UI/Kit/ControlStyle.h"

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

int main(int argc, char **argv)
{
    // A test process that a test starts (a child killed on purpose, which cannot clean up) makes
    // its home inside its parent's, which goes when the parent ends.
    const QString base = qEnvironmentVariableIsSet("PELLMORA_TEST_HOME") ? qEnvironmentVariable("PELLMORA_TEST_HOME")
                                                                          : QDir::tempPath();
    QTemporaryDir home(base + QStringLiteral("/pellmora-test-XXXXXX"));
    if (!home.isValid())
        return 2;
    const QByteArray root = home.path().toUtf8();
    qputenv("PELLMORA_TEST_HOME", root);
    qputenv("HOME", root);
    qputenv("XDG_CONFIG_HOME", root + "/config");
    qputenv("XDG_DATA_HOME", root + "/data");
    qputenv("XDG_CACHE_HOME", root + "/cache");
    qputenv("XDG_STATE_HOME", root + "/state");
    qputenv("XDG_RUNTIME_DIR", root + "/run");
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_SESSION_TYPE"})
        qunsetenv(name);
    // A test that runs part of itself on the X session it started hands that session's display
    // and its own bus over by name (nothing else reaches a test's desktop). A display without a
    // bus would make the bus library start a daemon of its own that outlives the test.
    if (const QByteArray own = qgetenv("PELLMORA_TEST_DISPLAY"); !own.isEmpty())
        qputenv("DISPLAY", own);
    if (const QByteArray own = qgetenv("PELLMORA_TEST_BUS"); !own.isEmpty())
        qputenv("DBUS_SESSION_BUS_ADDRESS", own);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    for (const char *sub : {"/config", "/data", "/cache", "/state", "/run"})
        QDir().mkpath(QString::fromUtf8(root + sub));
    QFile::setPermissions(QString::fromUtf8(root + "/run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    int result = 0;
    {
        QApplication app(argc, argv);
        pellmora::ControlStyle::install();
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
        // The settings are written on a thread of their own: what the tests left to write goes
        // into the home now, not after it is removed.
        pellmora::Settings::shared().sync();
    }
    // The shared services (system monitor, stores) keep their worker threads to the end, as in
    // the program; tearing static objects down under a sample still running on one of them reads
    // freed memory. So, like the program, leave without that teardown, after the leak check the
    // sanitizers would have run at exit and with the temporary home removed.
#if defined(__SANITIZE_ADDRESS__)
    __lsan_do_leak_check();
#endif
    home.remove();
    std::fflush(nullptr);
    ::_exit(result);
}
