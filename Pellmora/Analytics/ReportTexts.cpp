#include "Analytics/ReportTexts.h"

#include "Platform/Memory.h"

#include <cstring>
#include <utility>

namespace pellmora::reportbuild {

namespace {

// A table of empty slots; a big one in huge pages, as it is touched all over at once.
template <class Slot>
std::vector<Slot> freshSlots(size_t capacity)
{
    std::vector<Slot> slots;
    slots.reserve(capacity);
    memory::adviseHugePages(slots.data(), capacity * sizeof(Slot));
    slots.assign(capacity, Slot {});
    return slots;
}

} // namespace

// A hash of a text's UTF-16 units, eight bytes at a time.
quint64 textHash(QStringView s)
{
    const char16_t *p = s.utf16();
    size_t n = size_t(s.size());
    quint64 h = 0x9E3779B97F4A7C15ULL ^ n;
    for (; n >= 4; n -= 4, p += 4) {
        quint64 word;
        std::memcpy(&word, p, sizeof word);
        h = (h ^ word) * 0xbf58476d1ce4e5b9ULL;
        h ^= h >> 31;
    }
    quint64 tail = 0;
    std::memcpy(&tail, p, n * sizeof(char16_t));
    return mix(h ^ tail);
}

quint32 TextPool::intern(const QString &s)
{
    if (s.isEmpty()) {
        if (s.isNull())
            return nullText;
        m_texts[emptyText] = s;
        return emptyText;
    }
    const quint64 hash = textHash(s);
    if ((m_texts.size() + 1) * 2 > m_slots.size())
        grow();
    for (size_t i = slotOf(hash);; i = (i + 1) & m_mask) {
        Slot &slot = m_slots[i];
        if (slot.id == none) {
            slot = Slot { hash, quint32(m_texts.size()) };
            m_texts.push_back(s);
            return slot.id;
        }
        if (slot.hash == hash && sameText(m_texts[slot.id], s))
            return slot.id;
    }
}

void TextPool::grow()
{
    const size_t capacity = m_slots.empty() ? 64 : m_slots.size() * 2;
    std::vector<Slot> old = std::exchange(m_slots, freshSlots<Slot>(capacity));
    m_mask = capacity - 1;
    for (const Slot &slot : old) {
        if (slot.id == none)
            continue;
        size_t i = slotOf(slot.hash);
        while (m_slots[i].id != none)
            i = (i + 1) & m_mask;
        m_slots[i] = slot;
    }
}

void AddressIds::grow()
{
    const size_t capacity = m_slots.empty() ? 256 : m_slots.size() * 2;
    std::vector<Slot> old = std::exchange(m_slots, std::vector<Slot>(capacity));
    m_mask = capacity - 1;
    for (const Slot &slot : old) {
        if (!slot.address)
            continue;
        size_t i = slotOf(slot.address);
        while (m_slots[i].address)
            i = (i + 1) & m_mask;
        m_slots[i] = slot;
    }
}

void IdMap::grow()
{
    const size_t capacity = m_slots.empty() ? 16 : m_slots.size() * 2;
    std::vector<Slot> old = std::exchange(m_slots, freshSlots<Slot>(capacity));
    m_mask = capacity - 1;
    for (const Slot &slot : old) {
        if (slot.value == none)
            continue;
        size_t i = slotOf(slot.key);
        while (m_slots[i].value != none)
            i = (i + 1) & m_mask;
        m_slots[i] = slot;
    }
}

} // namespace pellmora::reportbuild
