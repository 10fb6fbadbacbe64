#include "UI/ResourceLog/WorstMomentsCard.h"

#include "Core/Bytes.h"
#include "Core/Fmt.h"
#include "Platform/LocaleDates.h"
#include "UI/Kit/Style.h"
#include "UI/Kit/TextLabel.h"
#include "UI/ResourceLog/ResourceLogTexts.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace pellmora {

namespace ResourceLogTexts {

const char *const kMomentsNote =
    "The single seconds, out of the second-by-second log, when the computer froze the longest and when the SSD "
    "and RAM were busiest, with what was in front and what memory was doing at that moment.";

QString momentTitle(MomentGroup group)
{
    switch (group) {
    case MomentGroup::stalls: return QStringLiteral("Longest freezes");
    case MomentGroup::ssd: return QStringLiteral("Busiest SSD seconds");
    case MomentGroup::ram: return QStringLiteral("Busiest RAM seconds");
    }
    return {};
}

QString momentFigure(MomentGroup group, const SystemSecond &second)
{
    switch (group) {
    case MomentGroup::stalls: return Fmt::seconds(second.lagMilliseconds) + QStringLiteral(" frozen");
    case MomentGroup::ssd: return Bytes::rate(second.ssdRead + second.ssdWrite);
    case MomentGroup::ram: return Bytes::rate(second.ramRead + second.ramWrite);
    }
    return {};
}

QString momentContext(const SystemSecond &second, const QHash<QString, QString> &names)
{
    QString text = QStringLiteral("CPU %1% \u00B7 swap back in %2").arg(wholePercent(second.cpu)).arg(Bytes::rate(second.swapInRate));
    // The application by its name where one is known; nothing (and no separator) when none was
    // in front.
    if (second.frontApp && !second.frontApp->isEmpty())
        text += QStringLiteral(" \u00B7 in front: ") + names.value(*second.frontApp, *second.frontApp);
    return text;
}

QString momentTime(const QDateTime &at)
{
    return LocaleDates::format(at, QStringLiteral("yMMMdjmmss"));
}

} // namespace ResourceLogTexts

using namespace ResourceLogTexts;

namespace {

QWidget *momentColumn(QWidget *parent, int spacing, QVBoxLayout **layout)
{
    auto *w = new QWidget(parent);
    auto *l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    *layout = l;
    return w;
}

} // namespace

WorstMomentsCard::WorstMomentsCard(QWidget *parent)
    : Card(QStringLiteral("Worst moments"), QStringLiteral("exclamationmark.triangle"), new QWidget, nullptr, parent)
{
    auto *layout = new QVBoxLayout(content());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    layout->addWidget(new ChartNote(QString::fromUtf8(kMomentsNote), content()));
    m_absent = new TextLabel(QString(), Style::font(TextStyle::Callout), Tone::Secondary, content());
    m_absent->setWrap(true);
    m_absent->hide();
    layout->addWidget(m_absent);
    m_groups = layout;
}

void WorstMomentsCard::setMoments(const std::vector<SystemSecond> &stalls, const std::vector<SystemSecond> &ssd,
                                  const std::vector<SystemSecond> &ram, const QHash<QString, QString> &frontNames)
{
    // Without counters every second reads 0: a list of zeros says nothing, the sentence says why.
    const bool ramReported = std::any_of(ram.begin(), ram.end(), [](const SystemSecond &s) { return s.ramRead + s.ramWrite > 0; });
    std::vector<std::vector<SystemSecond>> lists {stalls, ssd, ramReported ? ram : std::vector<SystemSecond>()};
    m_absent->setText(!ram.empty() && !ramReported ? noRAMSpeed() : QString());
    m_absent->setVisible(!m_absent->text().isEmpty());
    if (lists == m_lists && frontNames == m_frontNames)
        return;
    m_lists = std::move(lists);
    m_frontNames = frontNames;
    qDeleteAll(m_groupWidgets);
    m_groupWidgets.clear();
    const QFont callout = Style::font(TextStyle::Callout);
    for (int g = 0; g < 3; ++g) {
        const auto &list = m_lists[size_t(g)];
        if (list.empty())
            continue;
        const auto group = MomentGroup(g);
        QVBoxLayout *col = nullptr;
        QWidget *box = momentColumn(content(), 4, &col);
        col->addWidget(new TextLabel(momentTitle(group), Style::font(TextStyle::Callout, QFont::DemiBold), Tone::Primary, box));
        for (size_t i = 0; i < list.size() && i < size_t(kMomentRows); ++i) {
            const SystemSecond &s = list[i];
            auto *row = new QWidget(box);
            auto *h = new QHBoxLayout(row);
            h->setContentsMargins(0, 0, 0, 0);
            h->setSpacing(8);
            auto *time = new TextLabel(momentTime(s.at), Style::figures(callout), Tone::Secondary, row);
            auto *figure = new TextLabel(momentFigure(group, s), Style::font(TextStyle::Callout, QFont::Medium), Tone::Primary, row);
            auto *context = new TextLabel(momentContext(s, m_frontNames), Style::font(TextStyle::Caption), Tone::Secondary, row);
            context->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            context->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            h->addWidget(time);
            h->addWidget(figure);
            h->addSpacing(8);
            h->addWidget(context, 1);
            col->addWidget(row);
        }
        m_groups->addWidget(box);
        box->show();
        m_groupWidgets << box;
    }
}

QString WorstMomentsCard::absentNote() const
{
    return m_absent->text();
}

QStringList WorstMomentsCard::groupTitles() const
{
    QStringList titles;
    for (int g = 0; g < 3 && size_t(g) < m_lists.size(); ++g)
        if (!m_lists[size_t(g)].empty())
            titles << momentTitle(MomentGroup(g));
    return titles;
}

std::vector<QStringList> WorstMomentsCard::rows(int group) const
{
    std::vector<QStringList> out;
    if (size_t(group) >= m_lists.size())
        return out;
    const auto &list = m_lists[size_t(group)];
    for (size_t i = 0; i < list.size() && i < size_t(kMomentRows); ++i)
        out.push_back({momentTime(list[i].at), momentFigure(MomentGroup(group), list[i]), momentContext(list[i], m_frontNames)});
    return out;
}

} // namespace pellmora
