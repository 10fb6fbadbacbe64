#include "UI/Performance/SpeedTiles.h"
#include "UI/Kit/PushButton.h"

#include "Core/Bytes.h"
#include "UI/Kit/BusyIndicator.h"
#include "UI/Kit/ComponentsRows.h"
#include "UI/Kit/Style.h"
#include "UI/Kit/TextLabel.h"
#include "UI/Performance/PageLayout.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace pellmora {

using PerformanceTexts::Tint;

namespace {

// A wrapped line of live figures. It prefers the widest width a wrapped label asks for, not its
// text's: that text changes with every reading, and each new preferred width laid the whole page
// out again although the line kept its place. It still asks when its height at its width changes.
class LiveCaption final : public TextLabel {
public:
    static constexpr int preferredWidth = 360;
    using TextLabel::TextLabel;
    QSize sizeHint() const override { return {preferredWidth, heightForWidth(preferredWidth)}; }
};

TextLabel *caption(QWidget *parent, bool wrap = true)
{
    if (!wrap)
        return new TextLabel(QString(), Style::font(TextStyle::Caption), Tone::Secondary, parent);
    auto *label = new LiveCaption(QString(), Style::font(TextStyle::Caption), Tone::Secondary, parent);
    label->setWrap(true);
    return label;
}

TextLabel *heading(const QString &text, QWidget *parent)
{
    return new TextLabel(text, Style::font(TextStyle::Caption2, QFont::DemiBold), Tone::Secondary, parent);
}

// The large rate and its caption, on one baseline.
QWidget *rateRow(QWidget *parent, TextLabel **rate, TextLabel **captionLabel, const QString &text)
{
    auto *row = new QWidget(parent);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);
    *rate = new TextLabel(QString(), Style::figures(Style::font(TextStyle::Title3, QFont::DemiBold)), Tone::Primary, row);
    // The figure stays whole; the words beside it give way.
    (*rate)->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    *captionLabel = new TextLabel(text, Style::font(TextStyle::Caption), Tone::Secondary, row);
    h->addWidget(*rate, 0, Qt::AlignBaseline);
    h->addWidget(*captionLabel, 1, Qt::AlignBaseline);
    return row;
}

void collect(QStringList &out, const QWidget *root, const QWidget *inside)
{
    for (const TextLabel *l : inside->findChildren<TextLabel *>())
        if (l->isVisibleTo(root) && !l->text().isEmpty())
            out << l->text();
}

} // namespace

// ---- fill bar ----

FillBar::FillBar(Tint tint, QWidget *parent)
    : QWidget(parent)
    , m_tint(tint)
{
    setFixedHeight(6);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void FillBar::setFraction(double fraction)
{
    if (fraction == m_fraction)
        return;
    m_fraction = fraction;
    update();
}

double FillBar::filledWidth(double fraction, double width)
{
    const double f = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    return std::min(std::max(width * f, 3.0), std::max(width, 0.0));
}

void FillBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF r(rect());
    p.setBrush(Style::primary(palette(), 0.08));
    p.drawPath(Style::capsule(r));
    const QRectF fill(r.left(), r.top(), filledWidth(m_fraction, r.width()), r.height());
    p.setBrush(Style::gradient(tintColor(m_tint, palette()), fill));
    p.drawPath(Style::capsule(fill));
}

// ---- tile ----

SpeedTile::SpeedTile(const QString &title, QWidget *content, QWidget *parent)
    : QWidget(parent)
{
    auto *l = PageLayout::column(this, 2);
    l->setContentsMargins(12, 12, 12, 12);
    m_title = new TextLabel(title, Style::font(TextStyle::Caption, QFont::DemiBold), Tone::Secondary, this);
    m_value = new TextLabel(QString(), Style::figures(Style::systemFont(22, QFont::DemiBold)), Tone::Primary, this);
    m_value->setMinimumScale(0.6);
    m_detail = caption(this);
    auto *divider = new QWidget(this);
    divider->setFixedHeight(17);
    divider->setObjectName(QStringLiteral("divider"));
    l->addWidget(m_title);
    l->addWidget(m_value);
    l->addWidget(m_detail);
    l->addWidget(divider);
    content->setParent(this);
    l->addWidget(content);
    l->addStretch(1);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    applyTint();
}

