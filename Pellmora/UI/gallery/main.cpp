// pellmora-gallery [folder]: renders the shared views and charts with fixture data into PNG
// files, once in the light and once in the dark appearance, for looking at the kit as a whole.
#include "UI/Components.h"
#include "UI/ComponentsBadges.h"
#include "UI/ComponentsIcons.h"
#include "UI/ComponentsList.h"
#include "UI/Style.h"
#include "UI/Symbol.h"

#include <QApplication>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <functional>

using namespace pellmora;

namespace {

QWidget *section(const QString &title, QWidget *content)
{
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(new TextLabel(title, Style::font(TextStyle::Caption, QFont::DemiBold), Tone::Secondary));
    layout->addWidget(content);
    return box;
}

QWidget *row(std::initializer_list<QWidget *> widgets, int spacing = 12)
{
    auto *box = new QWidget;
    auto *layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget *w : widgets)
        layout->addWidget(w, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    return box;
}

QWidget *componentsPage()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(18);

    auto *stats = new QWidget;
    auto *statRow = new QHBoxLayout(stats);
    statRow->setContentsMargins(0, 0, 0, 0);
    statRow->setSpacing(12);
    statRow->addWidget(new StatCard(QStringLiteral("Active today"), QStringLiteral("5h 42m"), QStringLiteral("1h 10m more than yesterday"),
                                    QStringLiteral("clock"), Style::color(SystemColor::Blue, Style::isDark(QApplication::palette()))));
    statRow->addWidget(new StatCard(QStringLiteral("Memory"), QStringLiteral("11.8 GB"), std::nullopt,
                                    QStringLiteral("memorychip"), Style::color(SystemColor::Purple, Style::isDark(QApplication::palette()))));
    statRow->addWidget(new StatCard(QStringLiteral("Read speed"), QStringLiteral("2,345,678,901 bytes/s"), QStringLiteral("shrinks before it is cut"),
                                    QStringLiteral("internaldrive"), Style::color(SystemColor::Orange, Style::isDark(QApplication::palette()))));
    layout->addWidget(section(QStringLiteral("StatCard"), stats));

    auto *note = new ChartNote(QStringLiteral("Each row is one day, running left to right through the hours. A coloured block is a stretch when you were actively using something, and its colour is the kind of activity (key below). Empty space means you were away or idle."));
    auto *card = new Card(QStringLiteral("Top applications"), QStringLiteral("square.stack.3d.up"), note, new SeeAllButton({}));
    layout->addWidget(section(QStringLiteral("Card with ChartNote and SeeAllButton"), card));

    auto *plain = new Card(QStringLiteral("<b>x</b> — outside text stays plain"), std::nullopt,
                           new TextLabel(QStringLiteral("Card without a symbol"), Style::font(TextStyle::Callout), Tone::Secondary));
    layout->addWidget(plain);

    auto *pills = row({});
    auto *pillLayout = static_cast<QHBoxLayout *>(pills->layout());
    for (ActivityCategory c : allActivityCategories)
        pillLayout->insertWidget(pillLayout->count() - 1, new CategoryPill(c));
    layout->addWidget(section(QStringLiteral("CategoryPill"), pills));

    layout->addWidget(section(QStringLiteral("AlongsideBadge and CategoryMenu"),
                              row({new AlongsideBadge(SessionKind::focus), new AlongsideBadge(SessionKind::watching),
                                   new AlongsideBadge(SessionKind::listening),
                                   new CategoryMenu(ActivityCategory::work, true, {})})));

    layout->addWidget(section(QStringLiteral("SiteIconView and AppIconView"),
                              row({new SiteIconView(QStringLiteral("github.com"), 32), new SiteIconView(QStringLiteral("youtube.com"), 32),
                                   new SiteIconView(QStringLiteral("docs.qt.io"), 32), new SiteIconView(QStringLiteral("9gag.com"), 32),
                                   new SiteIconView(QStringLiteral("wikipedia.org"), 24), new SiteIconView(QStringLiteral("news.ycombinator.com"), 24),
                                   new AppIconView(QStringLiteral("org.example.not-installed"), 32)})));

    auto *list = new ExpandableList(240, 4, [](int i) {
        auto *label = new TextLabel(QStringLiteral("Row %1").arg(i + 1), Style::font(TextStyle::Body));
        label->setContentsMargins(0, 6, 0, 6);
        label->setMinimumHeight(28);
        return label;
    });
    layout->addWidget(section(QStringLiteral("ExpandableList"), CardFrame::wrap(list)));
    list->setContentsMargins(12, 8, 12, 8);

    layout->addWidget(row({new CreditLine}));
    return page;
}

QWidget *emptyPage()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->addWidget(new EmptyActivityView(QStringLiteral("No activity yet"),
                                            QStringLiteral("Pellmora records what you use while it runs. Come back after using your computer for a while."),
                                            QStringLiteral("chart.bar")));
    return page;
}

// Every symbol with its name, to judge the glyph choices at a glance.
QWidget *symbolsPage()
{
    auto *page = new QWidget;
    auto *grid = new QGridLayout(page);
    grid->setContentsMargins(24, 24, 24, 24);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(6);
    const QStringList names = Symbol::names();
    const int columns = 4;
    for (int i = 0; i < names.size(); ++i) {
        auto *cell = new QWidget;
        auto *h = new QHBoxLayout(cell);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(8);
        h->addWidget(new SymbolView(names[i], 22));
        h->addWidget(new TextLabel(names[i], Style::font(TextStyle::Caption), Tone::Secondary), 1);
        grid->addWidget(cell, i / columns, i % columns);
    }
    return page;
}

void save(QWidget *page, int width, const QString &path)
{
    page->setAutoFillBackground(true);
    page->setAttribute(Qt::WA_DontShowOnScreen);
    page->resize(width, 100);
    page->show();
    page->resize(width, page->heightForWidth(width) > 0 ? page->heightForWidth(width) : page->sizeHint().height());
    QApplication::processEvents();
    if (!page->grab().save(path))
        qWarning("could not write %s", qPrintable(path));
    delete page;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("gallery");
    QDir().mkpath(folder);
    const std::pair<const char *, std::function<QWidget *()>> pages[] = {
        {"components", componentsPage},
        {"empty", emptyPage},
        {"symbols", symbolsPage},
    };
    for (bool dark : {false, true}) {
        QApplication::setPalette(Style::palette(dark));
        for (const auto &[name, make] : pages)
            save(make(), 760, QStringLiteral("%1/%2-%3.png").arg(folder, QLatin1String(name), dark ? QLatin1String("dark") : QLatin1String("light")));
    }
    return 0;
}
