#include "Core/Models.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <unordered_set>

using namespace pellmora;

namespace {

ActivitySample sample()
{
    return ActivitySample { QStringLiteral("org.mozilla.firefox"), QStringLiteral("Firefox"),
                            QStringLiteral("Inbox"), QStringLiteral("https://mail.example.org/"),
                            QStringLiteral("mail.example.org"), std::nullopt, SessionKind::focus };
}

} // namespace

TEST(SessionKindTest, RawValuesAndLabels)
{
    EXPECT_EQ(sessionKindFromRaw(0), SessionKind::focus);
    EXPECT_EQ(sessionKindFromRaw(1), SessionKind::watching);
    EXPECT_EQ(sessionKindFromRaw(2), SessionKind::listening);
    for (qint64 bad : { 3, -1, 255 })
        EXPECT_FALSE(sessionKindFromRaw(bad).has_value()) << bad;
    QStringList labels;
    for (SessionKind k : allSessionKinds)
        labels << label(k);
    EXPECT_EQ(labels, (QStringList { "Focused", "Watching", "Listening" }));
}

TEST(ActivityCategoryTest, RawValuesAreExact)
{
    EXPECT_EQ(activityCategoryFromRaw("social"), ActivityCategory::social);
    EXPECT_EQ(label(ActivityCategory::social), "Social Media");
    EXPECT_EQ(productivity(ActivityCategory::social), Productivity::distracting);
    for (const char *bad : { "Work", "work ", "Development", "" })
        EXPECT_FALSE(activityCategoryFromRaw(QString::fromUtf8(bad)).has_value()) << bad;
    for (ActivityCategory c : allActivityCategories)
        EXPECT_EQ(activityCategoryFromRaw(rawValue(c)), c);
}

TEST(ActivityCategoryTest, TableInCaseOrder)
{
    QStringList rows;
    for (ActivityCategory c : allActivityCategories)
        rows << rawValue(c) + "|" + label(c) + "|" + categoryColorName(c) + "|" + rawValue(productivity(c));
    EXPECT_EQ(rows, (QStringList {
                        "development|Development|blue|productive",
                        "work|Work & Docs|teal|productive",
                        "learning|Learning & AI|purple|productive",
                        "communication|Communication|orange|neutral",
                        "entertainment|Entertainment|red|distracting",
                        "social|Social Media|brown|distracting",
                        "other|Other|gray|neutral",
                    }));
    EXPECT_NE(categoryColor(ActivityCategory::development, false), categoryColor(ActivityCategory::development, true));
}

TEST(ActivityCategoryTest, JsonIsTheRawString)
{
    const auto doc = QJsonDocument::fromJson(R"(["other", "Other", 3])");
    ASSERT_TRUE(doc.isArray());
    EXPECT_EQ(activityCategoryFromJson(doc.array().at(0)), ActivityCategory::other);
    EXPECT_FALSE(activityCategoryFromJson(doc.array().at(1)).has_value());
    EXPECT_FALSE(activityCategoryFromJson(doc.array().at(2)).has_value());
    EXPECT_EQ(toJson(ActivityCategory::learning).toString(), "learning");
}

TEST(ProductivityTest, RawValues)
{
    for (Productivity p : allProductivities)
        EXPECT_EQ(productivityFromRaw(rawValue(p)), p);
    EXPECT_FALSE(productivityFromRaw("Productive").has_value());
}

TEST(ActivitySampleTest, OptionalFieldsDistinguishAbsentFromEmpty)
{
    ActivitySample a = sample();
    ActivitySample b = sample();
    b.project = QStringLiteral("Pellmora");
    EXPECT_NE(a, b);

    ActivitySample noUrl = sample();
    noUrl.url.reset();
    ActivitySample emptyUrl = sample();
    emptyUrl.url = QString();
    EXPECT_NE(noUrl, emptyUrl);

    ActivitySample other = sample();
    other.kind = SessionKind::watching;
    EXPECT_NE(a, other);
}

