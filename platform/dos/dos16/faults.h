// Failures on demand in the 16-bit DOS build, as on a host: ORVEN_FAULTS from the DOS
// environment ("write:3:5,alloc:2", the list of platform/dos/faults.h) arms them at start, and
// the int 21h layer asks before each counted operation. Freestanding.
#pragma once

#include <cstdint>

#include "platform/dos/faults.h"

namespace dos16::faults {

using dos::faults::Kind;

enum class Outcome : std::uint8_t { kPass, kFail, kShort };

// Arms the faults of a list in the form of ORVEN_FAULTS. A malformed item is skipped and
// reported through `complain` (its text and length); returns how many were armed.
int Arm(const char* list, void (*complain)(const char* item, std::uint16_t length));

// Counts one operation of `kind` and tells whether it is to fail (with its code in `error`) or,
// for a write, to be short. Nothing is counted while the platform does its own work (Quiet).
Outcome Check(Kind kind, std::uint16_t& error);

// Check for operations without an error code of their own (alloc).
inline bool Trip(Kind kind) {
  std::uint16_t error = 0;
  return Check(kind, error) == Outcome::kFail;
}

// While one lives, the platform's own file work (key script, events, screen dump) is not
// counted, as on a host, where the back end does it outside the DOS layer.
class Quiet {
 public:
  Quiet();
  ~Quiet();
  Quiet(const Quiet&) = delete;
  Quiet& operator=(const Quiet&) = delete;
};

}  // namespace dos16::faults
