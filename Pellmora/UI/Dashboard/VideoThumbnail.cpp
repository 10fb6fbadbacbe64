#include "UI/Dashboard/VideoThumbnail.h"

#include "UI/Kit/Style.h"
#include "UI/Kit/Symbol.h"

#include <QHostAddress>
#include <QImageReader>
#include <QBuffer>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QTimer>
#include <QtMath>

#include <climits>

namespace pellmora {

namespace {

bool isLoopback(const QString &host)
{
    if (host == QLatin1String("localhost"))
        return true;
    const QHostAddress a(host);
    return !a.isNull() && a.isLoopback();
}

} // namespace

// --- ThumbnailLoader

ThumbnailLoader &ThumbnailLoader::shared()
{
    static ThumbnailLoader *loader = new ThumbnailLoader; // lives as long as the program
    return *loader;
}

QUrl ThumbnailLoader::defaultBase()
{
    return QUrl(QStringLiteral("https://i.ytimg.com"));
}

std::optional<QUrl> ThumbnailLoader::address(const QUrl &base, const QString &videoID)
{
    if (videoID.isEmpty() || !base.isValid() || base.host().isEmpty()
        || (base.scheme() != QLatin1String("https") && base.scheme() != QLatin1String("http")))
        return std::nullopt;
    // The id is one path segment: "/" and "?" and the like are percent-encoded.
    const QByteArray segment = QUrl::toPercentEncoding(videoID);
    QByteArray path = base.path(QUrl::FullyEncoded).toUtf8();
    while (path.endsWith('/'))
        path.chop(1);
    QUrl url = base;
    url.setQuery(QString());
    url.setFragment(QString());
    url.setPath(QString::fromLatin1(path + "/vi/" + segment + "/mqdefault.jpg"), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

ThumbnailLoader::ThumbnailLoader(QObject *parent)
    : QObject(parent)
    , m_base(defaultBase())
{
    m_cache.setMaxCost(48 * 1024 * 1024);
}

bool ThumbnailLoader::setBase(const QUrl &base)
{
    const bool ok = base.isValid() && !base.host().isEmpty()
                    && (base.scheme() == QLatin1String("https")
                        || (base.scheme() == QLatin1String("http") && isLoopback(base.host())));
    if (ok)
        m_base = base;
    return ok;
}

std::optional<QImage> ThumbnailLoader::cached(const QString &videoID) const
{
    if (const QImage *image = m_cache.object(videoID))
        return *image;
    return std::nullopt;
}

void ThumbnailLoader::request(const QString &videoID)
{
    if (m_cache.contains(videoID) || m_inFlight.value(videoID))
        return;
    const std::optional<QUrl> url = address(m_base, videoID);
    if (!url) {
        Q_EMIT finished(videoID, false);
        return;
    }
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    // A server on this machine (tests) is reached directly, never through a proxy.
    m_network->setProxy(isLoopback(url->host()) ? QNetworkProxy(QNetworkProxy::NoProxy)
                                                : QNetworkProxy(QNetworkProxy::DefaultProxy));
    QNetworkRequest request(*url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setTransferTimeout(kTimeoutMs);
    request.setMaximumRedirectsAllowed(3);
    QNetworkReply *reply = m_network->get(request);
    ++m_started;
    m_inFlight.insert(videoID, reply);
    // Stop reading as soon as the answer is plainly too large.
    const auto tooLarge = [reply] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        return (length.isValid() && length.toLongLong() > kMaxBytes) || reply->bytesAvailable() > kMaxBytes;
    };
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, tooLarge] {
        if (tooLarge())
            reply->abort();
    });
    connect(reply, &QNetworkReply::readyRead, reply, [reply, tooLarge] {
        if (tooLarge())
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, videoID] { done(reply, videoID); });
}

void ThumbnailLoader::done(QNetworkReply *reply, const QString &videoID)
{
    reply->deleteLater();
    m_inFlight.remove(videoID);
    QImage image;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() == QNetworkReply::NoError && status == 200 && reply->bytesAvailable() <= kMaxBytes) {
        const QByteArray bytes = reply->read(kMaxBytes + 1);
        if (bytes.size() <= kMaxBytes) {
            QBuffer buffer;
            buffer.setData(bytes);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer); // the format from the bytes, not from the server's word
            const QSize size = reader.size();
            if (size.isValid() && size.width() <= 4096 && size.height() <= 4096)
                image = reader.read();
        }
    }
    const bool ok = !image.isNull();
    if (ok)
        m_cache.insert(videoID, new QImage(image), int(std::min<qsizetype>(image.sizeInBytes(), INT_MAX)));
    Q_EMIT finished(videoID, ok);
}

// --- VideoThumbnail

VideoThumbnail::VideoThumbnail(const QString &videoID, bool enabled, qreal width, QWidget *parent)
    : QWidget(parent)
    , m_videoID(videoID)
    , m_enabled(enabled)
    , m_width(width)
{
    setFixedSize(qCeil(width), qCeil(heightFor(width)));
    setAccessibleName(tr("Video thumbnail"));
    m_loader = &ThumbnailLoader::shared();
    load();
}

QSize VideoThumbnail::sizeHint() const
{
    return { qCeil(m_width), qCeil(heightFor(m_width)) };
}

void VideoThumbnail::setLoader(ThumbnailLoader *loader)
{
    m_loader = loader;
    load();
}

void VideoThumbnail::setVideo(const QString &videoID, bool enabled)
{
    if (videoID == m_videoID && enabled == m_enabled)
        return;
    m_videoID = videoID;
    m_enabled = enabled;
    load();
}

void VideoThumbnail::load()
{
    QObject::disconnect(m_connection);
    m_image = QImage();
    update();
    if (!m_enabled || !m_loader)
        return;
    if (auto image = m_loader->cached(m_videoID)) {
        m_image = *image;
        return;
    }
    m_connection = connect(m_loader, &ThumbnailLoader::finished, this, [this](const QString &id, bool ok) {
        if (id != m_videoID)
            return;
        QObject::disconnect(m_connection);
        if (ok && m_loader)
            if (auto image = m_loader->cached(id))
                m_image = *image;
        update();
    });
    m_loader->request(m_videoID);
}

void VideoThumbnail::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF frame(0, 0, m_width, heightFor(m_width));
    const QPainterPath shape = Style::roundedRect(frame, cornerRadius(m_width));
    p.setClipPath(shape);
    const QColor red = Style::color(SystemColor::Red, palette());
    if (!m_image.isNull()) {
        // Fill the frame keeping the picture's proportions; the clip cuts what overflows.
        const QSizeF scaled = QSizeF(m_image.size()).scaled(frame.size(), Qt::KeepAspectRatioByExpanding);
        const QRectF target(frame.center().x() - scaled.width() / 2, frame.center().y() - scaled.height() / 2,
                            scaled.width(), scaled.height());
        p.drawImage(target, m_image);
    } else {
        QColor fill = red;
        fill.setAlphaF(0.15);
        p.fillRect(frame, fill);
        const qreal s = std::min<qreal>(16, frame.height() * 0.5);
        Symbol::paint(p, QRectF(frame.center().x() - s / 2, frame.center().y() - s / 2, s, s), QStringLiteral("play.fill"), red);
    }
    p.setClipping(false);
    p.setPen(QPen(Style::primary(palette(), 0.08), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(Style::roundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius(m_width)));
}

} // namespace pellmora
