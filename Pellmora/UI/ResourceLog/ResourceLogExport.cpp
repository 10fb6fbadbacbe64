#include "UI/ResourceLog/ResourceLogExport.h"

#include "Storage/ResourceStore.h"
#include "UI/Kit/FileChooser.h"
#include "UI/Kit/Reveal.h"
#include "UI/Kit/Symbol.h"
#include "UI/Kit/Style.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QThreadPool>
#include <QToolButton>

namespace pellmora {

namespace {

// What a single export's worker hands back: the path to reveal, or the error.
struct Outcome {
    QString reveal;
    QString error;
};

QString describe(const ExportError &error)
{
    return error.description();
}

} // namespace

ResourceLogExport::ResourceLogExport(Environment environment, QWidget *parent)
    : QObject(parent)
    , m_env(std::move(environment))
    , m_parent(parent)
{
    if (!m_env.store)
        m_env.store = [] { return ResourceStore::shared(); };
    if (!m_env.pool)
        m_env.pool = QThreadPool::globalInstance();
    if (!m_env.now)
        m_env.now = [] { return QDateTime::currentDateTimeUtc(); };
    if (!m_env.alert)
        m_env.alert = [](QWidget *parent, const QString &message) {
            QMessageBox box(QMessageBox::Warning, QStringLiteral("The export failed"), message, QMessageBox::Ok, parent);
            box.setTextFormat(Qt::PlainText);
            box.exec();
        };
    if (!m_env.reveal)
        m_env.reveal = [parent](const QString &path) {
            revealWritten(path, QFileInfo(path).isDir() ? QStringLiteral("The export was saved in this folder:")
                                                        : QStringLiteral("The export was saved here:"),
                          parent);
        };
    if (!m_env.activity)
        m_env.activity = ResourceExporter::activityFrom();

    m_menu = new QMenu(parent);
    m_menu->addSection(QStringLiteral("This range"));
    m_menu->addAction(QStringLiteral("Report for Claude (Markdown)\u2026"), this, [this] { start(Kind::report); });
    m_menu->addAction(QStringLiteral("CSV Files\u2026"), this, [this] { start(Kind::csv); });
    m_menu->addAction(QStringLiteral("JSON\u2026"), this, [this] { start(Kind::json); });
    m_menu->addSection(QStringLiteral("All of it"));
    m_menu->addAction(QStringLiteral("Everything, All Time (Folder)\u2026"), this, [this] { start(Kind::everything); });

    m_button = new QToolButton(parent);
    m_button->setText(QStringLiteral("Export"));
    m_button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_button->installEventFilter(this);
    applyIcon();
    m_button->setPopupMode(QToolButton::InstantPopup);
    m_button->setMenu(m_menu);
    m_button->setToolTip(helpText());
    m_button->setAccessibleName(QStringLiteral("Export"));
    m_button->setAccessibleDescription(helpText());
}

QString ResourceLogExport::exportHere()
{
    return QStringLiteral("Export Here");
}

void ResourceLogExport::applyIcon()
{
    m_button->setIcon(Symbol::icon(QStringLiteral("square.and.arrow.up"), Style::label(m_button->palette()), 16));
}

bool ResourceLogExport::eventFilter(QObject *watched, QEvent *event)
{
    // The icon is drawn in the label colour of the moment: a theme change draws it again.
    if (watched == m_button && event->type() == QEvent::PaletteChange)
        applyIcon();
    return QObject::eventFilter(watched, event);
}

void ResourceLogExport::setRange(const ResourceRange &range, const QString &title)
{
    m_range = range;
    m_title = title;
}

QString ResourceLogExport::baseName(const ResourceRange &range)
{
    return QStringLiteral("pellmora-") + ExportFormat::localDay(range.start);
}

QString ResourceLogExport::helpText()
{
    return QStringLiteral("Export the resource log. \"Everything\" writes the report, every CSV including the "
                          "second-by-second readings, the JSON and a copy of the database for all the time it has "
                          "been kept.");
}

void ResourceLogExport::start(Kind kind)
{
    ResourceStore *store = m_env.store();
    if (!store || m_exporting)
        return;
    switch (kind) {
    case Kind::report: startRange(store, RangeFile::report); break;
    case Kind::csv: startRange(store, RangeFile::csv); break;
    case Kind::json: startRange(store, RangeFile::json); break;
    case Kind::everything: startEverything(store); break;
    }
}

void ResourceLogExport::startRange(ResourceStore *store, RangeFile kind)
{
    const QString base = baseName(m_range);
    FileChooser &chooser = FileChooser::shared();
    QString target;
    switch (kind) {
    case RangeFile::report:
        target = chooser.saveFile(m_parent, QStringLiteral("Export Report"), base + QStringLiteral("-report.md"),
                                  QStringLiteral("Markdown (*.md)"));
        break;
    case RangeFile::json:
        target = chooser.saveFile(m_parent, QStringLiteral("Export JSON"), base + QStringLiteral(".json"),
                                  QStringLiteral("JSON (*.json)"));
        break;
    case RangeFile::csv:
        target = chooser.chooseFolder(m_parent, QStringLiteral("Export CSV Files"),
                                      QStringLiteral("Choose a folder for the CSV files (system, apps, events and, if "
                                                     "kept, second by second)"),
                                      exportHere());
        break;
    }
    if (target.isEmpty())
        return;

    // The settings and the computer are read here, on the GUI thread; everything else on the worker.
    const ResourceExporter::Context context = ResourceExporter::Context::current();
    const ResourceRange range = m_range;
    const QString title = m_title;
    QPointer<ResourceLogExport> self(this);
    m_env.pool->start([store, kind, target, base, range, title, context, self] {
        const ResourceExporter::Snapshot snapshot = ResourceExporter::load(range, title, *store);
        Outcome outcome;
        ExportError error;
        switch (kind) {
        case RangeFile::report:
            if (ResourceExporter::writeFile(target, ResourceExporter::report(snapshot, context).toUtf8(), &error))
                outcome.reveal = target;
            else
                outcome.error = describe(error);
            break;
        case RangeFile::json:
            // Complete or not at all, like every other export file.
            if (ResourceExporter::writeFile(target, ResourceExporter::json(snapshot, context), &error))
                outcome.reveal = target;
            else
                outcome.error = describe(error);
            break;
        case RangeFile::csv: {
            const QDir folder(target);
            const std::pair<QString, QByteArray> files[] = {
                {base + QStringLiteral("-system.csv"), ResourceExporter::systemCSV(snapshot)},
                {base + QStringLiteral("-apps.csv"), ResourceExporter::appsCSV(snapshot)},
                {base + QStringLiteral("-events.csv"), ResourceExporter::eventsCSV(snapshot)},
            };
            bool ok = true;
            for (const auto &[name, content] : files) {
                if (!ResourceExporter::writeFile(folder.filePath(name), content, &error)) {
                    ok = false;
                    break;
                }
            }
            if (ok && snapshot.secondsLogged > 0)
                ok = ResourceExporter::writeSecondsCSV(folder.filePath(base + QStringLiteral("-seconds.csv")), range,
                                                       *store, &error)
                         .has_value();
            if (ok)
                outcome.reveal = target;
            else
                outcome.error = describe(error);
            break;
        }
        }
        // Not qApp: a worker can finish while the application is being destroyed, when its cast
        // to QApplication no longer holds.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, outcome] {
                if (self)
                    self->done(outcome.reveal, outcome.error);
            },
            Qt::QueuedConnection);
    });
}

