#include "Platform/X11Connection.h"

#include <gtest/gtest.h>

using pellmora::decodeCompoundText;

TEST(CompoundText, DecodesLatin1AndUtf8SegmentsAndMarksWhatItCannotRead)
{
    struct Case {
        QByteArray bytes;
        QString text;
    };
    const Case cases[] = {
        {"plain", QStringLiteral("plain")},
        {"caf\xe9", QStringLiteral("caf\u00e9")},
        // xterm and other Xlib clients put characters outside Latin-1 in UTF-8 segments.
        {"Notes \x1b%G\xe2\x80\x94\x1b%@ draft", QStringLiteral("Notes \u2014 draft")},
        {"\x1b%G\xe6\x97\xa5\xe6\x9c\xac", QStringLiteral("\u65e5\u672c")}, // segment left open
        // A designated set we do not read shows as replacement characters, then Latin-1 again.
        {"a\x1b-B\xe9\x1b-A\xe9", QStringLiteral("a\ufffd\u00e9")},
        {"a\x1b$(B\x30\x21\x1b(Bz", QStringLiteral("a\ufffd\ufffdz")},
        {"x\x9b" "1]y", QStringLiteral("xy")},
        {"", QString()},
        {"\x1b", QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(decodeCompoundText(c.bytes), c.text) << c.bytes.toHex().toStdString();
}
