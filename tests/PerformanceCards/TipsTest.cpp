// The tips a reading gives, and the tips card that shows them.
#include "CardsHarness.h"

#include "Core/Bytes.h"
#include "Platform/AppIdentity.h"
#include "UI/Kit/Components.h"
#include "UI/Performance/PerformanceTips.h"
#include "UI/Performance/TipsCard.h"
#include "UI/Kit/Symbol.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace pellmora;
using pellmora::test::app;

namespace {

constexpr uint64_t GiB = 1ull << 30;
constexpr uint64_t threshold = 3221225472ull;

const QString chrome = QStringLiteral("com.google.Chrome");
const QString safari = QStringLiteral("com.apple.Safari");
const QString firefox = QStringLiteral("org.mozilla.firefox");
const QString code = QStringLiteral("com.microsoft.VSCode");
const QString cursor = QStringLiteral("com.todesktop.230313mzl4w4u92");

QStringList ids(const std::vector<PerformanceTips::Tip> &tips)
{
    QStringList out;
    for (const auto &t : tips)
        out << t.id;
    return out;
}

struct TipCase {
    const char *name;
    std::vector<AppProcesses> apps;
    uint64_t memoryTotal = 16 * GiB;
    uint64_t swapUsed = 0;
    MemoryPressure pressure = MemoryPressure::normal;
    QStringList expected;
};

class TipsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override { QLocale::setDefault(saved); }
    QLocale saved;
};

TEST_F(TipsTest, WhichTipsApplyInTheirFixedOrder)
{
    const std::vector<TipCase> cases = {
        {"nothing open", {}, 16 * GiB, 0, MemoryPressure::normal, {}},
        {"one browser", {app(chrome, "Chrome", GiB)}, 16 * GiB, 0, MemoryPressure::normal, {}},
        {"an unlisted browser never counts",
         {app(chrome, "Chrome", GiB), app(QStringLiteral("org.example.Reader"), "Reader", GiB)}, 16 * GiB, 0,
         MemoryPressure::normal, {}},
        // Debian's usual pair: Firefox ESR resolves to Firefox's id, Chromium keeps its own.
        {"firefox esr and chromium",
         {app(firefox, "Firefox ESR", GiB), app(QStringLiteral("org.chromium.Chromium"), "Chromium", GiB)}, 16 * GiB, 0,
         MemoryPressure::normal, {"browsers"}},
        {"two linux browsers",
         {app(QStringLiteral("org.gnome.Epiphany"), "Web", GiB), app(QStringLiteral("org.kde.falkon"), "Falkon", GiB)}, 16 * GiB,
         0, MemoryPressure::normal, {"browsers"}},
        {"two browsers", {app(safari, "Safari", GiB), app(chrome, "Chrome", GiB)}, 16 * GiB, 0, MemoryPressure::normal,
         {"browsers"}},
        {"chrome alone above the threshold", {app(chrome, "Chrome", threshold + 1)}, 16 * GiB, 0, MemoryPressure::normal,
         {"memorysaver"}},
        {"chrome exactly at the threshold", {app(chrome, "Chrome", threshold)}, 16 * GiB, 0, MemoryPressure::normal, {}},
        {"chrome large with safari", {app(chrome, "Chrome", 4 * GiB), app(safari, "Safari", GiB)}, 16 * GiB, 0,
         MemoryPressure::normal, {"browsers", "memorysaver"}},
        {"editor exactly at the threshold", {app(code, "Code", threshold)}, 16 * GiB, 0, MemoryPressure::normal, {}},
        {"editor one byte above", {app(code, "Code", threshold + 1)}, 16 * GiB, 0, MemoryPressure::normal, {"editor"}},
        {"only the first listed editor decides",
         {app(cursor, "Cursor", 5 * GiB), app(code, "Code", GiB)}, 16 * GiB, 0, MemoryPressure::normal, {}},
        {"swap exactly half", {}, 16 * GiB, 8 * GiB, MemoryPressure::warning, {}},
        {"swap above half under normal pressure", {}, 16 * GiB, 8 * GiB + 1, MemoryPressure::normal, {}},
        {"swap above half under warning", {}, 16 * GiB, 8 * GiB + 1, MemoryPressure::warning, {"swap"}},
        {"swap above half under critical", {}, 16 * GiB, 8 * GiB + 1, MemoryPressure::critical, {"swap"}},
        {"no memory total never gives swap", {}, 0, 8 * GiB, MemoryPressure::critical, {}},
        {"all four",
         {app(chrome, "Chrome", 4 * GiB), app(code, "Code", 4 * GiB), app(firefox, "Firefox", GiB)}, 16 * GiB, 9 * GiB,
         MemoryPressure::critical, {"browsers", "editor", "memorysaver", "swap"}},
        {"background entries are ignored",
         {app(chrome, "Chrome", 4 * GiB, 0, std::nullopt, 1, true), app(safari, "Safari", GiB)}, 16 * GiB, 0,
         MemoryPressure::normal, {}},
    };
    // The ids are the identity resolver's.
    EXPECT_EQ(AppIdentityResolver::alias(QStringLiteral("firefox-esr")), firefox);
    EXPECT_EQ(AppIdentityResolver::alias(QStringLiteral("chromium")), QStringLiteral("org.chromium.Chromium"));
    for (const TipCase &c : cases) {
        LiveResources live;
        live.apps = c.apps;
        live.memoryTotal = c.memoryTotal;
        live.swapUsed = c.swapUsed;
        live.pressure = c.pressure;
        EXPECT_EQ(ids(PerformanceTips::make(live)), c.expected) << c.name;
    }
}

