#include "UI/Kit/ToolbarSearch.h"

#include "UI/Kit/Style.h"
#include "UI/Kit/Symbol.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>
#include <QToolButton>

#include <algorithm>

namespace pellmora {

namespace {

// Characters of a search the field keeps room for before it collapses, and at most.
constexpr int kToolbarSearchLeastChars = 10;
constexpr int kToolbarSearchWidest = 320;

} // namespace

ToolbarSearch::ToolbarSearch(const QString &prompt, QWidget *parent)
    : QWidget(parent)
{
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);

    m_field = new QLineEdit(this);
    m_field->setPlaceholderText(prompt);
    m_field->setAccessibleName(prompt);
    m_field->setClearButtonEnabled(true);
    m_field->addAction(Symbol::icon(QStringLiteral("magnifyingglass"), Style::secondaryLabel(palette()), 16),
                       QLineEdit::LeadingPosition);
    m_field->installEventFilter(this);
    m_row->addWidget(m_field);

    m_button = new QToolButton(this);
    m_button->setAccessibleName(prompt);
    m_button->setAutoRaise(true);
    m_button->setCheckable(true);
    m_button->setIconSize(QSize(16, 16));
    m_button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_button->hide();
    m_row->addWidget(m_button);

    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setMaximumWidth(maximumFieldWidth());
    connect(m_button, &QToolButton::clicked, this, [this] {
        refreshButton();
        openField();
    });
    connect(m_field, &QLineEdit::textChanged, this, [this] { refreshButton(); });
    refreshButton();
}

int ToolbarSearch::minimumFieldWidth() const
{
    // The field's own width less the characters it can spare.
    const int x = m_field->fontMetrics().horizontalAdvance(QLatin1Char('x'));
    return std::max(0, m_field->sizeHint().width() - (17 - kToolbarSearchLeastChars) * x);
}

int ToolbarSearch::maximumFieldWidth() const
{
    return std::max(qRound(Style::scaled(kToolbarSearchWidest)), minimumFieldWidth());
}

int ToolbarSearch::expandedWidth() const
{
    return std::clamp(m_field->sizeHint().width(), std::max(minimumFieldWidth(), minimumWidth()), maximumFieldWidth());
}

int ToolbarSearch::collapsedWidth() const
{
    return m_button->sizeHint().width();
}

QSize ToolbarSearch::sizeHint() const
{
    if (m_collapsed)
        return m_button->sizeHint();
    return QSize(expandedWidth(), m_field->sizeHint().height());
}

QSize ToolbarSearch::minimumSizeHint() const
{
    if (m_collapsed)
        return m_button->sizeHint();
    return QSize(std::max(minimumFieldWidth(), minimumWidth()), m_field->minimumSizeHint().height());
}

void ToolbarSearch::setCollapsed(bool collapsed)
{
    if (collapsed == m_collapsed)
        return;
    m_collapsed = collapsed;
    if (!collapsed)
        closePanel();
    const bool typing = m_field->hasFocus();
    m_button->setVisible(collapsed);
    if (m_field->parentWidget() == this)
        m_field->setVisible(!collapsed);
    setMaximumWidth(collapsed ? QWIDGETSIZE_MAX : maximumFieldWidth());
    updateGeometry();
    // Collapsed while typing: the search goes on in the panel.
    if (collapsed && typing && isVisible())
        openField();
}

void ToolbarSearch::openField()
{
    if (!m_collapsed) {
        m_field->setFocus(Qt::ShortcutFocusReason);
        m_field->selectAll();
        return;
    }
    if (!m_panel) {
        m_panel = new QFrame(this, Qt::Popup);
        m_panel->setFrameShape(QFrame::StyledPanel);
        m_panel->setAccessibleName(m_field->accessibleName());
        m_panel->installEventFilter(this);
        auto *layout = new QHBoxLayout(m_panel);
        layout->setContentsMargins(6, 6, 6, 6);
    }
    m_row->removeWidget(m_field);
    m_panel->layout()->addWidget(m_field);
    m_field->show();
    const int width = std::max(expandedWidth(), minimumFieldWidth() + 12) + 12;
    m_panel->resize(width, m_panel->sizeHint().height());
    // Under the button, right edges aligned, kept on the button's screen.
    QPoint at = m_button->mapToGlobal(QPoint(m_button->width() - width, m_button->height() + 2));
    if (const QScreen *screen = m_button->screen()) {
        const QRect free = screen->availableGeometry();
        at.setX(std::clamp(at.x(), free.left(), std::max(free.left(), free.right() - width)));
    }
    m_panel->move(at);
    m_panel->show();
    m_field->setFocus(Qt::PopupFocusReason);
}

void ToolbarSearch::closePanel()
{
    if (m_panel && m_panel->isVisible())
        m_panel->hide();
    takeFieldBack();
}

void ToolbarSearch::takeFieldBack()
{
    if (m_field->parentWidget() == this)
        return;
    m_field->setParent(this);
    m_row->insertWidget(0, m_field);
    m_field->setVisible(!m_collapsed);
}

bool ToolbarSearch::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_panel && event->type() == QEvent::Hide) {
        // Closed by a click outside, Escape or Return: the field comes home, the search stays.
        QMetaObject::invokeMethod(this, [this] { takeFieldBack(); }, Qt::QueuedConnection);
    } else if (watched == m_field && event->type() == QEvent::KeyPress && m_panel && m_panel->isVisible()) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) {
            m_panel->hide();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ToolbarSearch::refreshButton()
{
    const bool searching = !m_field->text().isEmpty();
    m_button->setChecked(searching);
    m_button->setToolTip(searching ? tr("%1: \u201c%2\u201d").arg(m_field->accessibleName(), m_field->text())
                                   : m_field->accessibleName());
    m_button->setIcon(Symbol::icon(QStringLiteral("magnifyingglass"),
                                   searching ? Style::accent(palette()) : Style::label(palette()), 16));
}

void ToolbarSearch::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        refreshButton();
    else if (event->type() == QEvent::FontChange) {
        if (!m_collapsed)
            setMaximumWidth(maximumFieldWidth());
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

} // namespace pellmora
