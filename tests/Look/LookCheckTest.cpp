// The look of every gallery page as a user meets it: each page is laid out at its window's
// default and smallest size, light and dark, under a 10- and an 11-point desktop font, and
//  - every text drawn must read against what is painted behind it (4.5:1, 3:1 for large text);
//  - at the default size no header, figure, button or tab label may be cut (on the performance and
//    resource log pages at the smallest size too). A list row may cut a long title (it keeps
//    room for at least kRowTitleRoom characters) when it shows the whole text in a tooltip.
// The page is rendered twice: into a picture, which gives the background under each text, and
// through a paint engine that only records the texts drawn, with their pen, font and place.
// Texts baked into images (tray labels, cached stamps) are not seen by the second pass.
//
// PELLMORA_LOOK_PICTURES=<folder> saves every rendering there, each fault framed in red;
// PELLMORA_LOOK_DEBUG=<text> prints how each drawn text containing <text> was measured.
#include "UI/gallery/Gallery.h"
#include "UI/Kit/Style.h"
#include "UI/Kit/TextLabel.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QDebug>
#include <QDir>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QToolTip>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

using namespace pellmora;

namespace {

enum class Check { contrast, cut };

// What is not yet covered: known faults left to their window's own work, each with what fails
// today. An entry excuses the faults of one check on its page ("*": on every page) whose widget
// path or text contains `match` (empty: all of them). Take an entry off when its window mends
// it; an entry for one page fails the test once it has nothing left to excuse there.
struct Pending {
    const char *page;
    Check check;
    const char *match;
    const char *reason;
};
// Empty while every page passes; a vector, so that it may be.
const std::vector<Pending> kPending = {
};

// Pages the check leaves out, and why.
struct Unchecked {
    const char *page;
    const char *reason;
};
const Unchecked kUnchecked[] = {
    {"dashboard-window-performance", "shows this computer's live readings, which differ from one machine to the next (a "
                                     "figure that grows a digit is cut one run and whole the next); the page is checked "
                                     "over fixtures as \"performance\" and \"performance-hybrid\""},
};

// Pages whose texts must fit at their window's smallest size too: the performance and resource
// log pages, which users keep open in a small window beside their work; the dashboard's detail
// panes and its searched timeline.
bool cutsCheckedWhenSmallest(const QString &page)
{
    static const char *const detailPages[] = {
        "dashboard-apps-browser", "dashboard-websites", "dashboard-window-projects", "dashboard-window-youtube",
        "dashboard-timeline-week-search", "dashboard-timeline-month-search",
    };
    return page.startsWith(QLatin1String("performance")) || page.startsWith(QLatin1String("resource-log"))
        || std::any_of(std::begin(detailPages), std::end(detailPages), [&](const char *p) { return page == QLatin1String(p); });
}

// "*" matches every page, "settings-*" every settings tab.
bool pageMatches(const char *pattern, const QString &page)
{
    const QString p = QString::fromLatin1(pattern);
    return p.endsWith(QLatin1Char('*')) ? page.startsWith(p.chopped(1)) : page == p;
}

// A row keeps room for this many characters of a title before it may cut it.
constexpr int kRowTitleRoom = 20;

// ---- Recording what is drawn

struct DrawnText {
    QString text;
    QRectF rect; // in page coordinates
    QRectF clip;
    QColor pen; // with the painter's opacity folded in
    QFont font;
};

class TextRecorder : public QPaintEngine {
public:
    TextRecorder()
        : QPaintEngine(QPaintEngine::AllFeatures)
    {
    }
    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState &) override {}
    Type type() const override { return QPaintEngine::User; }
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
    void drawImage(const QRectF &, const QImage &, const QRectF &, Qt::ImageConversionFlags) override {}
    void drawTiledPixmap(const QRectF &, const QPixmap &, const QPointF &) override {}
    void drawPath(const QPainterPath &) override {}
    void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint *, int, PolygonDrawMode) override {}
    void drawRects(const QRectF *, int) override {}
    void drawRects(const QRect *, int) override {}
    void drawLines(const QLineF *, int) override {}
    void drawLines(const QLine *, int) override {}
    void drawEllipse(const QRectF &) override {}
    void drawEllipse(const QRect &) override {}
    void drawPoints(const QPointF *, int) override {}
    void drawPoints(const QPoint *, int) override {}

    void drawTextItem(const QPointF &at, const QTextItem &item) override
    {
        QPainter *p = painter();
        const QTransform t = p->deviceTransform();
        DrawnText d;
        d.text = item.text();
        d.rect = t.mapRect(QRectF(at.x(), at.y() - item.ascent(), item.width(), item.ascent() + item.descent()));
        d.clip = p->hasClipping() ? t.mapRect(p->clipBoundingRect()) : QRectF(-1e6, -1e6, 2e6, 2e6);
        if (!systemClip().isEmpty())
            d.clip &= QRectF(systemClip().boundingRect());
        d.pen = p->pen().color();
        d.pen.setAlphaF(float(d.pen.alphaF() * p->opacity()));
        d.font = item.font();
        texts.push_back(d);
    }

    std::vector<DrawnText> texts;
};