void SpeedTile::set(const QString &value, const QString &detail, Tint tint)
{
    // An empty figure is left out, not shown as a blank line.
    m_value->setText(value);
    m_value->setVisible(!value.isEmpty());
    m_detail->setText(detail);
    m_detail->setVisible(!detail.isEmpty());
    if (tint != m_tint) {
        m_tint = tint;
        applyTint();
        update();
    }
}

void SpeedTile::applyTint()
{
    m_value->setColor(Style::readableText(tintColor(m_tint, palette()), palette()));
}

void SpeedTile::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyTint();
}

void SpeedTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = tintColor(m_tint, palette());
    fill.setAlphaF(fill.alphaF() * 0.08);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawPath(Style::roundedRect(QRectF(rect()), 10));
    // The divider between the tile's figures and its panel.
    if (const QWidget *d = findChild<QWidget *>(QStringLiteral("divider"), Qt::FindDirectChildrenOnly)) {
        const QRect g = d->geometry();
        Style::fillHairline(p, Qt::Horizontal, g.center().y(), g.left(), g.right(), Style::primary(palette(), 0.12));
    }
}

// ---- client bar ----

ClientBar::ClientBar(QWidget *parent)
    : QWidget(parent)
{
    setFixedHeight(6);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ClientBar::setClients(std::vector<PerformanceTexts::Client> clients)
{
    m_clients = std::move(clients);
    update();
}

void ClientBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    p.setClipPath(Style::capsule(r));
    p.setPen(Qt::NoPen);
    double x = 0;
    for (const auto &c : m_clients) {
        const double w = std::max(c.share * r.width(), 2.0);
        p.setBrush(tintColor(PerformanceTexts::clientColor(c.id), palette()));
        p.drawRect(QRectF(x, 0, w, r.height()));
        x += w + 1;
    }
}

// ---- RAM panel ----

RAMSpeedView::RAMSpeedView(std::optional<double> topSpeed, bool counters, QWidget *parent)
    : QWidget(parent)
    , m_topSpeed(topSpeed)
{
    setObjectName(QStringLiteral("ramSpeed"));
    auto *l = PageLayout::column(this, 6);
    l->addWidget(heading(QStringLiteral("SPEED RIGHT NOW"), this));
    m_absent = caption(this);
    m_absent->setText(PerformanceTexts::ramAbsent(counters, topSpeed.has_value()));
    l->addWidget(m_absent);
    m_present = new QWidget(this);
    auto *p = PageLayout::column(m_present, 6);
    p->addWidget(rateRow(m_present, &m_total, &m_totalCaption, QStringLiteral("moving through RAM")));
    m_lines = caption(m_present);
    p->addWidget(m_lines);
    m_fill = new FillBar(Tint::accent, m_present);
    p->addWidget(m_fill);
    m_topLine = caption(m_present);
    p->addWidget(m_topLine);
    auto *clients = new QWidget(m_present);
    clients->setObjectName(QStringLiteral("clients"));
    auto *c = PageLayout::column(clients, 4);
    m_clients = new ClientBar(clients);
    m_clientsText = caption(clients);
    c->addWidget(m_clients);
    c->addWidget(m_clientsText);
    clients->setToolTip(plainToolTip(QStringLiteral("Share of the memory traffic each part of the chip is responsible for.")));
    p->addWidget(clients);
    l->addWidget(m_present);
    setTraffic(std::nullopt);
}

void RAMSpeedView::setTraffic(const std::optional<RAMTraffic> &traffic)
{
    PageLayout::setShown(m_absent, !traffic);
    PageLayout::setShown(m_present, traffic.has_value());
    if (!traffic)
        return;
    const double total = traffic->read + traffic->write;
    m_total->setText(Bytes::rate(total));
    m_lines->setText(PerformanceTexts::ramTotalLine(*traffic));
    PageLayout::setShown(m_fill, m_topSpeed.has_value());
    PageLayout::setShown(m_topLine, m_topSpeed.has_value());
    if (m_topSpeed) {
        m_fill->setFraction(PerformanceTexts::ramShare(*traffic, *m_topSpeed));
        m_topLine->setText(PerformanceTexts::ramTopSpeedLine(*traffic, *m_topSpeed));
    }
    // Linux does not say which part of the chip caused the traffic: no clients, no bar.
    auto shown = PerformanceTexts::shownClients(*traffic);
    QWidget *clients = m_clients->parentWidget();
    PageLayout::setShown(clients, total > 0 && !shown.empty());
    m_clientsText->setText(PerformanceTexts::clientsText(shown));
    m_clients->setClients(std::move(shown));
}

