#include "Printers.h"

#include <gtest/gtest.h>

#include <random>

using namespace orvanta;

namespace {

OptimizerRules sampleRules()
{
    OptimizerRules rules;
    rules.tiers = {{"com.tinyspeck.slackmacgap", AppTier::checkPeriodically}, {"com.spotify.client", AppTier::alwaysOn}};
    rules.schedules.push_back(Schedule{Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F").value(), "Deep work", true,
                                       DailyWindow{1320, 360, {1, 7}}, {{"com.apple.mail", AppTier::canWait}}});
    rules.schedules.push_back(Schedule{Uuid::parse("0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9").value(), "Empty", false,
                                       DailyWindow{0, 0, {}}, {}});
    rules.overrides = {{"com.apple.mail", AppTier::alwaysOn, timeFromReference(787'654'321.123456)},
                       {"com.apple.Music", AppTier::canWait, timeFromReference(-0.25)}};
    rules.neverTouch = {"com.apple.Terminal", "org.mozilla.firefox"};
    return rules;
}

TEST(RulesJson, RoundTripKeepsEveryField)
{
    const OptimizerRules rules = sampleRules();
    const auto decoded = decode<OptimizerRules>(encode(rules));
    ASSERT_TRUE(decoded) << decoded.error().message();
    EXPECT_EQ(*decoded, rules);
}

TEST(RulesJson, EmptyRulesRoundTrip)
{
    EXPECT_EQ(encode(OptimizerRules{}), R"({"neverTouch":[],"overrides":[],"schedules":[],"tiers":{}})");
    EXPECT_EQ(decode<OptimizerRules>(encode(OptimizerRules{})).value(), OptimizerRules{});
}

TEST(RulesJson, WritesTheStoredForm)
{
    const Json json = toJson(sampleRules());
    EXPECT_EQ(json["tiers"]["com.tinyspeck.slackmacgap"], "checkPeriodically");
    const Json& schedule = json["schedules"][0];
    EXPECT_EQ(schedule["id"], "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(schedule["isEnabled"], true);
    EXPECT_EQ(schedule["window"], Json::parse(R"({"start":1320,"end":360,"weekdays":[1,7]})"));
    EXPECT_TRUE(schedule["window"]["start"].is_number_integer());
    EXPECT_EQ(schedule["tiers"], Json::parse(R"({"com.apple.mail":"canWait"})"));
    EXPECT_EQ(json["overrides"][0]["until"].get<double>(), 787654321.123456);
    EXPECT_EQ(json["overrides"][1]["tier"], "canWait");
    EXPECT_EQ(json["neverTouch"], Json::parse(R"(["com.apple.Terminal","org.mozilla.firefox"])"));
}

TEST(RulesJson, SetsReadBackInAnyOrderWithRepeatsCollapsed)
{
    const auto decoded = decode<OptimizerRules>(R"({
        "tiers": {}, "overrides": [],
        "schedules": [{"id": "e621e1f8-c36c-495a-93fc-0c247a3e6e5f", "name": "N", "isEnabled": true,
                       "window": {"start": 540, "end": 1020, "weekdays": [6, 2, 4, 2, 6]}, "tiers": {}}],
        "neverTouch": ["b", "a", "b"]})");
    ASSERT_TRUE(decoded) << decoded.error().message();
    EXPECT_EQ(decoded->schedules[0].window.weekdays, (std::set<int64_t>{2, 4, 6}));
    EXPECT_EQ(decoded->neverTouch, (std::set<std::string, std::less<>>{"a", "b"}));
    EXPECT_EQ(decoded->schedules[0].id.string(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
}

TEST(RulesJson, IgnoresUnknownKeysAndAcceptsWholeNumbersWrittenWithAFraction)
{
    const auto decoded = decode<OptimizerRules>(R"({
        "tiers": {"a": "canWait"}, "overrides": [{"appID": "a", "tier": "alwaysOn", "until": 12, "note": 1}],
        "schedules": [{"id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "name": "N", "isEnabled": false, "colour": "red",
                       "window": {"start": 540.0, "end": 1e3, "weekdays": []}, "tiers": {}}],
        "neverTouch": [], "version": 3})");
    ASSERT_TRUE(decoded) << decoded.error().message();
    EXPECT_EQ(decoded->schedules[0].window.start, 540);
    EXPECT_EQ(decoded->schedules[0].window.end, 1000);
    EXPECT_EQ(decoded->overrides[0].until, timeFromReference(12));
}

struct Rejection {
    const char* what;
    const char* json;
    const char* key;
};

class RulesJsonRejects : public testing::TestWithParam<Rejection> {};

TEST_P(RulesJsonRejects, NamingTheKey)
{
    const Rejection& r = GetParam();
    const auto decoded = decode<OptimizerRules>(r.json);
    ASSERT_FALSE(decoded) << r.what;
    EXPECT_EQ(decoded.error().key, r.key) << r.what << ": " << decoded.error().message();
    EXPECT_FALSE(decoded.error().reason.empty());
}

#define RULES(tiers, schedules, overrides, never) \
    "{\"tiers\":" tiers ",\"schedules\":" schedules ",\"overrides\":" overrides ",\"neverTouch\":" never "}"
#define SCHEDULE(id, name, enabled, window, tiers) \
    "[{\"id\":" id ",\"name\":" name ",\"isEnabled\":" enabled ",\"window\":" window ",\"tiers\":" tiers "}]"
#define GOOD_ID "\"E621E1F8-C36C-495A-93FC-0C247A3E6E5F\""
#define GOOD_WINDOW "{\"start\":1,\"end\":2,\"weekdays\":[1]}"

INSTANTIATE_TEST_SUITE_P(
    Table, RulesJsonRejects,
    testing::Values(
        Rejection{"not JSON", "{\"tiers\":", ""},
        Rejection{"not an object", "[]", ""},
        Rejection{"missing neverTouch", R"({"tiers":{},"schedules":[],"overrides":[]})", "neverTouch"},
        Rejection{"missing tiers", R"({"schedules":[],"overrides":[],"neverTouch":[]})", "tiers"},
        Rejection{"unknown tier text", RULES("{\"a\":\"sometimes\"}", "[]", "[]", "[]"), "tiers[\"a\"]"},
        Rejection{"tier of the wrong type", RULES("{\"a\":1}", "[]", "[]", "[]"), "tiers[\"a\"]"},
        Rejection{"tiers not an object", RULES("[]", "[]", "[]", "[]"), "tiers"},
        Rejection{"neverTouch not an array", RULES("{}", "[]", "[]", "{}"), "neverTouch"},
        Rejection{"neverTouch entry not a text", RULES("{}", "[]", "[]", "[\"a\",2]"), "neverTouch[1]"},
        Rejection{"schedule not an object", RULES("{}", "[1]", "[]", "[]"), "schedules[0]"},
        Rejection{"invalid UUID", RULES("{}", SCHEDULE("\"not-a-uuid\"", "\"n\"", "true", GOOD_WINDOW, "{}"), "[]", "[]"),
                  "schedules[0].id"},
        Rejection{"UUID of the wrong type", RULES("{}", SCHEDULE("7", "\"n\"", "true", GOOD_WINDOW, "{}"), "[]", "[]"),
                  "schedules[0].id"},
        Rejection{"name not a text", RULES("{}", SCHEDULE(GOOD_ID, "null", "true", GOOD_WINDOW, "{}"), "[]", "[]"),
                  "schedules[0].name"},
        Rejection{"isEnabled as a number", RULES("{}", SCHEDULE(GOOD_ID, "\"n\"", "1", GOOD_WINDOW, "{}"), "[]", "[]"),
                  "schedules[0].isEnabled"},
        Rejection{"fractional start",
                  RULES("{}", SCHEDULE(GOOD_ID, "\"n\"", "true", "{\"start\":1.5,\"end\":2,\"weekdays\":[]}", "{}"), "[]",
                        "[]"),
                  "schedules[0].window.start"},
        Rejection{"start as a text",
                  RULES("{}", SCHEDULE(GOOD_ID, "\"n\"", "true", "{\"start\":\"1\",\"end\":2,\"weekdays\":[]}", "{}"),
                        "[]", "[]"),
                  "schedules[0].window.start"},
        Rejection{"end beyond 64 bits",
                  RULES("{}",
                        SCHEDULE(GOOD_ID, "\"n\"", "true", "{\"start\":1,\"end\":9223372036854775808,\"weekdays\":[]}",
                                 "{}"),
                        "[]", "[]"),
                  "schedules[0].window.end"},
        Rejection{"missing weekdays",
                  RULES("{}", SCHEDULE(GOOD_ID, "\"n\"", "true", "{\"start\":1,\"end\":2}", "{}"), "[]", "[]"),
                  "schedules[0].window.weekdays"},
        Rejection{"fractional weekday",
                  RULES("{}", SCHEDULE(GOOD_ID, "\"n\"", "true", "{\"start\":1,\"end\":2,\"weekdays\":[2,3.5]}", "{}"),
                        "[]", "[]"),
                  "schedules[0].window.weekdays[1]"},
        Rejection{"bad tier inside a schedule",
                  RULES("{}", SCHEDULE(GOOD_ID, "\"n\"", "true", GOOD_WINDOW, "{\"x\":\"never\"}"), "[]", "[]"),
                  "schedules[0].tiers[\"x\"]"},
        Rejection{"override without until", RULES("{}", "[]", "[{\"appID\":\"a\",\"tier\":\"canWait\"}]", "[]"),
                  "overrides[0].until"},
        Rejection{"until as a text",
                  RULES("{}", "[]", "[{\"appID\":\"a\",\"tier\":\"canWait\",\"until\":\"soon\"}]", "[]"),
                  "overrides[0].until"},
        Rejection{"appID as a number", RULES("{}", "[]", "[{\"appID\":5,\"tier\":\"canWait\",\"until\":1}]", "[]"),
                  "overrides[0].appID"}));

TEST(TuningJson, DefaultRoundTripsAndIsWrittenCompletely)
{
    const OptimizerTuning tuning;
    EXPECT_EQ(toJson(tuning), Json::parse(R"({"mode":"balanced","idleMinutes":10.0,"focusIdleMinutes":3.0,
        "checkEveryMinutes":15.0,"wakeSeconds":45.0,"useEfficiencyCores":true,"efficiencyThreshold":0.1})"));
    EXPECT_EQ(decode<OptimizerTuning>(encode(tuning)).value(), tuning);

    const OptimizerTuning custom{OptimizerMode::focus, 7.5, 2, 30, 20, false, 0.25};
    EXPECT_EQ(decode<OptimizerTuning>(encode(custom)).value(), custom);
}

TEST(TuningJson, AcceptsIntegersForNumbersAndIgnoresUnknownKeys)
{
    const auto decoded = decode<OptimizerTuning>(R"({"mode":"focus","idleMinutes":12,"focusIdleMinutes":4,
        "checkEveryMinutes":15,"wakeSeconds":45,"useEfficiencyCores":false,"efficiencyThreshold":0,"extra":[]})");
    ASSERT_TRUE(decoded) << decoded.error().message();
    EXPECT_EQ(decoded->mode, OptimizerMode::focus);
    EXPECT_EQ(decoded->idleMinutes, 12);
    EXPECT_FALSE(decoded->useEfficiencyCores);
}

TEST(TuningJson, RejectsAMissingKeyAWrongTypeAndAnUnknownMode)
{
    Json json = toJson(OptimizerTuning{});
    json.erase("wakeSeconds");
    EXPECT_EQ(fromJson<OptimizerTuning>(json).error().key, "wakeSeconds");

    json = toJson(OptimizerTuning{});
    json["mode"] = "turbo";
    EXPECT_EQ(fromJson<OptimizerTuning>(json).error().key, "mode");

    json = toJson(OptimizerTuning{});
    json["useEfficiencyCores"] = "yes";
    EXPECT_EQ(fromJson<OptimizerTuning>(json).error().key, "useEfficiencyCores");

    json = toJson(OptimizerTuning{});
    json["idleMinutes"] = "10";
    EXPECT_EQ(fromJson<OptimizerTuning>(json).error().message(), "idleMinutes: expected a number");
}

TEST(TuningJson, RejectsValuesNoFieldCanMean)
{
    struct Case {
        const char* field;
        double value;
        bool accepted;
    };
    const Case cases[] = {
        {"wakeSeconds", 1e19, false},          {"wakeSeconds", -1, false},
        {"wakeSeconds", 31622400, true},       {"wakeSeconds", 31622401, false},
        {"idleMinutes", -5, false},            {"idleMinutes", 1e300, false},
        {"idleMinutes", 0, true},              {"idleMinutes", 527040, true},
        {"focusIdleMinutes", 527041, false},   {"checkEveryMinutes", 1e12, false},
        {"checkEveryMinutes", 0.5, true},      {"efficiencyThreshold", -0.1, false},
        {"efficiencyThreshold", 5000, false},  {"efficiencyThreshold", 2.5, true},
    };
    for (const Case& c : cases) {
        Json json = toJson(OptimizerTuning{});
        json[c.field] = c.value;
        const auto decoded = fromJson<OptimizerTuning>(json);
        EXPECT_EQ(decoded.ok(), c.accepted) << c.field << " " << c.value;
        if (!c.accepted) {
            EXPECT_EQ(decoded.error().key, c.field);
            EXPECT_EQ(decoded.valueOr(OptimizerTuning{}), OptimizerTuning{});
        }
    }
    Json json = toJson(OptimizerTuning{});
    json["wakeSeconds"] = 1e19;
    EXPECT_EQ(fromJson<OptimizerTuning>(json).error().message(), "wakeSeconds: expected a number from 0 to 31622400");
}

TEST(TuningJson, NonFiniteValuesAreWrittenAsNullAndDoNotReadBack)
{
    OptimizerTuning tuning;
    tuning.wakeSeconds = std::numeric_limits<double>::infinity();
    const auto decoded = decode<OptimizerTuning>(encode(tuning));
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().key, "wakeSeconds");
    EXPECT_EQ(decoded.valueOr(OptimizerTuning{}), OptimizerTuning{});
}

