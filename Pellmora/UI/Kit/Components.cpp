#include "UI/Kit/Components.h"

#include "Core/AppInfo.h"
#include "Platform/Settings.h"
#include "UI/Kit/Symbol.h"

#include <QApplication>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

#ifndef PELLMORA_MAKER
#define PELLMORA_MAKER "the Pellmora developers"
#endif

namespace pellmora {

namespace {

QString trComponents(const char *text)
{
    return QCoreApplication::translate("pellmora::Components", text);
}

std::function<void()> &openSettingsAction()
{
    static std::function<void()> action;
    return action;
}

} // namespace

// --- SymbolView

SymbolView::SymbolView(const QString &name, int size, QWidget *parent)
    : QWidget(parent)
    , m_name(name)
    , m_size(size)
{
    setFixedSize(size, size);
}

void SymbolView::setName(const QString &name)
{
    // Live pages set the same symbol and colour at every reading: no repaint for those.
    if (name == m_name)
        return;
    m_name = name;
    update();
}

void SymbolView::setTone(Tone tone)
{
    if (tone == m_tone && !m_color)
        return;
    m_tone = tone;
    m_color.reset();
    update();
}

void SymbolView::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    update();
}

void SymbolView::setDimmed(bool dimmed)
{
    if (dimmed == m_dimmed && !m_color)
        return;
    m_dimmed = dimmed;
    m_color.reset();
    update();
}

QColor SymbolView::currentColor() const
{
    if (m_color)
        return *m_color;
    return m_dimmed ? Style::primary(palette(), 0.3) : toneColor(m_tone, palette());
}

void SymbolView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    Symbol::paint(p, rect(), m_name, currentColor());
}

// --- CardFrame

CardFrame::CardFrame(qreal cornerRadius, QWidget *parent)
    : QWidget(parent)
    , m_radius(cornerRadius)
{
}

CardFrame *CardFrame::wrap(QWidget *content, qreal cornerRadius)
{
    auto *frame = new CardFrame(cornerRadius);
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    return frame;
}

void CardFrame::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    Style::paintCard(p, QRectF(rect()), m_radius, palette(), event->region());
}

// --- Card

Card::Card(const std::optional<QString> &title, const std::optional<QString> &symbol, QWidget *content,
           QWidget *accessory, QWidget *parent)
    : CardFrame(12, parent)
    , m_content(content)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    if (title) {
        m_header = new QWidget(this);
        auto *row = new QHBoxLayout(m_header);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        if (symbol) {
            auto *icon = new SymbolView(*symbol, qRound(Style::scaled(15)), m_header);
            icon->setTone(Tone::Secondary);
            row->addWidget(icon, 0, Qt::AlignVCenter);
        }
        m_title = new TextLabel(*title, Style::font(TextStyle::Headline), Tone::Primary, m_header);
        m_title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // Cards side by side in a small window: a long title takes a second line, never cut.
        m_title->setWrap(true);
        m_title->setMaximumLines(2);
        row->addWidget(m_title, 1, Qt::AlignVCenter);
        row->addSpacing(8);
        if (accessory)
            row->addWidget(accessory, 0, Qt::AlignVCenter);
        layout->addWidget(m_header);
    } else if (accessory) {
        accessory->hide();
        accessory->setParent(this);
    }
    if (content)
        layout->addWidget(content, 1);
    else
        layout->addStretch(1);
}

// --- StatCard

StatCard::StatCard(const QString &title, const QString &value, const std::optional<QString> &detail,
                   const QString &symbol, const QColor &tint, QWidget *parent)
    : CardFrame(12, parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(6);

    auto *top = new QHBoxLayout;
    top->setSpacing(6);
    const QFont sub = Style::font(TextStyle::Subheadline);
    m_symbol = new SymbolView(symbol, QFontMetrics(sub).height(), this);
    m_symbol->setColor(tint);
    m_title = new TextLabel(title, sub, Tone::Secondary, this);
    // A narrow window or a large font gives a long title ("Under memory pressure") a second
    // line rather than cutting it.
    m_title->setWrap(true);
    m_title->setMaximumLines(2);
    top->addWidget(m_symbol, 0, Qt::AlignTop);
    top->addWidget(m_title, 1, Qt::AlignVCenter);
    layout->addLayout(top);

    m_value = new TextLabel(value, Style::figures(Style::systemFont(26, QFont::DemiBold)), Tone::Primary, this);
    m_value->setMinimumScale(0.6);
    m_value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    layout->addWidget(m_value);

    // A blank line when there is no detail keeps every tile of a row equally tall.
    m_detail = new TextLabel(detail ? *detail : QStringLiteral(" "), Style::font(TextStyle::Caption), Tone::Secondary, this);
    // Narrow tiles give a long detail a second line rather than cutting it.
    m_detail->setWrap(true);
    m_detail->setMaximumLines(2);
    layout->addWidget(m_detail);
    layout->addStretch(1);
}

// --- ChartNote

ChartNote::ChartNote(const QString &text, QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    const QFont caption = Style::font(TextStyle::Caption);
    const QFontMetrics metrics(caption);
    auto *icon = new SymbolView(QStringLiteral("info.circle"), metrics.ascent(), this);
    icon->setTone(Tone::Secondary);
    m_text = new TextLabel(text, caption, Tone::Secondary, this);
    m_text->setWrap(true);
    // Sit the symbol on the first line of text.
    auto *iconColumn = new QVBoxLayout;
    iconColumn->setContentsMargins(0, (metrics.height() - metrics.ascent()) / 2, 0, 0);
    iconColumn->addWidget(icon);
    iconColumn->addStretch(1);
    row->addLayout(iconColumn);
    row->addWidget(m_text, 1);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
}

