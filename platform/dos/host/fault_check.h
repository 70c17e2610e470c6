// Host only, inside the DOS layer: the check that every counted operation makes.
#pragma once

#include <cstdint>

#include "platform/dos/faults.h"

namespace dos::faults {

enum class Outcome { kPass, kFail, kShort };

// Counts one operation of `kind` and tells whether it is to fail (with its code in `error`) or,
// for a write, to be short. A short write counts as a write (kWrite and kShortWrite share one
// count). Operations on the standard devices are not counted, so that console and report
// output do not move the numbering.
Outcome Check(Kind kind, std::uint16_t& error);

inline bool Trip(Kind kind, std::uint16_t& error) {
  return Check(kind, error) == Outcome::kFail;
}

}  // namespace dos::faults
