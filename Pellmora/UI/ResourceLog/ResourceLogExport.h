#pragma once

#include "Analytics/ResourceExporter.h"
#include "Storage/ResourceRecords.h"

#include <QObject>
#include <QString>

#include <functional>

class QMenu;
class QThreadPool;
class QToolButton;
class QWidget;

namespace pellmora {

class ResourceStore;

// The resource log page's Export menu: the range as a Markdown report, CSV files or JSON, or the
// whole log as an export folder. Dialogs go through the shared file chooser; reading and writing
// run on workers; a failure is shown once in an alert, a success is revealed in the file manager.
class ResourceLogExport : public QObject {
    Q_OBJECT
public:
    enum class Kind { report, csv, json, everything };

    struct Environment {
        std::function<ResourceStore *()> store;
        QThreadPool *pool = nullptr;
        std::function<QDateTime()> now;
        // Shows an error to the user (default: a modal message box over `parent`).
        std::function<void(QWidget *parent, const QString &message)> alert;
        // Shows a written file or folder (default: the file manager).
        std::function<void(const QString &path)> reveal;
        // The activity sessions of the whole-log export (default: the capture loop's).
        ActivityLoader activity;
    };

    ResourceLogExport(Environment environment, QWidget *parent);

    void setRange(const ResourceRange &range, const QString &title);

    // "pellmora-" and the range's first local day.
    static QString baseName(const ResourceRange &range);
    static QString helpText();
    // The folder dialogs' button.
    static QString exportHere();

    // The menu button for the toolbar; disabled while the whole-log export runs.
    QToolButton *button() const { return m_button; }
    QMenu *menu() const { return m_menu; }
    bool isExporting() const { return m_exporting; }

    // Asks for a place and starts writing; returns at once.
    void start(Kind kind);

Q_SIGNALS:
    void exportingChanged(bool exporting);
    // After every export that was started (not a cancelled dialog): the path revealed, or empty.
    void finished(const QString &revealed, const QString &error);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The files of the page's range, each written by one worker.
    enum class RangeFile { report, csv, json };

    void applyIcon();
    void startRange(ResourceStore *store, RangeFile kind);
    void startEverything(ResourceStore *store);
    void done(const QString &reveal, const QString &error);
    void setExporting(bool exporting);

    Environment m_env;
    QWidget *m_parent;
    ResourceRange m_range;
    QString m_title;
    QToolButton *m_button;
    QMenu *m_menu;
    bool m_exporting = false;
};

} // namespace pellmora
