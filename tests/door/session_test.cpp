// joinform and infoview run as doors, through pipes, a socket and a pseudo-terminal: the byte
// stream, read by a terminal that takes CP437 (libvterm with the VGA colours, each byte outside
// an escape sequence shown as its CP437 glyph), shows the cells of the headless run of the same
// keys; joinform's application file is the headless run's, byte for byte; a hang-up at any step,
// the idle limit and the time limit leave only what a clean end allows.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "application_text.h"
#include "joinform_roles.h"
#include "platform/host/terminal/text_cells.h"
#include "replay.h"
#include "vterm_harness.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using joinform_test::Courier;
using joinform_test::Role;

const fs::path kFixtures = DOOR_FIXTURES;
constexpr std::string_view kWaitMark = "\x1b]7777;wait\x07";
constexpr std::string_view kFrameMark = "\x1b]7777;frame\x07";

enum class Transport { kPipes, kPty, kSocket };

struct DoorOptions {
  std::string program;
  std::vector<std::string> args;
  fs::path workdir;
  Transport transport = Transport::kPipes;
  std::vector<std::string> env = {};  // NAME=VALUE added to the environment
};

// A terminal that takes CP437: the door's bytes outside escape sequences are glyphs, except the
// controls a board terminal acts on (BEL, BS, TAB, LF, FF, CR), which go to libvterm as they are.
class Cp437Feed {
 public:
  explicit Cp437Feed(harness::VtermScreen& screen) : screen_(screen) {}
  void Feed(std::string_view bytes) {
    std::string out;
    for (const char c : bytes) {
      const auto byte = static_cast<std::uint8_t>(c);
      switch (state_) {
        case 0:
          if (byte == 0x1b) {
            state_ = 1;
            out.push_back(c);
          } else if (byte == 7 || byte == 8 || byte == 9 || byte == 10 || byte == 12 ||
                     byte == 13 || (byte >= 0x20 && byte < 0x7f)) {
            out.push_back(c);
          } else {
            char utf8[4];
            out.append(utf8, static_cast<std::size_t>(
                                 textcell::EncodeUtf8(textcell::Cp437ToUnicode(byte), utf8)));
          }
          break;
        case 1:  // after ESC
          out.push_back(c);
          state_ = c == '[' ? 2 : c == ']' ? 3 : 0;
          break;
        case 2:  // a CSI sequence, up to its final byte
          out.push_back(c);
          if (byte >= 0x40 && byte <= 0x7e) state_ = 0;
          break;
        default:  // an OSC string, up to BEL
          out.push_back(c);
          if (byte == 7) state_ = 0;
          break;
      }
    }
    screen_.Feed(out);
  }

 private:
  harness::VtermScreen& screen_;
  int state_ = 0;
};

