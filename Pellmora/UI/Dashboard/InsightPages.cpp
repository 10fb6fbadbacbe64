#include "UI/Dashboard/InsightPages.h"

#include "Analytics/ReportStore.h"
#include "Core/Settings.h"
#include "Platform/Settings.h"
#include "UI/Dashboard/OverviewView.h"
#include "UI/Dashboard/ProjectsView.h"
#include "UI/Dashboard/TimelineView.h"
#include "UI/Dashboard/YouTubeView.h"

#include <QVBoxLayout>

namespace pellmora {

namespace {

// Hosts one page view: hands it each report and, for the pages with videos, the thumbnails
// setting as it changes.
template <typename View>
class HostedPage : public DashboardPage {
public:
    HostedPage(DashboardContext &context, View *view)
        : DashboardPage(context)
        , m_view(view)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
        if constexpr (requires(View *v) { v->setShowThumbnails(true); }) {
            Settings *settings = context.settings ? context.settings : &Settings::shared();
            const QString key = QString::fromLatin1(SettingsKey::showYouTubeThumbnails);
            view->setShowThumbnails(settings->boolean(key));
            // The setting may change on any thread; the page follows on its own.
            connect(settings, &Settings::changed, this, [this, settings, key](const QString &changed) {
                if (changed == key)
                    QMetaObject::invokeMethod(this, [this, settings, key] { m_view->setShowThumbnails(settings->boolean(key)); },
                                              Qt::QueuedConnection);
            });
        }
    }

    void showReport(const std::shared_ptr<const ActivityReport> &report) override
    {
        if constexpr (std::is_same_v<View, OverviewView>)
            m_view->setReport(report, context().store ? context().store->mode() : RangeMode::day);
        else
            m_view->setReport(report);
    }

private:
    View *m_view;
};

} // namespace

QWidget *insightPage(DashboardSection section, DashboardContext &context)
{
    switch (section) {
    case DashboardSection::overview: {
        auto *view = new OverviewView([&context](DashboardSection s) {
            if (context.navigate)
                context.navigate(s);
        });
        return new HostedPage<OverviewView>(context, view);
    }
    case DashboardSection::timeline:
        return new HostedPage<TimelineView>(context, new TimelineView);
    case DashboardSection::youtube:
        return new HostedPage<YouTubeView>(context, new YouTubeView);
    case DashboardSection::projects:
        return new HostedPage<ProjectsView>(context, new ProjectsView);
    default:
        return nullptr;
    }
}

} // namespace pellmora