class RecordingDevice : public QPaintDevice {
public:
    explicit RecordingDevice(QSize size)
        : m_size(size)
    {
    }
    QPaintEngine *paintEngine() const override { return &m_engine; }
    std::vector<DrawnText> &texts() { return m_engine.texts; }

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth: return m_size.width();
        case PdmHeight: return m_size.height();
        case PdmWidthMM: return m_size.width() * 254 / 960;
        case PdmHeightMM: return m_size.height() * 254 / 960;
        case PdmNumColors: return 0;
        case PdmDepth: return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    QSize m_size;
    mutable TextRecorder m_engine;
};

// ---- Measuring

struct Config {
    int points;
    bool dark;
    bool minimum;
    QSize size;
    QString name() const
    {
        return QStringLiteral("%1, %2 pt, %3 %4×%5")
            .arg(dark ? QLatin1String("dark") : QLatin1String("light"))
            .arg(points)
            .arg(minimum ? QLatin1String("smallest") : QLatin1String("default"))
            .arg(size.width())
            .arg(size.height());
    }
};

struct Fault {
    Check check;
    QString where; // the widget
    QString text;
    QString detail;
    double ratio = 0; // contrast faults: the measured ratio
    QRect rect;
};

QString describe(const QWidget *w, const QWidget *page)
{
    QStringList parts;
    for (int depth = 0; w && w != page && depth < 4; w = w->parentWidget(), ++depth) {
        QString name = QString::fromLatin1(w->metaObject()->className()).remove(QStringLiteral("pellmora::"));
        if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")))
            name += QStringLiteral("#") + w->objectName();
        else if (!w->accessibleName().isEmpty())
            name += QStringLiteral(" \"%1\"").arg(w->accessibleName());
        parts.prepend(name);
    }
    return parts.join(QStringLiteral(" > "));
}

template <typename T>
T *ancestor(QWidget *w, QWidget *page)
{
    for (; w && w != page->parentWidget(); w = w->parentWidget())
        if (auto *t = qobject_cast<T *>(w))
            return t;
    return nullptr;
}

// In a list: an item view's row, or one of the kit's rows (their classes end in "Row").
bool inListRow(QWidget *w, QWidget *page)
{
    for (; w && w != page; w = w->parentWidget())
        if (qobject_cast<QAbstractItemView *>(w) || QByteArray(w->metaObject()->className()).endsWith("Row"))
            return true;
    return false;
}

// The tooltip the widget under `point` (page coordinates) shows there.
QString toolTipAt(QWidget *page, QPoint point)
{
    QWidget *w = page->childAt(point);
    if (!w)
        return {};
    QToolTip::hideText();
    const QPoint local = w->mapFrom(page, point);
    QHelpEvent help(QEvent::ToolTip, local, w->mapToGlobal(local));
    QApplication::sendEvent(w, &help);
    QString shown = QToolTip::text();
    if (shown.isEmpty()) {
        // A plain widget's tooltip, when no one shows it (an offscreen tip can stay hidden).
        for (QWidget *up = w; up && up != page->parentWidget() && shown.isEmpty(); up = up->parentWidget())
            shown = up->toolTip();
    }
    QToolTip::hideText();
    return shown;
}

