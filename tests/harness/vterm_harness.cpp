/*
 * Runs a program on a pseudo-terminal, keeps an emulated screen of what it writes and turns that
 * screen into PC text-mode cells. Pump reads the output into two buffers: one is the full record,
 * searched for size requests and autowrap switches, the other goes through Process, which cuts out
 * the program's marks and feeds the rest to VtermScreen. A mark takes a snapshot of the cells and
 * advances the counters on which the waiting methods depend. Start comes first, and
 * RestoreProblems makes sense only once the program has ended; RunKeys shows the whole sequence.
 * The last two functions translate PC keys into the bytes a terminal sends.
 */
#include "vterm_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/host/terminal/renderer.h"
#include "platform/host/terminal/text_cells.h"

namespace harness {
namespace {

// The length of an incomplete UTF-8 sequence at the end of `bytes`, 0 when it ends complete.
std::size_t IncompleteUtf8Tail(std::string_view bytes) {
  const std::size_t n = bytes.size();
  // Three bytes back are enough, as a sequence has at most four. For a tail of E2 94, the first
  // step skips 94, the second finds E2 with length 3, and 2 is returned.
  for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
    const auto byte = static_cast<unsigned char>(bytes[n - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    std::size_t length = 1;
    if ((byte & 0xE0) == 0xC0) {
      length = 2;
    } else if ((byte & 0xF0) == 0xE0) {
      length = 3;
    } else if ((byte & 0xF8) == 0xF0) {
      length = 4;
    }
    // A lead byte whose sequence is already whole gives 0, and so does a plain or invalid byte,
    // whose length stays 1.
    return length > back ? back : 0;
  }
  return 0;
}

int VgaIndex(const VTermScreen* screen, VTermColor colour, int fallback, int& mismatches) {
  // Default colours are settled before the conversion, which would turn them into plain RGB values
  // and lose the fallback. The colour is taken by value because the conversion writes into it.
  if ((colour.type & VTERM_COLOR_DEFAULT_FG) || (colour.type & VTERM_COLOR_DEFAULT_BG)) {
    return fallback;
  }
  vterm_screen_convert_color_to_rgb(screen, &colour);
  const int index = textcell::VgaColourOf({colour.rgb.red, colour.rgb.green, colour.rgb.blue});
  // A colour outside the PC palette is counted and shown as 0, so a test can tell it from real
  // black by the count.
  if (index < 0) {
    ++mismatches;
    return 0;
  }
  return index;
}

// A mark is an operating system command: this prefix, a name, then BEL. Process removes it, so the
// emulator never sees it.
constexpr std::string_view kMarkPrefix = "\x1b]7777;";

}  // namespace

// --- VtermScreen -------------------------------------------------------------------------------

VtermScreen::VtermScreen(int columns, int rows) {
  // libvterm takes rows before columns, the reverse of this class.
  vterm_ = vterm_new(rows, columns);
  vterm_set_utf8(vterm_, 1);
  screen_ = vterm_obtain_screen(vterm_);
  // libvterm keeps the pointer to this table, so it must outlive the constructor. The slots go by
  // position: the fourth is the property change, the fifth the bell.
  static const VTermScreenCallbacks callbacks = {
      nullptr,
      nullptr,
      nullptr,
      [](VTermProp prop, VTermValue* value, void* user) {
        return OnTermProp(static_cast<int>(prop), value, user);
      },
      [](void* user) { return OnBell(user); },
      nullptr,
      nullptr,
      nullptr,
  };
  // `this` is handed back to the callbacks as `user`, so the object must stay at its address.
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  // Without this libvterm has no second buffer and refuses the switch, and alt_screen_ would never
  // become true.
  vterm_screen_enable_altscreen(screen_, 1);
  // The reset follows the callbacks so that the cursor state it sets is reported to OnTermProp.
  vterm_screen_reset(screen_, 1);
}

VtermScreen::~VtermScreen() {
  // The screen belongs to the terminal and is freed with it.
  vterm_free(vterm_);
}

int VtermScreen::OnTermProp(int prop, void* value, void* user) {
  auto* self = static_cast<VtermScreen*>(user);
  const auto* v = static_cast<const VTermValue*>(value);
  if (prop == VTERM_PROP_ALTSCREEN) self->alt_screen_ = v->boolean != 0;
  if (prop == VTERM_PROP_CURSORVISIBLE) self->cursor_visible_ = v->boolean != 0;
  return 1;
}

int VtermScreen::OnBell(void* user) {
  ++static_cast<VtermScreen*>(user)->bells_;
  return 1;
}

void VtermScreen::Feed(std::string_view bytes) {
  held_.append(bytes);
  // A read may end in the middle of a character; its first bytes stay in held_ until a later call
  // brings the rest.
  const std::size_t keep = IncompleteUtf8Tail(held_);
  const std::size_t ready = held_.size() - keep;
  if (ready > 0) vterm_input_write(vterm_, held_.data(), ready);
  held_.erase(0, ready);
}

void VtermScreen::UseBoardColours() {
  VTermState* state = vterm_obtain_state(vterm_);
  // ANSI colours are red-green-blue bits, PC colours blue-green-red.
  constexpr int kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  for (int i = 0; i < 16; ++i) {
    // Swaps the red and blue bits and keeps the bright bit: ANSI 1 (red) becomes PC 4, ANSI 9
    // becomes PC 12.
    const int pc = kAnsiToPc[i & 7] | (i & 8);
    const textcell::Rgb& rgb = textcell::kVgaPalette[static_cast<std::size_t>(pc)];
    VTermColor colour;
    vterm_color_rgb(&colour, rgb.red, rgb.green, rgb.blue);
    vterm_state_set_palette_color(state, i, &colour);
  }
  // Bold text in colours 0 to 7 then takes colours 8 to 15, so bold ANSI red reads as PC 12.
  vterm_state_set_bold_highbright(state, 1);
}

ScreenBytes VtermScreen::Cells() {
  ScreenBytes cells{};
  const std::vector<std::uint8_t> rows = CellRows(25, 0, 0);
  std::copy(rows.begin(), rows.end(), cells.begin());
  return cells;
}

std::vector<std::uint8_t> VtermScreen::CellRows(int rows, int first_column, int first_row) {
  // The width is fixed at 80 cells of two bytes, character then attribute, whatever the terminal's
  // real width; hence 160 bytes a row.
  std::vector<std::uint8_t> cells(static_cast<std::size_t>(rows) * 160);
  // The count starts again here, so it describes the latest call only.
  mismatches_ = 0;
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < 80; ++column) {
      VTermScreenCell cell{};
      VTermPos pos{first_row + row, first_column + column};
      std::uint8_t character = ' ';
      int fg = 7;
      int bg = 0;
      bool blink = false;
      // A position outside the terminal keeps the values set above, a space in grey on black, and
      // is no mismatch.
      if (vterm_screen_get_cell(screen_, pos, &cell) != 0) {
        if (cell.chars[0] != 0 &&
            !textcell::UnicodeToCp437(static_cast<char32_t>(cell.chars[0]), character)) {
          character = '?';
          ++mismatches_;
        }
        fg = VgaIndex(screen_, cell.fg, 7, mismatches_);
        bg = VgaIndex(screen_, cell.bg, 0, mismatches_);
        // Bit 7 is blink, so only the dark colours can be backgrounds.
        if (bg > 7) {
          ++mismatches_;
          bg &= 7;
        }
        blink = cell.attrs.blink != 0;
      }
      const std::size_t i = static_cast<std::size_t>(row * 80 + column) * 2;
      cells[i] = character;
      // Foreground in bits 0 to 3, background in 4 to 6, blink in 7: yellow 14 on blue 1,
      // blinking, is 14 + 16 + 128 = 0x9E.
      cells[i + 1] = static_cast<std::uint8_t>(fg | (bg << 4) | (blink ? 0x80 : 0));
    }
  }
  return cells;
}

