// The console's line editor fed random keys through an in-process back end: the first byte is
// the answer limit, the rest the keystroke stream (a 0 byte and the byte after it are one
// extended key). Lines are read until the keys run out; every answer must be what a model of
// the editor gives, a line never holds more than 126 characters, and the cursor stays on the
// screen, in column 1 after each Enter.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common.h"
#include "platform/host/backend.h"
#include "platform/host/machine.h"
#include "platform/host/testing.h"
#include "platform/pc/console.h"

namespace {

class KeyBackend final : public host::Backend {
 public:
  const std::uint8_t* keys = nullptr;
  std::size_t size = 0;
  std::size_t next = 0;
  bool ran_out = false;

  void Present(const host::Frame& frame) override {
    FUZZ_CHECK(frame.cursor_column >= 0 && frame.cursor_column < 80 && frame.cursor_row >= 0 &&
                   frame.cursor_row < 25,
               "the cursor left the screen");
  }
  // After the last key, Enter ends the line under way.
  bool ReadKey(host::Key& key) override {
    if (next >= size) {
      ran_out = true;
      key = {13, 28};
      return true;
    }
    const std::uint8_t character = keys[next++];
    if (character == 0 && next < size) {
      key = {0, keys[next++]};
    } else {
      key = {character, 0};
    }
    return true;
  }
  void Tone(std::uint16_t) override {}
  void Silence() override {}
  void Bell() override {}
  void Pause(std::uint16_t) override {}
  void Restore() override {}
};

// The editor as its contract describes it; `previous` is the template of Ctrl-D and Ctrl-F.
struct Model {
  std::string previous;
  std::string line;

  // Takes one character code (an extended key's scan code included); true at Enter.
  bool Key(std::uint8_t key) {
    switch (key) {
      case 13:
        previous = line;
        return true;
      case 8:
      case 19:
        if (!line.empty()) line.pop_back();
        return false;
      case 27:
      case 1:
        line.clear();
        return false;
      case 4:
        if (line.size() < previous.size()) line.push_back(previous[line.size()]);
        return false;
      case 6:
        while (line.size() < previous.size()) line.push_back(previous[line.size()]);
        return false;
      default:
        if (key >= 32 && line.size() < console::kMaxLine) line.push_back(static_cast<char>(key));
        return false;
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return -1;
  const auto limit = static_cast<std::uint8_t>(data[0] == 0 ? 255 : data[0]);
  KeyBackend backend;
  backend.keys = data + 1;
  backend.size = size - 1;
  host::ResetForTesting();
  host::SetBackendForTesting(&backend);
  console::Init();

  Model model;
  std::size_t model_next = 1;
  while (!backend.ran_out) {
    char answer[256];
    for (char& c : answer) c = '\x7f';
    const std::uint8_t kept = console::ReadAnswer(answer, limit);

    // The model reads the same keys the back end handed out.
    model.line.clear();
    bool ended = false;
    while (!ended && model_next < size) {
      std::uint8_t key = data[model_next++];
      if (key == 0 && model_next < size) key = data[model_next++];
      ended = model.Key(key);
    }
    if (!ended) model.Key(13);

    FUZZ_CHECK(model.previous.size() <= console::kMaxLine, "a line of more than 126 characters");
    const std::size_t expected = std::min<std::size_t>(model.previous.size(), limit);
    FUZZ_CHECK(kept == expected, "the answer's length differs from the line typed");
    FUZZ_CHECK(std::string(answer, kept) == model.previous.substr(0, kept),
               "the answer differs from the line typed");
    for (std::size_t i = kept; i < sizeof answer; ++i) {
      FUZZ_CHECK(answer[i] == '\x7f', "the answer was written past what it kept");
    }
    FUZZ_CHECK(host::TheMachine().cursor_column == 0, "Enter did not end in column 1");
  }
  host::SetBackendForTesting(nullptr);
  return 0;
}
