#include "UI/Kit/FileChooser.h"

#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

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

QString DialogFileChooser::saveFile(QWidget *parent, const QString &title, const QString &suggestedName,
                                    const QString &filter)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::homePath();
    return QFileDialog::getSaveFileName(parent, title, QDir(folder).filePath(suggestedName), filter);
}

QStringList DialogFileChooser::openFiles(QWidget *parent, const QString &title, const QString &filter)
{
    return QFileDialog::getOpenFileNames(parent, title, QDir::homePath(), filter);
}

QString DialogFileChooser::chooseFolder(QWidget *parent, const QString &title)
{
    return QFileDialog::getExistingDirectory(parent, title, QDir::homePath());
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
    requests.push_back({Request::Kind::save, title, suggestedName, filter});
    const QStringList reply = next();
    return reply.isEmpty() ? QString() : reply.first();
}

QStringList ScriptedFileChooser::openFiles(QWidget *, const QString &title, const QString &filter)
{
    requests.push_back({Request::Kind::open, title, {}, filter});
    return next();
}

QString ScriptedFileChooser::chooseFolder(QWidget *, const QString &title)
{
    requests.push_back({Request::Kind::folder, title, {}, {}});
    const QStringList reply = next();
    return reply.isEmpty() ? QString() : reply.first();
}

} // namespace pellmora
