// The terminal back end inside tmux, a second terminal independent of libvterm: what tmux
// captures of the probe's screen is the probe's screen, and keys that tmux sends in its own
// dialect (TERM=tmux-256color) arrive as PC keystrokes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/terminal/text_cells.h"
#include "vterm_harness.h"

namespace {

// Runs the probe program in a tmux pane and checks what tmux reports of it. The fixture gives each
// test process its own tmux server, named by process id; Run sends it commands through the shell
// and WaitFor polls the pane's plain text. The test starts session t, waits for the title, turns
// one coloured capture into PC cells with ParseCapture, then sends keys one by one and matches the
// line that the probe writes for each. Sending r comes last, because it ends the probe after a
// delay in which the pane's modes are read.
class TmuxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux not installed";
    socket_ = "orven-terminal-test-" + std::to_string(getpid());
  }
  // This runs after a skipped SetUp too; socket_ is then still empty and there is no server to
  // stop.
  void TearDown() override {
    if (!socket_.empty()) Run("kill-server");
  }

  // Runs a tmux command on the private server and returns its standard output.
  std::string Run(const std::string& arguments) {
    // The empty configuration file keeps the user's own tmux settings out of the result. Error
    // text is dropped, so a failed command shows only as missing output.
    const std::string command =
        "tmux -L " + socket_ + " -f /dev/null " + arguments + " 2>/dev/null";
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return output;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    pclose(pipe);
    return output;
  }

  // Polls until `predicate` holds for the captured plain text, at most two seconds.
  template <typename Predicate>
  bool WaitFor(Predicate predicate) {
    for (int i = 0; i < 200; ++i) {
      if (predicate(Run("capture-pane -p -t t"))) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  std::string socket_;
};

// Reads tmux's `capture-pane -p -e -N` output (UTF-8 text with SGR sequences) into PC cells.
harness::ScreenBytes ParseCapture(const std::string& capture, int& mismatches) {
  harness::ScreenBytes cells{};
  int fg = 7;
  int bg = 0;
  bool blink = false;
  int row = 0;
  int column = 0;
  mismatches = 0;
  auto colour = [&](const std::vector<int>& p, std::size_t& i) {
    // On entry i stands on the 38 or 48, with 2;r;g;b after it. Moving i by 4 leaves it on b, and
    // the caller's ++i then reaches the next parameter.
    if (i + 4 < p.size() + 0 && p[i + 1] == 2) {
      const int index = textcell::VgaColourOf({static_cast<std::uint8_t>(p[i + 2]),
                                               static_cast<std::uint8_t>(p[i + 3]),
                                               static_cast<std::uint8_t>(p[i + 4])});
      i += 4;
      // A colour outside the palette becomes 0, so only the count tells it from real black.
      if (index < 0) ++mismatches;
      return index < 0 ? 0 : index;
    }
    ++mismatches;
    return 0;
  };
  std::size_t at = 0;
  while (at < capture.size() && row < 25) {
    const auto byte = static_cast<unsigned char>(capture[at]);
    if (byte == 0x1b && at + 1 < capture.size() && capture[at + 1] == '[') {
      const std::size_t end = capture.find('m', at);
      if (end == std::string::npos) break;
      std::vector<int> params;
      int value = 0;
      // The loop includes the closing m, which pushes the last number. A bare ESC [ m therefore
      // gives the single parameter 0, a full reset.
      for (std::size_t k = at + 2; k <= end; ++k) {
        if (capture[k] == ';' || capture[k] == 'm') {
          params.push_back(value);
          value = 0;
        } else {
          value = value * 10 + (capture[k] - '0');
        }
      }
      for (std::size_t i = 0; i < params.size(); ++i) {
        const int p = params[i];
        if (p == 0) {
          fg = 7;
          bg = 0;
          blink = false;
        } else if (p == 5) {
          blink = true;
        } else if (p == 25) {
          blink = false;
        } else if (p == 38) {
          fg = colour(params, i);
        } else if (p == 48) {
          bg = colour(params, i);
        } else if (p == 39) {
          fg = 7;
        } else if (p == 49) {
          bg = 0;
        }
      }
      at = end + 1;
      continue;
    }
    if (byte == '\n') {
      // Colours and blink are not reset here: they carry over to the next row until a sequence
      // changes them.
      ++row;
      column = 0;
      ++at;
      continue;
    }
    char32_t code_point = byte;
    int length = 1;
    if (byte >= 0xF0) {
      code_point = byte & 0x07;
      length = 4;
    } else if (byte >= 0xE0) {
      code_point = byte & 0x0F;
      length = 3;
    } else if (byte >= 0xC0) {
      code_point = byte & 0x1F;
      length = 2;
    }
    // Each continuation byte adds six bits: E2 96 88 starts as 2, becomes 0x96, then 0x2588.
    for (int k = 1; k < length && at + static_cast<std::size_t>(k) < capture.size(); ++k) {
      code_point = (code_point << 6) | (static_cast<unsigned char>(capture[at + k]) & 0x3F);
    }
    at += static_cast<std::size_t>(length);
    std::uint8_t character = '?';
    if (!textcell::UnicodeToCp437(code_point, character)) ++mismatches;
    // Cells past column 79 are read but not stored, else they would land in the next row.
    if (column < 80) {
      const std::size_t i = static_cast<std::size_t>(row * 80 + column) * 2;
      cells[i] = character;
      // Foreground 14 on background 1 without blink gives 0x1E, the title's attribute.
      cells[i + 1] = static_cast<std::uint8_t>(fg | ((bg & 7) << 4) | (blink ? 0x80 : 0));
    }
    ++column;
  }
  return cells;
}

// Rows count from 0. A row beyond the text gives an empty string, and trailing blanks are cut
// because the probe pads its lines.
std::string Line(const std::string& text, int row) {
  std::size_t start = 0;
  for (int r = 0; r < row && start != std::string::npos; ++r) {
    start = text.find('\n', start);
    if (start != std::string::npos) ++start;
  }
  if (start == std::string::npos) return {};
  std::string line = text.substr(start, text.find('\n', start) - start);
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

TEST_F(TmuxTest, ScreenKeysAndRestoreInTmux) {
  // ParseCapture accepts only direct RGB colours, hence COLORTERM.
  const std::string command =
      std::string("env TERM=tmux-256color COLORTERM=truecolor PROBE_LINGER_MS=5000 ") +
      TERMINAL_PROBE;
  Run("new-session -d -x 80 -y 25 -s t '" + command + "'");
  // Keeps the pane when its program ends, so that pane_dead can still be asked.
  Run("set-option -t t remain-on-exit on");
  ASSERT_TRUE(WaitFor([](const std::string& text) { return Line(text, 0) == "terminal probe"; }));

  int mismatches = 0;
  const harness::ScreenBytes screen = ParseCapture(Run("capture-pane -p -e -N -t t"), mismatches);
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(screen[0], 't');
  EXPECT_EQ(screen[1], 0x1E);
  for (int c = 0; c < 256; ++c) {
    const std::size_t at = static_cast<std::size_t>((10 + c / 32) * 80 + (c % 32) * 2) * 2;
    EXPECT_EQ(screen[at], c) << "character " << c;
    EXPECT_EQ(screen[at + 1], c) << "attribute " << c;
  }

  struct Case {
    const char* key;  // a tmux key name
    int character;
    int scan;
  };
  // No character here is one of the probe's command letters, so each key only changes the key
  // line.
  const Case cases[] = {{"Up", 0, 72},    {"Home", 0, 71},   {"End", 0, 79},    {"PPage", 0, 73},
                        {"DC", 0, 83},    {"F1", 0, 59},     {"F10", 0, 68},    {"F12", 0, 134},
                        {"C-c", 3, 46},   {"Escape", 27, 1}, {"BSpace", 8, 14}, {"M-x", 0, 45},
                        {"Enter", 13, 28}};
  int count = 0;
  for (const Case& c : cases) {
    Run(std::string("send-keys -t t ") + c.key);
    char expected[40];
    // The probe numbers its keys from 1, so the first case waits for "key   0  72 #1". The number
    // shows that no key was lost or doubled.
    std::snprintf(expected, sizeof expected, "key %3d %3d #%d", c.character, c.scan, ++count);
    EXPECT_TRUE(WaitFor([&](const std::string& text) { return Line(text, 2) == expected; }))
        << c.key << ": " << Line(Run("capture-pane -p -t t"), 2);
  }

  // The pane's modes are read while the probe still runs after giving the terminal back (a dead
  // pane's cursor is tmux's own affair).
  Run("send-keys -t t r");
  std::string modes;
  for (int i = 0; i < 200; ++i) {
    modes = Run("display-message -p -t t '#{alternate_on} #{cursor_flag} #{wrap_flag}'");
    if (modes.rfind("0 ", 0) == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Alternate screen off, cursor shown, line wrap on.
  EXPECT_EQ(modes, "0 1 1\n");
  EXPECT_EQ(Run("display-message -p -t t '#{pane_dead}'"), "0\n");
}

}  // namespace
