// Failures on demand for the DOS layer, armed from tests or from ORVEN_FAULTS.
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos/host/fault_check.h"
#include "platform/host/output.h"

namespace dos::faults {

namespace {

constexpr std::size_t kKinds = static_cast<std::size_t>(Kind::kAlloc) + 1;

struct Armed {
  Kind kind;
  int at;  // the count of the operation that fails
  std::uint16_t error;
};

struct State {
  bool loaded = false;
  std::array<int, kKinds> counts{};
  std::vector<Armed> armed;
};

State& TheState() {
  static State* state = new State();
  return *state;
}

// A short write is a kind of write: both count on the same counter.
std::size_t CounterOf(Kind kind) {
  if (kind == Kind::kShortWrite) kind = Kind::kWrite;
  return static_cast<std::size_t>(kind);
}

bool KindFromName(const std::string& name, Kind& kind) {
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
    if (name == entry.name) {
      kind = entry.kind;
      return true;
    }
  }
  return false;
}

bool ParseNumber(const std::string& text, long low, long high, long& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtol(text.c_str(), &end, 10);
  return *end == '\0' && value >= low && value <= high;
}

void Complain(const std::string& item) {
  const std::string message = "ORVEN_FAULTS: ignoring \"" + item + "\" (expected KIND:N[:CODE])\n";
  host::WriteOutput(2, message.data(), message.size());
}

// Arms the faults of ORVEN_FAULTS once, at the first use of the fault layer.
void Load(State& state) {
  if (state.loaded) return;
  state.loaded = true;
  const char* text = std::getenv("ORVEN_FAULTS");
  if (text == nullptr) return;
  std::string list(text);
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    const std::string item = list.substr(start, comma - start);
    start = comma + 1;
    if (item.empty()) continue;
    std::vector<std::string> fields;
    std::size_t from = 0;
    while (true) {
      const std::size_t colon = item.find(':', from);
      fields.push_back(
          item.substr(from, colon == std::string::npos ? std::string::npos : colon - from));
      if (colon == std::string::npos) break;
      from = colon + 1;
    }
    Kind kind{};
    long nth = 0;
    long code = 5;
    if (fields.size() < 2 || fields.size() > 3 || !KindFromName(fields[0], kind) ||
        !ParseNumber(fields[1], 1, 1000000000, nth) ||
        (fields.size() == 3 && !ParseNumber(fields[2], 0, 65535, code))) {
      Complain(item);
      continue;
    }
    state.armed.push_back({kind, static_cast<int>(nth), static_cast<std::uint16_t>(code)});
  }
}

}  // namespace

void FailNth(Kind kind, int nth, std::uint16_t error) {
  State& state = TheState();
  Load(state);
  if (nth < 1) return;
  state.armed.push_back({kind, state.counts[CounterOf(kind)] + nth, error});
}

void Reset() {
  State& state = TheState();
  state.loaded = true;  // a reset also stands for the faults of the environment
  state.counts.fill(0);
  state.armed.clear();
}

int Count(Kind kind) {
  State& state = TheState();
  Load(state);
  return state.counts[CounterOf(kind)];
}

Outcome Check(Kind kind, std::uint16_t& error) {
  State& state = TheState();
  Load(state);
  const int count = ++state.counts[CounterOf(kind)];
  Outcome outcome = Outcome::kPass;
  for (const Armed& armed : state.armed) {
    if (CounterOf(armed.kind) != CounterOf(kind) || armed.at != count) continue;
    if (armed.kind == Kind::kShortWrite) {
      if (outcome == Outcome::kPass) outcome = Outcome::kShort;
    } else {
      outcome = Outcome::kFail;
      error = armed.error;
    }
  }
  return outcome;
}

}  // namespace dos::faults