// The colour behind a text: the most common shade in its box, leaving out the text's own solid
// colour (a bold letter can cover more of its box than the background does). Shades are binned
// so a gradient behind the text still has a most common one.
QColor background(const QImage &image, QRect r, const QColor &pen)
{
    struct Bin {
        int n = 0;
        qint64 r = 0, g = 0, b = 0;
    };
    std::map<int, Bin> bins;
    const QRgb ink = pen.rgb();
    const bool solid = pen.alpha() == 255;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb c = line[x];
            if (solid && (c & 0xffffff) == (ink & 0xffffff))
                continue;
            Bin &bin = bins[(qRed(c) >> 3) << 10 | (qGreen(c) >> 3) << 5 | qBlue(c) >> 3];
            ++bin.n;
            bin.r += qRed(c);
            bin.g += qGreen(c);
            bin.b += qBlue(c);
        }
    }
    const Bin *best = nullptr;
    for (const auto &[key, bin] : bins)
        if (!best || bin.n > best->n)
            best = &bin;
    if (!best)
        return pen;
    return QColor(int(best->r / best->n), int(best->g / best->n), int(best->b / best->n));
}

double strongestInk(const QImage &image, QRect r, const QColor &background)
{
    double best = 1;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = r.left(); x <= r.right(); ++x)
            if (line[x] != background.rgb())
                best = std::max(best, Style::contrast(QColor::fromRgb(line[x]), background));
    }
    return best;
}

qreal pixelSize(const QFont &font)
{
    return font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96 / 72;
}

// Large text reads at 3:1: 18 points, or 14 points bold.
bool isLarge(const QFont &font)
{
    const qreal px = pixelSize(font);
    return px >= 24 || (px >= 18.66 && font.weight() >= QFont::Bold);
}

bool hasWords(const QString &text)
{
    for (const QChar c : text)
        if (c.isLetterOrNumber())
            return true;
    return false;
}

QString withoutMnemonic(QString text)
{
    return text.replace(QStringLiteral("&&"), QStringLiteral("\x01")).remove(QLatin1Char('&')).replace(QLatin1Char('\x01'), QLatin1Char('&'));
}

// Whether a cut text `shown` at `point` may be cut: a list row's long title, or a path or
// address cut in its middle, each shown whole in a tooltip.
bool cutAllowed(QWidget *page, QWidget *w, QPoint point, const QString &shown)
{
    // A cut TextLabel without a tooltip of its own shows its whole text in one; where the
    // page is scrolled away from it (below the fold of the smallest window) nothing can be
    // hovered to ask.
    const auto tipAt = [&] {
        QString tip = toolTipAt(page, point);
        if (auto *label = qobject_cast<TextLabel *>(w); tip.isEmpty() && label && label->toolTip().isEmpty())
            tip = label->text();
        return tip;
    };
    const qsizetype ellipsis = shown.indexOf(QChar(0x2026));
    if (ellipsis > 0 && ellipsis < shown.size() - 1) {
        const QString tip = tipAt();
        return tip.startsWith(shown.left(ellipsis)) && tip.endsWith(shown.mid(ellipsis + 1));
    }
    if (!inListRow(w, page))
        return false;
    QString head = shown;
    head.remove(QChar(0x2026));
    head = head.trimmed();
    if (head.size() < kRowTitleRoom)
        return false;
    const QString tip = tipAt();
    return tip.size() > head.size() && tip.contains(head);
}

// Whether a text drawn with an ellipsis is the widget's whole text (an "Open…" label).
bool isWholeText(QWidget *w, QWidget *page, QPoint point, const QString &shown)
{
    // Texts whose own wording ends in an ellipsis: a cell painting one whole is not cut.
    static const QStringList ownEllipsis {QStringLiteral("Measuring…")};
    if (ownEllipsis.contains(shown))
        return true;
    if (auto *label = qobject_cast<QLabel *>(w))
        return label->text().contains(shown);
    if (auto *button = qobject_cast<QAbstractButton *>(w))
        return withoutMnemonic(button->text()) == shown;
    if (auto *tabs = qobject_cast<QTabBar *>(w)) {
        const int i = tabs->tabAt(w->mapFrom(page, point));
        return i >= 0 && withoutMnemonic(tabs->tabText(i)) == shown;
    }
    if (auto *view = ancestor<QAbstractItemView>(w, page)) {
        const QModelIndex index = view->indexAt(view->viewport()->mapFrom(page, point));
        for (int role : {int(Qt::DisplayRole), int(Qt::ToolTipRole), int(Qt::AccessibleTextRole)})
            if (index.isValid() && index.data(role).toString().contains(shown))
                return true;
        return false;
    }
    return false;
}

