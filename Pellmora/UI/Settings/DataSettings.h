#pragma once

#include "Analytics/HistoryTransfer.h"
#include "Core/Models.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class QComboBox;
class QTextEdit;
class QProgressBar;
class QPushButton;

namespace pellmora {

class ConfirmDialog;
class PathText;
class SettingsForm;
class SettingsServices;
class TextLabel;

// The activity history: where it lies and how large it is, export to a CSV file, import of such
// files, deleting old or all activity, and uninstalling. Slow work runs on workers; the window
// stays responsive and shows each result on a line under its button.
class DataSettings : public QWidget {
    Q_OBJECT
public:
    using ExportRange = HistoryTransfer::ExportRange;
    static constexpr std::array<int, 4> retentionChoices { 30, 90, 180, 365 };

    explicit DataSettings(SettingsServices &services, QWidget *parent = nullptr);

    // View state.
    // None when the sessions could not be counted, with why.
    std::optional<qint64> sessionCount() const { return m_sessionCount; }
    const QString &countFailure() const { return m_countFailure; }
    qint64 fileSize() const { return m_fileSize; }
    std::optional<Timestamp> earliest() const { return m_earliest; }
    ExportRange exportRange() const;
    int retentionDays() const;
    std::optional<QString> status() const { return m_status; }
    std::optional<QString> importStatus() const { return m_importStatus; }
    std::optional<QString> cleanUpStatus() const { return m_cleanUpStatus; }
    bool isImporting() const { return m_importing; }
    // Work started here that has not come back yet.
    int pendingWork() const { return m_pending; }

    // Reloads the count, the earliest start and the size.
    void refresh();
    // Asks for a file and exports `range` to it.
    void exportCSV(ExportRange range);
    void importCSV();
    // Show the confirmations.
    void confirmPrune();
    void confirmDeleteAll();
    void confirmUninstall();

    QComboBox *rangePicker() const { return m_range; }
    QComboBox *retentionPicker() const { return m_retention; }
    QPushButton *exportButton() const { return m_export; }
    QPushButton *importButton() const { return m_import; }
    QPushButton *revealButton() const { return m_reveal; }
    QPushButton *pruneButton() const { return m_prune; }
    QPushButton *deleteAllButton() const { return m_deleteAll; }
    QPushButton *uninstallButton() const { return m_uninstall; }
    // The database's path, selectable.
    QTextEdit *locationText() const;
    TextLabel *sizeLabel() const { return m_size; }
    TextLabel *countLabel() const { return m_count; }
    TextLabel *sinceLabel() const { return m_since; }
    QWidget *sinceRow() const { return m_sinceRow; }
    QProgressBar *spinner() const { return m_spinner; }
    // The open confirmation, if any.
    ConfirmDialog *openDialog() const;

    static QString pruneTitle(int days);

Q_SIGNALS:
    // A piece of background work came back and its result is shown.
    void workFinished();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void deleteActivity(std::optional<Timestamp> before);
    void showFigures();
    void setStatusLine(TextLabel *label, std::optional<QString> &field, const std::optional<QString> &text);
    void confirm(const QString &title, const QString &message, const QList<std::pair<QString, bool>> &buttons,
                 std::function<void(int)> chosen);
    void started() { ++m_pending; }
    void finished();

    SettingsServices &m_services;
    SettingsForm *m_form = nullptr;
    // After a deletion the fallen size is brought into view once it is measured.
    bool m_showSizeAfterRefresh = false;
    std::optional<qint64> m_sessionCount = 0;
    QString m_countFailure;
    qint64 m_fileSize = 0;
    std::optional<Timestamp> m_earliest;
    std::optional<QString> m_status;
    std::optional<QString> m_importStatus;
    std::optional<QString> m_cleanUpStatus;
    bool m_importing = false;
    int m_pending = 0;
    quint64 m_refreshGeneration = 0;

    PathText *m_location;
    TextLabel *m_size;
    TextLabel *m_count;
    TextLabel *m_since;
    QWidget *m_sinceRow;
    QPushButton *m_reveal;
    QComboBox *m_range;
    QPushButton *m_export;
    TextLabel *m_exportLine;
    QPushButton *m_import;
    QProgressBar *m_spinner;
    TextLabel *m_importLine;
    QComboBox *m_retention;
    QPushButton *m_prune;
    QPushButton *m_deleteAll;
    TextLabel *m_cleanUpLine;
    QPushButton *m_uninstall;
    QPointer<ConfirmDialog> m_dialog;
};

} // namespace pellmora
