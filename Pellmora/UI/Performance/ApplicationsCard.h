#pragma once

#include "System/AppProcessScanner.h"

#include <QMenu>
#include <QPointer>
#include <QWidget>

#include <vector>

class QCheckBox;
class QListView;


namespace pellmora {

class AppColumnsHeader;
class AppListModel;
class PerformanceAppRow;
class Card;
class ChartNote;
struct LiveResources;
struct PerformanceServices;

// "Apps": the applications of the latest reading, biggest first, with their memory, CPU, the
// kind of core they run on, the optimizer's state and the per-application controls. A reading
// updates the rows in place: the selection and an open controls menu survive it.
class ApplicationsCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxRows = 60;

    explicit ApplicationsCard(PerformanceServices &services, QWidget *parent = nullptr);
    ~ApplicationsCard() override;

    void apply(const LiveResources &live);

    // "Include background processes"; off when the card is made, never saved.
    bool showsBackground() const;
    void setShowsBackground(bool on);

    // Opens the options menu of a row (below its "Options" button, or at `globalPos`).
    void openControls(int row);
    void openControls(int row, const QPoint &globalPos);
    // The row's "Resume" button.
    void resume(int row);
    // The options menu while it is open, and the application it is for.
    QMenu *openMenu() const { return m_menu; }
    QString openMenuApp() const { return m_menuApp; }

    // The note above the list; it explains the kinds-of-core column only where the list has it,
    // and memory pushed out of RAM only where there is swap to push it to.
    static QString noteText(bool showsCores, bool hasSwap);
    // Whether the computer has swap: the page's finding when the card is made, and from then on
    // whenever a reading finds swap in use. Without it the rows leave their pushed-out figure out.
    bool hasSwap() const { return m_hasSwap; }
    void setHasSwap(bool on);
    // Whether the list shows which kind of core runs each application: on a computer with
    // efficiency cores, once some application's share of fast-core time is known.
    bool showsCores() const;

    Card *card() const { return m_card; }
    ChartNote *note() const { return m_note; }
    QCheckBox *backgroundSwitch() const { return m_background; }
    QListView *list() const { return m_list; }
    AppListModel *model() const { return m_model; }
    PerformanceAppRow *delegate() const { return m_delegate; }
    AppColumnsHeader *header() const { return m_header; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void relist();
    void fitHeight();
    void followCoreShares();

    PerformanceServices &m_services;
    bool m_hybrid = false;
    bool m_hasSwap = true;
    Card *m_card = nullptr;
    ChartNote *m_note = nullptr;
    QCheckBox *m_background = nullptr;
    AppColumnsHeader *m_header = nullptr;
    QListView *m_list = nullptr;
    AppListModel *m_model = nullptr;
    PerformanceAppRow *m_delegate = nullptr;
    std::vector<AppProcesses> m_apps; // of the latest reading
    QPointer<QMenu> m_menu;
    QString m_menuApp;
};

} // namespace pellmora
