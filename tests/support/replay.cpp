#include "replay.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace orven::test {
namespace fs = std::filesystem;

namespace {

// Code page 437 as Unicode code points, the PC glyphs of 0-31 and 127 included.
constexpr std::array<char32_t, 256> kCp437 = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642,
    0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020, 0x0021, 0x0022, 0x0023,
    0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B,
    0x003C, 0x003D, 0x003E, 0x003F, 0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053,
    0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B,
    0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, 0x00C7, 0x00FC, 0x00E9, 0x00E2,
    0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566,
    0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0,
    0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A,
    0x207F, 0x00B2, 0x25A0, 0x00A0,
};

std::string Utf8(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

std::string Hex2(unsigned v) {
  static const char* digits = "0123456789ABCDEF";
  return {digits[(v >> 4) & 15], digits[v & 15]};
}

std::vector<std::string> ChildEnvironment(const RunOptions& options, const fs::path& keys,
                                          const fs::path& screen, const fs::path& events) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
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
  return Utf8(kCp437[byte]);
}

std::string ExtendedKey(std::uint8_t scan) {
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

fs::path MakeTempDir(const std::string& name) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string leaf = info != nullptr ? std::string(info->test_suite_name()) + "." + info->name()
                                     : std::string("orven");
  for (char& c : leaf) {
    if (c == '/') c = '_';
  }
  fs::path dir =
      fs::path(::testing::TempDir()) / ("orven-" + std::to_string(getpid())) / leaf / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

RunResult RunProgram(const RunOptions& options) {
  fs::path io = options.workdir.parent_path() / (options.workdir.filename().string() + ".io");
  fs::remove_all(io);
  fs::create_directories(io);
  const fs::path keys = io / "keys", screen = io / "screen", events = io / "events",
                 out = io / "stdout", err = io / "stderr";
  WriteFileBytes(keys, options.keys);

  std::vector<std::string> env = ChildEnvironment(options, keys, screen, events);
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
    int in = open("/dev/null", O_RDONLY);
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || o < 0 || e < 0 || chdir(options.workdir.c_str()) != 0) _exit(127);
    dup2(in, 0);
    dup2(o, 1);
    dup2(e, 2);
    setsid();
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
    for (int x = 0; x < columns; ++x) text += Cp437ToUtf8(cells[(y * columns + x) * 2]);
    text += "|\n";
  }
  text += "attributes\n";
  for (int y = 0; y < rows; ++y) {
    text += (y + 1 < 10 ? "0" : "") + std::to_string(y + 1) + ":";
    int x = 0;
    while (x < columns) {
      const std::uint8_t a = cells[(y * columns + x) * 2 + 1];
      int run = 1;
      while (x + run < columns && cells[(y * columns + x + run) * 2 + 1] == a) ++run;
      text += " " + Hex2(a) + "*" + std::to_string(run);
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
