// The tray menu's answers to a host on arbitrary requests: the input is read as a series of
// calls (layout, group properties, one property, events, event groups, about-to-show) on a menu
// whose entries change as they are clicked. Every answer must be one that can be put on the bus,
// and no answer may grow with what a call asks beyond the menu's size.

#include "Platform/DBusMenu.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusVariant>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using pellmora::DBusMenu;
using pellmora::DBusMenuEntry;
using pellmora::DBusMenuEvent;

namespace {

// The bytes of one input, read front to back; past the end everything reads as zero.
class FuzzInput {
public:
    FuzzInput(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}
    bool more() const { return m_at < m_size; }
    uint8_t byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    int number()
    {
        // Mostly small ids, sometimes any 32-bit value.
        const uint8_t b = byte();
        if (b < 0xF0)
            return int(b % 24) - 2;
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v = (v << 8) | byte();
        return int32_t(v);
    }
    QString name()
    {
        static const char *const known[] = { "label", "enabled", "visible", "type", "icon-name", "icon-data",
                                             "shortcut", "toggle-type", "toggle-state", "children-display",
                                             "disposition", "accessible-desc", "clicked", "hovered", "opened",
                                             "closed", "" };
        const uint8_t b = byte();
        if (b < 0xE0)
            return QString::fromLatin1(known[b % (sizeof known / sizeof *known)]);
        const size_t n = std::min<size_t>(byte() % 32, m_size - std::min(m_at, m_size));
        const QString text = QString::fromUtf8(reinterpret_cast<const char *>(m_data + m_at), qsizetype(n));
        m_at += n;
        return text;
    }
    qsizetype count()
    {
        // Lists of up to a few hundred items, past the group bound now and then.
        const uint8_t b = byte();
        return b < 0xF8 ? b % 12 : 200 + (qsizetype(byte()) << 1);
    }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_at = 0;
};

// The menu's state, changed by its own entries' actions.
struct FuzzMenuState {
    bool paused = false;
    int clicks = 0;
    int extra = 0;
};
FuzzMenuState g_state;

QList<DBusMenuEntry> buildFuzzMenu()
{
    QList<DBusMenuEntry> entries;
    entries.append({ g_state.paused ? QStringLiteral("Resume") : QStringLiteral("Pause_Tracking"),
                     [] { g_state.paused = !g_state.paused; }, {} });
    entries.append(DBusMenuEntry::separatorLine());
    DBusMenuEntry sub { QStringLiteral("Pause For"), {}, {} };
    for (int i = 0; i < 3 + g_state.extra % 3; ++i)
        sub.children.append({ QStringLiteral("%1 minutes").arg(15 * (i + 1)), [] { ++g_state.extra; }, {} });
    entries.append(sub);
    DBusMenuEntry off { QStringLiteral("Nothing to do"), [] { ++g_state.clicks; }, {} };
    off.enabled = false;
    entries.append(off);
    entries.append({ QStringLiteral("Count %1").arg(g_state.clicks), [] { ++g_state.clicks; }, {} });
    return entries;
}

// An answer that cannot be marshalled (a null variant, an unregistered type) ends the run.
void failOnMarshallingWarning(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtDebugMsg && type != QtInfoMsg) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
        std::abort();
    }
}

template <class T>
void putOnBus(const T &answer)
{
    QDBusArgument argument;
    argument << answer;
    if (argument.currentSignature().isEmpty())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    qInstallMessageHandler(failOnMarshallingWarning);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    g_state = FuzzMenuState {};
    DBusMenu menu(buildFuzzMenu);
    FuzzInput in(data, size);
    for (int step = 0; in.more() && step < 64; ++step) {
        switch (in.byte() % 7) {
        case 0: {
            const int parent = in.number();
            const int depth = in.number();
            putOnBus(menu.layout(parent, depth));
            break;
        }
        case 1: {
            QList<int> ids;
            for (qsizetype n = in.count(); n > 0; --n)
                ids.append(in.number());
            QStringList names;
            for (qsizetype n = in.byte() % 4; n > 0; --n)
                names.append(in.name());
            const pellmora::DBusMenuItemPropertiesList answer = menu.groupProperties(ids, names);
            if (answer.size() > ids.size() || answer.size() > 32)
                std::abort(); // an entry twice, or more than the menu has
            putOnBus(answer);
            break;
        }
        case 2: {
            const int id = in.number();
            const QString name = in.name();
            if (const auto value = menu.property(id, name))
                putOnBus(QDBusVariant(*value));
            else if (id >= 0 && id <= 3 && DBusMenu::standardDefaults().contains(name))
                std::abort(); // a standard property of an entry always has an answer
            break;
        }
        case 3: {
            const int id = in.number();
            menu.hostEvent(id, in.name());
            break;
        }
        case 4: {
            QList<DBusMenuEvent> events;
            for (qsizetype n = in.count(); n > 0; --n)
                events.append({ in.number(), in.name(), QDBusVariant(QString()), in.byte() });
            const auto errors = menu.eventGroup(events);
            if (events.size() > DBusMenu::maxEventsPerGroup ? errors.has_value() : !errors.has_value())
                std::abort();
            if (errors) {
                if (errors->size() > events.size())
                    std::abort();
                putOnBus(*errors);
            }
            break;
        }
        case 5: {
            QList<int> ids;
            for (qsizetype n = in.count(); n > 0; --n)
                ids.append(in.number());
            QList<int> idErrors;
            putOnBus(menu.aboutToShowGroup(ids, idErrors));
            if (idErrors.size() > ids.size())
                std::abort();
            putOnBus(idErrors);
            break;
        }
        case 6:
            // The queued clicks run; the next layout may differ.
            QCoreApplication::processEvents();
            menu.refresh();
            break;
        }
    }
    QCoreApplication::processEvents();
    return 0;
}
