#include "UI/Settings/ScheduleEditor.h"
#include "UI/Kit/PushButton.h"

#include "Optimizer/Optimizer.h"
#include "OrvantaCore/Rules.h"
#include "UI/Kit/ComponentsIcons.h"
#include "UI/Kit/Style.h"
#include "UI/Kit/Symbol.h"
#include "UI/Kit/TextLabel.h"
#include "UI/Settings/SettingsForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace pellmora {

namespace {

QString trScheduleEditor(const char *text)
{
    return QCoreApplication::translate("pellmora::ScheduleEditor", text);
}

// Minutes of the day only: no date is involved, so a day with a clock change shifts nothing.
QTime timeOf(int64_t minutes)
{
    if (minutes < 0 || minutes >= 24 * 60)
        minutes = 0;
    return QTime(int(minutes / 60), int(minutes % 60));
}

int64_t minutesOf(const QTime &time)
{
    return int64_t(time.hour()) * 60 + time.minute();
}

} // namespace

QStringList tierTitles()
{
    QStringList titles;
    for (orvanta::AppTier tier : orvanta::allAppTiers)
        titles << Optimizer::tierLabel(tier);
    return titles;
}

const std::array<std::pair<int, const char *>, 7> &ScheduleEditor::days()
{
    static const std::array<std::pair<int, const char *>, 7> table {{
        {2, "M"}, {3, "T"}, {4, "W"}, {5, "T"}, {6, "F"}, {7, "S"}, {1, "S"},
    }};
    return table;
}

namespace {

// A weekday's toggle: tinted with the accent while its day is on, a quiet grey while it is off,
// so the days a schedule covers stand out (a pressed bevel reads as disabled).
class ScheduleDayButton : public QToolButton {
public:
    using QToolButton::QToolButton;

    QSize sizeHint() const override
    {
        const QFontMetrics fm(font());
        const int side = std::max(fm.height() + 8, fm.horizontalAdvance(QStringLiteral("W")) + 14);
        return {side, fm.height() + 8};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

    static QColor face(bool on, bool hovered, const QPalette &palette)
    {
        const QColor base = palette.color(QPalette::Base);
        const QColor tint = on ? Style::accent(palette) : palette.color(QPalette::WindowText);
        const qreal amount = on ? (hovered ? 0.30 : 0.22) : (hovered ? 0.10 : 0.06);
        return QColor::fromRgbF(base.redF() + (tint.redF() - base.redF()) * amount,
                                base.greenF() + (tint.greenF() - base.greenF()) * amount,
                                base.blueF() + (tint.blueF() - base.blueF()) * amount);
    }
    static QColor letter(bool on, const QPalette &palette)
    {
        const QColor fill = face(on, false, palette);
        return Style::readable(on ? Style::accent(palette) : Style::secondaryLabel(palette), fill, 4.6);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool on = isChecked();
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(on ? Style::accent(palette()) : Style::primary(palette(), 0.16), 1));
        p.setBrush(face(on, underMouse() && isEnabled(), palette()));
        p.drawPath(Style::roundedRect(box, 5));
        if (hasFocus()) {
            p.setPen(QPen(Style::accent(palette()), 2));
            p.setBrush(Qt::NoBrush);
            p.drawPath(Style::roundedRect(box.adjusted(1, 1, -1, -1), 4));
        }
        QFont f = font();
        if (on)
            f.setWeight(QFont::DemiBold);
        p.setFont(f);
        p.setPen(letter(on, palette()));
        p.drawText(rect(), Qt::AlignCenter, text());
    }
    void enterEvent(QEnterEvent *event) override
    {
        update();
        QToolButton::enterEvent(event);
    }
    void leaveEvent(QEvent *event) override
    {
        update();
        QToolButton::leaveEvent(event);
    }
};

} // namespace

