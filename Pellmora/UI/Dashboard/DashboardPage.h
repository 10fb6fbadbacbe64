#pragma once

// How the dashboard window hosts a page.
//
// Each section of the sidebar shows one page, made by a factory when the section is chosen and
// deleted when another section is chosen (so a page's own state -- selection, filter, sort --
// starts afresh each time it is shown, and a hidden page costs nothing):
//
//     using DashboardPageFactory = std::function<QWidget *(DashboardContext &)>;
//
// The built-in factories live in DashboardPages.cpp (`defaultDashboardPage`). Tests and tools
// can replace one with `DashboardView::setPageFactory(section, factory)`.
//
// A page that shows the dashboard store's report derives from `DashboardPage`: the window calls
// `showReport()` right after making it (when the store already has a report) and again with
// every report the store publishes while the page is shown (period change, refresh every 30
// seconds, category change), and with the same report again when the activity database is found
// damaged (see `historyDamaged`). Update in place: the user's selection, filter text, scroll
// position, hover and "Show more" counts must survive. Pages that follow something else (the
// performance and resource log pages) are plain widgets.
//
// `DashboardContext` is everything a page may use of the window and the program: the store
// (mode, anchor, period, title -- the resource log page reads its interval from it and connects
// to its signals itself), the settings, the categorizer, `navigate()` to switch the sidebar's
// section (the overview's "See all"), `openSettings()`, the clock, `setToolbarItems()` for a
// page's own toolbar items and `onRefresh()` for the toolbar's refresh.

#include "Analytics/Report.h"
#include "UI/Dashboard/DashboardSection.h"

#include <QWidget>

#include <functional>
#include <memory>

namespace pellmora {

class Categorizer;
class ReportStore;
class Settings;

struct DashboardContext {
    ReportStore *store = nullptr;     // the dashboard's report store; never null in a page
    Settings *settings = nullptr;     // "showYouTubeThumbnails" and the like
    Categorizer *categorizer = nullptr;
    // Switches the sidebar to a section (the page that calls it is deleted soon after, not at
    // once, so it is safe to call from the page's own button).
    std::function<void(DashboardSection)> navigate;
    std::function<void()> openSettings;
    std::function<Timestamp()> now;
    // The activity database is damaged: a report may lack what the file held, and nothing new is
    // saved, so an empty page promises nothing.
    bool historyDamaged = false;
    // The one way a page puts its own items in the window's toolbar (the projects' "Project Rules",
    // the resource log's Export menu): beside the date controls, while the page is shown. The
    // window takes them out and deletes them when the page goes (a page may delete them first);
    // null takes them out at once.
    std::function<void(QWidget *items)> setToolbarItems;
    // Calls `action` whenever the user asks for a refresh (the toolbar's refresh button, Ctrl+R),
    // for as long as `receiver` lives.
    std::function<void(QObject *receiver, std::function<void()> action)> onRefresh;
};

// A page that follows the dashboard store's report.
class DashboardPage : public QWidget {
    Q_OBJECT
public:
    explicit DashboardPage(DashboardContext &context, QWidget *parent = nullptr);

    // The newest report of the dashboard store; never null.
    virtual void showReport(const std::shared_ptr<const ActivityReport> &report) = 0;

protected:
    DashboardContext &context() const { return m_context; }
    // The context of a page shown outside the window: nothing set.
    static DashboardContext &noContext();
    // Calls `apply` with the "showYouTubeThumbnails" setting now and on every change, on this
    // page's thread; nothing without settings in the context.
    void followThumbnailsSetting(std::function<void(bool)> apply);

private:
    DashboardContext &m_context;
};

using DashboardPageFactory = std::function<QWidget *(DashboardContext &)>;

// The page the program shows for a section.
QWidget *defaultDashboardPage(DashboardSection section, DashboardContext &context);

} // namespace pellmora
