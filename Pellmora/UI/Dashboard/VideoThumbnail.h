#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace pellmora {

// Fetches video pictures from the video site's image server, one request per video at a time,
// and keeps the ones that arrived in memory. A reply is taken only when it is a 200 answer no
// larger than kMaxBytes that decodes as an image; anything else leaves no picture and is not
// retried until a thumbnail asks again. Main thread only.
class ThumbnailLoader : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kMaxBytes = 1024 * 1024;
    static constexpr int kTimeoutMs = 15000;

    static ThumbnailLoader &shared();
    // The image server: "https://i.ytimg.com".
    static QUrl defaultBase();
    // The picture's address under a base: base + "/vi/" + the id as one path segment +
    // "/mqdefault.jpg"; none for an empty id or a base that is not http(s) with a host.
    static std::optional<QUrl> address(const QUrl &base, const QString &videoID);

    explicit ThumbnailLoader(QObject *parent = nullptr);

    // Another server, for tests: only https, or http on the loopback interface, is taken.
    bool setBase(const QUrl &base);
    const QUrl &base() const { return m_base; }

    std::optional<QImage> cached(const QString &videoID) const;
    // Starts loading unless the picture is cached or already on its way.
    void request(const QString &videoID);
    int requestsStarted() const { return m_started; }
    void clearCache() { m_cache.clear(); }

Q_SIGNALS:
    // A picture arrived (and is cached) or could not be had.
    void finished(const QString &videoID, bool ok);

private:
    void done(QNetworkReply *reply, const QString &videoID);

    QUrl m_base;
    QNetworkAccessManager *m_network = nullptr;
    QCache<QString, QImage> m_cache;
    QHash<QString, QPointer<QNetworkReply>> m_inFlight;
    int m_started = 0;
};

// A video's picture in a rounded 16:9 frame, or a red placeholder with a play symbol while
// loading is off, under way or failed. Nothing is requested while `enabled` is false.
class VideoThumbnail : public QWidget {
    Q_OBJECT
public:
    VideoThumbnail(const QString &videoID, bool enabled, qreal width, QWidget *parent = nullptr);

    static qreal heightFor(qreal width) { return width * 9.0 / 16.0; }
    static qreal cornerRadius(qreal width) { return width * 0.08; }

    void setVideo(const QString &videoID, bool enabled);
    const QString &videoID() const { return m_videoID; }
    bool isEnabled() const { return m_enabled; }
    bool showsPicture() const { return !m_image.isNull(); }
    // Uses another loader (tests); the shared one otherwise.
    void setLoader(ThumbnailLoader *loader);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void load();

    QString m_videoID;
    bool m_enabled;
    qreal m_width;
    QImage m_image;
    QPointer<ThumbnailLoader> m_loader;
    QMetaObject::Connection m_connection;
};

} // namespace pellmora