void VtermScreen::Cursor(int& column, int& row) const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &pos);
  column = pos.col;
  row = pos.row;
}

void VtermScreen::Resize(int columns, int rows) {
  vterm_set_size(vterm_, rows, columns);
}

// --- PtySession --------------------------------------------------------------------------------

std::vector<std::pair<std::string, std::string>> DefaultEnvironment() {
  // Built from scratch: apart from PATH and the sanitizers' variables, nothing is taken from the
  // caller's environment.
  std::vector<std::pair<std::string, std::string>> env = {
      {"TERM", "xterm-256color"},
      {"COLORTERM", "truecolor"},
      {"ORVEN_FRAME_MARK", "1"},
      {"LANG", "C.UTF-8"},
  };
  if (const char* path = std::getenv("PATH")) env.emplace_back("PATH", path);
  // The sanitizers' settings travel with the program under test.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) env.emplace_back(name, value);
  }
  return env;
}

PtySession::~PtySession() {
  // A child already waited for is left alone, since its number may have passed to another process.
  // One still running is killed and reaped, so no zombie stays behind.
  if (pid_ > 0 && !exited_) {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  if (master_ >= 0) close(master_);
}

bool PtySession::Start(const RunOptions& options) {
  timeout_ms_ = options.timeout_ms;
  // rows_ and start_columns_ keep the starting size, while the now_ pair follows each Resize;
  // RestoreProblems compares the two.
  rows_ = now_rows_ = options.rows;
  now_columns_ = start_columns_ = options.columns;
  honour_size_requests_ = options.honour_size_requests;
  screen_ = std::make_unique<VtermScreen>(options.columns, options.rows);

  // The modes a fresh pseudo-terminal has, to compare against after the run.
  int probe_master = -1;
  int probe_slave = -1;
  if (openpty(&probe_master, &probe_slave, nullptr, nullptr, nullptr) != 0) {
    error_ = std::string("openpty: ") + std::strerror(errno);
    return false;
  }
  tcgetattr(probe_slave, &initial_);
  close(probe_slave);
  close(probe_master);

  // Everything the child needs is prepared before the fork.
  std::vector<std::string> env_text;
  for (const auto& [name, value] : options.env) env_text.push_back(name + "=" + value);
  // The pointers are taken once env_text is complete, because a growing vector would move its
  // strings and leave them dangling. execve needs the closing null.
  std::vector<char*> envp;
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> arg_text = {options.program};
  arg_text.insert(arg_text.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (std::string& a : arg_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  winsize size{};
  size.ws_col = static_cast<unsigned short>(options.columns);
  size.ws_row = static_cast<unsigned short>(options.rows);
  // The child leads a new session with the slave side as its controlling terminal and standard
  // streams. It starts with the probed modes, so later comparisons with initial_ have a known
  // base.
  pid_ = forkpty(&master_, nullptr, &initial_, &size);
  if (pid_ < 0) {
    error_ = std::string("forkpty: ") + std::strerror(errno);
    return false;
  }
  if (pid_ == 0) {
    // Codes 126 and 127 tell a failed folder change from a failed start. _exit is used because
    // exit would flush the parent's copied buffers a second time.
    if (!options.working_dir.empty() && chdir(options.working_dir.c_str()) != 0) _exit(126);
    execve(options.program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // Pump reads until EAGAIN and Send reacts to it; on a blocking descriptor both could hang.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  return true;
}

void PtySession::Process() {
  for (;;) {
    const std::size_t mark = pending_.find(kMarkPrefix);
    if (mark == std::string::npos) {
      // Keep back a tail that may be the start of a mark.
      std::size_t keep = 0;
      // Tries the longest possible start first: if the text ends in Esc, "]", "7", three bytes
      // stay in pending_ and the rest is shown.
      for (std::size_t k = std::min(kMarkPrefix.size() - 1, pending_.size()); k > 0; --k) {
        if (pending_.compare(pending_.size() - k, k, kMarkPrefix.substr(0, k)) == 0) {
          keep = k;
          break;
        }
      }
      screen_->Feed(std::string_view(pending_).substr(0, pending_.size() - keep));
      pending_.erase(0, pending_.size() - keep);
      return;
    }
    const std::size_t end = pending_.find('\x07', mark);
    if (end == std::string::npos) {
      // The mark's end has not come yet: the text before it is shown, and the mark waits at the
      // front of pending_.
      screen_->Feed(std::string_view(pending_).substr(0, mark));
      pending_.erase(0, mark);
      return;
    }
    // Text before the mark goes in first and text after it stays out, so the snapshot is the
    // screen exactly as it was at the mark.
    screen_->Feed(std::string_view(pending_).substr(0, mark));
    const std::string name =
        pending_.substr(mark + kMarkPrefix.size(), end - mark - kMarkPrefix.size());
    pending_.erase(0, end + 1);
    frame_screen_ = screen_->Cells();
    // Uses the starting height, not the current one, so the size of frame_rows_ stays the same
    // after a Resize.
    frame_rows_ = screen_->CellRows(rows_, 0, 0);
    const std::string mark_text = std::string(kMarkPrefix) + name + '\x07';
    // A mark with another name still renews the snapshot but advances neither counter.
    if (mark_text == host::terminal::kFrameMark) ++frames_;
    if (mark_text == host::terminal::kWaitMark) ++waits_;
  }
}

bool PtySession::Pump(int timeout_ms) {
  if (output_ended_) return false;
  pollfd p{master_, POLLIN, 0};
  const int ready = poll(&p, 1, timeout_ms);
  // A timeout or an interrupted poll also returns true: the result says that output may still
  // come, not that something was read.
  if (ready <= 0) return true;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n > 0) {
      output_.append(buffer, static_cast<std::size_t>(n));
      // output_ keeps everything for later searches, while pending_ is used up by Process.
      pending_.append(buffer, static_cast<std::size_t>(n));
      Process();
      TakeSizeRequests();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return true;
    // EIO: every holder of the slave side has closed it.
    output_ended_ = true;
    if (tcgetattr(master_, &final_) == 0) have_final_ = true;
    return false;
  }
}

bool PtySession::WaitForKeyWait() {
  // Only a mark read during this call counts, not one an earlier Pump has already taken in.
  const int before = waits_;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms_);
  while (waits_ == before) {
    // The last read can bring both the mark and the end of the output, so the counter is checked
    // once more.
    if (!Pump(20)) return waits_ != before;
    if (std::chrono::steady_clock::now() > deadline) return false;
  }
  return true;
}

bool PtySession::WaitForFrame() {
  // Frames and key waits are counted apart: a key-wait mark renews the snapshot but does not end
  // this wait.
  const int before = frames_;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms_);
  while (frames_ == before) {
    if (!Pump(20)) return frames_ != before;
    if (std::chrono::steady_clock::now() > deadline) return false;
  }
  return true;
}

void PtySession::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      // The program's input queue is full. Reading its output meanwhile lets it get on to reading
      // keys; otherwise each side could wait for the other.
      Pump(5);
      continue;
    }
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void PtySession::Signal(int signal_number) {
  if (pid_ > 0 && !exited_) kill(pid_, signal_number);
}

void PtySession::TakeSizeRequests() {
  constexpr std::string_view kRequest = "\x1b[8;";
  for (;;) {
    const std::size_t at = output_.find(kRequest, size_scan_);
    if (at == std::string::npos) {
      // A request cut off at the end is found once the rest has come.
      if (output_.size() >= kRequest.size()) {
        // The last three bytes are searched again, since they may begin the four-byte prefix:
        // after 100 bytes the next search starts at 97.
        size_scan_ = std::max(size_scan_, output_.size() - kRequest.size() + 1);
      }
      return;
    }
    const std::size_t end = output_.find('t', at);
    if (end == std::string::npos) {
      size_scan_ = at;
      return;
    }
    // A "t" this far away cannot belong to the request, so the search goes on one byte further.
    if (end - at > 16) {
      size_scan_ = at + 1;
      continue;
    }
    const std::string numbers = output_.substr(at + kRequest.size(), end - at - kRequest.size());
    size_scan_ = end + 1;
    // Recorded even when the request is not honoured or is out of range.
    size_requests_.push_back(numbers);
    int rows = 0;
    int columns = 0;
    // The request names rows first: "25;80" leads to Resize(80, 25).
    if (honour_size_requests_ && std::sscanf(numbers.c_str(), "%d;%d", &rows, &columns) == 2 &&
        rows > 0 && columns > 0 && rows <= 200 && columns <= 400) {
      Resize(columns, rows);
    }
  }
}

// Unlike Signal, this also reaches processes the program has started within its own group.
void PtySession::SignalGroup(int signal_number) {
  // The program leads its own session and process group on the pseudo-terminal.
  if (pid_ > 0 && !exited_) kill(-pid_, signal_number);
}

std::string PtySession::SlavePath() const {
  const char* name = master_ >= 0 ? ptsname(master_) : nullptr;
  // ptsname returns a shared static buffer, so the name is copied at once.
  return name != nullptr ? name : "";
}

bool PtySession::WaitOutputEnd() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms_);
  // Waits for the terminal to be closed, not for the process: a descendant that holds the slave
  // side open keeps the output from ending.
  while (Pump(20)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
  }
  return true;
}

