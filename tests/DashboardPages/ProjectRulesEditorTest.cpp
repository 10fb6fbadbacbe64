// The project rules editor on a real settings file: adding, deleting and reordering rules, and two
// editors open at once (the settings tab and the projects page's sheet).
#include "Core/ProjectDetection.h"
#include "Platform/AppEvents.h"
#include "Platform/Settings.h"
#include "UI/Kit/ProjectRulesEditor.h"
#include "UI/Kit/TextLabel.h"

#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace pellmora;

namespace {

class RulesEditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        settings = std::make_unique<Settings>(dir.filePath(QStringLiteral("Pellmora.conf")));
        rules = std::make_unique<ProjectRules>(*settings);
    }

    // What a fresh start of the program would read from the file.
    QList<ProjectRule> storedRules()
    {
        settings->sync();
        Settings reread(dir.filePath(QStringLiteral("Pellmora.conf")));
        return ProjectRules(reread).rules();
    }

    static QStringList keywords(const QList<ProjectRule> &list)
    {
        QStringList out;
        for (const ProjectRule &r : list)
            out << r.keyword;
        return out;
    }

    static void type(ProjectRulesEditor &editor, const QString &keyword, const QString &project)
    {
        editor.keywordField()->setText(keyword);
        editor.projectField()->setText(project);
    }

    static void addRule(ProjectRulesEditor &editor, const QString &keyword, const QString &project = {})
    {
        type(editor, keyword, project);
        QTest::mouseClick(editor.addButton(), Qt::LeftButton);
    }

    QTemporaryDir dir;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<ProjectRules> rules;
};

TEST_F(RulesEditorTest, EmptyListShowsTheExampleUntilTheFirstRule)
{
    ProjectRulesEditor editor(*rules);
    editor.resize(560, 380);
    editor.show();
    EXPECT_TRUE(editor.emptyLabel()->isVisible());
    EXPECT_EQ(editor.emptyLabel()->text(),
              QStringLiteral("No rules yet. Example: keyword \u201Cacme\u201D \u2192 project \u201CAcme Website\u201D."));
    EXPECT_EQ(editor.keywordField()->placeholderText(), QStringLiteral("If title / URL contains\u2026"));
    EXPECT_EQ(editor.projectField()->placeholderText(), QStringLiteral("Project name (empty = ignore)"));

    addRule(editor, QStringLiteral("acme"), QStringLiteral("Acme Website"));
    EXPECT_FALSE(editor.emptyLabel()->isVisible());
    EXPECT_EQ(editor.model()->rowCount(), 1);
}

