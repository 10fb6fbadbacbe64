// The performance page on this computer's own readings: the real recorder and probes (the log
// off), shown offscreen for a few seconds, in light and dark.
#include "support/TestSupport.h"

#include "Core/Settings.h"
#include "Platform/Settings.h"
#include "System/ResourceRecorder.h"
#include "UI/Kit/Components.h"
#include "UI/Performance/MemoryCard.h"
#include "UI/Performance/PerformanceView.h"
#include "UI/Performance/SpeedTiles.h"
#include "UI/Kit/Style.h"
#include "UI/Kit/TextLabel.h"

#include <QApplication>
#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace pellmora;
using namespace pellmora::test;

TEST(LiveComputer, ThePageShowsThisComputersReadings)
{
    TempFolder dir;
    Settings settings(dir.file(QStringLiteral("Pellmora.conf")));
    settings.setValue(QString::fromLatin1(SettingsKey::resourceLogEnabled), false);
    ResourceRecorder::Dependencies deps;
    deps.settings = &settings;
    deps.store = [] { return nullptr; };
    ResourceRecorder recorder(std::move(deps));
    PerformanceServices services;
    services.recorder = &recorder;
    services.settings = &settings;
    PerformanceView page(std::move(services));
    page.resize(1000, 2200);
    page.show();
    ASSERT_TRUE(waitUntil([&] { return page.content()->isVisibleTo(&page); }));
    // Readings at the page's pace, so the charts have some history.
    const int seconds = qEnvironmentVariableIsSet("PELLMORA_PERFORMANCE_SECONDS")
        ? qEnvironmentVariableIntValue("PELLMORA_PERFORMANCE_SECONDS") : 5;
    QTest::qWait(seconds * 1000);
    EXPECT_FALSE(recorder.history().empty());

    ASSERT_EQ(page.tiles().size(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(page.tile(i)->valueLabel()->text().isEmpty()) << i;
    // What Linux does not report is said, never shown as 0.
    const LiveResources &live = *recorder.live();
    const QStringList ram = page.memoryCard()->ramSpeed()->visibleTexts();
    if (!live.ram) {
        EXPECT_TRUE(ram.join(' ').contains("so RAM speed isn't shown."));
    }
    const auto &segments = page.memoryCard()->bar()->segments();
    ASSERT_FALSE(segments.empty());
    EXPECT_LE(segments.back().x + segments.back().width, page.memoryCard()->bar()->width() + 1e-9);

    const QString shots = qEnvironmentVariable("PELLMORA_PERFORMANCE_SHOTS"); // a developer's look
    for (bool dark : {false, true}) {
        page.setPalette(Style::palette(dark));
        QCoreApplication::processEvents();
        const QImage image = page.widget()->grab().toImage();
        EXPECT_FALSE(image.isNull());
        if (!shots.isEmpty())
            image.save(QDir(shots).filePath(dark ? QStringLiteral("live-dark.png") : QStringLiteral("live-light.png")));
    }
    page.hide();
    EXPECT_FALSE(recorder.isPageVisible());
}