// --- LinkButton

LinkButton::LinkButton(const QString &text, QWidget *parent)
    : QAbstractButton(parent)
{
    setText(text);
    setFont(Style::font(TextStyle::Callout));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void LinkButton::setTrailingSymbol(const QString &name, const QFont &font)
{
    m_symbol = name;
    m_symbolFont = font;
    updateGeometry();
}

void LinkButton::setTextFont(const QFont &font)
{
    setFont(font);
    updateGeometry();
}

QSize LinkButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    int w = metrics.horizontalAdvance(text()) + 2;
    if (!m_symbol.isEmpty())
        w += m_spacing + QFontMetrics(m_symbolFont).height();
    return {w, metrics.height() + 2};
}

void LinkButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QColor c = Style::accentText(palette());
    if (isDown())
        c = c.darker(130);
    p.setPen(c);
    p.setFont(font());
    const QFontMetrics metrics(font());
    const int textWidth = metrics.horizontalAdvance(text());
    p.drawText(QRect(0, 0, textWidth + 2, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    if (!m_symbol.isEmpty()) {
        const int s = QFontMetrics(m_symbolFont).height();
        Symbol::paint(p, QRectF(textWidth + 2 + m_spacing, (height() - s) / 2.0, s, s), m_symbol, c);
    }
    if (Style::showsFocusRing(this))
        Style::paintFocusRing(p, QRectF(rect()), 4, palette());
}

// --- SeeAllButton

SeeAllButton::SeeAllButton(std::function<void()> action, QWidget *parent)
    : LinkButton(trComponents("See all"), parent)
{
    setTrailingSymbol(QStringLiteral("chevron.right"), Style::font(TextStyle::Caption2, QFont::Bold));
    QObject::connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action)
            action();
    });
}

// --- EmptyActivityView

EmptyActivityView::EmptyActivityView(const QString &title, const QString &message, const QString &symbol,
                                     QWidget *parent)
    : QWidget(parent)
    , m_ownTitle(title)
    , m_ownMessage(message)
{
    setMinimumHeight(320);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    layout->addStretch(1);
    // As large as the desktops' status pages draw it, and dimmed: it illustrates, the text tells.
    auto *icon = new SymbolView(symbol, std::max(56, qRound(Style::scaled(60))), this);
    icon->setDimmed(true);
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    layout->addSpacing(4);
    m_title = new TextLabel(title, Style::font(TextStyle::Title2, QFont::Bold), Tone::Primary, this);
    m_title->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_title, 0, Qt::AlignHCenter);
    m_message = new TextLabel(message, Style::font(TextStyle::Body), Tone::Secondary, this);
    m_message->setWrap(true);
    m_message->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // A readable measure in a wide window; the whole width in a narrow one.
    auto *measure = new QHBoxLayout;
    measure->addStretch(1);
    measure->addWidget(m_message, 100);
    measure->addStretch(1);
    m_message->setMaximumWidth(440);
    layout->addLayout(measure);
    layout->addStretch(1);
}

// --- CreditLine

CreditLine::CreditLine(QWidget *parent)
    : QAbstractButton(parent)
{
    setText(labelText());
    setToolTip(helpText());
    setFont(Style::font(TextStyle::Caption2));
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    QSizePolicy policy(QSizePolicy::Maximum, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    QObject::connect(this, &QAbstractButton::clicked, this, [this] { openAbout(); });
}

QString CreditLine::makerName()
{
    return QStringLiteral(PELLMORA_MAKER);
}

QString CreditLine::makerAddress()
{
    return AppInfo::website().toString();
}

QString CreditLine::labelText()
{
    return QStringLiteral("Pellmora ") + AppInfo::version() + trComponents(" · by ") + makerName();
}

QString CreditLine::helpText()
{
    return trComponents("About ") + QStringLiteral("Pellmora") + trComponents(", by ") + makerName() + QStringLiteral(" · ") + makerAddress();
}

void CreditLine::setOpenSettingsAction(std::function<void()> action)
{
    openSettingsAction() = std::move(action);
}

void CreditLine::openSettings()
{
    if (openSettingsAction())
        openSettingsAction()();
}

QSize CreditLine::sizeHint() const
{
    const QFontMetrics metrics(font());
    // A pixel of room each side of the painted line, so it never wraps at its own width.
    return {metrics.horizontalAdvance(text()) + 4, metrics.height() + 2};
}

QSize CreditLine::minimumSizeHint() const
{
    // The longest word decides how narrow it may get.
    const QFontMetrics metrics(font());
    int widest = 0;
    for (const QString &word : text().split(QLatin1Char(' '), Qt::SkipEmptyParts))
        widest = std::max(widest, metrics.horizontalAdvance(word));
    return {widest + 4, metrics.height() + 2};
}

int CreditLine::heightForWidth(int width) const
{
    const QFontMetrics metrics(font());
    return metrics.boundingRect(QRect(0, 0, std::max(1, width - 2), 10000), Qt::AlignHCenter | Qt::TextWordWrap, text())
               .height()
           + 2;
}

void CreditLine::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setFont(font());
    p.setPen(underMouse() ? Style::label(palette()) : Style::secondaryLabel(palette()));
    p.drawText(rect().adjusted(1, 1, -1, -1), Qt::AlignCenter | Qt::TextWordWrap, text());
    if (Style::showsFocusRing(this))
        Style::paintFocusRing(p, QRectF(rect()), 4, palette());
}

void CreditLine::openAbout()
{
    Settings::shared().setValue(QStringLiteral("settingsTab"), QStringLiteral("about"));
    if (QWidget *w = window())
        w->activateWindow();
    if (openSettingsAction())
        openSettingsAction()();
}

} // namespace pellmora