ScheduleEditor::ScheduleEditor(const orvanta::Uuid &id, OptimizationServices &services, QWidget *parent)
    : QWidget(parent)
    , m_id(id)
    , m_services(services)
    , m_enabled(new QCheckBox)
    , m_name(new QLineEdit)
    , m_delete(new QToolButton)
    , m_from(new QTimeEdit)
    , m_to(new QTimeEdit)
    , m_appRows(new QVBoxLayout)
    , m_add(new PushButton)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(10);

    auto *title = new QHBoxLayout;
    m_enabled->setAccessibleName(trScheduleEditor("Schedule on"));
    m_name->setPlaceholderText(trScheduleEditor("Name"));
    m_name->setAccessibleName(trScheduleEditor("Name"));
    m_delete->setAutoRaise(true);
    m_delete->setToolTip(trScheduleEditor("Delete this schedule"));
    m_delete->setAccessibleName(trScheduleEditor("Delete this schedule"));
    title->addWidget(m_enabled);
    title->addWidget(m_name, 1);
    title->addWidget(m_delete);
    column->addLayout(title);

    auto *times = new QHBoxLayout;
    times->setSpacing(4);
    const QFont callout = Style::font(TextStyle::Callout);
    // Monday first, with the same letters in every locale.
    for (const auto &[weekday, letter] : days()) {
        auto *button = new ScheduleDayButton;
        button->setText(QString::fromLatin1(letter));
        button->setFocusPolicy(Qt::StrongFocus);
        button->setCheckable(true);
        button->setFont(callout);
        button->setProperty("weekday", weekday);
        button->setAccessibleName(QLocale().dayName(weekday == 1 ? 7 : weekday - 1));
        button->setToolTip(button->accessibleName());
        times->addWidget(button);
        m_days.append(button);
        connect(button, &QToolButton::clicked, this, [this, weekday = weekday] {
            if (m_updating)
                return;
            write([weekday](orvanta::Schedule &s) {
                if (!s.window.weekdays.erase(weekday))
                    s.window.weekdays.insert(weekday);
            });
        });
    }
    times->addStretch(1);
    for (QTimeEdit *edit : {m_from, m_to}) {
        edit->setDisplayFormat(QLocale().timeFormat(QLocale::ShortFormat).contains(QLatin1Char('a'), Qt::CaseInsensitive)
                                   ? QStringLiteral("h:mm AP")
                                   : QStringLiteral("HH:mm"));
        edit->setFont(callout);
    }
    auto *fromLabel = new TextLabel(trScheduleEditor("From"), callout);
    auto *toLabel = new TextLabel(trScheduleEditor("To"), callout);
    m_from->setAccessibleName(trScheduleEditor("From"));
    m_to->setAccessibleName(trScheduleEditor("To"));
    times->addWidget(fromLabel);
    times->addWidget(m_from);
    times->addWidget(toLabel);
    times->addWidget(m_to);
    column->addLayout(times);

    m_appRows->setSpacing(4);
    column->addLayout(m_appRows);

    m_add->setText(trScheduleEditor("Add App to This Schedule…"));
    m_add->setFont(callout);
    // A push button makes room for its menu arrow after the text, so it never covers the ellipsis.
    m_add->setMenu(new QMenu(m_add));
    connect(m_add->menu(), &QMenu::aboutToShow, this, &ScheduleEditor::fillAddMenu);
    auto *addRow = new QHBoxLayout;
    addRow->addWidget(m_add);
    addRow->addStretch(1);
    column->addLayout(addRow);

    connect(m_enabled, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_updating)
            write([on](orvanta::Schedule &s) { s.isEnabled = on; });
    });
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString &text) {
        write([text](orvanta::Schedule &s) { s.name = text.toStdString(); });
    });
    connect(m_from, &QTimeEdit::timeChanged, this, [this](const QTime &time) {
        if (!m_updating)
            write([time](orvanta::Schedule &s) { s.window.start = minutesOf(time); });
    });
    connect(m_to, &QTimeEdit::timeChanged, this, [this](const QTime &time) {
        if (!m_updating)
            write([time](orvanta::Schedule &s) { s.window.end = minutesOf(time); });
    });
    connect(m_delete, &QToolButton::clicked, this, [this] {
        orvanta::OptimizerRules rules = m_services.optimizer->rules();
        std::erase_if(rules.schedules, [this](const orvanta::Schedule &s) { return s.id == m_id; });
        m_services.optimizer->setRules(std::move(rules));
    });
}

QToolButton *ScheduleEditor::dayButton(int weekday) const
{
    for (QToolButton *button : m_days)
        if (button->property("weekday").toInt() == weekday)
            return button;
    return nullptr;
}

QStringList ScheduleEditor::appRows() const
{
    return m_appIds;
}

const orvanta::Schedule *ScheduleEditor::schedule() const
{
    for (const orvanta::Schedule &s : m_services.optimizer->rules().schedules)
        if (s.id == m_id)
            return &s;
    return nullptr;
}