TEST_F(RulesEditorTest, AddTrimsBlanksStoresAndClearsTheFields)
{
    ProjectRulesEditor editor(*rules);
    QSignalSpy changed(&AppEvents::shared(), &AppEvents::activityDataDidChange);
    addRule(editor, QStringLiteral(" \tAcme  "), QStringLiteral("  Acme Website\t"));

    ASSERT_EQ(storedRules().size(), 1);
    EXPECT_EQ(storedRules()[0].keyword, QStringLiteral("Acme"));
    EXPECT_EQ(storedRules()[0].project, QStringLiteral("Acme Website"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(editor.keywordField()->text().isEmpty());
    EXPECT_TRUE(editor.projectField()->text().isEmpty());
    const QModelIndex row = editor.model()->index(0);
    EXPECT_EQ(row.data(Qt::DisplayRole).toString(), QStringLiteral("\u201CAcme\u201D \u2192 Acme Website"));

    // An empty project: the rule silences a detection and reads "not a project".
    addRule(editor, QStringLiteral("scratch"));
    EXPECT_EQ(editor.model()->index(1).data(Qt::DisplayRole).toString(), QStringLiteral("\u201Cscratch\u201D \u2192 not a project"));
    EXPECT_EQ(storedRules()[1].project, QString());

    // A repeated keyword is a further rule below the first.
    addRule(editor, QStringLiteral("Acme"), QStringLiteral("Other"));
    EXPECT_EQ(keywords(storedRules()), (QStringList{"Acme", "scratch", "Acme"}));
    EXPECT_EQ(ProjectRules::resolve(storedRules(), QStringLiteral("acme homepage"), std::nullopt, std::nullopt),
              QStringLiteral("Acme Website"));
}

TEST_F(RulesEditorTest, AddRuleIsEnabledOnlyWithAKeyword)
{
    ProjectRulesEditor editor(*rules);
    const struct {
        const char *keyword;
        const char *project;
        bool enabled;
    } cases[] = {
        {"", "", false},
        {"", "Project", false},
        {"  \t ", "Project", false},
        {"acme", "", true},
        {" acme ", "Acme", true},
    };
    for (const auto &c : cases) {
        type(editor, QString::fromUtf8(c.keyword), QString::fromUtf8(c.project));
        EXPECT_EQ(editor.addButton()->isEnabled(), c.enabled) << c.keyword << "|" << c.project;
    }
}

TEST_F(RulesEditorTest, ReturnInTheProjectFieldAddsAndInTheKeywordFieldDoesNothing)
{
    ProjectRulesEditor editor(*rules);
    editor.show();

    type(editor, QStringLiteral("acme"), QStringLiteral("Acme"));
    QTest::keyClick(editor.keywordField(), Qt::Key_Return);
    EXPECT_TRUE(storedRules().isEmpty());
    EXPECT_EQ(editor.keywordField()->text(), QStringLiteral("acme"));

    QTest::keyClick(editor.projectField(), Qt::Key_Return);
    EXPECT_EQ(keywords(storedRules()), QStringList{"acme"});
    EXPECT_TRUE(editor.projectField()->text().isEmpty());

    // A blank keyword: Return leaves the rules and both fields as they were.
    type(editor, QStringLiteral("   "), QStringLiteral("Kept"));
    QTest::keyClick(editor.projectField(), Qt::Key_Return);
    EXPECT_EQ(storedRules().size(), 1);
    EXPECT_EQ(editor.keywordField()->text(), QStringLiteral("   "));
    EXPECT_EQ(editor.projectField()->text(), QStringLiteral("Kept"));
}

TEST_F(RulesEditorTest, DeleteRemovesOnlyThatRuleByTrashOrKey)
{
    rules->setRules({ProjectRule::create("a", "A"), ProjectRule::create("b", "B"), ProjectRule::create("c", "C")});
    ProjectRulesEditor editor(*rules);
    editor.resize(560, 380);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));

    // The trash button of the middle row.
    QListView *list = editor.listView();
    const QRect middle = list->visualRect(editor.model()->index(1));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, ProjectRuleDelegate::trashRect(middle).center());
    EXPECT_EQ(keywords(storedRules()), (QStringList{"a", "c"}));
    EXPECT_EQ(keywords(editor.rules()), (QStringList{"a", "c"}));

    // The Delete key on the current row.
    list->setCurrentIndex(editor.model()->index(0));
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(keywords(storedRules()), QStringList{"c"});

    editor.removeRule(editor.rules()[0].id);
    EXPECT_TRUE(storedRules().isEmpty());
    EXPECT_TRUE(editor.emptyLabel()->isVisible());
}

