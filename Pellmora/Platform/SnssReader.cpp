#include "Platform/SnssReader.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <tuple>

namespace pellmora {

namespace {

// Command ids of the session log.
enum Command : quint8 {
    setTabWindow = 0,
    setWindowBoundsObsolete = 1,
    setTabIndexInWindow = 2,
    tabNavigationPathPrunedFromBack = 5,
    updateTabNavigation = 6,
    setSelectedNavigationIndex = 7,
    setSelectedTabInIndex = 8,
    setWindowType = 9,
    setWindowBounds2 = 10,
    tabNavigationPathPrunedFromFront = 11,
    setWindowBounds3 = 14,
    tabClosed = 16,
    windowClosed = 17,
    setActiveWindow = 20,
    tabNavigationPathPruned = 24,
};

qint32 int32At(const char *p)
{
    quint32 v = 0;
    std::memcpy(&v, p, 4);
    // The log is written in the browser's byte order; every machine we run on is little-endian.
    return static_cast<qint32>(v);
}

// The fixed-size payloads: `count` int32 fields at the front.
bool fields(const char *payload, std::size_t size, int count, qint32 *out)
{
    if (size < std::size_t(count) * 4)
        return false;
    for (int i = 0; i < count; ++i)
        out[i] = int32At(payload + 4 * i);
    return true;
}

// A reader of one pickled payload: a uint32 size header, then fields aligned to 4 bytes.
class Pickle {
public:
    Pickle(const char *data, std::size_t size)
    {
        if (size < 4)
            return;
        const quint32 declared = static_cast<quint32>(int32At(data));
        if (declared > size - 4)
            return;
        m_at = data + 4;
        m_end = m_at + declared;
        m_ok = true;
    }
    bool ok() const { return m_ok; }

    std::optional<qint32> int32()
    {
        if (!m_ok || m_end - m_at < 4)
            return fail<qint32>();
        const qint32 v = int32At(m_at);
        m_at += 4;
        return v;
    }
    std::optional<QString> string8()
    {
        const std::optional<qint32> length = int32();
        if (!length || *length < 0 || std::size_t(*length) > std::size_t(m_end - m_at))
            return fail<QString>();
        const char *bytes = m_at;
        if (!skip(std::size_t(*length)))
            return std::nullopt;
        return QString::fromUtf8(bytes, *length);
    }
    std::optional<QString> string16()
    {
        const std::optional<qint32> length = int32();
        if (!length || *length < 0 || std::size_t(*length) > std::size_t(m_end - m_at) / 2)
            return fail<QString>();
        QString text(*length, Qt::Uninitialized);
        std::memcpy(text.data(), m_at, std::size_t(*length) * 2);
        if (!skip(std::size_t(*length) * 2))
            return std::nullopt;
        return text;
    }

private:
    template <typename T> std::optional<T> fail()
    {
        m_ok = false;
        return std::nullopt;
    }
    bool skip(std::size_t n)
    {
        const std::size_t padded = (n + 3) & ~std::size_t(3);
        // The padding of the last field may be missing; never step past the end.
        m_at += std::min(padded, std::size_t(m_end - m_at));
        return true;
    }

