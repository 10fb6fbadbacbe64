#pragma once

#include "Analytics/Report.h"

#include <QAbstractButton>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace pellmora {

class TextLabel;

// A tooltip that shows outside text literally, even when it looks like markup.
QString plainToolTip(const QString &text);

// A thin capsule showing a share from 0 to 1 as a filled part of its width; never empty.
class UsageBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 5;

    UsageBar(double fraction, const QColor &tint, QWidget *parent = nullptr);
    void setFraction(double fraction);
    void setTint(const QColor &tint);
    double fraction() const { return m_fraction; }
    QColor tint() const { return m_tint; }

    // The share clamped to 0...1, not-a-number counting as 0.
    static double clampedShare(double fraction);
    // The filled width on a bar `width` wide: at least a 3-point stub.
    static double filledWidth(double fraction, double width);

    QSize sizeHint() const override { return {120, kHeight}; }
    QSize minimumSizeHint() const override { return {10, kHeight}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    double m_fraction;
    QColor m_tint;
};

// One entry of a compact ranking: icon, title with its duration, optional subtitle, a bar.
class UsageRow : public QWidget {
    Q_OBJECT
public:
    UsageRow(QWidget *icon, const QString &title, const std::optional<QString> &subtitle, double duration,
             double fraction, const QColor &tint, QWidget *parent = nullptr);

    TextLabel *titleLabel() const { return m_title; }
    TextLabel *durationLabel() const { return m_duration; }
    TextLabel *subtitleLabel() const { return m_subtitle; }
    UsageBar *bar() const { return m_bar; }

private:
    TextLabel *m_title;
    TextLabel *m_duration;
    TextLabel *m_subtitle = nullptr;
    UsageBar *m_bar;
};

// A small borderless button that opens a web address in the user's browser. Only http and
// https addresses with a host make a button; anything else shows nothing and takes no room.
class OpenLinkButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit OpenLinkButton(const std::optional<QString> &url, QWidget *parent = nullptr);

    static std::optional<QUrl> parse(const std::optional<QString> &url);
    // Replaces how addresses are opened (the desktop's default handler otherwise).
    static void setOpener(std::function<void(const QUrl &)> opener);

    bool isUsable() const { return m_url.has_value(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    std::optional<QUrl> m_url;
};

// One report item (a page, a window title) with how often and when it was last seen, an optional
// link button, its duration and its share of a total.
class UsageItemRow : public QWidget {
    Q_OBJECT
public:
    UsageItemRow(const UsageItem &item, double total, const QString &countLabel, bool showsLink,
                 QWidget *parent = nullptr);

    static QString countText(const UsageItem &item, const QString &countLabel);
    QLabel *titleLabel() const { return m_title; }
    QStringList detailTexts() const;
    OpenLinkButton *linkButton() const { return m_link; }
    TextLabel *durationLabel() const { return m_duration; }
    TextLabel *percentLabel() const { return m_percent; }

private:
    QLabel *m_title;
    QWidget *m_detail;
    OpenLinkButton *m_link = nullptr;
    TextLabel *m_duration;
    TextLabel *m_percent;
};

// One medium played alongside other work: kind badge, source, last sighting, link, figures.
class AlongsideRow : public QWidget {
    Q_OBJECT
public:
    AlongsideRow(const AlongsideItem &item, double total, QWidget *parent = nullptr);

    QLabel *titleLabel() const { return m_title; }
    QWidget *icon() const { return m_icon; }
    QStringList detailTexts() const;
    OpenLinkButton *linkButton() const { return m_link; }
    TextLabel *percentLabel() const { return m_percent; }

private:
    QWidget *m_icon;
    QLabel *m_title;
    QWidget *m_detail;
    OpenLinkButton *m_link;
    TextLabel *m_percent;
};

} // namespace pellmora