void PtySession::Drain() {
  for (;;) {
    pollfd p{master_, POLLIN, 0};
    // Pump's result cannot tell whether bytes were waiting, so a poll without delay asks first and
    // the loop stops when nothing is there.
    if (output_ended_ || poll(&p, 1, 0) <= 0 || !Pump(0)) return;
  }
}

void PtySession::Resize(int columns, int rows) {
  now_rows_ = rows;
  now_columns_ = columns;
  // The emulator changes before the kernel is told, because the ioctl sends SIGWINCH and the
  // program may redraw at once.
  screen_->Resize(columns, rows);
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  ioctl(master_, TIOCSWINSZ, &size);
}

bool PtySession::WaitExit() {
  if (exited_) return true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms_);
  int status = 0;
  for (;;) {
    // Reading goes on while waiting, as a program with much to write would block on a full
    // terminal and never end.
    Pump(10);
    // The pseudo-terminal's modes are read while the child still holds it open, once it has
    // ended: the output has ended, or the child is a zombie.
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      if (!have_final_ && tcgetattr(master_, &final_) == 0) have_final_ = true;
      while (Pump(0)) {
      }
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      // After a timeout the child is killed and reaped, but its status is not recorded; the error
      // text is what tells the caller.
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      exited_ = true;
      error_ = "timed out waiting for the program to end";
      return false;
    }
  }
  exited_ = true;
  // An exit and a death by signal exclude each other, so at most one of the two fields is set
  // here.
  if (WIFEXITED(status)) exit_status_ = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) term_signal_ = WTERMSIG(status);
  return true;
}

