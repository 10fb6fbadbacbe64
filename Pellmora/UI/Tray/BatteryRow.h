#pragma once

#include "Platform/PowerSupply.h"
#include "System/SystemSampler.h"

#include <QColor>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace pellmora {

class TextLabel;

// The battery in one line: a symbol that follows the charge, the charge and a plain status.
class BatteryRow : public QWidget {
    Q_OBJECT
public:
    explicit BatteryRow(const BatteryInfo &battery, QWidget *parent = nullptr);

    static QString symbol(const BatteryInfo &battery);
    // Low (red) at 20 % or less while not plugged in.
    static bool isLow(const BatteryInfo &battery);
    static QString status(const BatteryInfo &battery);
    // "45m", "1h 5m", "2h 0m".
    static QString duration(int minutes);

    TextLabel *levelLabel() const { return m_level; }
    TextLabel *statusLabel() const { return m_status; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    TextLabel *m_level;
    TextLabel *m_status;
};

// An application's icon from its path on disk, else a generic symbol.
class ProcessIconView : public QWidget {
    Q_OBJECT
public:
    ProcessIconView(const std::optional<QString> &appPath, int size, QWidget *parent = nullptr);
    bool hasIcon() const { return !m_icon.isNull(); }
    QSize sizeHint() const override { return {m_size, m_size}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QIcon m_icon;
    int m_size;
};

// The heaviest applications: icon, name, a figure and a bar each, or a placeholder.
class AppUsageList : public QWidget {
    Q_OBJECT
public:
    AppUsageList(const std::vector<AppResource> &apps, const QString &placeholder,
                 const std::function<QString(const AppResource &)> &value,
                 const std::function<double(const AppResource &)> &fraction, const QColor &tint,
                 QWidget *parent = nullptr);

    // The name, or "Firefox and its helpers (4 processes)".
    static QString helpText(const AppResource &app);
    int rowCount() const { return m_rows; }

private:
    int m_rows = 0;
};

} // namespace pellmora
