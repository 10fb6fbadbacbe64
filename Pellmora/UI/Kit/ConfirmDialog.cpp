#include "UI/Kit/ConfirmDialog.h"
#include "UI/Kit/PushButton.h"

#include "UI/Kit/Style.h"
#include "UI/Kit/TextLabel.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace pellmora {

namespace {

QString trConfirmDialog(const char *text)
{
    return QCoreApplication::translate("pellmora::ConfirmDialog", text);
}

// Keeps a destructive button's text readable when the palette changes (light and dark).
class DestructiveTint : public QObject {
public:
    using QObject::QObject;

    static void apply(QPushButton *button)
    {
        QPalette palette = button->palette();
        const QColor red = ConfirmDialog::destructiveText(palette);
        if (palette.color(QPalette::ButtonText) == red)
            return;
        for (auto group : { QPalette::Active, QPalette::Inactive })
            palette.setColor(group, QPalette::ButtonText, red);
        button->setPalette(palette);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
            if (auto *button = qobject_cast<QPushButton *>(watched))
                apply(button);
        return false;
    }
};

} // namespace

QString ConfirmDialog::cancelLabel()
{
    return trConfirmDialog("Cancel");
}

QColor ConfirmDialog::destructiveText(const QPalette &palette)
{
    // The button face is the palette's button colour, drawn a shade lighter or darker by the
    // style (pressed, hovered, a dark palette's raised face), on the window colour.
    QColor red = Style::color(SystemColor::Red, palette);
    for (int pass = 0; pass < 2; ++pass)
        for (const QColor &face : { palette.color(QPalette::Button), palette.color(QPalette::Window),
                                    palette.color(QPalette::Midlight), palette.color(QPalette::Button).darker(110),
                                    palette.color(QPalette::Button).lighter(140) })
            red = Style::readable(red, face, 4.6);
    return red;
}

void ConfirmDialog::markDestructive(QPushButton *button)
{
    if (!button->property("destructive").toBool()) {
        button->setProperty("destructive", true);
        button->installEventFilter(new DestructiveTint(button));
    }
    DestructiveTint::apply(button);
}

ConfirmDialog::ConfirmDialog(const QString &question, const QString &message, const QList<Choice> &choices,
                             QWidget *parent, int defaultChoice, const QString &cancelText)
    : QDialog(parent)
    , m_question(new TextLabel(question, Style::font(TextStyle::Headline)))
    , m_message(new TextLabel(message, Style::font(TextStyle::Body), Tone::Secondary))
{
    setWindowTitle(QStringLiteral("Pellmora"));
    setAccessibleName(question);
    m_question->setWrap(true);
    m_message->setWrap(true);
    m_message->setVisible(!message.isEmpty());

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 16);
    column->setSpacing(8);
    column->addWidget(m_question);
    column->addWidget(m_message);
    column->addSpacing(10);

    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    if (!cancelText.isEmpty()) {
        m_cancel = new PushButton(cancelText);
        row->addWidget(m_cancel);
        connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    }
    for (int i = 0; i < choices.size(); ++i) {
        auto *button = new PushButton(choices[i].text);
        if (choices[i].destructive)
            markDestructive(button);
        row->addWidget(button);
        m_buttons << button;
        connect(button, &QPushButton::clicked, this, [this, i] {
            m_chosen = i;
            accept();
        });
    }
    column->addLayout(row);

    for (QPushButton *button : m_buttons)
        button->setAutoDefault(false);
    if (m_cancel)
        m_cancel->setAutoDefault(false);
    QPushButton *preferred = defaultChoice >= 0 && defaultChoice < m_buttons.size() ? m_buttons[defaultChoice] : m_cancel;
    if (preferred) {
        preferred->setDefault(true);
        preferred->setFocus();
    }
    // Wide enough for a two-line question, never wider than the text needs.
    const int width = int(Style::scaled(400));
    m_question->setMinimumWidth(width);
    setMinimumWidth(width + 40);
}

bool ConfirmDialog::choose(const QString &text)
{
    if (m_cancel && text == m_cancel->text()) {
        m_cancel->click();
        return true;
    }
    for (QPushButton *button : m_buttons) {
        if (button->text() == text) {
            button->click();
            return true;
        }
    }
    return false;
}

ConfirmDialog *ConfirmDialog::ask(QWidget *parent, const QString &question, const QString &message,
                                  const QList<Choice> &choices, std::function<void(int)> done)
{
    auto *dialog = new ConfirmDialog(question, message, choices, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    connect(dialog, &QDialog::finished, dialog, [dialog, done = std::move(done)] {
        if (dialog->chosen() != cancelled && done)
            done(dialog->chosen());
    });
    dialog->open();
    return dialog;
}

int ConfirmDialog::run(QWidget *parent, const QString &question, const QString &message, const QList<Choice> &choices,
                       int defaultChoice, const QString &cancelText)
{
    ConfirmDialog dialog(question, message, choices, parent, defaultChoice, cancelText);
    dialog.exec();
    return dialog.chosen();
}

} // namespace pellmora
