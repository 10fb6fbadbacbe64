#pragma once

#include <QHash>
#include <QIcon>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QPainter;

namespace pellmora {

// Application icons, fetched from the desktop once and kept for the life of the program.
// Main thread only. The cache only grows: a changed icon or a later-installed application is
// seen after a restart.
class IconCache {
public:
    // What the cache asks of the desktop.
    struct Workspace {
        // Where the application with an application id is installed (its desktop entry), if any.
        std::function<std::optional<QString>(const QString &appId)> applicationPath;
        // The icon the desktop shows for a file or an installed application's entry.
        std::function<QIcon(const QString &path)> iconForPath;
        std::function<bool(const QString &path)> exists;
    };

    static IconCache &shared();
    static Workspace systemWorkspace();

    explicit IconCache(Workspace workspace = systemWorkspace());

    std::optional<QIcon> icon(const QString &appId);
    std::optional<QIcon> iconAtPath(const QString &path);

    bool isMiss(const QString &appId) const { return m_misses.contains(appId); }
    int cachedCount() const { return int(m_icons.size()); }

private:
    Workspace m_workspace;
    QHash<QString, QIcon> m_icons;
    QSet<QString> m_misses;
};

// The icon of an application by application id, or an outlined placeholder when none is known.
class AppIconView : public QWidget {
    Q_OBJECT
public:
    // Pellmora's own icon: the application's window icon, else the theme icon its desktop entry
    // names.
    static QIcon ownIcon();
    AppIconView(const QString &appId, int size, QWidget *parent = nullptr);
    QString appId() const { return m_appId; }
    QSize sizeHint() const override { return {m_size, m_size}; }
    // Draws an application's icon (or the placeholder) into a square, for list delegates.
    static void paint(QPainter &painter, const QRectF &box, const QString &appId, const QPalette &palette, qreal dpr);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString m_appId;
    int m_size;
};

// A website's badge: a rounded square coloured from the domain's name with its first letter,
// drawn locally so that no site icon is ever downloaded. The video site gets a red play badge.
class SiteIconView : public QWidget {
    Q_OBJECT
public:
    SiteIconView(const QString &domain, int size, QWidget *parent = nullptr);

    static bool isVideoSite(const QString &domain);
    static quint32 hash(const QString &domain);
    static qreal hue(const QString &domain);
    static QColor color(const QString &domain, bool dark = false);
    static QString letter(const QString &domain);
    // Draws a site's badge into a square, for list delegates.
    static void paint(QPainter &painter, const QRectF &box, const QString &domain, const QPalette &palette);

    QString domain() const { return m_domain; }
    QSize sizeHint() const override { return {m_size, m_size}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString m_domain;
    int m_size;
};

} // namespace pellmora
