#include "UI/Kit/FilterField.h"

#include "Core/TextTools.h"
#include "UI/Kit/Components.h"
#include "UI/Kit/Style.h"
#include "UI/Kit/Symbol.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QToolButton>

namespace pellmora {

FilterField::FilterField(QWidget *parent)
    : QWidget(parent)
{
    setFixedWidth(kWidth);
    setAttribute(Qt::WA_StyledBackground, false);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(4);

    m_glass = new SymbolView(QStringLiteral("magnifyingglass"), 14, this);
    m_glass->setTone(Tone::Secondary);
    row->addWidget(m_glass, 0, Qt::AlignVCenter);

    m_edit = new QLineEdit(this);
    m_edit->setFrame(false);
    m_edit->setPlaceholderText(tr("Filter"));
    m_edit->setAccessibleName(tr("Filter"));
    m_edit->setClearButtonEnabled(false);
    m_edit->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0px; }"));
    m_edit->installEventFilter(this);
    row->addWidget(m_edit, 1);

    m_clear = new QToolButton(this);
    m_clear->setAutoRaise(true);
    m_clear->setAccessibleName(tr("Clear filter"));
    m_clear->setToolTip(tr("Clear filter"));
    m_clear->setCursor(Qt::ArrowCursor);
    m_clear->setFocusPolicy(Qt::TabFocus);
    m_clear->setIconSize(QSize(14, 14));
    m_clear->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0px; background: transparent; }"));
    m_clear->hide();
    m_clear->installEventFilter(this);
    row->addWidget(m_clear, 0, Qt::AlignVCenter);

    setFocusProxy(m_edit);
    refreshColors();

    connect(m_edit, &QLineEdit::textChanged, this, [this](const QString &t) {
        m_clear->setVisible(!t.isEmpty());
        Q_EMIT textChanged(t);
    });
    connect(m_clear, &QToolButton::clicked, this, [this] {
        m_edit->clear();
        m_edit->setFocus();
    });
}

QString FilterField::text() const
{
    return m_edit->text();
}

void FilterField::setText(const QString &text)
{
    if (m_edit->text() != text)
        m_edit->setText(text);
}

QString FilterField::trimmed(const QString &text)
{
    return text::trimmedBlanks(text);
}

bool FilterField::matches(const QString &haystack, const QString &needle)
{
    return haystack.contains(needle, Qt::CaseInsensitive);
}

void FilterField::refreshColors()
{
    m_clear->setIcon(Symbol::icon(QStringLiteral("xmark.circle.fill"), Style::secondaryLabel(palette()), 14));
}

void FilterField::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        refreshColors();
    QWidget::changeEvent(event);
}

bool FilterField::eventFilter(QObject *watched, QEvent *event)
{
    // The field draws the focus of both: the text field has no frame of its own.
    if ((watched == m_edit || watched == m_clear) && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    if (watched == m_edit && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape && !m_edit->text().isEmpty()) {
        m_edit->clear();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void FilterField::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(Style::roundedRect(QRectF(rect()), 6), Style::primary(palette(), 0.05));
    // Typing goes here: a ring however the field got focus, as a framed field would show.
    if (m_edit->hasFocus())
        Style::paintFocusRing(p, QRectF(rect()), 6, palette());
    else if (Style::showsFocusRing(m_clear))
        Style::paintFocusRing(p, QRectF(m_clear->geometry()).adjusted(-2, -2, 2, 2), 5, palette());
}

} // namespace pellmora
