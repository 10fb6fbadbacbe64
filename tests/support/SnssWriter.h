#pragma once

// Writes browser session logs (SNSS) for tests and benchmarks: the records a Chromium-family
// browser appends, built byte by byte.

#include <QByteArray>
#include <QFile>
#include <QRect>
#include <QString>

#include <cstdint>
#include <initializer_list>

namespace pellmora::test {

class SnssWriter {
public:
    // Command ids of the session log.
    enum : quint8 {
        setTabWindow = 0,
        setTabIndexInWindow = 2,
        prunedFromBack = 5,
        updateTabNavigation = 6,
        setSelectedNavigationIndex = 7,
        setSelectedTabInIndex = 8,
        setWindowType = 9,
        prunedFromFront = 11,
        setPinnedState = 12,
        setWindowBounds3 = 14,
        tabClosed = 16,
        windowClosed = 17,
        setActiveWindow = 20,
        lastActiveTime = 21,
        pruned = 24,
        marker = 255,
    };

    static QByteArray header(qint32 version = 3)
    {
        QByteArray out("SNSS");
        appendInt(out, version);
        return out;
    }

    static void appendInt(QByteArray &out, qint32 v)
    {
        out.append(reinterpret_cast<const char *>(&v), 4);
    }
    static void appendInt64(QByteArray &out, qint64 v)
    {
        out.append(reinterpret_cast<const char *>(&v), 8);
    }
    static void pad(QByteArray &out)
    {
        while (out.size() % 4)
            out.append('\0');
    }

    // One record: its size, its id, its payload.
    SnssWriter &record(quint8 id, const QByteArray &payload)
    {
        const quint16 size = quint16(payload.size() + 1);
        m_bytes.append(reinterpret_cast<const char *>(&size), 2);
        m_bytes.append(char(id));
        m_bytes.append(payload);
        return *this;
    }
    SnssWriter &ints(quint8 id, std::initializer_list<qint32> values)
    {
        QByteArray payload;
        for (qint32 v : values)
            appendInt(payload, v);
        return record(id, payload);
    }

    SnssWriter &tabWindow(qint32 window, qint32 tab) { return ints(setTabWindow, {window, tab}); }
    SnssWriter &tabIndex(qint32 tab, qint32 index) { return ints(setTabIndexInWindow, {tab, index}); }
    SnssWriter &selectedNavigation(qint32 tab, qint32 index) { return ints(setSelectedNavigationIndex, {tab, index}); }
    SnssWriter &selectedTab(qint32 window, qint32 index) { return ints(setSelectedTabInIndex, {window, index}); }
    SnssWriter &activeWindow(qint32 window) { return ints(setActiveWindow, {window}); }
    SnssWriter &windowType(qint32 window, qint32 type) { return ints(setWindowType, {window, type}); }
    SnssWriter &bounds(qint32 window, QRect r, qint32 showState = 1)
    {
        return ints(setWindowBounds3, {window, r.x(), r.y(), r.width(), r.height(), showState});
    }
    SnssWriter &closedTab(qint32 tab) { return closed(tabClosed, tab); }
    SnssWriter &closedWindow(qint32 window) { return closed(windowClosed, window); }
    SnssWriter &closed(quint8 id, qint32 which)
    {
        QByteArray payload;
        appendInt(payload, which);
        appendInt(payload, 0); // the struct's padding before its 64-bit time
        appendInt64(payload, 13441766384727889LL);
        return record(id, payload);
    }

    // The pickled navigation, with the fields a browser writes after the title.
    static QByteArray navigationPayload(qint32 tab, qint32 index, const QString &url, const QString &title)
    {
        QByteArray body;
        appendInt(body, tab);
        appendInt(body, index);
        const QByteArray u = url.toUtf8();
        appendInt(body, qint32(u.size()));
        body.append(u);
        pad(body);
        appendInt(body, qint32(title.size()));
        body.append(reinterpret_cast<const char *>(title.utf16()), title.size() * 2);
        pad(body);
        appendInt(body, 0);          // page state (empty)
        appendInt(body, 0x30000001); // transition
        appendInt(body, 0);          // flags
        appendInt(body, 0);          // referrer (empty)
        QByteArray payload;
        appendInt(payload, qint32(body.size()));
        payload.append(body);
        return payload;
    }
    SnssWriter &navigation(qint32 tab, qint32 index, const QString &url, const QString &title)
    {
        return record(updateTabNavigation, navigationPayload(tab, index, url, title));
    }

    // A window of tabs at their first navigation, as a browser writes it when it opens.
    SnssWriter &openWindow(qint32 window, qint32 firstTab, const QList<std::pair<QString, QString>> &pages,
                           qint32 selected, QRect r = QRect(10, 20, 1200, 800))
    {
        windowType(window, 0);
        bounds(window, r);
        for (qint32 i = 0; i < pages.size(); ++i) {
            const qint32 tab = firstTab + i;
            tabWindow(window, tab);
            tabIndex(tab, i);
            navigation(tab, 0, pages[i].first, pages[i].second);
            selectedNavigation(tab, 0);
        }
        return selectedTab(window, selected);
    }

    // A crafted log: `tabs` tabs in one window, then `closes` "window closed" records for windows
    // that hold none of them, then the window itself closed. A reader that looks at every tab for
    // each closed window does tabs x closes steps.
    static QByteArray closeFlood(qint32 tabs = 20000, qint32 closes = 200000)
    {
        SnssWriter w;
        w.windowType(1, 0);
        for (qint32 t = 0; t < tabs; ++t)
            w.tabWindow(1, 100 + t);
        for (qint32 c = 0; c < closes; ++c)
            w.closedWindow(2 + c % 900);
        w.closedWindow(1);
        return header() + w.take();
    }

    const QByteArray &bytes() const { return m_bytes; }
    QByteArray take()
    {
        QByteArray out = m_bytes;
        m_bytes.clear();
        return out;
    }

    // Appends the records written so far to a file (with the header when the file is new).
    bool appendTo(const QString &path, qint32 version = 3)
    {
        QFile f(path);
        const bool fresh = !f.exists() || f.size() == 0;
        if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
            return false;
        if (fresh)
            f.write(header(version));
        return f.write(take()) >= 0;
    }

private:
    QByteArray m_bytes;
};

} // namespace pellmora::test