void ResourceLogExport::startEverything(ResourceStore *store)
{
    const QString location = FileChooser::shared().chooseFolder(
        m_parent, QStringLiteral("Export Everything"),
        QStringLiteral("Choose where to put the export folder. It holds the report, every CSV including the "
                       "second-by-second readings, the JSON and a copy of the log database. No window titles or URLs."),
        exportHere());
    if (location.isEmpty())
        return;
    setExporting(true);
    const QDateTime pageStart = m_range.start;
    const QDateTime end = m_env.now().addSecs(60);
    QPointer<ResourceLogExport> self(this);
    // The earliest minute waits on the store's queue, so it is asked on a worker too.
    m_env.pool->start([store, location, pageStart, end, self] {
        const std::optional<QDateTime> earliest = store->earliestMinute();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, store, location, pageStart, end, earliest] {
                if (!self)
                    return;
                // A clock set back can put the oldest minute after now; the export then covers nothing
                // rather than a range that ends before it starts.
                const QDateTime start = std::min(earliest.value_or(pageStart), end);
                ResourceExporter::exportEverything(location, {start, end}, QStringLiteral("all time"), *store,
                                                   self->m_env.activity, self,
                                                   [self](const ResourceExporter::FolderResult &result) {
                                                       if (!self)
                                                           return;
                                                       QString reveal;
                                                       if (result.ok() && !result.files.isEmpty())
                                                           reveal = QFileInfo(result.files.first()).absolutePath();
                                                       self->done(reveal, result.error ? result.error->description()
                                                                                       : QString());
                                                       self->setExporting(false);
                                                   });
            },
            Qt::QueuedConnection);
    });
}

void ResourceLogExport::done(const QString &reveal, const QString &error)
{
    if (!error.isEmpty())
        m_env.alert(m_parent, error);
    else if (!reveal.isEmpty())
        m_env.reveal(reveal);
    Q_EMIT finished(error.isEmpty() ? reveal : QString(), error);
}

void ResourceLogExport::setExporting(bool exporting)
{
    if (m_exporting == exporting)
        return;
    m_exporting = exporting;
    m_button->setEnabled(!exporting);
    Q_EMIT exportingChanged(exporting);
}

} // namespace pellmora