class Measure {
public:
    explicit Measure(QWidget *page)
        : m_page(page)
    {
        const QPixmap grabbed = page->grab();
        m_image = QImage(grabbed.size(), QImage::Format_RGB32);
        m_image.fill(page->palette().color(QPalette::Window));
        QPainter p(&m_image);
        p.drawPixmap(0, 0, grabbed);
    }

    std::vector<Fault> run(bool checkCuts)
    {
        RecordingDevice device(m_page->size());
        m_page->render(&device);
        for (const DrawnText &d : device.texts())
            measure(d, checkCuts);
        if (checkCuts)
            cutWidgets();
        return std::move(m_faults);
    }

    const QImage &image() const { return m_image; }

private:
    void measure(const DrawnText &d, bool checkCuts)
    {
        // A site's monogram is its icon, not a text to read.
        if (!hasWords(d.text) || (d.text.trimmed().size() == 1 && d.text.trimmed().front().isLetter()))
            return;
        const QRect visible = (d.rect & d.clip).toAlignedRect() & m_image.rect();
        if (visible.width() < 2 || visible.height() < 2)
            return;
        QWidget *w = m_page->childAt(visible.center());
        if (!w)
            w = m_page;
        if (QByteArray(w->metaObject()->className()).endsWith("IconView"))
            return;
        // A control the user cannot use needs no contrast; its neighbours do.
        for (QWidget *up = w; up && up != m_page; up = up->parentWidget())
            if (!up->isEnabled())
                return;
        const QColor behind = background(m_image, visible, d.pen);
        const QColor ink = d.pen;
        const double ratio = Style::contrast(ink, behind);
        static const QString debug = qEnvironmentVariable("PELLMORA_LOOK_DEBUG");
        if (!debug.isEmpty() && d.text.contains(debug))
            qInfo() << d.text << d.rect << d.clip << visible << ink << behind << ratio;
        // A text the picture does not show (scrolled away, covered) is not seen by anyone.
        if (ratio >= 1.5 && strongestInk(m_image, visible, behind) < 1.3)
            return;
        const double needed = isLarge(d.font) ? 3.0 : 4.5;
        if (ratio + 0.005 < needed) {
            Fault f;
            f.check = Check::contrast;
            f.where = describe(w, m_page);
            f.text = d.text;
            f.ratio = ratio;
            f.detail = QStringLiteral("%1:1 (%2 on %3, needs %4:1)")
                           .arg(ratio, 0, 'f', 2)
                           .arg(ink.name(ink.alpha() < 255 ? QColor::HexArgb : QColor::HexRgb), behind.name())
                           .arg(needed, 0, 'f', 1);
            f.rect = visible;
            m_faults.push_back(f);
        }
        // A field's text scrolls in it; TextLabels are asked themselves below.
        if (!checkCuts || qobject_cast<TextLabel *>(w) || ancestor<QLineEdit>(w, m_page))
            return;
        if (d.text.contains(QChar(0x2026)) && !isWholeText(w, m_page, visible.center(), d.text)
            && !cutAllowed(m_page, w, visible.center(), d.text))
            cut(w, d.text, QStringLiteral("cut with an ellipsis"), visible);
        // Cut off at the side by the edge of what shows it (a tab bar wider than its window).
        const qreal overflow = std::max(d.clip.left() - d.rect.left(), d.rect.right() - d.clip.right());
        const QRectF pageRect(m_page->rect());
        const qreal offPage = std::max(pageRect.left() - d.rect.left(), d.rect.right() - pageRect.right());
        if (std::max(overflow, offPage) > 2)
            cut(w, d.text, QStringLiteral("%1 px of it cut off at the side").arg(qRound(std::max(overflow, offPage))), visible);
    }

