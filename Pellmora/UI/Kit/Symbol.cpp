#include "UI/Kit/Symbol.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFile>
#include <QWidget>
#include <QFontDatabase>
#include <QHash>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>

#include <algorithm>

namespace pellmora {

namespace {

// How a name is drawn from its glyph: as the font has it, as an outline of it (the font has only
// the filled form of some symbols), or with a second glyph as a badge in the lower right corner.
enum class Form { Glyph, Outline, Badged, Drawn };

struct Entry {
    const char *name;
    char32_t codePoint;
    Form form = Form::Glyph;
    char32_t badge = 0;
};

// Code points of shapes drawn by hand rather than taken from the font.
constexpr char32_t kDashedSquare = 0xF0000;
constexpr char32_t kEqualCircle = 0xF0001;
constexpr char32_t kArrowDownCircle = 0xF0002;
constexpr char32_t kArrowUpCircle = 0xF0003;

// Names of the desktop's symbol set and the Material glyph that stands for each.
constexpr Entry kTable[] = {
    {"app.dashed", kDashedSquare, Form::Drawn}, // a dashed rounded square
    {"arrow.clockwise", 0xE5D5}, // refresh
    {"arrow.down.circle.fill", kArrowDownCircle, Form::Drawn}, // a disc with an arrow cut out
    {"arrow.left.arrow.right", 0xE8D4}, // swap_horiz
    {"arrow.right", 0xE5C8}, // arrow_forward
    {"arrow.triangle.2.circlepath", 0xE627}, // sync
    {"arrow.up.circle.fill", kArrowUpCircle, Form::Drawn}, // the icon font has only rings
    {"arrow.up.right.square", 0xE89E}, // open_in_new
    {"arrow.uturn.backward", 0xE166}, // undo
    {"arrow.uturn.backward.circle", 0xE9D8}, // replay_circle_filled
    {"battery.0", 0xEBDC}, // battery_0_bar
    {"battery.100", 0xE1A4}, // battery_full
    {"battery.100.bolt", 0xE1A3}, // battery_charging_full
    {"battery.25", 0xEBE0}, // battery_2_bar
    {"battery.50", 0xEBDD}, // battery_3_bar
    {"battery.75", 0xEBD4}, // battery_5_bar
    {"bell.badge", 0xE004}, // notification_important
    {"bell.badge.waveform", 0xE7F7}, // notifications_active
    {"bell.fill", 0xE7F4}, // notifications
    {"bell.slash", 0xE7F6}, // notifications_off
    {"bolt.badge.checkmark", 0xF232}, // published_with_changes
    {"bolt.circle", 0xE932, Form::Outline}, // offline_bolt, outlined
    {"bolt.circle.fill", 0xE932}, // offline_bolt
    {"bolt.fill", 0xEA0B}, // bolt
    {"bolt.slash", 0xE3E6}, // flash_off
    {"chart.bar", 0xE26B}, // bar_chart
    {"chart.bar.xaxis", 0xE26A}, // insert_chart_outlined
    {"chart.xyaxis.line", 0xE6E1}, // show_chart
    {"checkmark", 0xE5CA}, // check
    {"checkmark.circle", 0xE92D}, // check_circle_outline
    {"checkmark.circle.fill", 0xE86C}, // check_circle
    {"checkmark.shield.fill", 0xE8E8}, // verified_user
    {"chevron.down", 0xE5CF}, // expand_more
    {"chevron.left", 0xE5CB}, // chevron_left
    {"chevron.left.forwardslash.chevron.right", 0xE86F}, // code
    {"chevron.right", 0xE5CC}, // chevron_right
    {"circle.hexagongrid", 0xE3A2}, // blur_circular
    {"circle.lefthalf.filled", 0xEB37}, // contrast
    {"clock", 0xE8B5}, // schedule
    {"clock.badge", 0xEA5D}, // more_time
    {"cpu", 0xE322}, // memory
    {"cursorarrow.motionlines", 0xE323}, // mouse
    {"cursorarrow.rays", 0xE762}, // ads_click
    {"doc.on.doc", 0xE14D}, // content_copy
    {"doc.richtext", 0xEF42}, // article
    {"doc.text", 0xE873}, // description
    {"equal.circle.fill", kEqualCircle, Form::Drawn}, // a disc with two bars cut out
    {"exclamationmark.shield.fill", 0xF014}, // gpp_maybe
    {"exclamationmark.triangle", 0xF083}, // warning_amber
    {"exclamationmark.triangle.fill", 0xE002}, // warning
    {"eye.slash", 0xE8F5}, // visibility_off
    {"figure.walk", 0xE536}, // directions_walk
    {"film", 0xE02C}, // movie
    {"flame", 0xE80E}, // whatshot
    {"flame.fill", 0xEF55}, // local_fire_department
    {"folder", 0xE2C8}, // folder_open
    {"folder.fill", 0xE2C7}, // folder
    {"gauge.with.dots.needle.67percent", 0xE9E4}, // speed
    {"gearshape", 0xE8B8}, // settings
    {"gearshape.2", 0xF10C}, // miscellaneous_services
    {"globe", 0xE894}, // language
    {"hare", 0xE566}, // directions_run
    {"headphones", 0xF01F}, // headphones
    {"hourglass", 0xE88B}, // hourglass_empty
    {"icloud.slash", 0xE2C1}, // cloud_off
    {"info.circle", 0xE88F}, // info_outline
    {"internaldrive", 0xE875}, // dns: stacked drive units
    {"iphone", 0xE325}, // phone_iphone
    {"leaf", 0xEA35, Form::Outline}, // eco, outlined
    {"leaf.fill", 0xEA35}, // eco
    {"lightbulb", 0xE90F}, // lightbulb_outline
    {"line.3.horizontal.decrease.circle", 0xE152}, // filter_list
    {"list.bullet", 0xE241}, // format_list_bulleted
    {"list.bullet.rectangle", 0xE0EE}, // list_alt
    {"lock", 0xE897}, // lock
    {"lock.laptopcomputer", 0xE31E, Form::Badged, 0xE897}, // laptop with a lock
    {"lock.shield", 0xE32A}, // security
    {"macwindow", 0xE069}, // web_asset
    {"magnifyingglass", 0xE8B6}, // search
    {"memorychip", 0xE30D}, // developer_board
    {"minus.circle", 0xE15D}, // remove_circle_outline
    {"moon.zzz", 0xEF44}, // bedtime
    {"pause.circle", 0xE036}, // pause_circle_outline
    {"pause.fill", 0xE034}, // pause
    {"play.circle", 0xE039}, // play_circle_outline
    {"play.fill", 0xE037}, // play_arrow
    {"play.rectangle", 0xE41B}, // slideshow
    {"play.rectangle.fill", 0xF06A}, // smart_display
    {"play.rectangle.on.rectangle", 0xE04A}, // video_library
    {"plus.app", 0xE146}, // add_box
    {"power", 0xE8AC}, // power_settings_new
    {"powerplug", 0xE63C}, // power
    {"questionmark.circle", 0xE8FD}, // help_outline
    {"questionmark.circle.fill", 0xE887}, // help
    {"rectangle.grid.2x2", 0xE9B0}, // grid_view
    {"rectangle.on.rectangle", 0xE3E0}, // filter_none
    {"safari", 0xE87A}, // explore
    {"slider.horizontal.3", 0xE429}, // tune
    {"snowflake", 0xEB3B}, // ac_unit
    {"square.and.arrow.up", 0xE6B8}, // ios_share
    {"square.grid.2x2", 0xF088}, // window
    {"square.stack.3d.up", 0xE53B}, // layers
    {"sun.max", 0xE518}, // light_mode
    {"thermometer.high", 0xF076}, // thermostat
    {"thermometer.medium", 0xE1FF}, // device_thermostat
    {"tortoise", 0xE8E3}, // trending_down
    {"trash", 0xE92E}, // delete_outline
    {"waveform.path.ecg", 0xEAA2}, // monitor_heart
    {"xmark", 0xE5CD}, // close
    {"xmark.app", 0xE0E9}, // cancel_presentation
    {"xmark.circle", 0xE888}, // highlight_off
    {"xmark.circle.fill", 0xE5C9}, // cancel
};

const QHash<QString, Entry> &table()
{
    static const QHash<QString, Entry> map = [] {
        QHash<QString, Entry> m;
        for (const Entry &e : kTable)
            m.insert(QString::fromLatin1(e.name), e);
        return m;
    }();
    return map;
}

// A glyph's outline filling the square `box`: the icon font's glyphs sit in a square em box.
QPainterPath glyphPath(char32_t cp, const QRectF &box)
{
    QPainterPath path;
    const QFont f = Symbol::font(box.height());
    const QFontMetricsF metrics(f);
    const QString text = QString::fromUcs4(&cp, 1);
    const qreal advance = metrics.horizontalAdvance(text);
    const qreal baseline = box.top() + (box.height() - (metrics.ascent() + metrics.descent())) / 2 + metrics.ascent();
    path.addText(QPointF(box.left() + (box.width() - advance) / 2, baseline), f, text);
    return path;
}

QPainterPath drawnPath(char32_t shape, const QRectF &box)
{
    QPainterPath path;
    const qreal s = box.width();
    if (shape == kEqualCircle) {
        const QRectF disc = box.adjusted(s * 0.08, s * 0.08, -s * 0.08, -s * 0.08);
        path.addEllipse(disc);
        const qreal barW = disc.width() * 0.48;
        const qreal barH = disc.height() * 0.1;
        const QPointF c = disc.center();
        QPainterPath bars;
        bars.addRect(QRectF(c.x() - barW / 2, c.y() - barH * 1.6, barW, barH));
        bars.addRect(QRectF(c.x() - barW / 2, c.y() + barH * 0.6, barW, barH));
        return path.subtracted(bars);
    }
    if (shape == kArrowDownCircle || shape == kArrowUpCircle) {
        const QRectF disc = box.adjusted(s * 0.04, s * 0.04, -s * 0.04, -s * 0.04);
        path.addEllipse(disc);
        // A bold arrow, pointing down (up when mirrored), its head as wide as half the disc.
        const qreal d = disc.width();
        const QPointF c = disc.center();
        const qreal stemW = d * 0.16, headW = d * 0.52, headH = d * 0.26, top = -d * 0.30, tip = d * 0.30;
        QPolygonF arrow;
        arrow << QPointF(-stemW / 2, top) << QPointF(stemW / 2, top) << QPointF(stemW / 2, tip - headH)
              << QPointF(headW / 2, tip - headH) << QPointF(0, tip) << QPointF(-headW / 2, tip - headH)
              << QPointF(-stemW / 2, tip - headH);
        const qreal flip = shape == kArrowUpCircle ? -1 : 1;
        for (QPointF &p : arrow)
            p = QPointF(c.x() + p.x(), c.y() + flip * p.y());
        QPainterPath cut;
        cut.addPolygon(arrow);
        cut.closeSubpath();
        return path.subtracted(cut);
    }
    return path;
}

} // namespace

namespace {

constexpr const char *kFontPaths[] = {
    "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf",
    "/usr/local/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf",
};

struct LoadedFont {
    QString path;
    QString family;
};

const LoadedFont &loadedFont()
{
    static const LoadedFont loaded = [] {
        for (const char *candidate : kFontPaths) {
            const QString path = QString::fromLatin1(candidate);
            if (!QFile::exists(path))
                continue;
            const int id = QFontDatabase::addApplicationFont(path);
            const QStringList families = QFontDatabase::applicationFontFamilies(id);
            if (id >= 0 && !families.isEmpty())
                return LoadedFont{path, families.first()};
        }
        qWarning("Material Design icon font not found; symbols will be blank");
        return LoadedFont{};
    }();
    return loaded;
}

} // namespace

char32_t Symbol::codePoint(const QString &name)
{
    const auto it = table().constFind(name);
    return it == table().cend() ? 0 : it->codePoint;
}

QStringList Symbol::names()
{
    QStringList out = table().keys();
    std::sort(out.begin(), out.end());
    return out;
}

QString Symbol::fontFamily()
{
    return loadedFont().family;
}

QString Symbol::fontPath()
{
    return loadedFont().path;
}

QFont Symbol::font(qreal pixelSize)
{
    QFont f(fontFamily());
    f.setPixelSize(std::max(1, qRound(pixelSize)));
    f.setStyleStrategy(QFont::NoFontMerging);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

void Symbol::paint(QPainter &painter, const QRectF &rect, const QString &name, const QColor &color)
{
    const auto it = table().constFind(name);
    if (it == table().cend() || rect.isEmpty())
        return;
    const Entry &entry = *it;
    // Material glyphs fill a square em box, so the em size is the smaller side.
    const qreal size = std::min(rect.width(), rect.height());
    const QRectF box(rect.center().x() - size / 2, rect.center().y() - size / 2, size, size);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    switch (entry.form) {
    case Form::Drawn:
        if (entry.codePoint == kDashedSquare) {
            const qreal w = std::max(1.0, size / 14);
            QPen pen(color, w, Qt::CustomDashLine, Qt::FlatCap);
            pen.setDashPattern({2.2, 1.6});
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            const QRectF square = box.adjusted(size * 0.14, size * 0.14, -size * 0.14, -size * 0.14);
            painter.drawRoundedRect(square, size * 0.16, size * 0.16);
        } else {
            painter.fillPath(drawnPath(entry.codePoint, box), color);
        }
        break;
    case Form::Glyph:
        if (!fontFamily().isEmpty())
            painter.fillPath(glyphPath(entry.codePoint, box), color);
        break;
    case Form::Outline:
        if (!fontFamily().isEmpty()) {
            // The glyph's own contours as thin lines: the filled form's outline.
            QPainterPath path = glyphPath(entry.codePoint, box);
            const qreal w = std::max(1.0, size / 13);
            QPainterPathStroker stroker;
            stroker.setWidth(w);
            stroker.setJoinStyle(Qt::RoundJoin);
            // Keep the line inside the glyph so the outline is as large as the filled form.
            painter.fillPath(stroker.createStroke(path).intersected(path), color);
        }
        break;
    case Form::Badged:
        if (!fontFamily().isEmpty()) {
            const qreal b = size * 0.56;
            const QRectF badgeBox(box.right() - b, box.bottom() - b, b, b);
            QPainterPath knockout;
            knockout.addRoundedRect(badgeBox.adjusted(-size * 0.06, -size * 0.06, size * 0.06, size * 0.06), b * 0.3, b * 0.3);
            painter.fillPath(glyphPath(entry.codePoint, box.adjusted(0, -size * 0.08, -size * 0.08, -size * 0.16)).subtracted(knockout), color);
            painter.fillPath(glyphPath(entry.badge, badgeBox), color);
        }
        break;
    }
    painter.restore();
}

QPixmap Symbol::pixmap(const QString &name, const QColor &color, int size, qreal devicePixelRatio)
{
    const int px = std::max(1, qRound(size * devicePixelRatio));
    QPixmap pm(px, px);
    pm.fill(Qt::transparent);
    {
        QPainter p(&pm);
        paint(p, QRectF(0, 0, px, px), name, color);
    }
    pm.setDevicePixelRatio(devicePixelRatio);
    return pm;
}

QIcon Symbol::icon(const QString &name, const QColor &color, int size)
{
    QIcon icon;
    icon.addPixmap(pixmap(name, color, size, 1.0));
    icon.addPixmap(pixmap(name, color, size, 2.0));
    return icon;
}

} // namespace pellmora

namespace pellmora {

namespace {

// Redraws an icon whenever the widget it watches gets a new palette or theme.
class IconFollower : public QObject {
public:
    IconFollower(QWidget *watched, QString name, Symbol::ColorFn color, int size, std::function<void(const QIcon &)> apply)
        : QObject(watched)
        , m_watched(watched)
        , m_name(std::move(name))
        , m_color(std::move(color))
        , m_size(size)
        , m_apply(std::move(apply))
    {
        watched->installEventFilter(this);
        refresh();
    }

    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (object == m_watched) {
            switch (event->type()) {
            case QEvent::PaletteChange:
            case QEvent::ApplicationPaletteChange:
            case QEvent::StyleChange:
            case QEvent::ThemeChange:
                refresh();
                break;
            default:
                break;
            }
        }
        return false;
    }

private:
    void refresh()
    {
        const QColor c = m_color ? m_color(m_watched->palette()) : m_watched->palette().color(QPalette::ButtonText);
        if (c == m_last)
            return;
        m_last = c;
        m_apply(Symbol::icon(m_name, c, m_size));
    }

    QWidget *m_watched;
    QString m_name;
    Symbol::ColorFn m_color;
    int m_size;
    std::function<void(const QIcon &)> m_apply;
    QColor m_last;
};

} // namespace

bool Symbol::isFromFont(const QString &name)
{
    const auto it = table().constFind(name);
    return it != table().cend() && it->form != Form::Drawn;
}

void Symbol::follow(QWidget *watched, const QString &name, ColorFn color, int size, std::function<void(const QIcon &)> apply)
{
    if (!watched || !apply)
        return;
    new IconFollower(watched, name, std::move(color), size, std::move(apply));
}

void Symbol::follow(QAbstractButton *button, const QString &name, ColorFn color, int size)
{
    if (!button)
        return;
    // A button shows one symbol: drop the follower of its previous one.
    const QList<QObject *> kids = button->children();
    for (QObject *child : kids)
        if (child->objectName() == QLatin1String("pellmora-symbol-follower"))
            delete child;
    auto *follower = new IconFollower(button, name, std::move(color), size, [button](const QIcon &icon) { button->setIcon(icon); });
    follower->setObjectName(QStringLiteral("pellmora-symbol-follower"));
}

} // namespace pellmora
