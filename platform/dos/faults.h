// Host only: failures on purpose, so tests can take every failure path of the programs.
//
// The same faults can be asked for from outside through ORVEN_FAULTS, a comma-separated list of
// KIND:N[:CODE] (for example "write:3:5,alloc:2"): the Nth operation of that kind from the start
// of the run fails with DOS error CODE (default 5). Kinds: create, open, read, write,
// shortwrite (writes only the first half of the bytes, rounded down, and reports that count
// with success: a full disk), seek, close, erase, alloc (the Nth Allocate returns null).
// A short write counts as a write (write and shortwrite share one count). Operations on the
// standard handles 0 to 4 are not counted. A malformed item is reported on standard error and
// skipped. A close that fails leaves the handle open.
#pragma once

#include <cstdint>

namespace dos::faults {

enum class Kind : std::uint8_t {
  kCreate,
  kOpen,
  kRead,
  kWrite,
  kShortWrite,
  kSeek,
  kClose,
  kErase,
  kAlloc,
};

// From now on, the `nth` (1-based) operation of `kind` fails with `error`. Counting starts at
// the call; several faults can be armed at once.
void FailNth(Kind kind, int nth, std::uint16_t error = 5);

// Disarms every fault and resets the counts.
void Reset();

// How many operations of `kind` have run since the start or the last Reset.
int Count(Kind kind);

}  // namespace dos::faults