    void cutWidgets()
    {
        for (QWidget *w : m_page->findChildren<QWidget *>()) {
            if (!w->isVisibleTo(m_page) || w->width() <= 0)
                continue;
            const QRect rect(w->mapTo(m_page, QPoint(0, 0)), w->size());
            if (auto *label = qobject_cast<TextLabel *>(w)) {
                if (label->isCut() && !cutAllowed(m_page, w, rect.center(), label->displayedText()))
                    cut(w, label->text(), QStringLiteral("shown as \"%1\"").arg(label->displayedText()), rect);
                // A wrapped text squeezed below its lines' height shows its last line sliced.
                else if (label->wraps() && !label->text().trimmed().isEmpty()
                         && label->height() + 2 < label->heightForWidth(label->width()))
                    cut(w, label->text(),
                        QStringLiteral("%1 px tall, its lines need %2").arg(label->height()).arg(label->heightForWidth(label->width())),
                        rect);
            } else if (auto *label = qobject_cast<QLabel *>(w)) {
                if (label->wordWrap() || label->text().isEmpty() || label->text().contains(QLatin1Char('<')))
                    continue;
                const int needed = label->fontMetrics().horizontalAdvance(withoutMnemonic(label->text()));
                if (needed > label->contentsRect().width() + 1)
                    cut(w, label->text(), QStringLiteral("needs %1 px, has %2").arg(needed).arg(label->contentsRect().width()), rect);
            } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
                // A button that wraps its text (its height follows its width) is never cut.
                if (!button->text().isEmpty() && !button->sizePolicy().hasHeightForWidth()
                    && button->width() + 1 < button->sizeHint().width())
                    cut(w, withoutMnemonic(button->text()),
                        QStringLiteral("needs %1 px, has %2").arg(button->sizeHint().width()).arg(button->width()), rect);
            }
        }
    }

    void cut(QWidget *w, const QString &text, const QString &detail, QRect rect)
    {
        Fault f;
        f.check = Check::cut;
        f.where = describe(w, m_page);
        f.text = text;
        f.detail = detail;
        f.rect = rect;
        m_faults.push_back(f);
    }

    QWidget *m_page;
    QImage m_image;
    std::vector<Fault> m_faults;
};

QFont desktopFont(int points)
{
    QFont f = QApplication::font();
    f.setPointSize(points);
    return f;
}

void savePicture(const QImage &image, const std::vector<Fault> &faults, const QString &name)
{
    const QString folder = qEnvironmentVariable("PELLMORA_LOOK_PICTURES");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    QImage marked = image;
    QPainter p(&marked);
    p.setPen(QPen(Qt::red, 2));
    for (const Fault &f : faults)
        p.drawRect(f.rect.adjusted(-2, -2, 1, 1));
    p.end();
    marked.save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

const gallery::Page *pageNamed(const std::string &name)
{
    for (const gallery::Page &page : gallery::pages())
        if (name == page.name)
            return &page;
    return nullptr;
}

std::vector<std::string> pageNames()
{
    std::vector<std::string> names;
    for (const gallery::Page &page : gallery::pages())
        names.emplace_back(page.name);
    std::sort(names.begin(), names.end());
    return names;
}

class LookCheck : public ::testing::TestWithParam<std::string> {
protected:
    void TearDown() override
    {
        QApplication::setFont(m_font);
        QApplication::setPalette(m_palette);
    }
    QFont m_font = QApplication::font();
    QPalette m_palette = QApplication::palette();
};

} // namespace

