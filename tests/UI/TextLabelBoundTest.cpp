// A label given outside text of any length: what it shows is bounded, cut with an ellipsis, and
// its whole text is still what text() gives back.
#include "support/TestSupport.h"
#include "UI/Kit/TextLabel.h"

#include <QApplication>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace pellmora;

namespace {

QString hugeTitle()
{
    QString text;
    text.reserve(2'000'000);
    while (text.size() < 2'000'000)
        text += QStringLiteral("Chapter \u00e9t\u00e9 ");
    return text;
}

TEST(TextLabelBound, AHugeTextShowsABoundedCutPrefixInOneLineAndWrapped)
{
    const QString text = hugeTitle();
    for (const bool wrap : {false, true}) {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *label = new TextLabel(text);
        label->setWrap(wrap);
        if (wrap)
            label->setMaximumLines(3);
        layout->addWidget(label);
        window.resize(400, 200);
        window.show();
        QApplication::processEvents();

        EXPECT_EQ(label->text(), text);
        EXPECT_TRUE(label->isCut()) << "wrap " << wrap;
        EXPECT_LE(label->displayedText().size(), label->shownLimit() + 1);
        EXPECT_TRUE(label->displayedText().startsWith(wrap ? QStringLiteral("Chapter") : QStringLiteral("Chap")));
        EXPECT_LE(label->sizeHint().width(), 200'000);
        const QImage picture = test::grabInPoints(&window);
        EXPECT_FALSE(picture.isNull());
        if (const QString folder = qEnvironmentVariable("PELLMORA_SCREENSHOTS"); !folder.isEmpty())
            picture.save(folder + (wrap ? QStringLiteral("/label-huge-wrapped.png") : QStringLiteral("/label-huge.png")));
    }
}

TEST(TextLabelBound, AShortTextIsShownWholeAndAtTheLimitUncut)
{
    TextLabel label;
    const qsizetype limit = label.shownLimit();
    label.setText(QString(limit, u'x'));
    label.resize(100000, 30);
    EXPECT_FALSE(label.isCut());
    EXPECT_EQ(label.displayedText(), QString(limit, u'x'));
    // A surrogate pair across the limit is never split.
    const QString emoji = QString(limit - 1, u'y') + QStringLiteral("\U0001F600") + QStringLiteral("z");
    label.setText(emoji);
    EXPECT_TRUE(label.isCut());
    EXPECT_FALSE(label.displayedText().contains(QChar(0xD83D)));
}

} // namespace
