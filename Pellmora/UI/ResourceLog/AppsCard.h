#pragma once

#include "UI/Kit/Components.h"
#include "UI/ResourceLog/ResourceLogData.h"

#include <QStringList>

#include <vector>

namespace pellmora {

class LogTableModel;
class LogTableView;

namespace ResourceLogTexts {

inline constexpr int kAppRows = 40;
// The column titles, "App" first; "Power" last, only where the computer reports it.
QStringList appColumns(bool power = true);
// The value cells after the name (the power cell last, only with `power`).
QStringList appCells(const AppResourceSummary &app, bool power = true);
QString powerText(const AppResourceSummary &app);
// Whether any application of the range has a power draw to show.
bool reportsPower(const std::vector<AppResourceSummary> &apps);
// The note over the table: what each column means, and why "Power" is absent when it is.
QString appsNote(bool power);

} // namespace ResourceLogTexts

// The "Apps" card: the range's largest applications, a column per figure. The Power column is
// left out, with a sentence saying why, on a computer that reports no power per application.
class AppsCard : public Card {
    Q_OBJECT
public:
    explicit AppsCard(QWidget *parent = nullptr);
    void setSummaries(const std::vector<AppResourceSummary> &summaries);

    LogTableView *table() const { return m_table; }
    LogTableModel *model() const { return m_model; }
    QString noteText() const;

private:
    ChartNote *m_note;
    LogTableModel *m_model;
    LogTableView *m_table;
};

} // namespace pellmora