TEST_P(LookCheck, TextsReadAndFit)
{
    const gallery::Page *page = pageNamed(GetParam());
    ASSERT_NE(page, nullptr);
    const QString name = QString::fromLatin1(page->name);
    for (const Unchecked &u : kUnchecked)
        if (name == QLatin1String(u.page))
            GTEST_SKIP() << u.reason;

    struct Seen {
        Fault fault;
        QString worst; // the settings of the lowest ratio, or the first seen
        QStringList configs;
    };
    std::map<std::tuple<int, QString, QString>, Seen> seen;
    for (int points : {10, 11})
        for (bool dark : {false, true})
            for (bool minimum : {false, true}) {
                if (minimum && page->minimum.width() <= 0)
                    continue;
                QApplication::setFont(desktopFont(points));
                QApplication::setPalette(Style::palette(dark));
                std::unique_ptr<QWidget> widget(page->make());
                if (minimum)
                    gallery::layOut(widget.get(), page->minimum.width(), page->minimum.height());
                else
                    gallery::layOut(widget.get(), page->width, page->height);
                const Config config {points, dark, minimum, widget->size()};
                Measure measure(widget.get());
                const std::vector<Fault> faults = measure.run(!minimum || cutsCheckedWhenSmallest(name));
                savePicture(measure.image(), faults,
                            QStringLiteral("%1-%2-%3pt%4").arg(name, dark ? QLatin1String("dark") : QLatin1String("light")).arg(points)
                                .arg(minimum ? QLatin1String("-smallest") : QLatin1String()));
                for (const Fault &f : faults) {
                    Seen &s = seen[{int(f.check), f.where, f.text}];
                    if (s.configs.isEmpty() || (f.check == Check::contrast && f.ratio < s.fault.ratio)) {
                        s.fault = f;
                        s.worst = config.name();
                    }
                    s.configs << config.name();
                }
            }

    std::map<const Pending *, int> excused;
    for (const auto &[key, s] : seen) {
        const Fault &f = s.fault;
        const Pending *pending = nullptr;
        for (const Pending &p : kPending)
            if (pageMatches(p.page, name) && p.check == f.check
                && (f.where.contains(QLatin1String(p.match)) || f.text.contains(QString::fromUtf8(p.match)))) {
                pending = &p;
                break;
            }
        const QString message = QStringLiteral("%1: %2 \"%3\" in %4: %5 [%6%7]")
                                    .arg(name, f.check == Check::contrast ? QLatin1String("text too faint") : QLatin1String("text cut"),
                                         f.text, f.where, f.detail, s.worst)
                                    .arg(s.configs.size() > 1 ? QStringLiteral(" and %1 more").arg(s.configs.size() - 1) : QString());
        if (pending) {
            ++excused[pending];
            std::printf("not yet covered: %s\n", qPrintable(message));
        } else {
            ADD_FAILURE() << qPrintable(message);
        }
    }
    for (const Pending &p : kPending)
        if (name == QLatin1String(p.page) && excused[&p] == 0)
            ADD_FAILURE() << p.page << " passes where kPending excuses \"" << p.reason
                          << "\": take the entry off the table in tests/Look/LookCheckTest.cpp";
}

// A selected row must stand out from its list before the list has focus (a page selects its
// first row on arrival): some of what marks it reaches 3:1 against the list around it.
TEST(SelectedRow, ReadsAgainstItsListWithoutFocus)
{
    const QFont font = QApplication::font();
    const QPalette palette = QApplication::palette();
    int checked = 0;
    for (const char *name : {"dashboard-apps-browser", "dashboard-websites", "dashboard-timeline"})
        for (bool dark : {false, true}) {
            const gallery::Page *page = pageNamed(name);
            ASSERT_NE(page, nullptr) << name;
            QApplication::setPalette(Style::palette(dark));
            std::unique_ptr<QWidget> widget(page->make());
            gallery::layOut(widget.get(), page->width, page->height);
            for (QAbstractItemView *list : widget->findChildren<QAbstractItemView *>()) {
                if (!list->isVisibleTo(widget.get()) || !list->model() || !list->selectionModel())
                    continue;
                if (!list->selectionModel()->hasSelection()) {
                    // The timeline selects nothing by itself: its first block, as a click would.
                    for (int r = 0; r < list->model()->rowCount(); ++r)
                        if (list->model()->flags(list->model()->index(r, 0)) & Qt::ItemIsSelectable) {
                            list->selectionModel()->select(list->model()->index(r, 0), QItemSelectionModel::ClearAndSelect);
                            list->scrollTo(list->model()->index(r, 0));
                            break;
                        }
                }
                const QModelIndexList selected = list->selectionModel()->selectedIndexes();
                if (selected.isEmpty())
                    continue;
                list->clearFocus();
                QApplication::processEvents();
                ASSERT_FALSE(list->hasFocus());
                const QRect row = list->visualRect(selected.first());
                ASSERT_TRUE(row.isValid()) << name;
                const QImage image = list->viewport()->grab().toImage();
                // The list's own colour beside the row's band.
                const QColor around = image.pixelColor(row.left() + 1, row.center().y());
                double best = 1;
                for (int y = row.top() + 2; y < row.bottom() - 1; ++y)
                    for (int x = row.left() + 2; x < row.right() - 1; ++x)
                        best = std::max(best, Style::contrast(image.pixelColor(x, y), around));
                // Texts reach far more than 3:1 on their own; the mark must, apart from them.
                double mark = 1;
                for (int y = row.top() + 2; y < row.bottom() - 1; ++y)
                    for (int x = row.left() + 2; x < row.left() + 14; ++x)
                        mark = std::max(mark, Style::contrast(image.pixelColor(x, y), around));
                EXPECT_GE(mark, 3.0) << name << (dark ? " dark" : " light") << ": the selected row's mark reads "
                                     << mark << ":1 against " << qPrintable(around.name()) << " (whole row " << best << ":1)";
                ++checked;
            }
        }
    QApplication::setFont(font);
    QApplication::setPalette(palette);
    EXPECT_GE(checked, 6);
}

