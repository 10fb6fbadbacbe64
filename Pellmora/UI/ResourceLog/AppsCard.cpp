#include "UI/ResourceLog/AppsCard.h"

#include "Core/Fmt.h"
#include "UI/ResourceLog/LogTable.h"
#include "UI/ResourceLog/ResourceLogTexts.h"

#include <QLocale>
#include <QVBoxLayout>

#include <algorithm>

namespace pellmora {

namespace ResourceLogTexts {

namespace {

QString coresText(double cpu)
{
    QString text = Fmt::cores(cpu);
    text.remove(QStringLiteral(" of a core"));
    return text;
}

} // namespace

QStringList appColumns(bool power)
{
    QStringList titles {
        QStringLiteral("App"), QStringLiteral("Avg memory"), QStringLiteral("Peak"), QStringLiteral("Out of RAM"),
        QStringLiteral("Avg CPU"), QStringLiteral("In front"), QStringLiteral("Frozen"), QStringLiteral("Page-ins"),
        QStringLiteral("Disk read"), QStringLiteral("Disk written")};
    if (power)
        titles << QStringLiteral("Power");
    return titles;
}

QString powerText(const AppResourceSummary &app)
{
    if (app.minutes <= 0)
        return dash();
    const double watts = (double(app.energyMillijoules) / 1000.0) / (double(app.minutes) * 60.0);
    if (!(watts >= 0.05))
        return dash();
    return QString::asprintf("%.1f W", watts);
}

bool reportsPower(const std::vector<AppResourceSummary> &apps)
{
    return std::any_of(apps.begin(), apps.end(), [](const AppResourceSummary &a) { return a.energyMillijoules > 0; });
}

QStringList appCells(const AppResourceSummary &app, bool power)
{
    QStringList cells {
        memoryAmount(app.memory),
        memoryAmount(app.memoryPeak),
        memoryAmount(app.outOfRAM),
        coresText(app.cpu),
        app.frontSeconds > 0 ? Fmt::duration(app.frontSeconds) : dash(),
        app.frozenMinutes > 0 ? Fmt::duration(double(app.frozenMinutes) * 60) : dash(),
        QLocale().toString(qulonglong(app.pageins)),
        app.diskRead > 0 ? memoryAmount(app.diskRead) : dash(),
        app.diskWritten > 0 ? memoryAmount(app.diskWritten) : dash(),
    };
    if (power)
        cells << powerText(app);
    return cells;
}

QString appsNote(bool power)
{
    const QString columns = QStringLiteral(
        "Avg memory / Peak: what the app held on average and at most. Out of RAM: the part pushed out of RAM "
        "(compressed or parked on the SSD), an estimate. Avg CPU: cores busy on average (1 core = 100%). In front: "
        "time you spent using it. Frozen: time the optimizer kept it asleep. Page-ins: times it had to read memory "
        "back in. Disk: what it read from and wrote to the SSD.");
    if (power)
        return columns + QStringLiteral(" Power: its average draw while it was logged.");
    return columns + QStringLiteral(" There is no Power column: the kernel doesn't report how much power each app "
                                    "draws.");
}

} // namespace ResourceLogTexts

using namespace ResourceLogTexts;

AppsCard::AppsCard(QWidget *parent)
    : Card(QStringLiteral("Apps"), QStringLiteral("square.stack.3d.up"), new QWidget, nullptr, parent)
{
    auto *layout = new QVBoxLayout(content());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    m_note = new ChartNote(appsNote(false), content());
    layout->addWidget(m_note);
    m_model = new LogTableModel(appColumns(false), this);
    // In a narrow window, before the table would scroll sideways, the disk's reads and writes
    // share a column, then the average and peak memory, then the time in front and frozen.
    m_model->setPairs({8, 1, 5});
    m_table = new LogTableView(m_model, {}, content());
    m_table->setAccessibleName(QStringLiteral("Apps"));
    layout->addWidget(m_table);
}

void AppsCard::setSummaries(const std::vector<AppResourceSummary> &summaries)
{
    const bool power = reportsPower(summaries);
    m_note->textLabel()->setText(appsNote(power));
    std::vector<LogTableRow> rows;
    for (size_t i = 0; i < summaries.size() && i < size_t(kAppRows); ++i) {
        const AppResourceSummary &app = summaries[i];
        rows.push_back({app.name, std::nullopt, app.id, std::nullopt, appCells(app, power)});
    }
    m_model->setTable(appColumns(power), std::move(rows));
}

QString AppsCard::noteText() const
{
    return m_note->textLabel()->text();
}

} // namespace pellmora
