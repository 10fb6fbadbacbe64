#include "UI/Kit/Symbol.h"

#include "UiTestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRawFont>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace pellmora;

namespace {

QStringList listedNames()
{
    QFile file(QStringLiteral(PELLMORA_TEST_DATA "/symbols.txt"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    QStringList names;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            names << QString::fromUtf8(line.trimmed());
    return names;
}

// Symbol names written in the program's sources next to the word "symbol".
QStringList namesInSources()
{
    const QString root = QDir(QStringLiteral(PELLMORA_TEST_DATA "/../../../Pellmora")).absolutePath();
    static const QRegularExpression literal(QStringLiteral("\"([a-z0-9]+(?:\\.[a-z0-9]+)+)\""));
    // File names and reverse-domain identifiers that happen to sit on such a line.
    static const QRegularExpression notASymbol(QStringLiteral(
        "^(org|com|net|io|de)\\.|\\.(conf|desktop|so|db|json|csv|md|txt|service|scope|png|svg|ttf|ini|sqlite|log)$|^[0-9.]+$"));
    QStringList names;
    QDirIterator it(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            if (!line.contains(QLatin1String("ymbol")) || line.contains(QLatin1String("#include")))
                continue;
            auto m = literal.globalMatch(line);
            while (m.hasNext()) {
                const QString name = m.next().captured(1);
                if (!notASymbol.match(name).hasMatch())
                    names << name;
            }
        }
    }
    names.removeDuplicates();
    return names;
}

void expectRealGlyph(const QString &name)
{
    const char32_t cp = Symbol::codePoint(name);
    ASSERT_NE(cp, 0u) << name.toStdString() << " has no entry";
    const QRawFont raw(Symbol::fontPath(), 24);
    ASSERT_TRUE(raw.isValid());
    if (Symbol::isFromFont(name)) {
        EXPECT_TRUE(raw.supportsCharacter(cp)) << name.toStdString() << " maps to a code point the font lacks";
    }
    const QImage image = Symbol::pixmap(name, Qt::black, 24).toImage();
    EXPECT_GT(test::countOpaque(image, image.rect()), 20) << name.toStdString() << " draws blank";
}

} // namespace

TEST(Symbol, FontIsInstalledAndLoaded)
{
    EXPECT_FALSE(Symbol::fontFamily().isEmpty());
    EXPECT_TRUE(QFile::exists(Symbol::fontPath()));
}

TEST(Symbol, EveryListedNameIsARealGlyph)
{
    const QStringList names = listedNames();
    ASSERT_FALSE(names.isEmpty());
    for (const QString &name : names)
        expectRealGlyph(name);
}

TEST(Symbol, EveryNameInTheTableIsARealGlyph)
{
    for (const QString &name : Symbol::names())
        expectRealGlyph(name);
}

TEST(Symbol, EveryNameTheSourcesAskForResolves)
{
    const QStringList names = namesInSources();
    EXPECT_TRUE(names.contains(QStringLiteral("info.circle")));
    for (const QString &name : names)
        EXPECT_TRUE(Symbol::contains(name)) << name.toStdString();
}

TEST(Symbol, UnknownNameDrawsNothing)
{
    EXPECT_FALSE(Symbol::contains(QStringLiteral("no.such.symbol")));
    const QImage image = Symbol::pixmap(QStringLiteral("no.such.symbol"), Qt::black, 24).toImage();
    EXPECT_EQ(test::countOpaque(image, image.rect()), 0);
}

TEST(Symbol, DrawsInTheColourAskedFor)
{
    const QImage image = Symbol::pixmap(QStringLiteral("checkmark"), QColor(255, 0, 0), 32).toImage();
    EXPECT_GT(test::countNear(image, image.rect(), QColor(255, 0, 0), 10), 20);
    EXPECT_EQ(test::countNear(image, image.rect(), QColor(0, 0, 255), 60), 0);
}