// An unchecked check box or radio button is a control's edge on the window: its outline must
// stand 3:1 from what is around it on every side, light and dark, at scale 1 and 2, or a switch
// without text ("Optimize my computer") is empty space.
TEST(ControlEdge, AnUncheckedBoxStandsOutFromItsWindow)
{
    const QFont font = QApplication::font();
    const QPalette palette = QApplication::palette();
    int checked = 0;
    double weakest[2] = {21, 21}; // light, dark
    for (const char *name : {"settings-general", "settings-optimization", "performance"})
        for (bool dark : {false, true})
            for (int scale : {1, 2}) {
                const gallery::Page *page = pageNamed(name);
                ASSERT_NE(page, nullptr) << name;
                QApplication::setPalette(Style::palette(dark));
                std::unique_ptr<QWidget> widget(page->make());
                gallery::layOut(widget.get(), page->width, page->height);
                QImage image(widget->size() * scale, QImage::Format_RGB32);
                image.setDevicePixelRatio(scale);
                widget->render(&image);
                for (QAbstractButton *box : widget->findChildren<QAbstractButton *>()) {
                    const bool radio = qobject_cast<QRadioButton *>(box);
                    if ((!radio && !qobject_cast<QCheckBox *>(box)) || box->isChecked() || !box->isVisibleTo(widget.get())
                        || !box->isEnabled())
                        continue;
                    QStyleOptionButton option;
                    option.initFrom(box);
                    const QRect indicator = box->style()->subElementRect(
                        radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator, &option, box);
                    const QRect place(box->mapTo(widget.get(), indicator.topLeft()) * scale, indicator.size() * scale);
                    // The window around the box: the commonest colour a little outside it.
                    std::map<QRgb, int> around;
                    const QRect ring = place.adjusted(-3 * scale, -3 * scale, 3 * scale, 3 * scale) & image.rect();
                    for (int x = ring.left(); x <= ring.right(); ++x)
                        for (int y : {ring.top(), ring.bottom()})
                            ++around[image.pixel(x, y)];
                    for (int y = ring.top(); y <= ring.bottom(); ++y)
                        for (int x : {ring.left(), ring.right()})
                            ++around[image.pixel(x, y)];
                    const QColor window = QColor::fromRgb(
                        std::max_element(around.begin(), around.end(), [](auto &a, auto &b) { return a.second < b.second; })->first);
                    // Each side's strongest pixel across its middle, the weakest side counting.
                    const QPoint c = place.center();
                    const int reach = place.width() / 2 + scale;
                    double edge = 21;
                    for (const QPoint step : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
                        double side = 1;
                        for (int along = -place.width() / 6; along <= place.width() / 6; ++along)
                            for (int out = reach / 2; out <= reach; ++out) {
                                const QPoint at = c + step * out + QPoint(step.y(), step.x()) * along;
                                if (image.rect().contains(at))
                                    side = std::max(side, Style::contrast(QColor::fromRgb(image.pixel(at)), window));
                            }
                        edge = std::min(edge, side);
                    }
                    weakest[dark] = std::min(weakest[dark], edge);
                    const QString label = box->text().isEmpty() ? box->accessibleName() : box->text();
                    EXPECT_GE(edge, 3.0) << name << (dark ? " dark" : " light") << " at scale " << scale << ": \""
                                         << qPrintable(label) << "\" reads " << edge << ":1 against "
                                         << qPrintable(window.name());
                    ++checked;
                }
            }
    QApplication::setFont(font);
    QApplication::setPalette(palette);
    std::printf("unchecked boxes measured: %d; weakest edge %.2f:1 light, %.2f:1 dark\n", checked, weakest[0], weakest[1]);
    EXPECT_GE(checked, 12);
}

// A page left out under an old name would be checked after all, or not left out at all.
TEST(LookCheckTables, EveryPageLeftOutIsAGalleryPage)
{
    for (const Unchecked &u : kUnchecked)
        EXPECT_NE(pageNamed(u.page), nullptr) << u.page;
}

INSTANTIATE_TEST_SUITE_P(Gallery, LookCheck, ::testing::ValuesIn(pageNames()), [](const auto &info) {
    std::string name = info.param;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
});