bool PtySession::WaitStopped() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms_);
  for (;;) {
    Pump(10);
    int status = 0;
    // WUNTRACED makes waitpid report a child that was stopped, not only one that has ended.
    const pid_t done = waitpid(pid_, &status, WNOHANG | WUNTRACED);
    if (done == pid_ && WIFSTOPPED(status)) {
      // Whatever the program wrote before it stopped is read.
      while (Pump(20)) {
        pollfd p{master_, POLLIN, 0};
        // Pump also returns true when nothing came, so this poll ends the loop as soon as the
        // terminal is empty.
        if (poll(&p, 1, 0) <= 0) break;
      }
      return true;
    }
    if (done == pid_) return false;
    if (std::chrono::steady_clock::now() > deadline) return false;
  }
}

std::string PtySession::ModeProblemsNow() {
  // Reads the modes as they are at this moment, for a program that is still alive, for example one
  // just stopped. An empty text means no problem.
  std::string problems;
  if (screen_->alt_screen()) problems += "alternate screen on; ";
  if (!screen_->cursor_visible()) problems += "cursor hidden; ";
  termios now{};
  if (tcgetattr(master_, &now) != 0) {
    problems += "terminal modes not read; ";
  } else if (now.c_iflag != initial_.c_iflag || now.c_oflag != initial_.c_oflag ||
             now.c_lflag != initial_.c_lflag || now.c_cflag != initial_.c_cflag ||
             std::memcmp(now.c_cc, initial_.c_cc, sizeof initial_.c_cc) != 0) {
    problems += "terminal modes differ from the start; ";
  }
  return problems;
}

