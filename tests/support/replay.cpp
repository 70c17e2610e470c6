/*
 * Runs a program in a child process on a prepared key script, gathers what it leaves behind, and
 * turns screen dumps into text that can be compared with golden files. RunProgram lays out the
 * exchange folder, builds the environment and argument arrays, forks, then polls the child until
 * it exits or its time is up, and reads the result files back last. ScreenToText renders a dump's
 * character and attribute bytes as lines, and MatchesGolden compares such text byte for byte or,
 * in update mode, writes it.
 */
#include "replay.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/host/terminal/text_cells.h"

extern char** environ;

namespace orven::test {
namespace fs = std::filesystem;

namespace {

std::string Hex2(unsigned v) {
  static const char* digits = "0123456789ABCDEF";
  return {digits[(v >> 4) & 15], digits[v & 15]};
}

std::vector<std::string> ChildEnvironment(const RunOptions& options, const fs::path& keys,
                                          const fs::path& screen, const fs::path& events) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    // Inherited ORVEN_ and terminal settings are dropped so that the shell that started the tests
    // cannot change a run; a test that needs one passes it in options.env.
    if (entry.rfind("ORVEN_", 0) == 0 || entry.rfind("TERM=", 0) == 0 ||
        entry.rfind("COLORTERM=", 0) == 0) {
      continue;
    }
    env.push_back(entry);
  }
  env.push_back("ORVEN_KEYS=" + keys.string());
  env.push_back("ORVEN_SCREEN=" + screen.string());
  env.push_back("ORVEN_EVENTS=" + events.string());
  for (const auto& [name, value] : options.env) env.push_back(name + "=" + value);
  return env;
}

}  // namespace

std::string Cp437ToUtf8(std::uint8_t byte) {
  char bytes[4];
  const int length = textcell::EncodeUtf8(textcell::Cp437ToUnicode(byte), bytes);
  return std::string(bytes, static_cast<std::size_t>(length));
}

std::string ExtendedKey(std::uint8_t scan) {
  // The zero byte needs the count constructor: a string built from the literal "\0" would stop at
  // that byte and be empty.
  return std::string(1, '\0') + static_cast<char>(scan);
}

std::string ReadFileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFileBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

