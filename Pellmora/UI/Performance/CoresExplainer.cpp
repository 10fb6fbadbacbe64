#include "UI/Performance/CoresExplainer.h"

#include "System/AppProcessScanner.h"
#include "UI/Kit/Style.h"
#include "UI/Kit/TextLabel.h"
#include "UI/Performance/PageLayout.h"
#include "UI/Performance/PerformanceTexts.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>

namespace pellmora {

// The row's text laid out at a width: title and sentence as one paragraph.
struct CoreKeyLayout {
    QTextLayout layout;
    qreal height = 0;
    qreal firstAscent = 0;
};

namespace {

constexpr int kDot = 8;
constexpr int kGap = 8;

void layoutKey(CoreKeyLayout &out, const QString &title, const QString &text, const QFont &font, qreal width,
               const QPalette *palette)
{
    const QString whole = title + QStringLiteral(" \u2014 ") + text;
    out.layout.setText(whole);
    out.layout.setFont(font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    out.layout.setTextOption(option);
    QTextLayout::FormatRange bold;
    bold.start = 0;
    bold.length = int(title.size());
    bold.format.setFontWeight(QFont::DemiBold);
    QTextLayout::FormatRange rest;
    rest.start = int(title.size());
    rest.length = int(whole.size() - title.size());
    if (palette) {
        bold.format.setForeground(Style::label(*palette));
        rest.format.setForeground(Style::secondaryLabel(*palette));
    }
    out.layout.setFormats({bold, rest});
    out.layout.beginLayout();
    qreal y = 0;
    bool first = true;
    for (;;) {
        QTextLine line = out.layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(std::max<qreal>(width, 10));
        line.setPosition(QPointF(0, y));
        if (first) {
            out.firstAscent = line.ascent();
            first = false;
        }
        y += line.height();
    }
    out.layout.endLayout();
    out.height = y;
}

} // namespace

KeyRow::KeyRow(ColorOf color, const QString &title, const QString &text, QWidget *parent)
    : QWidget(parent)
    , m_color(color)
    , m_title(title)
    , m_text(text)
{
    setFont(Style::font(TextStyle::Caption));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setAccessibleName(title + QStringLiteral(" \u2014 ") + text);
}

int KeyRow::heightForWidth(int width) const
{
    for (const auto &[w, h] : m_heightCache)
        if (w == width)
            return h;
    CoreKeyLayout l;
    layoutKey(l, m_title, m_text, font(), width - kDot - kGap, nullptr);
    const int height = int(std::ceil(l.height));
    m_heightCache[size_t(m_heightCacheNext)] = {width, height};
    m_heightCacheNext = (m_heightCacheNext + 1) % int(m_heightCache.size());
    return height;
}

void KeyRow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange) {
        m_heightCache.fill({-1, 0});
        m_painted.reset();
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

QSize KeyRow::sizeHint() const
{
    return {360, heightForWidth(360)};
}

QSize KeyRow::minimumSizeHint() const
{
    return {kDot + kGap + 60, QFontMetrics(font()).height()};
}

void KeyRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette pal = palette();
    // Painted again whenever something above it moves: lay the text out only when it changed.
    const std::pair<QRgb, QRgb> inks {Style::label(pal).rgba(), Style::secondaryLabel(pal).rgba()};
    if (!m_painted || m_paintedWidth != width() || m_paintedInks != inks) {
        m_painted = std::make_shared<CoreKeyLayout>();
        layoutKey(*m_painted, m_title, m_text, font(), width() - kDot - kGap, &pal);
        m_paintedWidth = width();
        m_paintedInks = inks;
    }
    const CoreKeyLayout &l = *m_painted;
    // The dot sits on the first line, centred on its x-height.
    const qreal dotY = l.firstAscent - QFontMetricsF(font()).xHeight() / 2 - kDot / 2.0;
    p.setPen(Qt::NoPen);
    p.setBrush(m_color(pal));
    p.drawEllipse(QRectF(0, dotY, kDot, kDot));
    l.layout.draw(&p, QPointF(kDot + kGap, 0));
}

CoresExplainer::CoresExplainer(CoreCounts cores, QWidget *parent)
    : QWidget(parent)
    , m_cores(cores)
{
    setObjectName(QStringLiteral("coresExplainer"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    const QFont nowFont = Style::font(TextStyle::Caption, QFont::Medium);
    const auto group = [&](KeyRow *key, TextLabel **now) {
        auto *g = new QWidget(this);
        auto *l = new QVBoxLayout(g);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(2);
        key->setParent(g);
        l->addWidget(key);
        m_keys << key;
        if (now) {
            *now = TextLabel::wrapped(QString(), nowFont, Tone::Secondary, g);
            (*now)->setContentsMargins(kDot + kGap, 0, 0, 0);
            (*now)->hide();
            l->addWidget(*now);
        }
        layout->addWidget(g);
    };
    if (cores.efficiency > 0) {
        const auto fast = PerformanceTexts::fastKey(cores.performance);
        const auto efficient = PerformanceTexts::efficientKey(cores.efficiency);
        group(new KeyRow(&CoreColors::fast, fast.title, fast.text), &m_fastNow);
        group(new KeyRow(&CoreColors::efficient, efficient.title, efficient.text), &m_efficientNow);
    } else {
        const auto one = PerformanceTexts::oneKindKey(cores.total());
        group(new KeyRow(&CoreColors::fast, one.title, one.text), nullptr);
    }
    applyColors();
}

void CoresExplainer::setApps(const std::vector<AppProcesses> &apps)
{
    if (m_cores.efficiency <= 0)
        return;
    for (bool fast : {true, false}) {
        TextLabel *label = rightNowLabel(fast);
        const auto line = PerformanceTexts::rightNow(apps, fast);
        label->setText(line.value_or(QString()));
        PageLayout::setShown(label, line.has_value());
    }
}

void CoresExplainer::applyColors()
{
    const QPalette pal = palette();
    if (m_fastNow)
        m_fastNow->setColor(Style::readableText(CoreColors::fast(pal), pal));
    if (m_efficientNow)
        m_efficientNow->setColor(Style::readableText(CoreColors::efficient(pal), pal));
}

void CoresExplainer::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColors();
}

} // namespace pellmora
