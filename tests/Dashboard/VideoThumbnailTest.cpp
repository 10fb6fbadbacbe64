// Video thumbnails against a local image server standing in for the video site's.
#include "support/TestSupport.h"

#include "UI/Dashboard/VideoThumbnail.h"

#include <QBuffer>
#include <QImage>
#include <QTcpServer>
#include <QTest>
#include <QTcpSocket>

#include <gtest/gtest.h>

using namespace pellmora;
using namespace pellmora::test;

namespace {

QByteArray pngOf(QSize size, QColor color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Answers one request per connection from a table of paths; counts what it was asked.
class ImageServer : public QObject {
public:
    ImageServer()
    {
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    const QByteArray head = socket->readAll();
                    const QByteArray path = head.split(' ').value(1);
                    paths << QString::fromLatin1(path);
                    QByteArray status = "200 OK";
                    QByteArray body = "not found";
                    if (auto it = bodies.find(path); it != bodies.end())
                        body = it.value();
                    else
                        status = "404 Not Found";
                    socket->write("HTTP/1.1 " + status + "\r\nContent-Type: image/jpeg\r\nContent-Length: "
                                  + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n");
                    socket->write(body);
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QUrl base() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort())); }

    QTcpServer server;
    QHash<QByteArray, QByteArray> bodies;
    QStringList paths;
};

} // namespace

TEST(VideoThumbnail, AddressSizesAndBase)
{
    const QUrl base = ThumbnailLoader::defaultBase();
    EXPECT_EQ(base.scheme(), "https");
    EXPECT_EQ(ThumbnailLoader::address(base, QStringLiteral("dQw4w9WgXcQ"))->toString(),
              base.toString() + "/vi/dQw4w9WgXcQ/mqdefault.jpg");
    // "/" and "?" stay inside the one path segment.
    const QUrl odd = *ThumbnailLoader::address(base, QStringLiteral("a/b?c#d"));
    EXPECT_EQ(odd.toString(QUrl::FullyEncoded), base.toString() + "/vi/a%2Fb%3Fc%23d/mqdefault.jpg");
    EXPECT_TRUE(odd.query().isEmpty());
    EXPECT_FALSE(ThumbnailLoader::address(base, QString()).has_value());
    EXPECT_FALSE(ThumbnailLoader::address(QUrl(QStringLiteral("file:///tmp")), QStringLiteral("x")).has_value());

    ThumbnailLoader loader;
    EXPECT_FALSE(loader.setBase(QUrl(QStringLiteral("http://example.org"))));
    EXPECT_FALSE(loader.setBase(QUrl(QStringLiteral("ftp://127.0.0.1"))));
    EXPECT_EQ(loader.base(), base);
    EXPECT_TRUE(loader.setBase(QUrl(QStringLiteral("http://127.0.0.1:8080"))));
    EXPECT_TRUE(loader.setBase(QUrl(QStringLiteral("https://img.example.org"))));

    EXPECT_DOUBLE_EQ(VideoThumbnail::heightFor(64), 36);
    EXPECT_DOUBLE_EQ(VideoThumbnail::cornerRadius(64), 5.12);
    EXPECT_DOUBLE_EQ(VideoThumbnail::heightFor(120), 67.5);
    EXPECT_DOUBLE_EQ(VideoThumbnail::cornerRadius(120), 9.6);
    VideoThumbnail t(QStringLiteral("x"), false, 120);
    EXPECT_EQ(t.size(), QSize(120, 68));
}

TEST(VideoThumbnail, LoadsOnlyWhenEnabledAndKeepsPictures)
{
    ImageServer server;
    ASSERT_TRUE(server.server.isListening());
    server.bodies.insert("/vi/good/mqdefault.jpg", pngOf(QSize(100, 100), Qt::blue));
    ThumbnailLoader loader;
    ASSERT_TRUE(loader.setBase(server.base()));

    VideoThumbnail off(QStringLiteral("good"), false, 64);
    off.setLoader(&loader);
    QTest::qWait(50);
    EXPECT_EQ(loader.requestsStarted(), 0);
    EXPECT_FALSE(off.showsPicture());

    VideoThumbnail on(QStringLiteral("good"), true, 64);
    on.setLoader(&loader);
    ASSERT_TRUE(waitUntil([&] { return on.showsPicture(); }));
    EXPECT_EQ(server.paths, QStringList { "/vi/good/mqdefault.jpg" });
    // A square picture fills the 16:9 frame: no placeholder band at the sides.
    const QImage shot = on.grab().toImage();
    const QColor edge = shot.pixelColor(2, shot.height() / 2);
    EXPECT_GT(edge.blue(), 200);
    EXPECT_LT(edge.red(), 60);

    // A second thumbnail of the same video takes the kept picture without asking again.
    VideoThumbnail again(QStringLiteral("good"), true, 120);
    again.setLoader(&loader);
    EXPECT_TRUE(again.showsPicture());
    EXPECT_EQ(loader.requestsStarted(), 1);

    // Switching loading off shows the placeholder.
    again.setVideo(QStringLiteral("good"), false);
    EXPECT_FALSE(again.showsPicture());
}

TEST(VideoThumbnail, BadAnswersLeaveThePlaceholder)
{
    ImageServer server;
    ASSERT_TRUE(server.server.isListening());
    server.bodies.insert("/vi/text/mqdefault.jpg", "<html>not an image</html>");
    server.bodies.insert("/vi/huge/mqdefault.jpg", QByteArray(ThumbnailLoader::kMaxBytes + 10, 'x'));
    ThumbnailLoader loader;
    ASSERT_TRUE(loader.setBase(server.base()));
    QStringList failed;
    QObject::connect(&loader, &ThumbnailLoader::finished, [&](const QString &id, bool ok) {
        if (!ok)
            failed << id;
    });
    std::vector<std::unique_ptr<VideoThumbnail>> thumbs;
    for (const char *id : { "text", "huge", "missing" }) {
        thumbs.push_back(std::make_unique<VideoThumbnail>(QString::fromLatin1(id), true, 64));
        thumbs.back()->setLoader(&loader);
    }
    ASSERT_TRUE(waitUntil([&] { return failed.size() == 3; }));
    for (const auto &t : thumbs) {
        EXPECT_FALSE(t->showsPicture()) << t->videoID().toStdString();
        EXPECT_FALSE(loader.cached(t->videoID()).has_value());
    }
}
