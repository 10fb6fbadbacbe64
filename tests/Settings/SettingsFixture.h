#pragma once

#include "Analytics/SessionSource.h"
#include "Core/Categorizer.h"
#include "Core/ProjectDetection.h"
#include "Core/Settings.h"
#include "Core/TextTools.h"
#include "Platform/Settings.h"
#include "Storage/Database.h"
#include "UI/Kit/ConfirmDialog.h"
#include "UI/Kit/TextLabel.h"
#include "UI/Settings/SettingsServices.h"
#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QThreadPool>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace pellmora::test {

// Settings, an activity database, the categorizer and project rules in a temporary folder, and
// the settings window's services over them.
class SettingsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        settings = std::make_unique<Settings>(folder.file(QStringLiteral("config/Pellmora.conf")));
        settings->registerDefaults(AppSettings::defaults());
        database = std::make_unique<Database>(folder.file(QStringLiteral("data/activity.sqlite")));
        categorizer = std::make_unique<Categorizer>(*settings);
        projectRules = std::make_unique<ProjectRules>(*settings);
        services.settings = settings.get();
        services.database = database.get();
        services.categorizer = categorizer.get();
        services.projectRules = projectRules.get();
        services.sessions = std::make_shared<DatabaseSessionSource>(*database);
    }

    void TearDown() override
    {
        // Workers hold the database: let them finish before it goes.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }

    // Stores a session.
    void record(const QString &bundleID, double start, double end, const QString &title = QStringLiteral("t"),
                std::optional<QString> url = std::nullopt, SessionKind kind = SessionKind::focus)
    {
        ActivitySample sample;
        sample.bundleID = bundleID;
        sample.appName = bundleID;
        sample.title = title;
        sample.url = url;
        if (url)
            sample.domain = URLTools::domain(*url);
        sample.kind = kind;
        ASSERT_TRUE(database->insert(sample, Timestamp::fromSecondsSince1970(start), Timestamp::fromSecondsSince1970(end)));
    }

    TempFolder folder;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<Database> database;
    std::unique_ptr<Categorizer> categorizer;
    std::unique_ptr<ProjectRules> projectRules;
    SettingsServices services;
};

// The open confirmation over a widget's window, if any.
inline ConfirmDialog *openConfirmation(QWidget *within)
{
    for (ConfirmDialog *box : within->window()->findChildren<ConfirmDialog *>())
        if (box->isVisible())
            return box;
    return nullptr;
}

// Presses the choice of a confirmation that reads `text`; false when there is none.
inline bool clickButton(ConfirmDialog *box, const QString &text)
{
    return box && box->choose(text);
}

} // namespace pellmora::test