// One door session: the program with its standard input and output on pipes or on a
// pseudo-terminal, its standard error in a file.
class DoorSession {
 public:
  DoorSession() : feed_(screen_) { screen_.UseBoardColours(); }
  ~DoorSession() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    CloseInput();
    CloseOutput();
  }

  void Start(const DoorOptions& options) {
    std::vector<std::string> argv_text = {options.program};
    argv_text.insert(argv_text.end(), options.args.begin(), options.args.end());
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      if (entry.rfind("ORVEN_", 0) == 0 || entry.rfind("TERM=", 0) == 0) continue;
      env_text.push_back(entry);
    }
    env_text.push_back("ORVEN_FRAME_MARK=1");
    env_text.insert(env_text.end(), options.env.begin(), options.env.end());
    static int sessions = 0;
    static const fs::path folder = orven::test::MakeProcessTempDir("door-stderr");
    stderr_path_ = folder / (std::to_string(++sessions) + ".err");
    int in_pipe[2] = {-1, -1};
    int out_pipe[2] = {-1, -1};
    int master = -1;
    int slave = -1;
    int sockets[2] = {-1, -1};
    if (options.transport == Transport::kPipes) {
      ASSERT_EQ(pipe2(in_pipe, O_CLOEXEC), 0);
      ASSERT_EQ(pipe2(out_pipe, O_CLOEXEC), 0);
    } else if (options.transport == Transport::kSocket) {
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
    } else {
      ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
      ASSERT_EQ(tcgetattr(slave, &initial_), 0);
    }
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      if (options.transport == Transport::kPipes) {
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
      } else if (options.transport == Transport::kSocket) {
        dup2(sockets[1], 0);
        dup2(sockets[1], 1);
      } else {
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, 0);
        dup2(slave, 1);
        // The caller's end stays with the test alone, so that closing it is a hang-up.
        close(master);
        close(slave);
      }
      const int err = open(stderr_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(err, 2);
      if (chdir(options.workdir.c_str()) != 0) _exit(126);
      std::vector<char*> argv;
      for (std::string& a : argv_text) argv.push_back(a.data());
      argv.push_back(nullptr);
      std::vector<char*> envp;
      for (std::string& e : env_text) envp.push_back(e.data());
      envp.push_back(nullptr);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    if (options.transport == Transport::kPipes) {
      close(in_pipe[0]);
      close(out_pipe[1]);
      input_ = in_pipe[1];
      output_ = out_pipe[0];
    } else if (options.transport == Transport::kSocket) {
      close(sockets[1]);
      input_ = sockets[0];
      output_ = sockets[0];
      socket_ = true;
    } else {
      close(slave);
      input_ = master;
      output_ = master;
    }
    pty_ = options.transport == Transport::kPty;
  }

  // Waits until the door has waited for a key once more than before the last Send.
  bool WaitForKeyWait(int timeout_ms = 15000) {
    return WaitUntil(waits_, expected_waits_, timeout_ms);
  }

  // Waits for the next frame after the last Send.
  bool WaitForFrame(int timeout_ms = 15000) {
    return WaitUntil(frames_, expected_frames_, timeout_ms);
  }

  void Send(std::string_view bytes) {
    expected_waits_ = waits_ + 1;
    expected_frames_ = frames_ + 1;
    ASSERT_EQ(write(input_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // Closes the caller's side for keys (for a pseudo-terminal: the whole line, a hang-up).
  void CloseInput() {
    if (socket_) {
      // The caller's side stops sending; what the door still writes can be read.
      if (input_ >= 0) shutdown(input_, SHUT_WR);
      input_ = -1;
      return;
    }
    if (input_ >= 0) close(input_);
    if (pty_) output_ = -1;
    input_ = -1;
  }
  // Closes the caller's side for the screen: the door's next write fails.
  void CloseOutput() {
    if (output_ >= 0 && !pty_) close(output_);
    output_ = -1;
  }
  void Signal(int signal_number) { kill(pid_, signal_number); }

  // Reads the rest of the output and waits for the end; the exit status, or -1.
  int WaitExit(int timeout_ms = 15000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (output_ >= 0 && Pump(100)) {
      if (std::chrono::steady_clock::now() > end) break;
    }
    for (;;) {
      int status = 0;
      const pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        pid_ = -1;
        if (pty_ && input_ >= 0) {
          termios final_modes{};
          if (tcgetattr(input_, &final_modes) == 0) {
            modes_restored_ =
                (final_modes.c_lflag & (ECHO | ICANON)) == (initial_.c_lflag & (ECHO | ICANON));
          }
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      if (std::chrono::steady_clock::now() > end) return -1;
      poll(nullptr, 0, 10);
    }
  }

  harness::ScreenBytes Cells() { return screen_.Cells(); }
  void Cursor(int& column, int& row) const { screen_.Cursor(column, row); }
  const std::string& output() const { return bytes_; }
  std::string log() const { return orven::test::ReadFileBytes(stderr_path_); }
  bool modes_restored() const { return modes_restored_; }

 private:
  // Reads output until `count` (a count of marks) reaches `target`; false on a timeout or an end.
  bool WaitUntil(const int& count, int target, int timeout_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (count < target) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !Pump(static_cast<int>(left.count()))) return false;
    }
    return true;
  }

  // Reads what is there within `timeout_ms`; false once the output has ended.
  bool Pump(int timeout_ms) {
    if (output_ < 0) return false;
    pollfd p{output_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return true;
    char buffer[4096];
    const ssize_t n = read(output_, buffer, sizeof buffer);
    if (n <= 0) {
      if (!pty_) close(output_);
      output_ = -1;
      return false;
    }
    const std::size_t before = bytes_.size();
    bytes_.append(buffer, static_cast<std::size_t>(n));
    feed_.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
    // Count the wait marks that are complete now (one may straddle two reads).
    std::size_t from = before >= kWaitMark.size() ? before - kWaitMark.size() + 1 : 0;
    if (from < scanned_) from = scanned_;
    for (std::size_t at = bytes_.find(kWaitMark, from); at != std::string::npos;
         at = bytes_.find(kWaitMark, at + 1)) {
      ++waits_;
      scanned_ = at + kWaitMark.size();
    }
    std::size_t frame_from = before >= kFrameMark.size() ? before - kFrameMark.size() + 1 : 0;
    if (frame_from < frames_scanned_) frame_from = frames_scanned_;
    for (std::size_t at = bytes_.find(kFrameMark, frame_from); at != std::string::npos;
         at = bytes_.find(kFrameMark, at + 1)) {
      ++frames_;
      frames_scanned_ = at + kFrameMark.size();
    }
    return true;
  }

  harness::VtermScreen screen_{80, 25};
  Cp437Feed feed_;
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  bool pty_ = false;
  bool socket_ = false;  // one descriptor for both ways, closed with the output
  termios initial_{};
  bool modes_restored_ = false;
  std::string bytes_;
  std::size_t scanned_ = 0;
  int waits_ = 0;
  int expected_waits_ = 1;
  std::size_t frames_scanned_ = 0;
  int frames_ = 0;
  int expected_frames_ = 1;
  fs::path stderr_path_;
};

// The headless run of the same keys: its screen and its cursor (0-based).
struct Headless {
  std::vector<std::uint8_t> screen;
  int column = -1;
  int row = -1;
};

Headless RunHeadless(const std::string& program, const std::string& keys, const fs::path& data) {
  orven::test::RunOptions run;
  run.executable = program;
  run.workdir = orven::test::MakeTempDir("door-headless");
  if (!data.empty()) fs::copy_file(data, run.workdir / data.filename());
  run.keys = keys;
  const orven::test::RunResult result = orven::test::RunProgram(run);
  Headless headless{result.screen};
  const std::size_t at = result.events.rfind("cursor ");
  if (at != std::string::npos) {
    std::sscanf(result.events.c_str() + at, "cursor %d %d", &headless.column, &headless.row);
    --headless.column;
    --headless.row;
  }
  return headless;
}

// The door's screen against the headless one. Two kinds of cell are the door's own: the
// bottom-right cell, which it never writes (a board terminal would scroll), and the characters
// whose codes are controls to a board terminal, which it sends as look-alike glyphs.
void ExpectSameCells(DoorSession& session, const Headless& headless, const std::string& where) {
  ASSERT_EQ(headless.screen.size(), 4000u) << where;
  const harness::ScreenBytes shown = session.Cells();
  std::vector<std::uint8_t> expected = headless.screen;
  for (std::size_t i = 0; i < expected.size(); i += 2) {
    const std::uint8_t c = expected[i];
    const bool control =
        c == 0 || c == 7 || c == 8 || c == 9 || c == 10 || c == 12 || c == 13 || c == 27;
    if (control || i == 3998) expected[i] = shown[i];
    if (i == 3998) expected[i + 1] = shown[i + 1];
  }
  EXPECT_EQ(orven::test::ScreenToText(shown.data()), orven::test::ScreenToText(expected)) << where;
  int column = 0;
  int row = 0;
  session.Cursor(column, row);
  EXPECT_EQ(column, headless.column) << where;
  EXPECT_EQ(row, headless.row) << where;
}

fs::path DropFileIn(const fs::path& dir, const std::string& fixture, const std::string& name) {
  fs::copy_file(kFixtures / fixture, dir / name);
  return dir / name;
}

// --- joinform: a whole courier application -------------------------------------------------

struct JoinformCase {
  const char* name;
  Transport transport;
  std::string enter;  // what the caller's terminal sends for Enter
};

void PrintTo(const JoinformCase& c, std::ostream* out) {
  *out << c.name;
}

class JoinformDoor : public ::testing::TestWithParam<JoinformCase> {};

TEST_P(JoinformDoor, SameCellsAndSameApplicationAsHeadless) {
  const JoinformCase& c = GetParam();
  const Role courier = Courier();
  const std::string keys = courier.AllKeys() + "4";
  // Where the screens are compared: the title, the menu, the explanation, screens 2 and 3, and
  // the menu after the application.
  const std::vector<std::size_t> checkpoints = {0,
                                                1,
                                                2,
                                                courier.Screen1Keys().size() + 1,
                                                courier.Screen2Keys().size() + 1,
                                                courier.AllKeys().size()};

  const fs::path dir = orven::test::MakeTempDir("door-joinform");
  const fs::path drop = DropFileIn(orven::test::MakeTempDir("drop"), "DOOR32.SYS", "door32.sys");
  DoorSession session;
  session.Start({JOINFORM_EXE, {"--door=" + drop.string()}, dir, c.transport});
  ASSERT_TRUE(session.WaitForKeyWait());
  for (std::size_t typed = 0; typed <= keys.size(); ++typed) {
    for (const std::size_t checkpoint : checkpoints) {
      if (checkpoint != typed) continue;
      ExpectSameCells(session, RunHeadless(JOINFORM_EXE, keys.substr(0, typed), {}),
                      "after " + std::to_string(typed) + " keys");
    }
    if (typed == keys.size()) break;
    session.Send(keys[typed] == '\r' ? c.enter : std::string(1, keys[typed]));
    if (typed + 1 < keys.size()) {
      ASSERT_TRUE(session.WaitForKeyWait()) << "key " << typed;
    }
  }
  EXPECT_EQ(session.WaitExit(), 0);
  if (c.transport == Transport::kPty) {
    EXPECT_TRUE(session.modes_restored());
  }

  // The application file is the headless run's.
  orven::test::RunOptions run;
  run.executable = JOINFORM_EXE;
  run.workdir = orven::test::MakeTempDir("door-joinform-headless");
  run.keys = keys;
  ASSERT_EQ(orven::test::RunProgram(run).status, 0);
  const std::string expected = orven::test::ReadFileBytes(run.workdir / courier.application_file);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(orven::test::ReadFileBytes(dir / courier.application_file), expected);
  EXPECT_FALSE(fs::exists(dir / courier.plain_file));
  EXPECT_NE(session.log().find("node 3, caller \"Meg\", role courier, file " +
                               (dir / courier.application_file).string() + ", end quit"),
            std::string::npos)
      << session.log();
  // Nothing a board terminal would not take: no UTF-8 lead bytes of the alternate screen, no
  // private modes (the drop file gives plain ANSI), no queries.
  EXPECT_EQ(session.output().find("\x1b[?"), std::string::npos);
  EXPECT_EQ(session.output().find("\x1b[6n"), std::string::npos);
  EXPECT_EQ(session.output().find("\x1b[c"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, JoinformDoor,
    ::testing::Values(JoinformCase{"PipesCr", Transport::kPipes, "\r"},
                      JoinformCase{"PipesCrLf", Transport::kPipes, "\r\n"},
                      JoinformCase{"PtyCrNul", Transport::kPty, std::string("\r\0", 2)},
                      JoinformCase{"PtyCr", Transport::kPty, "\r"}),
    [](const ::testing::TestParamInfo<JoinformCase>& param_info) { return param_info.param.name; });

// --- infoview: browsing the sample data file ---------------------------------------------------

void PrintTo(Transport transport, std::ostream* out) {
  *out << (transport == Transport::kPipes ? "pipes"
           : transport == Transport::kPty ? "pseudo-terminal"
                                          : "socket");
}

class InfoviewDoor : public ::testing::TestWithParam<Transport> {};

TEST_P(InfoviewDoor, SameCellsAsHeadlessAtEveryKey) {
  struct Step {
    std::string door;      // what the caller's terminal sends
    std::string headless;  // the same keystroke in the headless script
  };
  const std::string down = orven::test::ExtendedKey(80);
  const Step steps[] = {
      {"\x1b[B", down},
      {"\r", "\r"},
      {"\x1bOB", down},
      {"\r\n", "\r"},
      {"\x1b[6~", orven::test::ExtendedKey(81)},
      {"\x1b[5~", orven::test::ExtendedKey(73)},
      {"\x1b", "\x1b"},
      {"\x1b[K", orven::test::ExtendedKey(79)},
      {"\r", "\r"},
  };
  const fs::path dir = orven::test::MakeTempDir("door-infoview");
  fs::copy_file(INFOVIEW_SAMPLE_DAT, dir / "ORV.DAT");
  const fs::path drop = DropFileIn(orven::test::MakeTempDir("drop"), "DOOR.SYS", "DOOR.SYS");
  DoorSession session;
  session.Start({INFOVIEW_EXE, {"--door", drop.string()}, dir, GetParam()});
  ASSERT_TRUE(session.WaitForKeyWait());
  ExpectSameCells(session, RunHeadless(INFOVIEW_EXE, "", INFOVIEW_SAMPLE_DAT), "at the start");
  std::string headless_keys;
  for (const Step& step : steps) {
    session.Send(step.door);
    ASSERT_TRUE(session.WaitForKeyWait());
    headless_keys += step.headless;
    ExpectSameCells(session, RunHeadless(INFOVIEW_EXE, headless_keys, INFOVIEW_SAMPLE_DAT),
                    "after " + std::to_string(headless_keys.size()) + " key bytes");
  }
  session.CloseInput();
  EXPECT_EQ(session.WaitExit(), 251);
  EXPECT_NE(session.log().find("node 4, caller \"Tom Baker\", role -, file -, end hang-up"),
            std::string::npos)
      << session.log();
}

INSTANTIATE_TEST_SUITE_P(Sessions, InfoviewDoor,
                         ::testing::Values(Transport::kPipes, Transport::kPty, Transport::kSocket),
                         [](const ::testing::TestParamInfo<Transport>& param_info) {
                           return param_info.param == Transport::kPipes ? "Pipes"
                                  : param_info.param == Transport::kPty ? "Pty"
                                                                        : "Socket";
                         });

// --- the end of a session at any step ------------------------------------------------------

enum class HangUp { kInputClosed, kOutputClosed, kSighup };

struct EndCase {
  const char* name;
  std::size_t keys;  // how many keys of the application are typed first
  bool wait;         // whether the door is seen waiting after them
  HangUp how;
  bool application;  // whether a complete application file is left
};

std::string Application() {
  return Courier().AllKeys();
}

void PrintTo(const EndCase& c, std::ostream* out) {
  *out << c.name;
}

class JoinformHangUp : public ::testing::TestWithParam<EndCase> {};

TEST_P(JoinformHangUp, LeavesNoPlainFileAndACompleteApplicationOrNone) {
  const EndCase& c = GetParam();
  const Role courier = Courier();
  const std::string keys = Application();
  const fs::path dir = orven::test::MakeTempDir("door-hangup");
  DoorSession session;
  session.Start({JOINFORM_EXE, {"--door"}, dir, Transport::kPipes});
  ASSERT_TRUE(session.WaitForKeyWait());
  for (std::size_t i = 0; i < c.keys; ++i) {
    session.Send(std::string(1, keys[i]));
    if (i + 1 < c.keys || c.wait) {
      ASSERT_TRUE(session.WaitForKeyWait()) << "key " << i;
    }
  }
  // Without a wait for a key, the next frame is the closing message, shown before the pause.
  if (!c.wait) {
    ASSERT_TRUE(session.WaitForFrame());
  }
  switch (c.how) {
    case HangUp::kInputClosed:
      session.CloseInput();
      break;
    case HangUp::kOutputClosed:
      session.CloseOutput();
      break;
    case HangUp::kSighup:
      session.Signal(SIGHUP);
      break;
  }
  EXPECT_EQ(session.WaitExit(), 251);
  EXPECT_FALSE(fs::exists(dir / courier.plain_file)) << "the plain answers file is left";
  if (c.application) {
    EXPECT_EQ(orven::test::ReadFileBytes(dir / courier.application_file),
              orven::test::XorApplicationText(courier.ExpectedPlainText()));
  } else {
    EXPECT_FALSE(fs::exists(dir / courier.application_file));
  }
  EXPECT_NE(session.log().find("end hang-up"), std::string::npos) << session.log();
}

std::vector<EndCase> HangUpCases() {
  const Role courier = Courier();
  const struct {
    const char* step;
    std::size_t keys;
    bool wait;
    bool application;
  } steps[] = {
      {"Title", 0, true, false},
      {"Explanation", 2, true, false},
      {"PlainFileOpen", courier.Screen1Keys().size() + 1, true, false},
      {"Screen2", courier.Screen1Keys().size() + 6, true, false},
      {"Screen3", courier.Screen3Keys().size(), true, false},
      {"ClosingPause", courier.AllKeys().size(), false, true},
  };
  const struct {
    const char* name;
    HangUp how;
  } ways[] = {{"InputClosed", HangUp::kInputClosed},
              {"OutputClosed", HangUp::kOutputClosed},
              {"Sighup", HangUp::kSighup}};
  static std::vector<std::string> names;
  std::vector<EndCase> cases;
  names.reserve(32);
  for (const auto& step : steps) {
    for (const auto& way : ways) {
      names.push_back(std::string(step.step) + way.name);
      cases.push_back({names.back().c_str(), step.keys, step.wait, way.how, step.application});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Steps, JoinformHangUp, ::testing::ValuesIn(HangUpCases()),
                         [](const ::testing::TestParamInfo<EndCase>& param_info) {
                           return std::string(param_info.param.name);
                         });

struct LimitCase {
  const char* name;
  std::vector<std::string> args;
  const char* drop_minutes;  // line 9 of the DOOR32.SYS, or null for no drop file
  int status;
  const char* notice;
};

void PrintTo(const LimitCase& c, std::ostream* out) {
  *out << c.name;
}

class JoinformLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(JoinformLimits, NoticeThenCleanEnd) {
  const LimitCase& c = GetParam();
  const Role courier = Courier();
  const fs::path dir = orven::test::MakeTempDir("door-limit");
  std::vector<std::string> args = c.args;
  if (c.drop_minutes != nullptr) {
    const fs::path drop = orven::test::MakeTempDir("drop") / "DOOR32.SYS";
    orven::test::WriteFileBytes(drop, std::string("0\r\n0\r\n0\r\nTest\r\n1\r\nA\r\nB\r\n1\r\n") +
                                          c.drop_minutes + "\r\n1\r\n7\r\n");
    args.push_back("--door=" + drop.string());
  } else {
    args.push_back("--door");
  }
  DoorSession session;
  session.Start({JOINFORM_EXE, args, dir, Transport::kPipes});
  // Into the questionnaire, with the plain answers file open, then nothing more is typed.
  const std::string keys = courier.Screen1Keys() + "\r";
  bool waited = session.WaitForKeyWait(5000);
  for (std::size_t i = 0; waited && i < keys.size(); ++i) {
    session.Send(std::string(1, keys[i]));
    waited = session.WaitForKeyWait(5000);
  }
  EXPECT_EQ(session.WaitExit(), c.status);
  EXPECT_NE(session.output().find(std::string("\x1b[25;1H") + c.notice + "\r\n"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(dir / courier.plain_file));
  EXPECT_FALSE(fs::exists(dir / courier.application_file));
}

INSTANTIATE_TEST_SUITE_P(
    Limits, JoinformLimits,
    ::testing::Values(LimitCase{"Idle",
                                {"--idle-limit=400ms"},
                                nullptr,
                                252,
                                "No key for too long: the door closes now. Goodbye!"},
                      LimitCase{"TimeLimitOption",
                                {"--time-limit=1500ms"},
                                "30",
                                253,
                                "Your time is up: the door closes now. Goodbye!"},
                      LimitCase{"NoTimeLeftInTheDropFile",
                                {},
                                "0",
                                253,
                                "Your time is up: the door closes now. Goodbye!"}),
    [](const ::testing::TestParamInfo<LimitCase>& param_info) { return param_info.param.name; });

// --- two callers, one folder -----------------------------------------------------------------

TEST(JoinformDoorNames, TwoNodesWithOneAbbreviationBothKeepTheirFiles) {
  const Role courier = Courier();
  const std::string keys = courier.AllKeys() + "4";
  const std::string expected = orven::test::XorApplicationText(courier.ExpectedPlainText());
  const fs::path dir = orven::test::MakeTempDir("door-nodes");
  // Yesterday's application by someone else, in another case.
  orven::test::WriteFileBytes(dir / "ace.cor", "yesterday");
  const fs::path drops = orven::test::MakeTempDir("door-nodes-drops");
  const auto drop_for = [&](int node) {
    const fs::path path = drops / ("node" + std::to_string(node) + ".SYS");
    orven::test::WriteFileBytes(path, "2\r\n0\r\n0\r\nTest\r\n1\r\nReal\r\nCaller" +
                                          std::to_string(node) + "\r\n1\r\n60\r\n1\r\n" +
                                          std::to_string(node) + "\r\n");
    return "--door=" + path.string();
  };
  DoorSession first;
  DoorSession second;
  first.Start({JOINFORM_EXE, {drop_for(3)}, dir, Transport::kPipes});
  second.Start({JOINFORM_EXE, {drop_for(5)}, dir, Transport::kPipes});
  ASSERT_TRUE(first.WaitForKeyWait());
  ASSERT_TRUE(second.WaitForKeyWait());
  // The first caller's plain answers file is open when the second one names the same files.
  const std::size_t open_at = courier.Screen1Keys().size() + 1;
  for (std::size_t i = 0; i < open_at; ++i) {
    first.Send(std::string(1, keys[i]));
    ASSERT_TRUE(first.WaitForKeyWait());
  }
  for (std::size_t i = 0; i < keys.size(); ++i) {
    second.Send(std::string(1, keys[i]));
    if (i + 1 < keys.size()) {
      ASSERT_TRUE(second.WaitForKeyWait());
    }
    if (i + 1 == open_at) {
      EXPECT_TRUE(fs::exists(dir / "ACE.CO1"));
    }
  }
  for (std::size_t i = open_at; i < keys.size(); ++i) {
    first.Send(std::string(1, keys[i]));
    if (i + 1 < keys.size()) {
      ASSERT_TRUE(first.WaitForKeyWait());
    }
  }
  EXPECT_EQ(second.WaitExit(), 0);
  EXPECT_EQ(first.WaitExit(), 0);
  EXPECT_EQ(orven::test::ReadFileBytes(dir / "ace.cor"), "yesterday");
  EXPECT_EQ(orven::test::ReadFileBytes(dir / "ACE~3.COR"), expected);
  EXPECT_EQ(orven::test::ReadFileBytes(dir / "ACE~5.COR"), expected);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"ACE~3.COR", "ACE~5.COR", "ace.cor"}));
  EXPECT_NE(
      second.log().find("caller \"Caller5\", role courier, file " + (dir / "ACE~5.COR").string()),
      std::string::npos)
      << second.log();
}

TEST(JoinformDoorNames, OrvenDoorNamesTheDropFileForBoardsWithoutOptions) {
  const fs::path dir = orven::test::MakeTempDir("door-variable");
  const fs::path drop =
      DropFileIn(orven::test::MakeTempDir("drop"), "DORINFO3.DEF", "DORINFO1.DEF");
  // An ASCII caller is told that the door needs ANSI, and the door does not start.
  DoorSession refused;
  refused.Start({JOINFORM_EXE, {}, dir, Transport::kPipes, {"ORVEN_DOOR=" + drop.string()}});
  EXPECT_EQ(refused.WaitExit(), 1);
  EXPECT_NE(refused.output().find("This door needs a terminal with ANSI graphics."),
            std::string::npos);
  EXPECT_EQ(refused.output().find('\x1b'), std::string::npos);
  EXPECT_NE(refused.log().find("node 1, caller \"Ada Lovelace\", refused"), std::string::npos)
      << refused.log();

  // With ANSI the same variable starts the door.
  orven::test::WriteFileBytes(
      drop,
      "Lantern BBS\r\nSam\r\nSysop\r\nCOM1\r\n0 BAUD\r\n0\r\nAda\r\nLovelace\r\n"
      "London\r\n2\r\n50\r\n25\r\n-1\r\n");
  DoorSession session;
  session.Start({JOINFORM_EXE, {}, dir, Transport::kPipes, {"ORVEN_DOOR=" + drop.string()}});
  ASSERT_TRUE(session.WaitForKeyWait());
  session.CloseInput();
  EXPECT_EQ(session.WaitExit(), 251);
  EXPECT_NE(session.log().find("node 1, caller \"Ada Lovelace\", role -, file -, end hang-up"),
            std::string::npos)
      << session.log();
}

TEST(JoinformDoorNames, AnAbbreviationCannotNameAFileElsewhere) {
  const struct {
    const char* typed;
    int status;          // the run-time error of the plain file's create, or the hang-up's
    const char* inside;  // the plain file made in the door's folder instead, if any
  } cases[] = {
      // The door's folder is the root of its drive, and from the root ".." is the root again, as
      // on a DOS disk: the file is made there, and the hang-up that follows erases it.
      {"..\\up", 251, "UP.CO1"},
      {"z:\\tmp\\x", 3, nullptr},  // a drive
      {"con", 5, nullptr},           // a DOS device
  };
  for (const auto& c : cases) {
    const fs::path dir = orven::test::MakeTempDir("door-confined");
    const fs::path inner = dir / "door";
    fs::create_directory(inner);
    DoorSession session;
    session.Start({JOINFORM_EXE, {"--door"}, inner, Transport::kPipes});
    const std::string keys = std::string("\r1") + c.typed + "\r";
    ASSERT_TRUE(session.WaitForKeyWait());
    for (std::size_t i = 0; i < keys.size(); ++i) {
      session.Send(std::string(1, keys[i]));
      if (i + 1 < keys.size()) {
        ASSERT_TRUE(session.WaitForKeyWait()) << c.typed;
      }
    }
    if (c.inside != nullptr) {
      ASSERT_TRUE(session.WaitForKeyWait()) << c.typed;
      EXPECT_TRUE(fs::is_regular_file(inner / c.inside)) << c.typed;
      session.CloseInput();
    }
    EXPECT_EQ(session.WaitExit(), c.status) << c.typed;
    EXPECT_TRUE(fs::is_empty(inner)) << c.typed;
    std::size_t outside = 0;
    for (const auto& entry : fs::directory_iterator(dir)) outside += entry.path() != inner;
    EXPECT_EQ(outside, 0u) << c.typed;
  }
}

}  // namespace
