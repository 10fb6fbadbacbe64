// The dashboard's overview, timeline, YouTube and projects pages over a made-up month, and the
// project rules editor, for looking at them in light and dark.
#include "Core/ProjectDetection.h"
#include "Platform/Settings.h"
#include "UI/Dashboard/OverviewView.h"
#include "UI/Dashboard/ProjectsView.h"
#include "UI/Dashboard/TimelineView.h"
#include "UI/Dashboard/YouTubeView.h"
#include "UI/Kit/ProjectRulesEditor.h"
#include "UI/gallery/Gallery.h"
#include "UI/gallery/SampleMonth.h"

#include <QDir>
#include <QTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QVBoxLayout>

using namespace pellmora;

namespace {

const std::shared_ptr<const ActivityReport> &galleryMonth()
{
    static const auto report = sample::monthReport(Calendar::current(), 6000);
    return report;
}

// A page at a window's height, as the dashboard shows it.
QWidget *framed(QWidget *page, int height)
{
    auto *frame = new QWidget;
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page);
    frame->setFixedHeight(height);
    return frame;
}

// Rules kept in a throwaway settings file, never the user's.
ProjectRules &galleryRules()
{
    static QTemporaryDir dir { gallery::scratchTemplate() };
    static Settings settings(dir.filePath(QStringLiteral("gallery.conf")));
    static ProjectRules *rules = [] {
        auto *r = new ProjectRules(settings);
        r->setRules({ProjectRule::create(QStringLiteral("acme"), QStringLiteral("Acme Website")),
                     ProjectRule::create(QStringLiteral("figma.com/file/acme"), QStringLiteral("Acme Website")),
                     ProjectRule::create(QStringLiteral("chapter-"), QStringLiteral("Thesis")),
                     ProjectRule::create(QStringLiteral("scratch"), QString())});
        return r;
    }();
    return *rules;
}

const gallery::Registration overview("dashboard-overview", [] {
    auto *view = new OverviewView;
    view->setReport(galleryMonth(), RangeMode::month);
    return framed(view, 1500);
}, gallery::kDashboardContentWidth, {gallery::kDashboardContentMinimum, 0});

const gallery::Registration timelineTop("dashboard-timeline-top", [] {
    auto *view = new TimelineView;
    view->setReport(galleryMonth());
    return framed(view, 700);
}, gallery::kDashboardContentWidth, {gallery::kDashboardContentMinimum, 0});

const gallery::Registration timeline("dashboard-timeline", [] {
    auto *view = new TimelineView;
    view->setReport(galleryMonth());
    // One block opened by hand, the list scrolled past the strips.
    view->model()->toggle(int(galleryMonth()->blocks.size()) - 3);
    QTimer::singleShot(0, view, [view] { view->listView()->scrollTo(view->model()->index(1), QAbstractItemView::PositionAtTop); });
    return framed(view, 900);
}, gallery::kDashboardContentWidth, {gallery::kDashboardContentMinimum, 0});

const gallery::Registration timelineSearch("dashboard-timeline-search", [] {
    auto *view = new TimelineView;
    view->setReport(galleryMonth());
    view->searchField()->setText(QStringLiteral("sorting"));
    QTimer::singleShot(0, view, [view] { view->listView()->scrollTo(view->model()->index(1), QAbstractItemView::PositionAtTop); });
    return framed(view, 800);
}, gallery::kDashboardContentWidth, {gallery::kDashboardContentMinimum, 0});

const gallery::Registration youtube("dashboard-youtube", [] {
    auto *view = new YouTubeView;
    view->setReport(galleryMonth());
    return framed(view, 1100);
}, gallery::kDashboardContentWidth, {gallery::kDashboardContentMinimum, 0});

const gallery::Registration projects("dashboard-projects", [] {
    auto *view = new ProjectsView(galleryRules());
    view->setReport(galleryMonth());
    return framed(view, 900);
}, gallery::kDashboardContentWidth, {gallery::kDashboardContentMinimum, 0});

const gallery::Registration projectsEmpty("dashboard-projects-empty", [] {
    auto *view = new ProjectsView(galleryRules());
    view->setReport(std::make_shared<ActivityReport>());
    return framed(view, 600);
}, gallery::kDashboardContentWidth, {gallery::kDashboardContentMinimum, 0});

const gallery::Registration rulesSheet("project-rules-sheet", [] {
    auto *sheet = new ProjectRulesSheet(galleryRules());
    sheet->setWindowFlags(Qt::Widget);
    sheet->setMinimumSize(600, 460);
    return framed(sheet, 460);
}, 600);

} // namespace