TEST(ActivitySampleTest, EqualSamplesHashAlikeUnderCanonicalEquivalence)
{
    ActivitySample precomposed = sample();
    precomposed.title = QString::fromUtf8("Caf\u00e9 notes");
    ActivitySample decomposed = sample();
    decomposed.title = QString::fromUtf8("Cafe\u0301 notes");
    ASSERT_NE(precomposed.title, decomposed.title);
    EXPECT_EQ(precomposed, decomposed);
    EXPECT_EQ(qHash(precomposed), qHash(decomposed));

    QSet<ActivitySample> set { precomposed };
    EXPECT_TRUE(set.contains(decomposed));
    std::unordered_set<ActivitySample> stdSet { precomposed };
    EXPECT_TRUE(stdSet.count(decomposed) == 1);
    EXPECT_EQ(qHash(sample()), qHash(sample()));
}

TEST(ActivitySessionTest, IdTakesPartInEquality)
{
    const Timestamp t = Timestamp::fromSecondsSince1970(1'700'000'000.25);
    const ActivitySession a = ActivitySession::from(sample(), 1, t, t + 60);
    ActivitySession b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    b.id = 2;
    EXPECT_NE(a, b);
    EXPECT_EQ(a.sample(), b.sample());
    EXPECT_DOUBLE_EQ(a.duration(), 60.0);
}

TEST(TrackingStateTest, RawValues)
{
    for (const char *raw : { "tracking", "idle", "away", "paused" }) {
        const auto s = trackingStateFromRaw(QString::fromLatin1(raw));
        ASSERT_TRUE(s.has_value()) << raw;
        EXPECT_EQ(rawValue(*s), QString::fromLatin1(raw));
    }
    EXPECT_FALSE(trackingStateFromRaw("Idle").has_value());
}

TEST(WithoutInvisibleMarksTest, Cases)
{
    struct Case {
        QString input;
        QString expected;
    };
    const QString family = QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    const Case cases[] = {
        { QString::fromUtf8("\u200EMail\u200F"), QStringLiteral("Mail") },
        { family, family },
        { QString(), QString() },
        { QString::fromUtf8("\u200B\u200E\u200F\u202A\u202B\u202C\u202D\u202E\u2066\u2067\u2068\u2069\uFEFF"), QString() },
        { QString::fromUtf8("a\u200Cb"), QString::fromUtf8("a\u200Cb") },
        { QStringLiteral("  Plain Text  "), QStringLiteral("  Plain Text  ") },
        { QString::fromUtf8("Cafe\u0301\u2069!"), QString::fromUtf8("Cafe\u0301!") },
    };
    for (const Case &c : cases)
        EXPECT_EQ(withoutInvisibleMarks(c.input), c.expected) << c.input.toStdString();
}

TEST(StripUserInfoTest, Cases)
{
    struct Case {
        const char *input;
        const char *expected;
    };
    const Case cases[] = {
        { "https://user:secret@example.org/path?q=1", "https://example.org/path?q=1" },
        { "https://user@example.org", "https://example.org" },
        { "ftp://a:b@c@host.example:21/x@y", "ftp://host.example:21/x@y" },
        { "https://example.org/users/@me", "https://example.org/users/@me" },
        { "https://example.org?mail=a@b.c", "https://example.org?mail=a@b.c" },
        { "mailto:someone@example.org", "mailto:someone@example.org" },
        { "not a url @ all", "not a url @ all" },
        { "", "" },
    };
    for (const Case &c : cases)
        EXPECT_EQ(stripUserInfo(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected)) << c.input;
    EXPECT_FALSE(stripUserInfo(std::optional<QString>()).has_value());
}

TEST(TimestampTest, ArithmeticAndDateTime)
{
    const Timestamp t = Timestamp::fromSecondsSince1970(1'714'521'600.5);
    EXPECT_DOUBLE_EQ((t + 10) - t, 10.0);
    EXPECT_LT(t, t + 0.001);
    EXPECT_EQ(t.toDateTime().toMSecsSinceEpoch(), 1'714'521'600'500);
    EXPECT_EQ(Timestamp::fromDateTime(t.toDateTime()), t);
}
