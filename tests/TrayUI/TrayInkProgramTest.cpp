// The built program's XEmbed icons on trayer at scale 2, on a light tray under a dark desktop
// scheme and on a dark tray under a light one: the ink is chosen for the tray's own background
// and reads on it at 4.5:1, and the square slot's figure fills the icon's height.
#include "support/RunningProgram.h"
#include "support/TestSupport.h"
#include "UI/Kit/Style.h"

#include <QImage>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

using namespace pellmora;
using namespace pellmora::test;

namespace {

bool trayInkNear(const QColor &a, const QColor &b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

struct TrayInk {
    QColor background;
    QColor ink;   // the program's ink found in the picture, invalid when none
    int pixels = 0;
    int height = 0; // rows holding ink
};

// The icon's background (its most common colour) and its ink: of the program's inks (light,
// dark, white, black), the one with the most pixels drawn in exactly that colour and not close to
// the background. A halo around the ink is blended with the tray, so it never passes for ink.
TrayInk trayInkOf(const QImage &image)
{
    TrayInk out;
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y) & 0xFFFFFFu];
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            out.background = QColor::fromRgb(it.key());
        }
    for (const QColor ink : {QColor(0xF4, 0xF4, 0xF4), QColor(0x1E, 0x1E, 0x1E), QColor(Qt::white), QColor(Qt::black)}) {
        if (trayInkNear(ink, out.background, 24))
            continue;
        int n = 0, top = image.height(), bottom = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (trayInkNear(image.pixelColor(x, y), ink, 3)) {
                    ++n;
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        if (n > out.pixels) {
            out.pixels = n;
            out.ink = ink;
            out.height = bottom - top + 1;
        }
    }
    return out;
}

// Waits until the program's two tray icons each show at least 12 pixels of ink that reads on
// their background at 4.5:1, and for which `fits` holds; `icons` and `found` keep the last look,
// which goes to stderr.
bool readableIcons(ProgramDesktop &d, qint64 pid, const char *name, QList<ProgramDesktop::Unmanaged> &icons,
                   const std::function<bool(const TrayInk &, const ProgramDesktop::Unmanaged &)> &fits)
{
    TempFolder folder;
    TrayInk found[2];
    const bool readable = XvfbSession::waitFor([&] {
        icons = d.trayIconsOf(pid);
        bool all = icons.size() == 2;
        for (int i = 0; i < 2 && i < icons.size(); ++i) {
            const QString file = folder.file(QStringLiteral("icon-%1.png").arg(i));
            found[i] = d.screenshot(file, icons.at(i).id) ? trayInkOf(QImage(file).convertToFormat(QImage::Format_RGB32))
                                                          : TrayInk {};
            all = all && found[i].pixels >= 12 && Style::contrast(found[i].ink, found[i].background) >= 4.5
                  && fits(found[i], icons.at(i));
        }
        return all;
    }, 15000);
    for (int i = 0; i < 2; ++i)
        std::fprintf(stderr, "%s: icon %d %dx%d on %s: ink %s in %d pixels, %d rows tall, %.1f:1\n", name, i,
                     i < icons.size() ? icons.at(i).geometry.width() : 0, i < icons.size() ? icons.at(i).geometry.height() : 0,
                     qPrintable(found[i].background.name()), qPrintable(found[i].ink.name()), found[i].pixels,
                     found[i].height, found[i].ink.isValid() ? Style::contrast(found[i].ink, found[i].background) : 0.0);
    return readable;
}

} // namespace