    const char *m_at = nullptr;
    const char *m_end = nullptr;
    bool m_ok = false;
};

} // namespace

std::size_t SnssLog::feed(const char *data, std::size_t size)
{
    std::size_t at = 0;
    if (m_broken)
        return 0;
    if (!m_headerRead) {
        if (size < 8)
            return 0;
        const qint32 version = int32At(data + 4);
        // Versions 2 and 4 are encrypted; nothing else is known.
        if (std::memcmp(data, "SNSS", 4) != 0 || (version != 1 && version != 3)) {
            m_broken = true;
            return 0;
        }
        m_version = version;
        m_headerRead = true;
        at = 8;
    }
    while (size - at >= 2) {
        quint16 length = 0;
        std::memcpy(&length, data + at, 2);
        if (length == 0) {
            m_broken = true;
            break;
        }
        if (size - at - 2 < length)
            break; // the rest of the record is still being written
        const char *record = data + at + 2;
        if (!apply(static_cast<quint8>(record[0]), record + 1, length - 1u)) {
            m_broken = true;
            break;
        }
        at += 2u + length;
    }
    return at;
}

SnssLog::Window *SnssLog::window(qint32 id)
{
    auto it = m_windows.find(id);
    if (it != m_windows.end())
        return &*it;
    if (m_windows.size() >= maxWindows)
        return nullptr;
    return &*m_windows.insert(id, Window {});
}

SnssLog::Tab *SnssLog::tab(qint32 id)
{
    auto it = m_tabs.find(id);
    if (it != m_tabs.end())
        return &*it;
    if (m_tabs.size() >= maxTabs)
        return nullptr;
    return &*m_tabs.insert(id, Tab {});
}

void SnssLog::moveTab(qint32 tabID, Tab &tab, qint32 window)
{
    if (tab.window == window)
        return;
    if (tab.window) {
        auto old = m_tabsByWindow.find(*tab.window);
        if (old != m_tabsByWindow.end()) {
            old->remove(tabID);
            if (old->isEmpty())
                m_tabsByWindow.erase(old);
        }
    }
    tab.window = window;
    m_tabsByWindow[window].insert(tabID);
}

void SnssLog::closeTab(qint32 id)
{
    auto it = m_tabs.find(id);
    if (it == m_tabs.end())
        return;
    if (it->window) {
        auto owner = m_tabsByWindow.find(*it->window);
        if (owner != m_tabsByWindow.end()) {
            owner->remove(id);
            if (owner->isEmpty())
                m_tabsByWindow.erase(owner);
        }
    }
    dropNavigations(*it, 0, std::numeric_limits<int>::max());
    m_tabs.erase(it);
}

void SnssLog::closeWindow(qint32 id)
{
    m_windows.remove(id);
    // Only this window's own tabs: each tab is closed once, however many records name the window.
    const QSet<qint32> gone = m_tabsByWindow.take(id);
    for (qint32 tabID : gone) {
        ++m_steps;
        auto it = m_tabs.find(tabID);
        if (it == m_tabs.end())
            continue;
        it->window.reset();
        closeTab(tabID);
    }
    if (m_activeWindow == id)
        m_activeWindow.reset();
}

// Removes the navigations [from, from + count) and moves the later ones down by count.
void SnssLog::dropNavigations(Tab &tab, int from, int count)
{
    // In 64 bits: a crafted index or count must not overflow.
    const qint64 first = from, length = count;
    QMap<int, Navigation> kept;
    for (auto it = tab.navigations.cbegin(); it != tab.navigations.cend(); ++it) {
        ++m_steps;
        const qint64 index = it.key();
        if (index >= first && index - first < length) {
            m_textBytes -= (it->url.size() + it->title.size()) * 2;
            continue;
        }
        kept.insert(int(index >= first ? index - length : index), *it);
    }
    tab.navigations = std::move(kept);
    if (tab.selected && *tab.selected >= first) {
        // A selection inside the removed range is unknown until the browser names it again.
        if (qint64(*tab.selected) - first >= length)
            *tab.selected = int(qint64(*tab.selected) - length);
        else
            tab.selected.reset();
    }
}

bool SnssLog::updateNavigation(const char *payload, std::size_t size)
{
    Pickle pickle(payload, size);
    const std::optional<qint32> tabID = pickle.int32();
    const std::optional<qint32> index = pickle.int32();
    std::optional<QString> url = pickle.string8();
    std::optional<QString> title = pickle.string16();
    if (!pickle.ok() || !tabID || !index || !url || !title || *index < 0)
        return false;
    Tab *t = tab(*tabID);
    if (!t)
        return true;
    auto existing = t->navigations.find(*index);
    if (existing == t->navigations.end()) {
        if (t->navigations.size() >= maxNavigationsPerTab) {
            // Keep the entries nearest to the selected one.
            // Distances in 64 bits: a crafted selection may be any int.
            const qint64 centre = t->selected.value_or(*index);
            const auto distance = [centre](int key) { return qint64(key) > centre ? qint64(key) - centre : centre - qint64(key); };
            auto far = distance(t->navigations.firstKey()) > distance(t->navigations.lastKey())
                ? t->navigations.begin()
                : std::prev(t->navigations.end());
            if (distance(far.key()) <= distance(*index))
                return true;
            m_textBytes -= (far->url.size() + far->title.size()) * 2;
            t->navigations.erase(far);
        }
        existing = t->navigations.insert(*index, Navigation {});
    }
    m_textBytes += (url->size() + title->size() - existing->url.size() - existing->title.size()) * 2;
    if (m_textBytes > maxTextBytes)
        return false;
    existing->url = std::move(*url);
    existing->title = std::move(*title);
    return true;
}

bool SnssLog::apply(quint8 id, const char *payload, std::size_t size)
{
    ++m_steps;
    qint32 f[6] = {};
    switch (id) {
    case setTabWindow:
        if (!fields(payload, size, 2, f))
            return false;
        if (Tab *t = tab(f[1]); t && window(f[0]))
            moveTab(f[1], *t, f[0]);
        return true;
    case setTabIndexInWindow:
        if (!fields(payload, size, 2, f))
            return false;
        if (Tab *t = tab(f[0]))
            t->index = f[1];
        return true;
    case tabNavigationPathPrunedFromBack:
        if (!fields(payload, size, 2, f) || f[1] < 0)
            return false;
        if (auto it = m_tabs.find(f[0]); it != m_tabs.end())
            dropNavigations(*it, f[1], std::numeric_limits<int>::max());
        return true;
    case tabNavigationPathPrunedFromFront:
        if (!fields(payload, size, 2, f) || f[1] < 0)
            return false;
        if (auto it = m_tabs.find(f[0]); it != m_tabs.end())
            dropNavigations(*it, 0, f[1]);
        return true;
    case tabNavigationPathPruned:
        if (!fields(payload, size, 3, f) || f[1] < 0 || f[2] < 0)
            return false;
        if (auto it = m_tabs.find(f[0]); it != m_tabs.end())
            dropNavigations(*it, f[1], f[2]);
        return true;
    case updateTabNavigation:
        return updateNavigation(payload, size);
    case setSelectedNavigationIndex:
        if (!fields(payload, size, 2, f))
            return false;
        if (Tab *t = tab(f[0]))
            t->selected = f[1];
        return true;
    case setSelectedTabInIndex:
        if (!fields(payload, size, 2, f))
            return false;
        if (Window *w = window(f[0]))
            w->selectedTab = f[1];
        return true;
    case setWindowType:
        if (!fields(payload, size, 2, f))
            return false;
        if (Window *w = window(f[0]))
            w->type = f[1];
        return true;
    case setWindowBoundsObsolete:
    case setWindowBounds2:
    case setWindowBounds3: {
        if (!fields(payload, size, id == setWindowBoundsObsolete ? 5 : 6, f))
            return false;
        Window *w = window(f[0]);
        if (!w)
            return true;
        // A rectangle keeps its last column and row (x + width - 1): both must fit in an int.
        const auto fits = [](qint32 from, qint32 length) {
            const qint64 last = qint64(from) + length - 1;
            return length >= 0 && last >= std::numeric_limits<int>::min() && last <= std::numeric_limits<int>::max();
        };
        if (fits(f[1], f[3]) && fits(f[2], f[4]))
            w->bounds = QRect(f[1], f[2], f[3], f[4]);
        if (id == setWindowBounds3)
            w->showState = f[5];
        else if (id == setWindowBounds2)
            w->showState = f[5] ? 3 : 1;
        return true;
    }
    case tabClosed:
        if (!fields(payload, size, 1, f))
            return false;
        closeTab(f[0]);
        return true;
    case windowClosed:
        if (!fields(payload, size, 1, f))
            return false;
        closeWindow(f[0]);
        return true;
    case setActiveWindow:
        if (!fields(payload, size, 1, f))
            return false;
        if (Window *w = window(f[0])) {
            m_activeWindow = f[0];
            w->activatedAt = ++m_activations;
        }
        return true;
    default:
        // Commands that say nothing about addresses, titles or windows.
        return true;
    }
}

QList<SessionWindow> SnssLog::windows() const
{
    QHash<qint32, QList<std::pair<const Tab *, qint32>>> byWindow;
    for (auto it = m_tabs.cbegin(); it != m_tabs.cend(); ++it)
        if (it->window && m_windows.contains(*it->window))
            byWindow[*it->window] << std::make_pair(&*it, it.key());

    QList<SessionWindow> out;
    out.reserve(byWindow.size());
    for (auto it = byWindow.begin(); it != byWindow.end(); ++it) {
        auto &tabs = *it;
        std::sort(tabs.begin(), tabs.end(), [](const auto &a, const auto &b) {
            return std::tie(a.first->index, a.second) < std::tie(b.first->index, b.second);
        });
        const Window &source = m_windows[it.key()];
        SessionWindow w;
        w.id = it.key();
        w.bounds = source.bounds;
        w.showState = source.showState;
        w.type = source.type;
        w.tabs.reserve(tabs.size());
        for (const auto &[t, tabID] : tabs) {
            SessionTab tab;
            tab.id = tabID;
            if (t->selected) {
                if (auto nav = t->navigations.constFind(*t->selected); nav != t->navigations.cend()) {
                    tab.url = nav->url;
                    tab.title = nav->title;
                }
            }
            w.tabs << tab;
        }
        if (source.selectedTab && *source.selectedTab >= 0 && *source.selectedTab < w.tabs.size())
            w.activeTab = *source.selectedTab;
        out << w;
    }
    std::sort(out.begin(), out.end(), [this](const SessionWindow &a, const SessionWindow &b) {
        const bool aActive = a.id == m_activeWindow, bActive = b.id == m_activeWindow;
        if (aActive != bActive)
            return aActive;
        const quint64 aAt = m_windows[a.id].activatedAt, bAt = m_windows[b.id].activatedAt;
        if (aAt != bAt)
            return aAt > bAt;
        return a.id < b.id;
    });
    return out;
}

} // namespace pellmora
