#include "UI/Settings/DataSettings.h"
#include "UI/Kit/PushButton.h"

#include "Analytics/SessionSource.h"
#include "Core/Bytes.h"
#include "Platform/AppEvents.h"
#include "Platform/GnomeShellExtension.h"
#include "Platform/LocaleDates.h"
#include "Storage/Database.h"
#include "UI/Kit/ConfirmDialog.h"
#include "UI/Kit/FileChooser.h"
#include "UI/Kit/FocusRing.h"
#include "UI/Settings/SettingsForm.h"
#include "UI/Settings/SettingsServices.h"
#include "UI/Kit/TextLabel.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QResizeEvent>
#include <QTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace pellmora {

namespace {

QString trDataSettings(const char *text)
{
    return QCoreApplication::translate("pellmora::DataSettings", text);
}

TextLabel *valueLabel()
{
    auto *label = new TextLabel(QString(), Style::font(TextStyle::Body), Tone::Secondary);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

QWidget *figureRow(const QString &title, TextLabel *value)
{
    auto *row = new QWidget;
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    line->addWidget(new TextLabel(title));
    line->addWidget(value, 1);
    return row;
}

TextLabel *statusLabel()
{
    auto *label = new TextLabel(QString(), Style::font(TextStyle::Caption), Tone::Secondary);
    label->setWrap(true);
    label->setVisible(false);
    return label;
}

QWidget *buttonRow(std::initializer_list<QWidget *> widgets)
{
    auto *row = new QWidget;
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    for (QWidget *w : widgets)
        line->addWidget(w);
    line->addStretch(1);
    return row;
}


QWidget *locationRow(const QString &title, QWidget *value)
{
    auto *row = new QWidget;
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    line->addWidget(new TextLabel(title), 0, Qt::AlignTop);
    line->addWidget(value, 1);
    return row;
}

// What uninstalling removes and, when the program file is not the user's own copy in
// ~/.local/bin (a package, /opt, a build tree), that the file stays. The shell's reporters are
// named only where they are installed.
QString uninstallFooter(const SettingsServices &services)
{
    QStringList removed{trDataSettings("all activity"), trDataSettings("settings"), trDataSettings("the autostart entry"),
                        trDataSettings("the menu entry")};
    const SettingsServices::ShellReporters shells = services.shellReporters ? services.shellReporters()
                                                                            : SettingsServices::ShellReporters{};
    if (shells.gnomeExtension)
        removed << trDataSettings("the GNOME Shell extension (%1)").arg(QString::fromLatin1(GnomeShellExtension::uuid));
    if (shells.kwinScript)
        removed << trDataSettings("the KWin script");
    const QString last = removed.takeLast();
    const QString what = trDataSettings("%1 and %2").arg(removed.join(QStringLiteral(", ")), last);
    const std::optional<QString> kept = services.programKeptOnUninstall ? services.programKeptOnUninstall() : std::nullopt;
    if (!kept)
        return trDataSettings("Deletes %1, and moves the program in ~/.local/bin to the trash — nothing is left on this "
                              "computer. (Deleting the program yourself leaves your history in place, in case you "
                              "reinstall.)").arg(what);
    return trDataSettings("Deletes %1. The program file stays, as it was not installed by Pellmora: %2. Remove it with "
                          "the package manager, or by hand. (Deleting the program yourself leaves your history in "
                          "place, in case you reinstall.)").arg(what, *kept);
}

// The locale's own grouping even where its defaults leave separators out (the C locale).
QLocale grouping()
{
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return locale;
}

} // namespace

// The database's path as text the user can select and copy, on at most two lines, shortened
// in the middle when even two are too few.
class PathText : public QTextEdit {
public:
    PathText()
    {
        setReadOnly(true);
        setFrameShape(QFrame::NoFrame);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setLineWrapMode(QTextEdit::WidgetWidth);
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        setFont(Style::font(TextStyle::Caption));
        viewport()->setAutoFillBackground(false);
        setAutoFillBackground(false);
        document()->setDocumentMargin(0);
        QTextOption option = document()->defaultTextOption();
        option.setAlignment(Qt::AlignRight);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        document()->setDefaultTextOption(option);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        refreshColor();
        showFocusRing(this);
    }

    QString path() const { return m_path; }
    void setPath(const QString &path)
    {
        m_path = path;
        setToolTip(path);
        setAccessibleName(path);
        fit();
    }

