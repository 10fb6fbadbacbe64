#pragma once

#include <QString>
#include <QStringList>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

class QFileDialog;
class QWidget;

namespace pellmora {

class Settings;

// Every file and folder dialog of the windows goes through this, so tests answer them without a
// dialog. An empty answer (or an empty list) means the user cancelled.
class FileChooser {
public:
    virtual ~FileChooser() = default;

    // Where to save a new file; `suggestedName` is proposed in the user's documents folder.
    virtual QString saveFile(QWidget *parent, const QString &title, const QString &suggestedName,
                             const QString &filter) = 0;
    // Files to read, several allowed.
    virtual QStringList openFiles(QWidget *parent, const QString &title, const QString &filter) = 0;
    // A folder to write into. The dialog shows `message` in its body (a window title is cut by
    // the window manager) and names its button `acceptLabel` ("Export Here").
    virtual QString chooseFolder(QWidget *parent, const QString &title, const QString &message,
                                 const QString &acceptLabel) = 0;

    // The chooser the windows use: the desktop's dialogs unless a test set another.
    static FileChooser &shared();
    // Replaces the shared chooser (tests); nullptr restores the desktop's dialogs.
    static void setShared(std::unique_ptr<FileChooser> chooser);
};

// The desktop's own dialogs (QFileDialog). A save or folder dialog opens in the folder the user
// last exported into, kept in the settings so that it outlasts a restart; a folder that has gone
// since gives way to the dialog's usual start.
class DialogFileChooser final : public FileChooser {
public:
    // On the program's shared settings.
    DialogFileChooser();
    explicit DialogFileChooser(Settings &settings);

    QString saveFile(QWidget *parent, const QString &title, const QString &suggestedName,
                     const QString &filter) override;
    QStringList openFiles(QWidget *parent, const QString &title, const QString &filter) override;
    QString chooseFolder(QWidget *parent, const QString &title, const QString &message,
                         const QString &acceptLabel) override;

    // The folder dialog chooseFolder() runs, not yet shown (Qt's own dialog, which can carry a
    // message and a button text); tests look at it.
    QFileDialog *folderDialog(QWidget *parent, const QString &title, const QString &message,
                              const QString &acceptLabel) const;
    // The folder last exported into while it still exists, else `fallback`.
    QString exportFolderOr(const QString &fallback) const;

private:
    void rememberExportFolder(const QString &folder);

    Settings &m_settings;
};

// A chooser that answers from queued replies and records what it was asked; an empty queue
// answers as a cancel.
class ScriptedFileChooser final : public FileChooser {
public:
    struct Request {
        enum class Kind { save, open, folder } kind;
        QString title;
        QString suggestedName;
        QString filter;
        QString message;      // folders only
        QString acceptLabel;  // folders only
    };

    std::deque<QStringList> replies;
    std::vector<Request> requests;

    QString saveFile(QWidget *parent, const QString &title, const QString &suggestedName,
                     const QString &filter) override;
    QStringList openFiles(QWidget *parent, const QString &title, const QString &filter) override;
    QString chooseFolder(QWidget *parent, const QString &title, const QString &message,
                         const QString &acceptLabel) override;

private:
    QStringList next();
};

} // namespace pellmora