TEST(TrayInkProgram, TheInkReadsOnALightAndADarkTrayAtScaleTwo)
{
    struct Case {
        const char *name;
        uint desktopScheme; // the portal's: 1 dark, 2 light
        QStringList trayLook;
        bool trayLate = false; // started after the program, as a panel that comes up late at login
    };
    const Case cases[] = {
        {"light tray, dark desktop", 1, OwnTray::light()},
        {"dark tray, light desktop", 2, OwnTray::dark()},
        {"dark tray started late, light desktop", 2, OwnTray::dark(), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ProgramDesktop::Options options;
        options.screen = QStringLiteral("1920x1080x24");
        options.scale = 2;
        options.tray = false;
        options.colorScheme = c.desktopScheme;
        ProgramDesktop d(options);
        if (!d.isReady())
            GTEST_SKIP() << d.error().toStdString();
        OwnTray tray(d);
        if (!c.trayLate && !tray.start(c.trayLook))
            GTEST_SKIP() << "trayer did not start";
        QProcess *program = d.launch();
        ASSERT_NE(program, nullptr);
        const qint64 pid = program->processId();
        if (c.trayLate) {
            // The program is up (it owns its bus name) and has drawn its items for no tray.
            ASSERT_TRUE(XvfbSession::waitFor([&] { return d.nameOwned(); }));
            QThread::msleep(2000);
            if (!tray.start(c.trayLook))
                GTEST_SKIP() << "trayer did not start";
        }
        QList<ProgramDesktop::Unmanaged> icons;
        ASSERT_TRUE(XvfbSession::waitFor([&] { return (icons = d.trayIconsOf(pid)).size() == 2; })) << "the tray took no icons";

        EXPECT_TRUE(readableIcons(d, pid, c.name, icons, [](const TrayInk &ink, const ProgramDesktop::Unmanaged &icon) {
            return ink.height >= icon.geometry.height() * 2 / 5;
        }));
        ProgramDesktop::terminate(*program);
        tray.end();
    }
}

TEST(TrayInkProgram, ATrayRestartedInOtherColoursGetsInkForItsNewBackground)
{
    // A light tray restarted dark with slots of the same size, and back: the icons are taken by
    // the new tray, and their ink is chosen again for it. The desktop's scheme is light, so a
    // guess from it would give the dark ink that the dark tray cannot show.
    ProgramDesktop::Options options;
    options.tray = false;
    options.colorScheme = 2;
    ProgramDesktop d(options);
    if (!d.isReady())
        GTEST_SKIP() << d.error().toStdString();
    const QStringList light = OwnTray::light();
    const QStringList dark = OwnTray::dark();
    OwnTray tray(d);
    if (!tray.start(light))
        GTEST_SKIP() << "trayer did not start";
    QProcess *program = d.launch();
    ASSERT_NE(program, nullptr);
    const qint64 pid = program->processId();

    QList<QSize> firstSlots;
    const struct {
        const char *name;
        const QStringList &look;
        bool darkTray;
    } steps[] = {{"light tray", light, false}, {"restarted dark", dark, true}, {"restarted light", light, false},
                 {"restarted dark again", dark, true}};
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        if (&step != &steps[0]) {
            tray.end();
            // The icons leave with the tray; the program draws them for no tray a moment.
            QThread::msleep(1000);
            ASSERT_TRUE(tray.start(step.look));
        }
        QList<ProgramDesktop::Unmanaged> icons;
        ASSERT_TRUE(XvfbSession::waitFor([&] { return (icons = d.trayIconsOf(pid)).size() == 2; }, 20000))
            << "the tray took no icons";
        EXPECT_TRUE(readableIcons(d, pid, step.name, icons, [&](const TrayInk &ink, const ProgramDesktop::Unmanaged &) {
            return (ink.background.lightness() < 128) == step.darkTray;
        }));
        if (qEnvironmentVariableIsSet("PELLMORA_INK_SHOTS"))
            d.screenshot(qEnvironmentVariable("PELLMORA_INK_SHOTS") + QStringLiteral("/tray-%1.png")
                                                                       .arg(QString::fromLatin1(step.name).replace(u' ', u'-')));
        // The premise: the new tray gives slots of the same size as the first.
        QList<QSize> slots;
        for (const auto &icon : icons)
            slots << icon.geometry.size();
        if (firstSlots.isEmpty())
            firstSlots = slots;
        EXPECT_EQ(slots, firstSlots);
    }
    ProgramDesktop::terminate(*program);
    tray.end();
}
