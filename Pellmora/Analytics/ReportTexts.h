#pragma once

// The report builder's tables: each distinct text once under a dense id, and flat maps from ids to
// positions, so that tallies key on integers.

#include <QString>
#include <QStringView>

#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace pellmora::reportbuild {

// An absent text (an optional without value), or "not known yet" in a cache.
constexpr quint32 none = quint32(-1);
constexpr quint32 unknown = quint32(-2);

inline quint64 mix(quint64 h)
{
    h ^= h >> 32;
    h *= 0xd6e8feb86659fd93ULL;
    h ^= h >> 32;
    return h;
}

// A hash of a text's UTF-16 units, eight bytes at a time.
quint64 textHash(QStringView s);

// Each distinct text of one build once, under a dense id, so that tallies key on integers. A
// null text and an empty one get ids of their own (the report keeps whichever it was given) that
// compare alike through key().
class TextPool {
public:
    static constexpr quint32 nullText = 0;
    static constexpr quint32 emptyText = 1;

    static bool sameText(const QString &a, const QString &b)
    {
        return a.size() == b.size()
            && std::memcmp(a.constData(), b.constData(), size_t(a.size()) * sizeof(QChar)) == 0;
    }

    // The last text a caller interned, to spare a hash when the same data comes again. It holds
    // the text, so that its data cannot be freed and reused for another text meanwhile.
    struct Hint {
        QString text;
        quint32 id = none;
    };

    TextPool() : m_texts(2) {}

    quint32 intern(const QString &s);

    quint32 intern(const QString &s, Hint &hint)
    {
        // Equal data of equal length is the same text while both are alive (empty texts may share
        // data whether null or not).
        if (s.size() > 0 && s.constData() == hint.text.constData() && s.size() == hint.text.size())
            return hint.id;
        hint.id = intern(s);
        hint.text = s;
        return hint.id;
    }

    quint32 intern(const std::optional<QString> &s, Hint &hint) { return s ? intern(*s, hint) : none; }

    const QString &text(quint32 id) const { return m_texts[id]; }
    std::optional<QString> optional(quint32 id) const
    {
        return id == none ? std::nullopt : std::optional<QString>(m_texts[id]);
    }
    quint32 size() const { return quint32(m_texts.size()); }
    const std::vector<QString> &texts() const { return m_texts; }

    // The id a text compares by: null and empty alike. Absent stays absent.
    static quint32 key(quint32 id) { return id == nullText ? emptyText : id; }
    static bool isEmpty(quint32 id) { return id == nullText || id == emptyText; }

private:
    struct Slot {
        quint64 hash = 0;
        quint32 id = none;
    };

    size_t slotOf(quint64 hash) const { return size_t(hash >> 20) & m_mask; }

    void grow();

    std::vector<Slot> m_slots;
    std::vector<QString> m_texts;
    size_t m_mask = 0;
};

// Pool ids by the address of a text that stays where it is, unchanged, for the whole build (a
// database read's shared texts): a text seen again costs no hash of its characters.
class AddressIds {
public:
    // The id kept for `address`; `unknown` in a new slot, for the caller to fill before the next
    // call.
    quint32 &slot(const void *address)
    {
        if ((m_count + 1) * 2 > m_slots.size())
            grow();
        for (size_t i = slotOf(address);; i = (i + 1) & m_mask) {
            Slot &slot = m_slots[i];
            if (slot.address == address)
                return slot.id;
            if (!slot.address) {
                slot.address = address;
                slot.id = unknown;
                ++m_count;
                return slot.id;
            }
        }
    }

private:
    struct Slot {
        const void *address = nullptr;
        quint32 id = unknown;
    };

    size_t slotOf(const void *address) const { return size_t(mix(quint64(quintptr(address))) >> 8) & m_mask; }

    void grow();

    std::vector<Slot> m_slots;
    size_t m_count = 0;
    size_t m_mask = 0;
};

// Up to three ids taken together as one key.
struct IdKey {
    quint32 a = 0;
    quint32 b = 0;
    quint32 c = 0;
    friend bool operator==(const IdKey &, const IdKey &) = default;
};

// Keys of ids to values (positions, mostly), in one flat open-addressed table.
class IdMap {
public:
    // The value of key, or `fresh` stored for it now (and true).
    std::pair<quint32, bool> findOrAdd(IdKey key, quint32 fresh)
    {
        if ((m_count + 1) * 2 > m_slots.size())
            grow();
        for (size_t i = slotOf(key);; i = (i + 1) & m_mask) {
            Slot &slot = m_slots[i];
            if (slot.value == none) {
                slot = Slot { key, fresh };
                ++m_count;
                return { fresh, true };
            }
            if (slot.key == key)
                return { slot.value, false };
        }
    }

private:
    struct Slot {
        IdKey key;
        quint32 value = none;
    };

    size_t slotOf(IdKey k) const
    {
        return size_t(mix((quint64(k.a) << 32 | k.b) * 0x9E3779B97F4A7C15ULL + k.c) >> 16) & m_mask;
    }

    void grow();

    std::vector<Slot> m_slots;
    size_t m_count = 0;
    size_t m_mask = 0;
};

// Positions by one text's id: a plain array, as the pool's ids are dense.
class TextIndex {
public:
    // The position of text, or `fresh` stored for it now (and true).
    std::pair<quint32, bool> findOrAdd(quint32 text, quint32 fresh)
    {
        if (text >= m_positions.size())
            m_positions.resize(size_t(text) + 1 + m_positions.size() / 2, none);
        quint32 &position = m_positions[text];
        if (position != none)
            return { position, false };
        position = fresh;
        return { fresh, true };
    }

private:
    std::vector<quint32> m_positions;
};

// A session's texts as pool ids (none where absent).
struct SessionTexts {
    quint32 bundle = 0;
    quint32 appName = 0;
    quint32 title = 0;
    quint32 url = none;
    quint32 domain = none;
    quint32 project = none;
};

} // namespace pellmora::reportbuild