bool ScheduleEditor::write(const std::function<void(orvanta::Schedule &)> &change)
{
    // Looked up afresh by id: a schedule deleted while its controls were still on screen takes
    // no write.
    orvanta::OptimizerRules rules = m_services.optimizer->rules();
    for (orvanta::Schedule &s : rules.schedules) {
        if (s.id == m_id) {
            change(s);
            m_services.optimizer->setRules(std::move(rules));
            return true;
        }
    }
    return false;
}

void ScheduleEditor::sync(const QList<KnownApp> &apps)
{
    m_apps = apps;
    const orvanta::Schedule *s = schedule();
    if (!s)
        return;
    m_updating = true;
    m_enabled->setChecked(s->isEnabled);
    const QString name = QString::fromStdString(s->name);
    if (m_name->text() != name)
        m_name->setText(name);
    m_delete->setIcon(Symbol::icon(QStringLiteral("trash"), Style::color(SystemColor::Red, palette()), 16));
    for (QToolButton *button : m_days) {
        const bool on = s->window.weekdays.count(button->property("weekday").toInt()) > 0;
        button->setChecked(on);
    }
    if (m_from->time() != timeOf(s->window.start))
        m_from->setTime(timeOf(s->window.start));
    if (m_to->time() != timeOf(s->window.end))
        m_to->setTime(timeOf(s->window.end));
    rebuildApps(*s);
    m_updating = false;
}

void ScheduleEditor::rebuildApps(const orvanta::Schedule &s)
{
    QStringList ids;
    for (const auto &[id, tier] : s.tiers) // std::map: byte order of ids, capitals first
        ids << QString::fromStdString(id);
    if (ids != m_appIds) {
        SettingsForm::clearLayout(m_appRows);
        m_appIds = ids;
        const QFont callout = Style::font(TextStyle::Callout);
        for (const QString &id : ids) {
            auto *row = new QWidget;
            auto *h = new QHBoxLayout(row);
            h->setContentsMargins(0, 0, 0, 0);
            h->setSpacing(8);
            const QString name = knownAppName(m_services, id);
            h->addWidget(new AppIconView(id, int(Style::scaled(16))));
            h->addWidget(new TextLabel(name, callout), 1);
            QComboBox *picker = makeTierPicker(name);
            picker->setObjectName(id);
            h->addWidget(picker);
            auto *remove = new QToolButton;
            remove->setAutoRaise(true);
            remove->setIcon(Symbol::icon(QStringLiteral("minus.circle"), Style::secondaryLabel(palette()), 16));
            remove->setAccessibleName(trScheduleEditor("Remove %1 from this schedule").arg(name));
            h->addWidget(remove);
            m_appRows->addWidget(row);
            connect(picker, &QComboBox::activated, this, [this, picker, id](int index) {
                const auto tier = orvanta::AppTier(picker->itemData(index).toInt());
                write([&](orvanta::Schedule &sc) { sc.tiers[id.toStdString()] = tier; });
            });
            connect(remove, &QToolButton::clicked, this, [this, id] {
                write([&](orvanta::Schedule &sc) { sc.tiers.erase(id.toStdString()); });
            });
        }
    }
    for (int i = 0; i < m_appRows->count(); ++i) {
        QWidget *row = m_appRows->itemAt(i)->widget();
        auto *picker = row ? row->findChild<QComboBox *>() : nullptr;
        if (!picker)
            continue;
        const auto it = s.tiers.find(picker->objectName().toStdString());
        const orvanta::AppTier tier = it == s.tiers.end() ? orvanta::AppTier::alwaysOn : it->second;
        showTier(picker, int(tier));
    }
}

void ScheduleEditor::fillAddMenu()
{
    QMenu *menu = m_add->menu();
    menu->clear();
    const orvanta::Schedule *s = schedule();
    if (!s)
        return;
    for (const KnownApp &app : m_apps) {
        if (s->tiers.count(app.id.toStdString()) || Optimizer::essentials().contains(app.id))
            continue;
        QAction *action = menu->addAction(app.name);
        const QString id = app.id;
        connect(action, &QAction::triggered, this, [this, id] {
            write([&](orvanta::Schedule &sc) { sc.tiers[id.toStdString()] = orvanta::AppTier::alwaysOn; });
        });
    }
}

} // namespace pellmora
