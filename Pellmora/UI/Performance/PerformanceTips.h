#pragma once

#include <QString>

#include <vector>

namespace pellmora {

struct LiveResources;

// The few concrete things that would help most with one reading. Pure; no state, no settings.
namespace PerformanceTips {

struct Tip {
    QString id;     // "browsers", "editor", "memorysaver" or "swap"
    QString symbol; // a system symbol name
    QString text;
    bool operator==(const Tip &) const = default;
};

// A footprint counts toward the editor and memory-saver tips only above this (3 GiB).
inline constexpr quint64 kMemoryThreshold = 3ull * 1024 * 1024 * 1024;

// The tips of a reading, at most one of each, in the order browsers, editor, memory saver, swap.
std::vector<Tip> make(const LiveResources &live);

// The identifiers each rule looks for, in the order they are named.
const std::vector<QString> &browserIds();
const std::vector<QString> &editorIds();

} // namespace PerformanceTips
} // namespace pellmora