TEST_F(TipsTest, TextsNameTheAppsAndAmounts)
{
    LiveResources live;
    // The reading lists Safari first; the tip names browsers in the list's order.
    live.apps = {app(safari, "Safari", 2 * GiB), app(firefox, "Firefox", GiB), app(chrome, "Chrome", 4 * GiB),
                 app(code, "Code", 4 * GiB, 0, std::nullopt, 7)};
    live.memoryTotal = 16 * GiB;
    live.swapUsed = 9 * GiB;
    live.pressure = MemoryPressure::warning;
    const auto tips = PerformanceTips::make(live);
    ASSERT_EQ(tips.size(), 4u);
    EXPECT_EQ(tips[0].symbol, QStringLiteral("globe"));
    EXPECT_EQ(tips[0].text, QStringLiteral("Chrome and Safari and Firefox are both open, holding 7 GB between them. "
                                           "Keeping one browser is usually the biggest single win."));
    EXPECT_EQ(tips[1].symbol, QStringLiteral("chevron.left.forwardslash.chevron.right"));
    EXPECT_EQ(tips[1].text, QStringLiteral("Code holds 4 GB across 7 processes — mostly extensions and language servers. "
                                           "Close windows you aren't using, and disable extensions you don't need in this workspace."));
    EXPECT_EQ(tips[2].symbol, QStringLiteral("memorychip"));
    EXPECT_EQ(tips[2].text, QStringLiteral("Chrome holds 4 GB. Turn on Memory Saver (Chrome › Settings › Performance) so tabs "
                                           "you haven't looked at in a while are put to sleep."));
    EXPECT_EQ(tips[3].symbol, QStringLiteral("arrow.triangle.2.circlepath"));
    EXPECT_TRUE(tips[3].text.startsWith(QStringLiteral("9 GB of apps' memory has been written out to the SSD. Every time")));
    for (const auto &tip : tips)
        EXPECT_TRUE(Symbol::contains(tip.symbol)) << tip.symbol.toStdString();
}

TEST_F(TipsTest, FirstEntryOfADuplicatedIdWins)
{
    LiveResources live;
    AppProcesses first = app(chrome, "Chrome", threshold + 1);
    AppProcesses second = app(chrome, "Chrome Helper", 1);
    live.apps = {first, second, app(safari, "Safari", 0)};
    const auto tips = PerformanceTips::make(live);
    ASSERT_EQ(ids(tips), (QStringList {"browsers", "memorysaver"}));
    EXPECT_TRUE(tips[0].text.startsWith(QStringLiteral("Chrome and Safari are both open, holding 3 GB")));
}

TEST_F(TipsTest, CardShowsRowsInOrderAndHidesWithoutTips)
{
    PerformanceServices services;
    TipsCard card(services);
    card.resize(700, 300);
    LiveResources none;
    card.apply(none);
    EXPECT_TRUE(card.isHidden());

    LiveResources two;
    two.apps = {app(chrome, "Chrome", 4 * GiB), app(safari, "Safari", GiB)};
    card.apply(two);
    EXPECT_FALSE(card.isHidden());
    EXPECT_EQ(card.card()->titleLabel()->text(), QStringLiteral("What would help most right now"));
    const QStringList texts = card.rowTexts();
    ASSERT_EQ(texts.size(), 2);
    EXPECT_TRUE(texts[0].startsWith(QStringLiteral("Chrome and Safari")));
    EXPECT_TRUE(texts[1].startsWith(QStringLiteral("Chrome holds")));

    // The same rows are retexted, not rebuilt, as readings come.
    const QList<TextLabel *> labels = card.findChildren<TextLabel *>();
    two.apps[0].footprint = 5 * GiB;
    card.apply(two);
    EXPECT_EQ(card.findChildren<TextLabel *>(), labels);
    EXPECT_TRUE(card.rowTexts()[1].startsWith(QStringLiteral("Chrome holds 5 GB")));

    card.apply(none);
    EXPECT_TRUE(card.isHidden());
    EXPECT_TRUE(card.rowTexts().isEmpty());
}

} // namespace
