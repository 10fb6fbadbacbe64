#include "UI/Kit/ComponentsIcons.h"

#include "Core/TextTools.h"
#include "Platform/AppIdentity.h"
#include "UI/Kit/Style.h"
#include "UI/Kit/Symbol.h"
#include "UI/Kit/TextLabel.h"

#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>

namespace pellmora {

namespace {

QIcon systemIconForPath(const QString &path)
{
    if (path.endsWith(QLatin1String(".desktop"))) {
        QFile file(path);
        QString name;
        if (file.open(QIODevice::ReadOnly))
            name = AppIdentityResolver::parseDesktopEntry(file.read(1 << 20), QFileInfo(path).completeBaseName(), path).icon;
        if (!name.isEmpty()) {
            QIcon icon = QFileInfo(name).isAbsolute() ? QIcon(name) : QIcon::fromTheme(name);
            if (!icon.isNull())
                return icon;
        }
    }
    static QFileIconProvider provider;
    return provider.icon(QFileInfo(path));
}

} // namespace

IconCache &IconCache::shared()
{
    static IconCache cache;
    return cache;
}

IconCache::Workspace IconCache::systemWorkspace()
{
    Workspace w;
    w.applicationPath = [](const QString &appId) -> std::optional<QString> {
        if (appId.isEmpty())
            return std::nullopt;
        const QString found = AppIdentityResolver::shared().forId(appId).desktopEntryPath;
        if (found.isEmpty())
            return std::nullopt;
        return found;
    };
    w.iconForPath = systemIconForPath;
    w.exists = [](const QString &path) { return QFileInfo::exists(path); };
    return w;
}

IconCache::IconCache(Workspace workspace)
    : m_workspace(std::move(workspace))
{
}

std::optional<QIcon> IconCache::icon(const QString &appId)
{
    if (auto it = m_icons.constFind(appId); it != m_icons.cend())
        return *it;
    if (!m_misses.contains(appId)) {
        if (const std::optional<QString> path = m_workspace.applicationPath(appId)) {
            QIcon image = m_workspace.iconForPath(*path);
            m_icons.insert(appId, image);
            return image;
        }
    }
    m_misses.insert(appId);
    return std::nullopt;
}

std::optional<QIcon> IconCache::iconAtPath(const QString &path)
{
    const QString key = QLatin1String("path:") + path;
    if (auto it = m_icons.constFind(key); it != m_icons.cend())
        return *it;
    if (!m_workspace.exists(path))
        return std::nullopt;
    QIcon image = m_workspace.iconForPath(path);
    m_icons.insert(key, image);
    return image;
}

// --- AppIconView

QIcon AppIconView::ownIcon()
{
    const QIcon window = QGuiApplication::windowIcon();
    if (!window.isNull() && !window.availableSizes().isEmpty())
        return window;
    const QIcon themed = QIcon::fromTheme(QStringLiteral("utilities-system-monitor"));
    if (!themed.isNull())
        return themed;
    // No theme has it: the program's bar-chart symbol on a blue tile, drawn once per size.
    static const QIcon drawn = [] {
        QIcon icon;
        for (int size : {16, 24, 32, 48, 64, 128}) {
            QPixmap pm(size, size);
            pm.fill(Qt::transparent);
            QPainter p(&pm);
            p.setRenderHint(QPainter::Antialiasing);
            const QRectF tile(0, 0, size, size);
            p.fillPath(Style::roundedRect(tile.adjusted(0.5, 0.5, -0.5, -0.5), size * 0.22),
                       Style::gradient(Style::color(SystemColor::Blue, false), tile));
            Symbol::paint(p, tile.adjusted(size * 0.2, size * 0.2, -size * 0.2, -size * 0.2), QStringLiteral("chart.bar.xaxis"),
                          Qt::white);
            p.end();
            icon.addPixmap(pm);
        }
        return icon;
    }();
    return drawn;
}

AppIconView::AppIconView(const QString &appId, int size, QWidget *parent)
    : QWidget(parent)
    , m_appId(appId)
    , m_size(size)
{
    setFixedSize(size, size);
}

void AppIconView::paint(QPainter &p, const QRectF &box, const QString &appId, const QPalette &palette, qreal dpr)
{
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    std::optional<QIcon> icon = IconCache::shared().icon(appId);
    // A copy run from the build tree has no desktop entry: it still shows its own icon, the one
    // its installed entry names.
    if ((!icon || icon->isNull()) && appId == AppIdentityResolver::ownId())
        icon = ownIcon();
    // No desktop icon: the theme's generic program icon, else a dashed rounded square.
    static const QString generic = QStringLiteral("application-x-executable");
    QPixmap pm;
    if (icon && !icon->isNull())
        pm = icon->pixmap(box.size().toSize(), dpr);
    else if (QIcon::hasThemeIcon(generic))
        pm = QIcon::fromTheme(generic).pixmap(box.size().toSize(), dpr);
    if (!pm.isNull())
        p.drawPixmap(box, pm, QRectF(pm.rect()));
    else
        Symbol::paint(p, box, QStringLiteral("app.dashed"), toneColor(Tone::Secondary, palette));
    p.restore();
}

void AppIconView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paint(p, QRectF(0, 0, m_size, m_size), m_appId, palette(), devicePixelRatioF());
}

// --- SiteIconView

SiteIconView::SiteIconView(const QString &domain, int size, QWidget *parent)
    : QWidget(parent)
    , m_domain(domain)
    , m_size(size)
{
    setFixedSize(size, size);
}

bool SiteIconView::isVideoSite(const QString &domain)
{
    return YouTube::isYouTube(domain);
}

quint32 SiteIconView::hash(const QString &domain)
{
    quint32 h = 5381;
    for (char32_t scalar : domain.toUcs4())
        h = h * 33u + quint32(scalar);
    return h;
}

qreal SiteIconView::hue(const QString &domain)
{
    return double(hash(domain) % 360u) / 360.0;
}

QColor SiteIconView::color(const QString &domain, bool dark)
{
    if (isVideoSite(domain))
        return Style::color(SystemColor::Red, dark);
    return QColor::fromHsvF(float(hue(domain)), 0.55f, 0.78f);
}

QString SiteIconView::letter(const QString &domain)
{
    for (char32_t scalar : domain.toUcs4()) {
        if (QChar::isLetterOrNumber(scalar))
            return QString::fromUcs4(&scalar, 1).toUpper();
    }
    return QStringLiteral("?");
}

void SiteIconView::paint(QPainter &p, const QRectF &box, const QString &domain, const QPalette &palette)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const qreal size = box.width();
    p.fillPath(Style::roundedRect(box, 0.26 * size), Style::gradient(color(domain, Style::isDark(palette)), box));
    if (isVideoSite(domain)) {
        const qreal s = 0.42 * size * 1.25;
        Symbol::paint(p, QRectF(box.center().x() - s / 2, box.center().y() - s / 2, s, s), QStringLiteral("play.fill"),
                      Qt::white);
    } else {
        QFont f = Style::systemFont(0, QFont::Bold);
        f.setPixelSize(std::max(1, qRound(0.5 * size)));
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(box, Qt::AlignCenter, letter(domain));
    }
    p.restore();
}

void SiteIconView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paint(p, QRectF(0, 0, m_size, m_size), m_domain, palette());
}

} // namespace pellmora