bool PtySession::RawNow() {
  termios now{};
  // Line editing, echo and signal keys must all be off; modes that cannot be read count as not
  // raw.
  return tcgetattr(master_, &now) == 0 && (now.c_lflag & (ICANON | ECHO | ISIG)) == 0;
}

std::string PtySession::RestoreProblems() const {
  std::string problems;
  if (screen_->alt_screen()) problems += "alternate screen still on; ";
  if (!screen_->cursor_visible()) problems += "cursor hidden; ";
  const std::size_t off = output_.rfind("\x1b[?7l");
  const std::size_t on = output_.rfind("\x1b[?7h");
  // The last switch decides: off is a problem only if no later "on" follows, and a program that
  // never touched autowrap passes.
  if (off != std::string::npos && (on == std::string::npos || on < off)) {
    problems += "autowrap off; ";
  }
  // A program that asked for 25 rows on a 40-row terminal has to ask for 40 again before it ends.
  if (honour_size_requests_ && (now_rows_ != rows_ || now_columns_ != start_columns_)) {
    problems += "size not given back; ";
  }
  if (!have_final_) {
    problems += "terminal modes not read; ";
  } else if (final_.c_iflag != initial_.c_iflag || final_.c_oflag != initial_.c_oflag ||
             final_.c_lflag != initial_.c_lflag || final_.c_cflag != initial_.c_cflag ||
             std::memcmp(final_.c_cc, initial_.c_cc, sizeof initial_.c_cc) != 0) {
    problems += "terminal modes changed; ";
  }
  return problems;
}