    QSize sizeHint() const override { return { 200, m_lines * fontMetrics().lineSpacing() }; }
    QSize minimumSizeHint() const override { return { 80, sizeHint().height() }; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QTextEdit::resizeEvent(event);
        if (event->oldSize().width() != event->size().width())
            fit();
    }
    void changeEvent(QEvent *event) override
    {
        QTextEdit::changeEvent(event);
        if (event->type() == QEvent::PaletteChange)
            refreshColor();
    }

private:
    void refreshColor()
    {
        QPalette p = palette();
        p.setColor(QPalette::Text, toneColor(Tone::Secondary, p));
        p.setColor(QPalette::Base, Qt::transparent);
        if (p != palette())
            setPalette(p);
    }
    void fit()
    {
        const int width = std::max(1, viewport()->width());
        const QFontMetrics metrics(font());
        QString shown = m_path;
        const int advance = metrics.horizontalAdvance(m_path);
        // Two lines broken anywhere hold about twice a line's width; leave a few characters' slack.
        if (advance > 2 * width - 4 * metrics.averageCharWidth())
            shown = metrics.elidedText(m_path, Qt::ElideMiddle, 2 * width - 6 * metrics.averageCharWidth());
        const int lines = advance < width - 2 ? 1 : 2;
        if (lines != m_lines) {
            m_lines = lines;
            setFixedHeight(sizeHint().height());
        }
        if (toPlainText() != shown)
            setPlainText(shown);
    }