RunResult RunProgram(const RunOptions& options) {
  // A workdir of /t/run gets /t/run.io beside it, so these files never show up in the folder the
  // program works in. Clearing it first keeps an earlier run's dump from passing for this one's.
  fs::path io = options.workdir.parent_path() / (options.workdir.filename().string() + ".io");
  fs::remove_all(io);
  fs::create_directories(io);
  const fs::path keys = io / "keys", screen = io / "screen", events = io / "events",
                 out = io / "stdout", err = io / "stderr";
  WriteFileBytes(keys, options.keys);
  // Another user writes the screen dump and the events into the run's own folder.
  if (options.user && ::chown(io.c_str(), *options.user, *options.user) != 0) return RunResult{};

  std::vector<std::string> env = ChildEnvironment(options, keys, screen, events);
  // envp and argv hold pointers into the strings of env and args, so neither vector may change or
  // go away before the fork. execve needs the closing null pointer in both.
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args{options.executable};
  args.insert(args.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = fork();
  if (pid == 0) {
    // The files are opened and the folder entered before the user changes, so both happen with the
    // test's own rights. Status 127 reports that the setup or execve failed.
    int in = open("/dev/null", O_RDONLY);
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || o < 0 || e < 0 || chdir(options.workdir.c_str()) != 0) _exit(127);
    dup2(in, 0);
    dup2(o, 1);
    dup2(e, 2);
    // A session of its own leaves the child without a controlling terminal, so it cannot reach the
    // tester's through /dev/tty.
    setsid();
    // The groups go first, because after setuid the process no longer has the right to change
    // them.
    if (options.user && (::setgroups(0, nullptr) != 0 || ::setgid(*options.user) != 0 ||
                         ::setuid(*options.user) != 0)) {
      _exit(127);
    }
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }

  RunResult result;
  if (pid < 0) return result;
  int wstatus = 0;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds);
  for (;;) {
    pid_t done = waitpid(pid, &wstatus, WNOHANG);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      // The second waitpid reaps the killed child, so no zombie stays and its files are final when
      // read below. The -1 keeps result.status at its default.
      kill(pid, SIGKILL);
      waitpid(pid, &wstatus, 0);
      wstatus = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (wstatus != -1 && WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
  std::string dump = fs::exists(screen) ? ReadFileBytes(screen) : std::string();
  result.screen.assign(dump.begin(), dump.end());
  result.events = fs::exists(events) ? ReadFileBytes(events) : std::string();
  result.out = ReadFileBytes(out);
  result.err = ReadFileBytes(err);
  return result;
}

std::string ScreenToText(const std::uint8_t* cells, int columns, int rows) {
  std::string text = "characters\n";
  for (int y = 0; y < rows; ++y) {
    text += '|';
    // A cell is two bytes, character then attribute, stored row by row: column 1 of row 0 has its
    // character at byte 2 and its attribute at byte 3.
    for (int x = 0; x < columns; ++x) text += Cp437ToUtf8(cells[(y * columns + x) * 2]);
    text += "|\n";
  }
  text += "attributes\n";
  for (int y = 0; y < rows; ++y) {
    if (y + 1 < 10) text += '0';
    text += std::to_string(y + 1);
    text += ':';
    int x = 0;
    while (x < columns) {
      const std::uint8_t a = cells[(y * columns + x) * 2 + 1];
      // Counts the equal attributes from x on, stopping at the row's end, so run is at least 1 and
      // the runs of a row add up to columns.
      int run = 1;
      while (x + run < columns && cells[(y * columns + x + run) * 2 + 1] == a) ++run;
      text += ' ';
      text += Hex2(a);
      text += '*';
      text += std::to_string(run);
      x += run;
    }
    text += '\n';
  }
  return text;
}

std::string ScreenToText(const std::vector<std::uint8_t>& cells, int columns, int rows) {
  if (cells.size() < static_cast<std::size_t>(columns * rows * 2)) {
    return "no screen dump (" + std::to_string(cells.size()) + " bytes)\n";
  }
  return ScreenToText(cells.data(), columns, rows);
}

::testing::AssertionResult MatchesGolden(const fs::path& golden, const std::string& actual) {
  const char* update = std::getenv("ORVEN_UPDATE_GOLDEN");
  if (update != nullptr && std::strcmp(update, "1") == 0) {
    fs::create_directories(golden.parent_path());
    WriteFileBytes(golden, actual);
    return ::testing::AssertionSuccess() << "golden file written: " << golden;
  }
  if (!fs::exists(golden)) {
    return ::testing::AssertionFailure()
           << "golden file " << golden << " is missing; run the test with ORVEN_UPDATE_GOLDEN=1 "
           << "to write it, then read it before committing it.\nactual:\n"
           << actual;
  }
  const std::string expected = ReadFileBytes(golden);
  if (expected == actual) return ::testing::AssertionSuccess();
  std::istringstream e(expected), a(actual);
  std::string le, la;
  int line = 1;
  while (true) {
    bool ge = static_cast<bool>(std::getline(e, le));
    bool ga = static_cast<bool>(std::getline(a, la));
    // Both texts can run out without a differing line, as "a" and "a\n" do, since getline drops
    // the line end; the failure after the loop covers that.
    if (!ge && !ga) break;
    if (!ge || !ga || le != la) {
      return ::testing::AssertionFailure()
             << "differs from " << golden << " at line " << line << "\nexpected: " << le
             << "\nactual:   " << la << "\n(ORVEN_UPDATE_GOLDEN=1 rewrites it)\nactual:\n"
             << actual;
    }
    ++line;
  }
  return ::testing::AssertionFailure() << "differs from " << golden;
}

}  // namespace orven::test