TEST_F(RulesEditorTest, ReorderingStoresTheNewOrderAndTheFirstMatchWins)
{
    rules->setRules({ProjectRule::create("acme", "First"), ProjectRule::create("b", "B"), ProjectRule::create("acme", "Last")});
    ProjectRulesEditor editor(*rules);
    editor.show();

    // Dragging the last row to the top: the list's move action.
    ASSERT_TRUE(editor.model()->moveRows({}, 2, 1, {}, 0));
    EXPECT_EQ(keywords(storedRules()), (QStringList{"acme", "acme", "b"}));
    EXPECT_EQ(storedRules()[0].project, QStringLiteral("Last"));
    EXPECT_EQ(ProjectRules::resolve(rules->rules(), QStringLiteral("acme"), std::nullopt, std::nullopt), QStringLiteral("Last"));
    EXPECT_EQ(editor.rules(), storedRules());

    // Dragging the first row below the last.
    ASSERT_TRUE(editor.model()->moveRows({}, 0, 1, {}, 3));
    EXPECT_EQ(storedRules()[2].project, QStringLiteral("Last"));

    // Alt+Up and Alt+Down move the current rule and keep it current.
    QListView *list = editor.listView();
    list->setCurrentIndex(editor.model()->index(2));
    QTest::keyClick(list, Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(storedRules()[1].project, QStringLiteral("Last"));
    EXPECT_EQ(list->currentIndex().row(), 1);
    QTest::keyClick(list, Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(storedRules()[2].project, QStringLiteral("Last"));
    // Past the ends nothing changes.
    QTest::keyClick(list, Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(storedRules()[2].project, QStringLiteral("Last"));
}

TEST_F(RulesEditorTest, TwoEditorsAtOnceNeverEraseEachOthersChanges)
{
    rules->setRules({ProjectRule::create("a", "A"), ProjectRule::create("b", "B")});
    ProjectRulesEditor tab(*rules);   // the settings window's tab
    ProjectRulesEditor sheet(*rules); // the projects page's sheet

    addRule(tab, QStringLiteral("c"), QStringLiteral("C"));
    sheet.removeRule(sheet.rules()[0].id); // "a", from the sheet's own list
    addRule(sheet, QStringLiteral("d"), QStringLiteral("D"));
    ASSERT_TRUE(tab.model()->moveRows({}, 2, 1, {}, 0)); // "d" to the top, from the tab
    tab.removeRule(tab.rules()[2].id);                    // "c"

    EXPECT_EQ(keywords(storedRules()), (QStringList{"d", "b"}));
    EXPECT_EQ(tab.rules(), storedRules());
    EXPECT_EQ(sheet.rules(), storedRules());
}

TEST_F(RulesEditorTest, AStaleEditorStillChangesOnlyWhatItWasAskedTo)
{
    const ProjectRule a = ProjectRule::create("a", "A");
    const ProjectRule b = ProjectRule::create("b", "B");
    rules->setRules({a, b});
    ProjectRulesEditor editor(*rules);
    // Another writer changes the rules without this editor hearing of it.
    {
        QSignalBlocker quiet(&AppEvents::shared());
        rules->append(ProjectRule::create("x", "X"));
    }
    EXPECT_EQ(keywords(editor.rules()), (QStringList{"a", "b"}));
    // Moving "b" above "a" from the stale list keeps "x".
    ASSERT_TRUE(editor.model()->moveRows({}, 1, 1, {}, 0));
    EXPECT_EQ(keywords(storedRules()), (QStringList{"b", "a", "x"}));
    editor.removeRule(a.id);
    EXPECT_EQ(keywords(storedRules()), (QStringList{"b", "x"}));
}

TEST(ProjectRulesChanges, MoveTable)
{
    QTemporaryDir dir;
    Settings settings(dir.filePath(QStringLiteral("Pellmora.conf")));
    ProjectRules rules(settings);
    const ProjectRule a = ProjectRule::create("a", ""), b = ProjectRule::create("b", ""), c = ProjectRule::create("c", ""),
                      d = ProjectRule::create("d", "");
    const struct {
        QList<QUuid> ids;
        std::optional<QUuid> before;
        QString expected;
    } cases[] = {
        {{d.id}, a.id, "dabc"},
        {{a.id}, std::nullopt, "bcda"},
        {{a.id, c.id}, d.id, "bacd"},
        {{c.id, a.id}, b.id, "acbd"}, // moved rules keep their own order
        {{b.id}, b.id, "acdb"},       // before itself: to the end
        {{QUuid::createUuid()}, a.id, "abcd"},
        {{b.id}, QUuid::createUuid(), "acdb"},
    };
    for (const auto &t : cases) {
        rules.setRules({a, b, c, d});
        rules.move(t.ids, t.before);
        QString order;
        for (const ProjectRule &r : rules.rules())
            order += r.keyword;
        EXPECT_EQ(order, t.expected);
    }
}

TEST(ProjectRulesChanges, UnchangedListsAreNotStoredAgain)
{
    QTemporaryDir dir;
    Settings settings(dir.filePath(QStringLiteral("Pellmora.conf")));
    ProjectRules rules(settings);
    const ProjectRule a = ProjectRule::create("a", "");
    rules.setRules({a});
    QSignalSpy changed(&AppEvents::shared(), &AppEvents::activityDataDidChange);
    rules.remove(QUuid::createUuid());
    rules.move({a.id}, std::nullopt);
    EXPECT_EQ(changed.count(), 0);
    rules.remove(a.id);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(rules.rules().isEmpty());
}

} // namespace