    QString m_path;
    int m_lines = 0;
};

QString DataSettings::pruneTitle(int days)
{
    return trDataSettings("Delete activity older than %1 days?").arg(QString::number(days));
}

DataSettings::DataSettings(SettingsServices &services, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
    , m_location(new PathText)
    , m_size(valueLabel())
    , m_count(valueLabel())
    , m_since(valueLabel())
    , m_sinceRow(figureRow(trDataSettings("Tracking since"), m_since))
    , m_reveal(new PushButton(trDataSettings("Show in File Manager")))
    , m_range(new QComboBox)
    , m_export(new PushButton(trDataSettings("Export CSV…")))
    , m_exportLine(statusLabel())
    , m_import(new PushButton(trDataSettings("Import CSV…")))
    , m_spinner(new QProgressBar)
    , m_importLine(statusLabel())
    , m_retention(new QComboBox)
    , m_prune(new PushButton(trDataSettings("Delete Old Activity…")))
    , m_deleteAll(new PushButton(trDataSettings("Delete All Activity…")))
    , m_cleanUpLine(statusLabel())
    , m_uninstall(new PushButton(trDataSettings("Uninstall Pellmora…")))
{
    auto *form = new SettingsForm;
    m_form = form;
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(form);

    QVBoxLayout *storage = form->addSection(trDataSettings("Storage"));
    const QString path = m_services.database ? m_services.database->filePath() : QString();
    m_location->setPath(path);
    storage->addWidget(locationRow(trDataSettings("Location"), m_location));
    storage->addWidget(figureRow(trDataSettings("Size"), m_size));
    m_count->setWrap(true); // room for why the sessions could not be counted
    storage->addWidget(figureRow(trDataSettings("Recorded sessions"), m_count));
    storage->addWidget(m_sinceRow);
    storage->addWidget(buttonRow({ m_reveal }));

    QVBoxLayout *exporting = form->addSection(trDataSettings("Export"));
    for (ExportRange range : HistoryTransfer::allExportRanges)
        m_range->addItem(trDataSettings(HistoryTransfer::rawValue(range).toUtf8().constData()), int(range));
    m_range->setCurrentIndex(int(ExportRange::all));
    exporting->addWidget(SettingsForm::labelledRow(trDataSettings("Range"), m_range));
    exporting->addWidget(buttonRow({ m_export }));
    exporting->addWidget(m_exportLine);

    QVBoxLayout *importing = form->addSection(
        trDataSettings("Import"),
        trDataSettings("Restore activity from files you exported, e.g. after reinstalling. You can pick several files at "
                  "once. Anything already in your history is skipped, so importing the same file again — or exports "
                  "with overlapping dates — never creates duplicates."));
    m_spinner->setRange(0, 0);
    m_spinner->setTextVisible(false);
    m_spinner->setFixedSize(60, 8);
    m_spinner->setVisible(false);
    m_spinner->setAccessibleName(trDataSettings("Importing…"));
    importing->addWidget(buttonRow({ m_import, m_spinner }));
    importing->addWidget(m_importLine);

    QVBoxLayout *cleanUp = form->addSection(trDataSettings("Clean Up"));
    for (int days : retentionChoices)
        m_retention->addItem(trDataSettings("%1 days").arg(days), days);
    m_retention->setCurrentIndex(1);
    cleanUp->addWidget(SettingsForm::labelledRow(trDataSettings("Delete activity older than"), m_retention));
    ConfirmDialog::markDestructive(m_prune);
    ConfirmDialog::markDestructive(m_deleteAll);
    cleanUp->addWidget(buttonRow({ m_prune, m_deleteAll }));
    cleanUp->addWidget(m_cleanUpLine);

    QVBoxLayout *uninstall = form->addSection(trDataSettings("Uninstall"), uninstallFooter(m_services));
    ConfirmDialog::markDestructive(m_uninstall);
    uninstall->addWidget(buttonRow({ m_uninstall }));
    form->finish();

    connect(m_reveal, &QPushButton::clicked, this, [this] {
        if (m_services.revealInFileManager && m_services.database)
            m_services.revealInFileManager(m_services.database->filePath());
    });
    connect(m_export, &QPushButton::clicked, this, [this] { exportCSV(exportRange()); });
    connect(m_import, &QPushButton::clicked, this, &DataSettings::importCSV);
    connect(m_prune, &QPushButton::clicked, this, &DataSettings::confirmPrune);
    connect(m_deleteAll, &QPushButton::clicked, this, &DataSettings::confirmDeleteAll);
    connect(m_uninstall, &QPushButton::clicked, this, &DataSettings::confirmUninstall);
    showFigures();
}

DataSettings::ExportRange DataSettings::exportRange() const
{
    return ExportRange(m_range->currentData().toInt());
}

int DataSettings::retentionDays() const
{
    return m_retention->currentData().toInt();
}

ConfirmDialog *DataSettings::openDialog() const
{
    return m_dialog;
}

QTextEdit *DataSettings::locationText() const
{
    return m_location;
}

void DataSettings::showEvent(QShowEvent *event)
{
    refresh();
    QWidget::showEvent(event);
}

void DataSettings::finished()
{
    --m_pending;
    Q_EMIT workFinished();
}

void DataSettings::refresh()
{
    Database *database = m_services.database;
    if (!database)
        return;
    struct Figures {
        std::optional<qint64> count;
        QString countFailure;
        std::optional<Timestamp> earliest;
    };
    const quint64 generation = ++m_refreshGeneration;
    started();
    runInBackground(
        this,
        [database] {
            Figures f;
            f.count = database->sessionCount(&f.countFailure);
            f.earliest = database->earliestStart();
            return f;
        },
        [this, generation, database](Figures f) {
            if (generation == m_refreshGeneration) {
                m_sessionCount = f.count;
                m_countFailure = f.count ? QString() : f.countFailure;
                m_earliest = f.earliest;
                m_fileSize = Database::fileSize(database->filePath());
                showFigures();
                if (std::exchange(m_showSizeAfterRefresh, false))
                    m_form->ensureWidgetVisible(m_size);
            }
            finished();
        });
}

void DataSettings::showFigures()
{
    m_size->setText(Bytes::file(m_fileSize));
    // A count that could not be made is not 0.
    m_count->setText(m_sessionCount ? grouping().toString(*m_sessionCount)
                                    : trDataSettings("Could not be counted: %1").arg(m_countFailure));
    m_sinceRow->setVisible(m_earliest.has_value());
    if (m_earliest)
        m_since->setText(LocaleDates::format(m_earliest->toDateTime(), QStringLiteral("yMMMMd")));
}

void DataSettings::setStatusLine(TextLabel *label, std::optional<QString> &field, const std::optional<QString> &text)
{
    field = text;
    label->setText(text.value_or(QString()));
    label->setVisible(text.has_value());
}

void DataSettings::confirm(const QString &question, const QString &message, const QList<std::pair<QString, bool>> &buttons,
                           std::function<void(int)> chosen)
{
    QList<ConfirmDialog::Choice> choices;
    for (const auto &[text, destructive] : buttons)
        choices.append({ text, destructive });
    m_dialog = ConfirmDialog::ask(this, question, message, choices, std::move(chosen));
}

void DataSettings::exportCSV(ExportRange range)
{
    const Timestamp proposed = Timestamp::now();
    const QString path = FileChooser::shared().saveFile(window(), trDataSettings("Export Activity"),
                                                        HistoryTransfer::suggestedFileName(proposed),
                                                        trDataSettings("CSV files (*.csv)"));
    if (path.isEmpty() || !m_services.database || !m_services.sessions)
        return;
    const Timestamp now = Timestamp::now();
    setStatusLine(m_exportLine, m_status, trDataSettings("Exporting…"));
    Database *database = m_services.database;
    std::shared_ptr<SessionSource> sessions = m_services.sessions;
    started();
    runInBackground(
        this,
        [database, sessions, path, range, now] {
            const Calendar calendar = Calendar::current();
            // All time starts at the first stored session as it is now, not as the figures last
            // showed it, so a backup made before they load still holds everything.
            const std::optional<Timestamp> earliest =
                range == ExportRange::all ? database->earliestStart() : std::nullopt;
            return HistoryTransfer::exportSessions(*sessions, HistoryTransfer::interval(range, now, earliest, calendar),
                                                   path, calendar);
        },
        [this, path](HistoryTransfer::ExportResult result) {
            if (result.error) {
                setStatusLine(m_exportLine, m_status, trDataSettings("Export failed: ") + *result.error);
            } else {
                setStatusLine(m_exportLine, m_status,
                              HistoryTransfer::exportLine(result.count, QFileInfo(path).fileName(), grouping()));
            }
            finished();
        });
}

void DataSettings::importCSV()
{
    if (m_importing)
        return;
    const QStringList paths = FileChooser::shared().openFiles(
        window(), trDataSettings("Choose one or more CSV files exported by Pellmora (or Quillmoor)"),
        trDataSettings("CSV or text files (*.csv *.txt);;All files (*)"));
    if (paths.isEmpty() || !m_services.database)
        return;
    m_importing = true;
    m_import->setEnabled(false);
    m_spinner->setVisible(true);
    setStatusLine(m_importLine, m_importStatus, trDataSettings("Importing…"));
    Database *database = m_services.database;
    started();
    runInBackground(
        this, [database, paths] { return HistoryTransfer::importFiles(paths, *database); },
        [this](HistoryTransfer::ImportResult result) {
            m_importing = false;
            m_import->setEnabled(true);
            m_spinner->setVisible(false);
            if (result.error) {
                setStatusLine(m_importLine, m_importStatus, trDataSettings("Import failed: ") + *result.error);
            } else {
                setStatusLine(m_importLine, m_importStatus,
                              HistoryTransfer::importLine(result, grouping()));
                AppEvents::shared().postActivityDataDidChange();
                refresh();
            }
            finished();
        });
}

void DataSettings::deleteActivity(std::optional<Timestamp> before)
{
    Database *database = m_services.database;
    if (!database)
        return;
    started();
    runInBackground(
        this,
        [database, before]() -> std::optional<QString> {
            try {
                if (before)
                    database->deleteSessions(*before);
                else
                    database->deleteAll();
            } catch (const DatabaseError &e) {
                return e.description();
            }
            return std::nullopt;
        },
        [this](std::optional<QString> error) {
            if (error) {
                setStatusLine(m_cleanUpLine, m_cleanUpStatus, trDataSettings("Delete failed: ") + *error);
            } else {
                setStatusLine(m_cleanUpLine, m_cleanUpStatus, std::nullopt);
                AppEvents::shared().postActivityDataDidChange();
                m_showSizeAfterRefresh = true;
                refresh();
            }
            finished();
        });
}

void DataSettings::confirmPrune()
{
    const int days = retentionDays();
    confirm(pruneTitle(days), trDataSettings("This can't be undone."), { { trDataSettings("Delete"), true } }, [this, days](int) {
        deleteActivity(Timestamp::now() - days * 86400.0);
    });
}

void DataSettings::confirmDeleteAll()
{
    confirm(trDataSettings("Delete all recorded activity?"),
            trDataSettings("Your whole history will be erased. This can't be undone."),
            { { trDataSettings("Delete Everything"), true } }, [this](int) { deleteActivity(std::nullopt); });
}

void DataSettings::confirmUninstall()
{
    confirm(trDataSettings("Uninstall Pellmora?"),
            trDataSettings("All of your activity history and settings will be permanently deleted from this computer. "
                      "This can't be undone."),
            { { trDataSettings("Export Backup First…"), false }, { trDataSettings("Delete Everything and Uninstall"), true } },
            [this](int index) {
                if (index == 0) {
                    // A backup before everything goes holds everything, whatever range is picked above.
                    QMetaObject::invokeMethod(this, [this] { exportCSV(ExportRange::all); }, Qt::QueuedConnection);
                } else if (m_services.uninstall) {
                    m_services.uninstall();
                }
            });
}

} // namespace pellmora