TEST(EnumerationJson, RawValuesRoundTrip)
{
    for (const AppTier tier : allAppTiers) {
        EXPECT_EQ(fromJson<AppTier>(toJson(tier)).value(), tier);
    }
    for (const OptimizerMode mode : allOptimizerModes) {
        EXPECT_EQ(fromJson<OptimizerMode>(toJson(mode)).value(), mode);
    }
    for (const Protection protection : allProtections) {
        EXPECT_EQ(fromJson<Protection>(toJson(protection)).value(), protection);
    }
    for (const ThawReason reason : allThawReasons) {
        EXPECT_EQ(fromJson<ThawReason>(toJson(reason)).value(), reason);
    }
    EXPECT_EQ(toJson(ThawReason::protected_), "protected");
    EXPECT_EQ(toJson(Protection::preventingSleep), "preventingSleep");
    EXPECT_EQ(toJson(AppTier::checkPeriodically), "checkPeriodically");
    EXPECT_FALSE(fromJson<ThawReason>(Json("Protected")));
    EXPECT_FALSE(fromJson<Protection>(Json(3)));
}

TEST(Json, InvalidUtf8InTextsIsReplacedWhenWriting)
{
    OptimizerRules rules;
    rules.neverTouch.insert(std::string{"bad\xff"});
    const auto decoded = decode<OptimizerRules>(encode(rules));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->neverTouch.size(), 1u);
}

