#pragma once

#include "System/ResourceSampler.h"
#include "System/SSDSpeedTest.h"
#include "UI/Performance/PerformanceTexts.h"

#include <QWidget>

#include <optional>

class QPushButton;

namespace pellmora {

class BusyIndicator;
class TextLabel;

// A thin capsule filled to a share of its width (never less than a 3-point stub), in a tint that
// follows the palette.
class FillBar : public QWidget {
    Q_OBJECT
public:
    explicit FillBar(PerformanceTexts::Tint tint, QWidget *parent = nullptr);
    void setFraction(double fraction);
    double fraction() const { return m_fraction; }
    // The filled width on a bar `width` wide.
    static double filledWidth(double fraction, double width);

    QSize sizeHint() const override { return {200, 6}; }
    QSize minimumSizeHint() const override { return {10, 6}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    PerformanceTexts::Tint m_tint;
    double m_fraction = 0;
};

// A tile of the memory card: title, large value in the tint, detail, a divider and a panel, on
// a faint fill of the tint.
class SpeedTile : public QWidget {
    Q_OBJECT
public:
    SpeedTile(const QString &title, QWidget *content, QWidget *parent = nullptr);
    void set(const QString &value, const QString &detail, PerformanceTexts::Tint tint);

    TextLabel *titleLabel() const { return m_title; }
    TextLabel *valueLabel() const { return m_value; }
    TextLabel *detailLabel() const { return m_detail; }
    PerformanceTexts::Tint tint() const { return m_tint; }

protected:
    void paintEvent(QPaintEvent *) override;
    void changeEvent(QEvent *event) override;

private:
    void applyTint();

    TextLabel *m_title;
    TextLabel *m_value;
    TextLabel *m_detail;
    PerformanceTexts::Tint m_tint = PerformanceTexts::Tint::accent;
};

// The bar of the memory traffic's clients, one segment per shown client.
class ClientBar : public QWidget {
    Q_OBJECT
public:
    explicit ClientBar(QWidget *parent = nullptr);
    void setClients(std::vector<PerformanceTexts::Client> clients);
    QSize sizeHint() const override { return {200, 6}; }
    QSize minimumSizeHint() const override { return {10, 6}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    std::vector<PerformanceTexts::Client> m_clients;
};

// How fast data moves through RAM right now; says so when the system does not report it.
class RAMSpeedView : public QWidget {
    Q_OBJECT
public:
    // `topSpeed`: the memory's top speed in bytes per second, when known; `counters`: whether the
    // kernel lists memory-controller counters (this user may still not be allowed to open them).
    RAMSpeedView(std::optional<double> topSpeed, bool counters, QWidget *parent = nullptr);
    void setTraffic(const std::optional<RAMTraffic> &traffic);

    // Every text shown, in order, for tests.
    QStringList visibleTexts() const;
    FillBar *fillBar() const { return m_fill; }
    ClientBar *clientBar() const { return m_clients; }

private:
    std::optional<double> m_topSpeed;
    TextLabel *m_absent;
    QWidget *m_present;
    TextLabel *m_total;
    TextLabel *m_totalCaption;
    TextLabel *m_lines;
    FillBar *m_fill;
    TextLabel *m_topLine;
    ClientBar *m_clients;
    TextLabel *m_clientsText;
};

// How fast data moves to and from the SSD, how busy it is, how much is swapping, and the
// speed test's button.
class SSDSpeedView : public QWidget {
    Q_OBJECT
public:
    explicit SSDSpeedView(QWidget *parent = nullptr);
    void setReading(const LiveResources &live);
    void setTest(const std::optional<SSDSpeedTest::Result> &result, bool testing);

    QStringList visibleTexts() const;
    QPushButton *testButton() const { return m_button; }
    BusyIndicator *spinner() const { return m_spinner; }
    FillBar *fillBar() const { return m_fill; }

Q_SIGNALS:
    void testRequested();

private:
    void refresh();

    std::optional<SSDTraffic> m_ssd;
    double m_swapIn = 0;
    double m_swapOut = 0;
    std::optional<SSDSpeedTest::Result> m_result;
    bool m_testing = false;

    TextLabel *m_absent;
    QWidget *m_present;
    TextLabel *m_total;
    TextLabel *m_totalCaption;
    TextLabel *m_lines;
    TextLabel *m_hint;
    FillBar *m_fill;
    TextLabel *m_topLine;
    TextLabel *m_requests;
    TextLabel *m_swap;
    QPushButton *m_button;
    BusyIndicator *m_spinner;
};

} // namespace pellmora