QStringList RAMSpeedView::visibleTexts() const
{
    QStringList out;
    collect(out, this, this);
    return out;
}

// ---- SSD panel ----

SSDSpeedView::SSDSpeedView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ssdSpeed"));
    auto *l = PageLayout::column(this, 6);
    l->addWidget(heading(QStringLiteral("SPEED RIGHT NOW (WHOLE SSD, ALL APPS)"), this));
    m_absent = caption(this);
    m_absent->setText(PerformanceTexts::ssdAbsent());
    l->addWidget(m_absent);
    m_present = new QWidget(this);
    auto *p = PageLayout::column(m_present, 6);
    p->addWidget(rateRow(m_present, &m_total, &m_totalCaption, QStringLiteral("going to and from the SSD")));
    m_lines = caption(m_present);
    p->addWidget(m_lines);
    m_hint = caption(m_present);
    m_hint->setText(QStringLiteral("Run the quick test below to see this as a percentage of the SSD's top speed."));
    p->addWidget(m_hint);
    m_fill = new FillBar(Tint::orange, m_present);
    p->addWidget(m_fill);
    m_topLine = caption(m_present);
    p->addWidget(m_topLine);
    m_requests = caption(m_present);
    p->addWidget(m_requests);
    m_swap = caption(m_present);
    p->addWidget(m_swap);
    l->addWidget(m_present);

    auto *row = new QWidget(this);
    row->setObjectName(QStringLiteral("testRow"));
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    m_button = new PushButton(row);
    m_button->setFont(Style::font(TextStyle::Callout));
    m_spinner = new BusyIndicator(14, row);
    m_spinner->hide();
    h->addWidget(m_button);
    h->addWidget(m_spinner);
    h->addStretch(1);
    row->setToolTip(plainToolTip(QStringLiteral("Writes and reads back a temporary 256 MB file for about a second, then "
                                                "deletes it, to measure how fast this SSD can go right now.")));
    m_button->setToolTip(row->toolTip());
    l->addSpacing(2);
    l->addWidget(row);
    connect(m_button, &QPushButton::clicked, this, &SSDSpeedView::testRequested);
    refresh();
}

void SSDSpeedView::setReading(const LiveResources &live)
{
    m_ssd = live.ssd;
    m_swapIn = live.swapInRate;
    m_swapOut = live.swapOutRate;
    refresh();
}

void SSDSpeedView::setTest(const std::optional<SSDSpeedTest::Result> &result, bool testing)
{
    m_result = result;
    m_testing = testing;
    refresh();
}

void SSDSpeedView::refresh()
{
    PageLayout::setShown(m_absent, !m_ssd);
    PageLayout::setShown(m_present, m_ssd.has_value());
    if (m_ssd) {
        m_total->setText(Bytes::rate(m_ssd->read + m_ssd->write));
        m_lines->setText(PerformanceTexts::ssdTotalLine(*m_ssd));
        PageLayout::setShown(m_hint, !m_result);
        PageLayout::setShown(m_fill, m_result.has_value());
        PageLayout::setShown(m_topLine, m_result.has_value());
        if (m_result) {
            m_fill->setFraction(PerformanceTexts::ssdShare(*m_ssd, *m_result));
            m_topLine->setText(PerformanceTexts::ssdTopSpeedLine(*m_ssd, *m_result));
        }
        m_requests->setText(PerformanceTexts::requestText(*m_ssd));
        LiveResources swap;
        swap.swapInRate = m_swapIn;
        swap.swapOutRate = m_swapOut;
        const QString swapLine = PerformanceTexts::swapText(*m_ssd, swap);
        m_swap->setText(swapLine);
        PageLayout::setShown(m_swap, !swapLine.isEmpty());
    }
    const QString label = PerformanceTexts::testButtonText(m_testing, m_result.has_value());
    if (m_button->text() != label)
        m_button->setText(label);
    m_button->setAccessibleName(label);
    m_button->setEnabled(!m_testing);
    PageLayout::setShown(m_spinner, m_testing);
}

QStringList SSDSpeedView::visibleTexts() const
{
    QStringList out;
    collect(out, this, this);
    return out;
}

} // namespace pellmora
