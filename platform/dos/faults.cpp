/*
 * Fails chosen operations on demand by comparing running counts with a table of armed faults. A
 * list is split at its commas, each item is parsed and stored through FailNth, and Check later
 * moves the count and looks for entries that match it. The counts, the table and the quiet depth
 * are plain globals without a lock. Arming, checking and counting first load the environment's
 * faults, unless that has happened or a Reset came first.
 */
#include <cstddef>

#include "platform/dos/fault_check.h"

namespace dos::faults {
namespace {

// Sizes the counters by the last enumerator, so a kind added after kAlloc must take its place
// here.
constexpr int kKinds = static_cast<int>(Kind::kAlloc) + 1;
constexpr int kMaxArmed = 32;

struct Armed {
  Kind kind;
  // An absolute count: with 3 writes already counted, FailNth(kWrite, 2) stores 5.
  std::uint32_t at;  // the count of the operation that fails
  std::uint16_t error;
};

std::uint32_t counts[kKinds];
Armed armed[kMaxArmed];
int armed_count = 0;
int quiet_depth = 0;
bool loaded = false;  // ORVEN_FAULTS has been armed (or a Reset stood for it)

void FirstUse() {
  if (loaded) return;
  // Set before the load, because loading arms through Arm and FailNth, which call this function
  // again.
  loaded = true;
  LoadFaultsOfTheEnvironment();
}

// A short write is a kind of write: both count on the same counter.
int CounterOf(Kind kind) {
  if (kind == Kind::kShortWrite) kind = Kind::kWrite;
  return static_cast<int>(kind);
}

bool Equal(const char* text, std::uint16_t length, const char* word) {
  std::uint16_t i = 0;
  for (; i < length; ++i) {
    // The end of `word` is tested first, so a longer text never reads past it.
    if (word[i] == 0 || word[i] != text[i]) return false;
  }
  return word[i] == 0;
}

bool KindFromName(const char* text, std::uint16_t length, Kind& kind) {
  static constexpr struct {
    const char* name;
    Kind kind;
  } kNames[] = {{"create", Kind::kCreate},
                {"open", Kind::kOpen},
                {"read", Kind::kRead},
                {"write", Kind::kWrite},
                {"shortwrite", Kind::kShortWrite},
                {"seek", Kind::kSeek},
                {"close", Kind::kClose},
                {"erase", Kind::kErase},
                {"alloc", Kind::kAlloc}};
  for (const auto& entry : kNames) {
    if (Equal(text, length, entry.name)) {
      kind = entry.kind;
      return true;
    }
  }
  return false;
}

bool ParseNumber(const char* text, std::uint16_t length, std::uint32_t low, std::uint32_t high,
                 std::uint32_t& value) {
  // Nine digits at most keep the value within 32 bits; leading zeros count as digits.
  if (length == 0 || length > 9) return false;
  value = 0;
  for (std::uint16_t i = 0; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + static_cast<std::uint32_t>(text[i] - '0');
  }
  return value >= low && value <= high;
}

// One item KIND:N[:CODE] of `length` bytes.
bool ArmItem(const char* item, std::uint16_t length) {
  std::uint16_t colons[3];
  int n = 0;
  for (std::uint16_t i = 0; i < length; ++i) {
    if (item[i] != ':') continue;
    if (n == 2) return false;
    colons[n++] = i;
  }
  if (n == 0) return false;
  Kind kind{};
  if (!KindFromName(item, colons[0], kind)) return false;
  // In "write:3:5" the colons are at 5 and 7, so the number is the 7 - 5 - 1 = 1 character between
  // them.
  const std::uint16_t nth_end = n == 2 ? colons[1] : length;
  std::uint32_t nth = 0;
  std::uint32_t code = 5;
  if (!ParseNumber(item + colons[0] + 1, static_cast<std::uint16_t>(nth_end - colons[0] - 1), 1,
                   1000000000, nth)) {
    return false;
  }
  if (n == 2 && !ParseNumber(item + colons[1] + 1,
                             static_cast<std::uint16_t>(length - colons[1] - 1), 0, 65535, code)) {
    return false;
  }
  // FailNth drops a fault silently when the table is full; testing here lets Arm report the item
  // instead.
  if (armed_count == kMaxArmed) return false;
  dos::faults::FailNth(kind, static_cast<int>(nth), static_cast<std::uint16_t>(code));
  return true;
}

}  // namespace

int Arm(const char* list, void (*complain)(const char* item, std::uint16_t length)) {
  FirstUse();
  if (list == nullptr) return 0;
  int done = 0;
  const char* start = list;
  for (;;) {
    const char* end = start;
    while (*end != 0 && *end != ',') ++end;
    const auto length = static_cast<std::uint16_t>(end - start);
    if (length > 0) {
      if (ArmItem(start, length)) {
        ++done;
      } else if (complain != nullptr) {
        complain(start, length);
      }
    }
    if (*end == 0) break;
    start = end + 1;
  }
  return done;
}

Outcome Check(Kind kind, std::uint16_t& error) {
  FirstUse();
  if (quiet_depth > 0) return Outcome::kPass;
  const std::uint32_t count = ++counts[CounterOf(kind)];
  Outcome outcome = Outcome::kPass;
  // The loop runs through all entries: a failure outranks a short write at the same count, and of
  // several failures the last armed gives the code.
  for (int i = 0; i < armed_count; ++i) {
    const Armed& a = armed[i];
    if (CounterOf(a.kind) != CounterOf(kind) || a.at != count) continue;
    if (a.kind == Kind::kShortWrite) {
      if (outcome == Outcome::kPass) outcome = Outcome::kShort;
    } else {
      outcome = Outcome::kFail;
      error = a.error;
    }
  }
  return outcome;
}

Quiet::Quiet() {
  ++quiet_depth;
}

Quiet::~Quiet() {
  --quiet_depth;
}

void FailNth(Kind kind, int nth, std::uint16_t error) {
  FirstUse();
  if (nth < 1 || armed_count == kMaxArmed) return;
  armed[armed_count++] = {kind, counts[CounterOf(kind)] + static_cast<std::uint32_t>(nth), error};
}

void Reset() {
  loaded = true;  // a reset also stands for the faults of the environment
  // Entries hold absolute counts, so counts and table are cleared together; the quiet depth stays,
  // as live Quiet objects still have to lower it.
  for (auto& c : counts) c = 0;
  armed_count = 0;
}

int Count(Kind kind) {
  FirstUse();
  return static_cast<int>(counts[CounterOf(kind)]);
}

}  // namespace dos::faults
