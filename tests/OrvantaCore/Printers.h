#pragma once

// Readable failure messages for the module's values.

#include "OrvantaCore/Config.h"
#include "OrvantaCore/Decisions.h"
#include "OrvantaCore/Rules.h"

#include <ostream>

namespace orvanta {

inline void PrintTo(const Decision& decision, std::ostream* out) { *out << toString(decision); }
inline void PrintTo(const TierSource& source, std::ostream* out) { *out << toString(source); }
inline void PrintTo(const ControlState& state, std::ostream* out) { *out << toString(state); }
inline void PrintTo(AppTier tier, std::ostream* out) { *out << rawValue(tier); }
inline void PrintTo(ConfigChange::Verdict verdict, std::ostream* out) { *out << toString(verdict); }
inline void PrintTo(const TierInForce& value, std::ostream* out)
{
    *out << rawValue(value.tier) << " from " << toString(value.source);
}
inline void PrintTo(const JsonError& error, std::ostream* out) { *out << error.message(); }

inline Time at(double secondsSinceReference) { return timeFromReference(secondsSinceReference); }

}  // namespace orvanta
