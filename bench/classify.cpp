// What the capture loop and the report builder do per sample: clean the window title, detect the
// project, and classify the application and site. Goal: under 20 µs per sample.
#include "Core/Categorizer.h"
#include "Core/ProjectDetection.h"
#include "Core/TextTools.h"
#include "Platform/Settings.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace pellmora;

namespace {

struct Sample {
    QString bundleID;
    QString appName;
    QString rawTitle;
    std::optional<QString> url;
};

const Sample samples[] = {
    {"com.microsoft.VSCode", "Code",
     QStringLiteral("\u200E\u25CF main.ts \u2014 shop-frontend \u2014 Visual Studio Code"), std::nullopt},
    {"org.gnome.Terminal", "Terminal", QStringLiteral("me@box: ~/code/shop/api"), std::nullopt},
    {"com.google.Chrome", "Google Chrome", QStringLiteral("(3) Inbox - someone@example.com - Gmail"),
     QStringLiteral("https://mail.google.com/mail/u/0/#inbox")},
    {"org.mozilla.firefox", "Firefox",
     QStringLiteral("Some talk about compilers - YouTube \u2014 Mozilla Firefox"),
     QStringLiteral("https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=42")},
};

void classifyOne(benchmark::State &state, const Categorizer::Snapshot &snapshot, const Sample &s)
{
    const QString title = TitleCleaner::removingAppName(TitleCleaner::clean(s.rawTitle), s.appName);
    const auto project = ProjectDetector::detect(s.bundleID, s.appName, title);
    const auto domain = s.url ? URLTools::domain(*s.url) : std::nullopt;
    const ActivityCategory category = snapshot.category(s.bundleID, domain);
    benchmark::DoNotOptimize(project);
    benchmark::DoNotOptimize(category);
    (void)state;
}

void BM_ClassifySample(benchmark::State &state)
{
    QTemporaryDir dir;
    Settings settings(dir.filePath(QStringLiteral("Pellmora.conf")));
    Categorizer categorizer(settings);
    categorizer.setCategoryForDomain(ActivityCategory::work, QStringLiteral("example.com"));
    const Categorizer::Snapshot snapshot = categorizer.snapshot();
    const Sample &sample = samples[state.range(0)];
    classifyOne(state, snapshot, sample); // builds the constant tables once
    for (auto _ : state)
        classifyOne(state, snapshot, sample);
}
BENCHMARK(BM_ClassifySample)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

void BM_ResolveProjectWithTenRules(benchmark::State &state)
{
    QList<ProjectRule> rules;
    for (int i = 0; i < 10; ++i)
        rules.append(ProjectRule::create(QStringLiteral("keyword%1").arg(i), QStringLiteral("P%1").arg(i)));
    const QString title = QStringLiteral("main.ts \u2014 shop-frontend");
    const std::optional<QString> url = QStringLiteral("https://github.com/acme/shop");
    const std::optional<QString> detected = QStringLiteral("shop-frontend");
    for (auto _ : state)
        benchmark::DoNotOptimize(ProjectRules::resolve(rules, title, url, detected));
}
BENCHMARK(BM_ResolveProjectWithTenRules)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