TEST(Json, HostileTextFailsCleanly)
{
    EXPECT_EQ(decode<OptimizerRules>("").error(), (JsonError{"", "not valid JSON"}));
    EXPECT_EQ(decode<OptimizerRules>("{\"tiers\":{\"a\xff\":\"canWait\"}}").error().key, "");
    EXPECT_EQ(decode<TierOverride>(R"({"appID":"a","tier":"canWait","until":1e400})").error().key, "");
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_EQ(decode<OptimizerRules>(deep).error(), (JsonError{"", "expected an object"}));
}

// MARK: UUID

TEST(Uuid, ParsesEitherCaseAndWritesUpperCase)
{
    const auto lower = Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    ASSERT_TRUE(lower);
    EXPECT_EQ(lower->string(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(lower, Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
    EXPECT_EQ(Uuid{}.string(), "00000000-0000-0000-0000-000000000000");
}

TEST(Uuid, RejectsMalformedTexts)
{
    for (const char* text : {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5",
                             "E621E1F8-C36C-495A-93FC-0C247A3E6E5F0", "G621E1F8-C36C-495A-93FC-0C247A3E6E5F",
                             "E621E1F8-C36C-495A-93FC_0C247A3E6E5F", "{E621E1F8-C36C-495A-93FC-0C247A3E6E5}"}) {
        EXPECT_FALSE(Uuid::parse(text)) << text;
    }
}

TEST(Uuid, RandomIdentifiersAreVersion4AndDrawnFromTheGivenGenerator)
{
    std::mt19937 first{42};
    std::mt19937 second{42};
    const Uuid a = Uuid::random(first);
    EXPECT_EQ(a, Uuid::random(second));
    EXPECT_NE(a, Uuid::random(first));
    const std::string text = Uuid::random().string();
    EXPECT_EQ(text[14], '4');
    EXPECT_NE(std::string{"89AB"}.find(text[19]), std::string::npos);
    EXPECT_EQ(Uuid::parse(text)->string(), text);
}

}  // namespace
