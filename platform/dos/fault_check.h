// Inside the DOS layer, both builds: the table of armed faults and the check that every counted
// operation makes. ORVEN_FAULTS ("write:3:5,alloc:2", the list of platform/dos/faults.h) arms
// them, from the DOS environment at start in the 16-bit build and from the host's environment
// at the first use on a host. Freestanding.
#pragma once

#include <cstdint>

#include "platform/dos/faults.h"

namespace dos::faults {

enum class Outcome : std::uint8_t { kPass, kFail, kShort };

// Arms the faults of a list in the form of ORVEN_FAULTS, counted from now. A malformed item is
// skipped and reported through `complain` (its text and length); returns how many were armed.
int Arm(const char* list, void (*complain)(const char* item, std::uint16_t length));

// Host only: Arm with malformed items reported on standard error.
int Arm(const char* list);

// Arms the faults of ORVEN_FAULTS; each build defines it (the DOS environment, or the host's).
// The table calls it once, at its first use, unless a Reset came first.
void LoadFaultsOfTheEnvironment();

// Counts one operation of `kind` and tells whether it is to fail (with its code in `error`) or,
// for a write, to be short. A short write counts as a write (kWrite and kShortWrite share one
// count). Nothing is counted while the platform does its own work (Quiet).
Outcome Check(Kind kind, std::uint16_t& error);

// Check for operations that fail with a code (the code in `error`), and for those without a
// code of their own (alloc).
inline bool Trip(Kind kind, std::uint16_t& error) {
  return Check(kind, error) == Outcome::kFail;
}
inline bool Trip(Kind kind) {
  std::uint16_t error = 0;
  return Trip(kind, error);
}

// While one lives, the platform's own file work (key script, events, screen dump) is not
// counted: the 16-bit build does that work through the DOS layer, a host outside it.
class Quiet {
 public:
  Quiet();
  ~Quiet();
  Quiet(const Quiet&) = delete;
  Quiet& operator=(const Quiet&) = delete;
};

}  // namespace dos::faults
