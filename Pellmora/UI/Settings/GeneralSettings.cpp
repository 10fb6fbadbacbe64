#include "UI/Settings/GeneralSettings.h"

#include "Platform/Settings.h"
#include "UI/Settings/SettingsForm.h"
#include "UI/Settings/SettingsServices.h"
#include "UI/Kit/TextLabel.h"
#include "UI/Tray/MenuBarLabel.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QRadioButton>
#include <QVBoxLayout>

namespace pellmora {

namespace {

QString trGeneralSettings(const char *text)
{
    return QCoreApplication::translate("pellmora::GeneralSettings", text);
}

QString key(const char *k)
{
    return QString::fromLatin1(k);
}

} // namespace

QString GeneralSettings::styleLabel(SystemMenuStyle style)
{
    switch (style) {
    case SystemMenuStyle::iconAndPercent: return trGeneralSettings("Icon and CPU %");
    case SystemMenuStyle::icon: return trGeneralSettings("Icon only");
    case SystemMenuStyle::percent: return trGeneralSettings("CPU % only");
    case SystemMenuStyle::hidden: return trGeneralSettings("Hidden");
    }
    return {};
}

QString GeneralSettings::idleLabel(int minutes)
{
    return trGeneralSettings("%1 minute%2 without input")
        .arg(minutes)
        .arg(minutes == 1 ? QString() : QStringLiteral("s"));
}

SystemMenuStyle GeneralSettings::systemMenuChoice(const Settings &settings)
{
    if (!settings.boolean(key(SettingsKey::showSystemMonitor)))
        return SystemMenuStyle::hidden;
    return systemMenuStyleFromRaw(settings.string(key(SettingsKey::systemMenuStyle)))
        .value_or(SystemMenuStyle::iconAndPercent);
}

void GeneralSettings::setSystemMenuChoice(Settings &settings, SystemMenuStyle style)
{
    // "Hidden" only switches the item off, so choosing a look again brings back the old one.
    if (style == SystemMenuStyle::hidden) {
        settings.setValue(key(SettingsKey::showSystemMonitor), false);
        return;
    }
    settings.setValue(key(SettingsKey::systemMenuStyle), rawValue(style));
    settings.setValue(key(SettingsKey::showSystemMonitor), true);
}

GeneralSettings::GeneralSettings(SettingsServices &services, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
    , m_settings(services.settings ? *services.settings : Settings::shared())
    , m_launch(new QCheckBox(trGeneralSettings("Launch at login")))
    , m_showTime(new QCheckBox(trGeneralSettings("Show today's time in the panel")))
    , m_showLight(new QCheckBox(trGeneralSettings("Show a green/red activity light in the panel")))
    , m_thumbnails(new QCheckBox(trGeneralSettings("Show video thumbnails")))
    , m_styles(new QButtonGroup(this))
    , m_idle(new QComboBox)
{
    auto *form = new SettingsForm;
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(form);

    QVBoxLayout *first = form->addSection(QString());
    first->addWidget(m_launch);
    first->addWidget(m_showTime);
    first->addWidget(m_showLight);
    auto *lightNote = new TextLabel(
        MenuBarLabel::lightMeaning(),
        Style::font(TextStyle::Caption), Tone::Secondary);
    lightNote->setWrap(true);
    first->addWidget(lightNote);

    QVBoxLayout *system = form->addSection(
        trGeneralSettings("System Monitor"),
        trGeneralSettings("A second panel icon for CPU, memory, heat, storage and battery, plus the apps using the most "
                  "power and memory."));
    auto *styleTitle = new TextLabel(trGeneralSettings("Show in panel"));
    system->addWidget(styleTitle);
    for (SystemMenuStyle style : allSystemMenuStyles) {
        auto *button = new QRadioButton(styleLabel(style));
        m_styles->addButton(button, int(style));
        system->addWidget(button);
    }

    QVBoxLayout *tracking = form->addSection(
        trGeneralSettings("Tracking"),
        trGeneralSettings("Time isn't counted while you're idle, the screen is locked or the computer is asleep. Watching a "
                  "video or being on a call counts as active even without typing."));
    for (int minutes : idleChoices)
        m_idle->addItem(idleLabel(minutes), minutes);
    tracking->addWidget(SettingsForm::labelledRow(trGeneralSettings("Count me as idle after"), m_idle));

    QVBoxLayout *youtube = form->addSection(
        trGeneralSettings("YouTube"),
        trGeneralSettings("Thumbnails are loaded from YouTube's image server. Turn this off to keep the app completely "
                  "offline."));
    youtube->addWidget(m_thumbnails);
    form->finish();

    refreshFromSettings(QString());

    const auto bindSwitch = [this](QCheckBox *box, const char *settingKey) {
        connect(box, &QCheckBox::toggled, this, [this, settingKey](bool on) {
            if (!m_updating)
                m_settings.setValue(key(settingKey), on);
        });
    };
    bindSwitch(m_showTime, SettingsKey::showTimeInMenuBar);
    bindSwitch(m_showLight, SettingsKey::showActivityLight);
    bindSwitch(m_thumbnails, SettingsKey::showYouTubeThumbnails);
    connect(m_styles, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked && !m_updating)
            setSystemMenuChoice(m_settings, SystemMenuStyle(id));
    });
    connect(m_idle, &QComboBox::activated, this, [this](int index) {
        m_settings.setValue(key(SettingsKey::idleMinutes), m_idle->itemData(index).toInt());
    });
    connect(m_launch, &QCheckBox::toggled, this, [this](bool on) {
        if (m_updating)
            return;
        const bool enabled = m_services.launchAtLoginEnabled ? m_services.launchAtLoginEnabled() : false;
        if (enabled != on && m_services.setLaunchAtLogin)
            m_services.setLaunchAtLogin(on);
        // A change the desktop refused shows what is really set, not what was asked for.
        refreshLaunchAtLogin();
    });
    connect(&m_settings, &Settings::changed, this, &GeneralSettings::refreshFromSettings);
}

void GeneralSettings::refreshLaunchAtLogin()
{
    const bool enabled = m_services.launchAtLoginEnabled ? m_services.launchAtLoginEnabled() : false;
    if (m_launch->isChecked() == enabled)
        return;
    m_updating = true;
    m_launch->setChecked(enabled);
    m_updating = false;
}

void GeneralSettings::refreshFromSettings(const QString &)
{
    m_updating = true;
    m_showTime->setChecked(m_settings.boolean(key(SettingsKey::showTimeInMenuBar)));
    m_showLight->setChecked(m_settings.boolean(key(SettingsKey::showActivityLight)));
    m_thumbnails->setChecked(m_settings.boolean(key(SettingsKey::showYouTubeThumbnails)));
    if (QAbstractButton *button = m_styles->button(int(systemMenuChoice(m_settings))))
        button->setChecked(true);
    const int idle = m_settings.integer(key(SettingsKey::idleMinutes));
    const int index = m_idle->findData(idle);
    // A stored value that is none of the choices shows no choice rather than a wrong one.
    m_idle->setCurrentIndex(index);
    m_updating = false;
}

void GeneralSettings::showEvent(QShowEvent *event)
{
    refreshLaunchAtLogin();
    QWidget::showEvent(event);
}

} // namespace pellmora
