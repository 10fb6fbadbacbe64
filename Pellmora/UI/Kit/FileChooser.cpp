#include "UI/Kit/FileChooser.h"

#include "Core/Settings.h"
#include "Platform/Settings.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QStandardPaths>

#include <vector>

namespace pellmora {

namespace {
std::unique_ptr<FileChooser> &slot()
{
    static std::unique_ptr<FileChooser> chooser;
    return chooser;
}
} // namespace

FileChooser &FileChooser::shared()
{
    auto &chooser = slot();
    if (!chooser)
        chooser = std::make_unique<DialogFileChooser>();
    return *chooser;
}

void FileChooser::setShared(std::unique_ptr<FileChooser> chooser)
{
    slot() = std::move(chooser);
}

DialogFileChooser::DialogFileChooser()
    : DialogFileChooser(Settings::shared())
{
}

DialogFileChooser::DialogFileChooser(Settings &settings)
    : m_settings(settings)
{
}

QString DialogFileChooser::exportFolderOr(const QString &fallback) const
{
    const QString last = m_settings.string(QString::fromLatin1(SettingsKey::lastExportFolder));
    return !last.isEmpty() && QFileInfo(last).isDir() ? last : fallback;
}

void DialogFileChooser::rememberExportFolder(const QString &folder)
{
    m_settings.setValue(QString::fromLatin1(SettingsKey::lastExportFolder), QFileInfo(folder).absoluteFilePath());
    m_settings.sync();
}

QString DialogFileChooser::saveFile(QWidget *parent, const QString &title, const QString &suggestedName,
                                    const QString &filter)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::homePath();
    const QString chosen =
        QFileDialog::getSaveFileName(parent, title, QDir(exportFolderOr(folder)).filePath(suggestedName), filter);
    if (!chosen.isEmpty())
        rememberExportFolder(QFileInfo(chosen).absolutePath());
    return chosen;
}

QStringList DialogFileChooser::openFiles(QWidget *parent, const QString &title, const QString &filter)
{
    return QFileDialog::getOpenFileNames(parent, title, QDir::homePath(), filter);
}

QFileDialog *DialogFileChooser::folderDialog(QWidget *parent, const QString &title, const QString &message,
                                             const QString &acceptLabel) const
{
    auto *dialog = new QFileDialog(parent, title, exportFolderOr(QDir::homePath()));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setFileMode(QFileDialog::Directory);
    if (!acceptLabel.isEmpty())
        dialog->setLabelText(QFileDialog::Accept, acceptLabel);
    if (!message.isEmpty()) {
        auto *text = new QLabel(message, dialog);
        text->setObjectName(QStringLiteral("message"));
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        // Above the folder list, across the dialog's whole width: Qt's dialog is one grid, whose
        // items move down a row.
        if (auto *grid = qobject_cast<QGridLayout *>(dialog->layout())) {
            struct Placed {
                QLayoutItem *item;
                int row, column, rows, columns;
            };
            std::vector<Placed> placed;
            for (int i = 0; i < grid->count(); ++i) {
                Placed p {grid->itemAt(i), 0, 0, 0, 0};
                grid->getItemPosition(i, &p.row, &p.column, &p.rows, &p.columns);
                placed.push_back(p);
            }
            const int columns = grid->columnCount();
            while (grid->count() > 0)
                grid->takeAt(0);
            grid->addWidget(text, 0, 0, 1, columns);
            for (const Placed &p : placed)
                grid->addItem(p.item, p.row + 1, p.column, p.rows, p.columns);
        }
    }
    return dialog;
}

QString DialogFileChooser::chooseFolder(QWidget *parent, const QString &title, const QString &message,
                                        const QString &acceptLabel)
{
    std::unique_ptr<QFileDialog> dialog(folderDialog(parent, title, message, acceptLabel));
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return {};
    const QString chosen = dialog->selectedFiles().first();
    rememberExportFolder(chosen);
    return chosen;
}

QStringList ScriptedFileChooser::next()
{
    if (replies.empty())
        return {};
    QStringList reply = std::move(replies.front());
    replies.pop_front();
    return reply;
}

QString ScriptedFileChooser::saveFile(QWidget *, const QString &title, const QString &suggestedName,
                                      const QString &filter)
{
    requests.push_back({Request::Kind::save, title, suggestedName, filter, {}, {}});
    const QStringList reply = next();
    return reply.isEmpty() ? QString() : reply.first();
}

QStringList ScriptedFileChooser::openFiles(QWidget *, const QString &title, const QString &filter)
{
    requests.push_back({Request::Kind::open, title, {}, filter, {}, {}});
    return next();
}

QString ScriptedFileChooser::chooseFolder(QWidget *, const QString &title, const QString &message,
                                         const QString &acceptLabel)
{
    requests.push_back({Request::Kind::folder, title, {}, {}, message, acceptLabel});
    const QStringList reply = next();
    return reply.isEmpty() ? QString() : reply.first();
}

} // namespace pellmora
