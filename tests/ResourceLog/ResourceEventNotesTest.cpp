#include "System/AppProcessScanner.h"
#include "System/ResourceEventNotes.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace pellmora;

namespace {

class EventNotesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_locale = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override { QLocale::setDefault(m_locale); }

private:
    QLocale m_locale;
};

AppMinute appMinute(const char *name, uint64_t memory, double cpu)
{
    AppMinute a;
    a.appID = QString::fromLatin1(name).toLower();
    a.name = QString::fromLatin1(name);
    a.memory = memory;
    a.cpu = cpu;
    return a;
}

constexpr uint64_t MiB = 1ull << 20;

} // namespace

TEST_F(EventNotesTest, ActivityConfigHeatPowerAppsAndSleep)
{
    EXPECT_EQ(EventNotes::activity(TrackingState::tracking, TrackingState::idle, 3),
        QString::fromUtf8("Active → Idle. No keyboard or mouse for 3 minutes."));
    EXPECT_EQ(EventNotes::activity(TrackingState::tracking, TrackingState::idle, 0),
        QString::fromUtf8("Active → Idle. No keyboard or mouse for 1 minutes."));
    EXPECT_EQ(EventNotes::activity(TrackingState::idle, TrackingState::away, 3), QString::fromUtf8("Idle → Away."));
    EXPECT_EQ(EventNotes::activity(TrackingState::away, TrackingState::paused, 3), QString::fromUtf8("Away → Paused."));
    EXPECT_EQ(EventNotes::configChanged("Balanced, freeze after 10 min"), "Now: Balanced, freeze after 10 min.");
    EXPECT_EQ(EventNotes::heat(0, 2), "Heat rose to Serious.");
    EXPECT_EQ(EventNotes::heat(1, 0), "Heat eased to Nominal.");
    EXPECT_EQ(EventNotes::heat(2, 7), "Heat rose to Critical.");
    EXPECT_EQ(EventNotes::powerSource(false, 57), "Running on battery (57%).");
    EXPECT_EQ(EventNotes::powerSource(false, std::nullopt), "Running on battery.");
    EXPECT_EQ(EventNotes::powerSource(true, 57), "Plugged in.");
    EXPECT_EQ(EventNotes::lowPower(true), "Low Power Mode on.");
    EXPECT_EQ(EventNotes::lowPower(false), "Low Power Mode off.");
    EXPECT_EQ(EventNotes::app("Files", true), "Files was opened.");
    EXPECT_EQ(EventNotes::app("Files", false), "Files was closed.");
    EXPECT_EQ(EventNotes::slept(), "The computer went to sleep.");
    EXPECT_EQ(EventNotes::woke(std::nullopt), "The computer woke up.");
    EXPECT_EQ(EventNotes::woke(3900), "Woke after 1h 5m asleep.");
    EXPECT_EQ(EventNotes::woke(45), "Woke after 45s asleep.");
}

TEST_F(EventNotesTest, PressureNamesTheTwoLargestApplications)
{
    AppProcesses safari;
    safari.name = "Firefox";
    safari.footprint = 3 * 1024 * MiB + 200 * MiB;
    AppProcesses mail;
    mail.name = "Thunderbird";
    mail.footprint = 850 * MiB;
    AppProcesses third;
    third.name = "Third";
    third.footprint = 10;
    EXPECT_EQ(EventNotes::pressure(MemoryPressure::warning, 2 * 1024 * MiB, {safari, mail, third}),
        "Memory pressure high, 2 GB of swap in use. Most memory: Firefox 3.2 GB, Thunderbird 850 MB.");
    EXPECT_EQ(EventNotes::pressure(MemoryPressure::critical, 0, {}),
        "Memory pressure critical, 0 bytes of swap in use. Most memory: .");
}

TEST_F(EventNotesTest, SlowdownSentences)
{
    SystemMinute stall;
    stall.lagMilliseconds = 1200;
    stall.swapIn = 310 * MiB;
    const std::vector<AppMinute> apps = {appMinute("Mail", 700 * MiB, 0.1), appMinute("Editor", 4100 * MiB, 1.4),
        appMinute("Browser", 2300 * MiB, 0.2), appMinute("Small", 1 * MiB, 0.3)};
    EXPECT_EQ(EventNotes::slowdown(stall, apps),
        "The computer stalled for 1.2 s, 310 MB read back from the SSD. Most memory: Editor 4 GB, "
        "Browser 2.25 GB, Mail 700 MB. Busiest: Editor 1.4 cores, Small 30% of a core.");

    SystemMinute swapOnly;
    swapOnly.swapIn = 300 * MiB;
    EXPECT_EQ(EventNotes::slowdown(swapOnly, {}), "300 MB read back from the SSD.");

    SystemMinute both;
    both.lagMilliseconds = 700;
    both.swapIn = 5 * MiB;
    both.pressure = 4;
    EXPECT_EQ(EventNotes::slowdown(both, {appMinute("Quiet", 10 * MiB, 0.1)}),
        "The computer stalled for 0.7 s, 5 MB read back from the SSD, memory was critical. Most memory: Quiet 10 MB.");

    SystemMinute critical;
    critical.pressure = 4;
    EXPECT_EQ(EventNotes::slowdown(critical, {}), "Memory was critical.");
}