RunResult RunKeys(const RunOptions& options, const std::vector<std::string>& keys,
                  std::string_view final_keys) {
  RunResult result;
  PtySession session;
  if (!session.Start(options)) {
    result.error = session.error();
    return result;
  }
  // The first key is held back until the program asks for one, and each further key until the one
  // before has been dealt with.
  bool waiting = session.WaitForKeyWait();
  for (const std::string& key : keys) {
    if (!waiting) break;
    session.Send(key);
    waiting = session.WaitForKeyWait();
  }
  // False as soon as a key was not followed by a new wait; the keys after it are not sent.
  result.completed = waiting;
  // Taken before the final keys or the signal, whose effects would otherwise show in the screen.
  result.screen = session.frame_screen();
  if (final_keys.empty()) {
    session.Signal(SIGTERM);
  } else {
    session.Send(final_keys);
  }
  if (!session.WaitExit()) result.error = session.error();
  result.exit_status = session.exit_status();
  result.term_signal = session.term_signal();
  // Needs the modes saved at the end of the run, so it comes after WaitExit.
  result.restore_problems = session.RestoreProblems();
  return result;
}

std::vector<std::string> TerminalKeysFromScript(const std::vector<std::uint8_t>& script) {
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < script.size(); ++i) {
    const std::uint8_t character = script[i];
    std::uint8_t scan = 0;
    if (character == 0) {
      // A zero announces a scan code: 13, 0, 80 gives two keys, Return and cursor down. A zero
      // with nothing after it is dropped.
      if (i + 1 >= script.size()) break;
      scan = script[++i];
    }
    std::string bytes = TerminalBytesFor(character, scan);
    // One key without terminal bytes empties the whole list, so a caller never gets a script with
    // a gap.
    if (bytes.empty()) return {};
    keys.push_back(std::move(bytes));
  }
  return keys;
}

std::string TerminalBytesFor(std::uint8_t character, std::uint8_t scan) {
  if (character != 0) {
    // Terminals commonly send DEL for the Backspace key, not the PC's code 8.
    if (character == 8) return "\x7f";
    if (character < 0x80) return std::string(1, static_cast<char>(character));
    char utf8[4];
    // The upper half of code page 437 travels as UTF-8: 0x82 is U+00E9 and becomes C3 A9.
    const int n = textcell::EncodeUtf8(textcell::Cp437ToUnicode(character), utf8);
    return std::string(utf8, static_cast<std::size_t>(n));
  }
  struct Extended {
    std::uint8_t scan;
    const char* bytes;
  };
  static constexpr Extended kExtended[] = {
      {71, "\x1b[H"},    {72, "\x1b[A"},    {73, "\x1b[5~"},  {75, "\x1b[D"},   {77, "\x1b[C"},
      {79, "\x1b[F"},    {80, "\x1b[B"},    {81, "\x1b[6~"},  {82, "\x1b[2~"},  {83, "\x1b[3~"},
      {59, "\x1bOP"},    {60, "\x1bOQ"},    {61, "\x1bOR"},   {62, "\x1bOS"},   {63, "\x1b[15~"},
      {64, "\x1b[17~"},  {65, "\x1b[18~"},  {66, "\x1b[19~"}, {67, "\x1b[20~"}, {68, "\x1b[21~"},
      {133, "\x1b[23~"}, {134, "\x1b[24~"}, {15, "\x1b[Z"},
  };
  for (const Extended& e : kExtended) {
    if (e.scan == scan) return e.bytes;
  }
  // Alt with a letter: Esc and the letter.
  constexpr std::string_view kLetterRows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  constexpr int kFirstScan[] = {16, 30, 44};
  for (int r = 0; r < 3; ++r) {
    // Scan codes run on along a keyboard row. Code 31 is 15 past the first row's start, too far
    // for ten letters, but 1 past the second's, which gives Esc and "s".
    const int index = scan - kFirstScan[r];
    if (index >= 0 && index < static_cast<int>(kLetterRows[r].size())) {
      return std::string("\x1b") + kLetterRows[r][static_cast<std::size_t>(index)];
    }
  }
  // Empty means that no terminal key matches, which TerminalKeysFromScript takes as failure.
  return {};
}

}  // namespace harness
