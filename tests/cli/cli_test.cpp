// The command line of the programs and tools, as a user meets it: --help, --version and usage
// errors; infoview started on a folder or a data file, and what it says when the data file is
// missing; appdecode's refusal of what is not an application file, and its two outputs.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "application_text.h"
#include "replay.h"

namespace {

namespace fs = std::filesystem;
using orven::test::MakeTempDir;
using orven::test::ReadFileBytes;
using orven::test::RunOptions;
using orven::test::RunProgram;
using orven::test::RunResult;
using orven::test::WriteFileBytes;

const std::string kEsc = "\x1b";

std::string Bin(const std::string& name) {
  return std::string(BIN_DIR) + "/" + name;
}

RunResult RunTool(const std::string& program, std::vector<std::string> args, const fs::path& dir,
                  const std::string& keys = "") {
  RunOptions options;
  options.executable = Bin(program);
  options.args = std::move(args);
  options.workdir = dir;
  options.keys = keys;
  return RunProgram(options);
}

bool StartsWith(const std::string& text, const std::string& start) {
  return text.rfind(start, 0) == 0;
}

// --help, -h and --version on standard output with status 0, before any terminal or data is
// looked for; an unknown option is a usage error on standard error with status 2.
TEST(CommandLine, HelpVersionAndUsageErrors) {
  const fs::path dir = MakeTempDir();
  struct Case {
    const char* program;
    bool takes_h;        // -h is help (korvelin hands it to the installer)
    bool refuses_bogus;  // an unknown option is a usage error
  };
  const Case cases[] = {
      {"joinform", true, true},  {"infoview", true, true}, {"korvelin", false, false},
      {"appdecode", true, true}, {"cellpng", true, true},  {"nebuild", true, true},
  };
  for (const Case& c : cases) {
    const std::string name = c.program;
    std::vector<std::vector<std::string>> helps = {{"--help"}};
    if (c.takes_h) helps.push_back({"-h"});
    for (const auto& args : helps) {
      const RunResult help = RunTool(name, args, dir);
      EXPECT_EQ(help.status, 0) << name << " " << args[0];
      EXPECT_TRUE(StartsWith(help.out, "usage: " + name)) << name << ": " << help.out;
      EXPECT_GT(help.out.size(), 100u) << name << ": the help says more than the usage line";
      EXPECT_EQ(help.err, "") << name;
      EXPECT_EQ(help.screen.size(), 0u) << name << ": no program ran";
    }
    const RunResult version = RunTool(name, {"--version"}, dir);
    EXPECT_EQ(version.status, 0) << name;
    EXPECT_EQ(version.out, name + " (Orven) " PROJECT_VERSION_TEXT "\n");
    EXPECT_EQ(version.err, "") << name;
    if (c.refuses_bogus) {
      const RunResult bogus = RunTool(name, {"--bogus"}, dir);
      EXPECT_EQ(bogus.status, 2) << name;
      EXPECT_EQ(bogus.out, "") << name;
      EXPECT_NE(bogus.err.find("--bogus"), std::string::npos) << name << ": " << bogus.err;
      EXPECT_NE(bogus.err.find("usage: " + name), std::string::npos) << name << ": " << bogus.err;
    }
  }
  // Operands the program does not take, and options without their value.
  const std::pair<std::string, std::vector<std::string>> errors[] = {
      {"joinform", {"ACE"}},  {"infoview", {"a", "b"}},        {"appdecode", {}},
      {"nebuild", {"--def"}}, {"nebuild", {"--def", "x.def"}}, {"cellpng", {"only-one"}},
  };
  for (const auto& [program, args] : errors) {
    const RunResult run = RunTool(program, args, dir);
    EXPECT_EQ(run.status, 2) << program << " " << args.size();
    EXPECT_EQ(run.out, "") << program;
    EXPECT_NE(run.err.find("usage: " + program), std::string::npos) << program << ": " << run.err;
  }
}

// korvelin's command line is its Windows command line: --help anywhere but first, and -h, are
// options for the installer, and the loader runs (here it finds no archive and says so).
TEST(CommandLine, KorvelinHandsOtherHelpOptionsToTheInstaller) {
  const fs::path dir = MakeTempDir();
  fs::create_directories(dir / "win16");
  fs::permissions(dir / "win16", fs::perms::owner_all, fs::perm_options::replace);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-h"}, std::vector<std::string>{"/x", "--help"}}) {
    RunOptions options;
    options.executable = Bin("korvelin");
    options.args = args;
    options.workdir = dir;
    options.env = {{"ORVEN_WIN16_DIR", (dir / "win16").string()}, {"TEMP", dir.string()}};
    const RunResult run = RunProgram(options);
    EXPECT_EQ(run.status, 0) << args.back();
    EXPECT_EQ(run.out.find("usage:"), std::string::npos) << run.out;
    EXPECT_NE(run.events.find("messagebox "), std::string::npos) << run.events;
  }
}

class InfoviewPlace : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTempDir("work");
    data_ = MakeTempDir("data");
    fs::copy_file(ORV_SAMPLE, data_ / "ORV.DAT");
    // The categories as the viewer shows them started beside ORV.DAT, then ended with Esc.
    const RunResult plain = RunTool("infoview", {}, data_, kEsc);
    ASSERT_EQ(plain.status, 0);
    ASSERT_EQ(plain.screen.size(), 4000u);
    categories_ = plain.screen;
  }

  fs::path dir_;
  fs::path data_;
  std::vector<std::uint8_t> categories_;
};

// The folder of ORV.DAT, ORV.DAT itself and a data file of another name all give the viewer
// the same data; nothing is said, and the private folder of a renamed file goes away.
TEST_F(InfoviewPlace, FolderOrFileGiveTheSameViewer) {
  fs::copy_file(data_ / "ORV.DAT", dir_ / "sample.dat");
  const fs::path temp = MakeTempDir("tmp");
  const std::string places[] = {data_.string(), (data_ / "ORV.DAT").string(), "sample.dat",
                                (dir_ / "sample.dat").string()};
  for (const std::string& place : places) {
    RunOptions options;
    options.executable = Bin("infoview");
    options.args = {place};
    options.workdir = dir_;
    options.keys = kEsc;
    options.env = {{"TMPDIR", temp.string()}};
    const RunResult run = RunProgram(options);
    EXPECT_EQ(run.status, 0) << place;
    EXPECT_EQ(run.err, "") << place;
    EXPECT_EQ(run.screen, categories_) << place;
    EXPECT_TRUE(fs::is_empty(temp)) << place << ": the link folder is removed";
  }
}

// What kept the viewer from its data is said once on standard error after the end; the viewer
// itself ends as always, with status 0. A named place that is not there is refused before the
// viewer starts.
TEST_F(InfoviewPlace, SaysWhatWasMissing) {
  fs::create_directories(dir_ / "empty");
  fs::create_directories(dir_ / "folder" / "ORV.DAT");
  fs::copy_file(data_ / "ORV.DAT", dir_ / "gone.dat");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {{}, 0, "infoview: no ORV.DAT in " + dir_.string() + "\n"},
      {{"empty"}, 0, "infoview: no ORV.DAT in " + (dir_ / "empty").string() + "\n"},
      {{"folder"},
       0,
       "infoview: " + (dir_ / "folder" / "ORV.DAT").string() + ": not a plain file\n"},
      {{"nowhere"}, 1, "infoview: nowhere: No such file or directory\n"},
      {{"/dev/null"}, 1, "infoview: /dev/null: not a folder or a plain file\n"},
  };
  for (const Case& c : cases) {
    const RunResult run = RunTool("infoview", c.args, dir_, kEsc);
    const std::string label = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(run.status, c.status) << label;
    EXPECT_EQ(run.err, c.err) << label;
    EXPECT_EQ(run.out, "") << label;
    // The viewer ran (and ended as always) only when the place could be used.
    EXPECT_EQ(run.events.find("exit 0") != std::string::npos, c.status == 0) << label;
  }
}

// Relative paths of the platform's variables still name files where the user started, after
// the viewer has moved into the data folder.
TEST_F(InfoviewPlace, FileVariablesStayWhereTheUserIs) {
  WriteFileBytes(dir_ / "keys", kEsc);
  RunOptions options;
  options.executable = "/usr/bin/env";
  options.args = {"ORVEN_KEYS=keys", "ORVEN_SCREEN=screen.bin", Bin("infoview"), data_.string()};
  options.workdir = dir_;
  const RunResult run = RunProgram(options);
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string screen = ReadFileBytes(dir_ / "screen.bin");
  EXPECT_EQ(std::vector<std::uint8_t>(screen.begin(), screen.end()), categories_);
  EXPECT_FALSE(fs::exists(data_ / "screen.bin"));
}

using orven::test::XorApplicationText;

// Only plain files of at most 1 MiB are read; the rest is named, nothing of it printed, and
// the other files are still decoded.
TEST(Appdecode, RefusesWhatIsNoPlainFileOrTooLarge) {
  const fs::path dir = MakeTempDir();
  WriteFileBytes(dir / "ACE.COR", XorApplicationText("ace\r\n"));
  fs::create_directories(dir / "folder.cor");
  ASSERT_EQ(::mkfifo((dir / "pipe.cor").c_str(), 0600), 0);
  WriteFileBytes(dir / "huge.cor", "");
  fs::resize_file(dir / "huge.cor", (1u << 20) + 1);
  // One MiB exactly is read (and then found to be no application: no line end).
  WriteFileBytes(dir / "limit.cor", "");
  fs::resize_file(dir / "limit.cor", 1u << 20);
  struct Case {
    std::string file;
    std::string error;
  };
  const Case cases[] = {
      {"folder.cor", "appdecode: folder.cor: a folder, not an application file\n"},
      {"pipe.cor", "appdecode: pipe.cor: not a plain file, not an application file\n"},
      {"/dev/zero", "appdecode: /dev/zero: not a plain file, not an application file\n"},
      {"huge.cor", "appdecode: huge.cor: 1048577 bytes, larger than any application file"},
      {"limit.cor", "appdecode: limit.cor: line 1: no line end after the last line"},
  };
  for (const Case& c : cases) {
    const RunResult run = RunTool("appdecode", {c.file, "ACE.COR"}, dir);
    EXPECT_EQ(run.status, 1) << c.file;
    EXPECT_TRUE(StartsWith(run.err, c.error)) << c.file << ": " << run.err;
    EXPECT_EQ(run.out, "==> ACE.COR <==\nace\n") << c.file;
  }
}

// Runs appdecode on a pseudo-terminal with `lang` as LANG and LC_ALL; returns what it printed.
std::string RunOnTerminal(const fs::path& dir, const std::vector<std::string>& args,
                          const std::string& lang) {
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) _exit(127);
    ::setenv("LANG", lang.c_str(), 1);
    ::setenv("LC_ALL", lang.c_str(), 1);
    std::vector<std::string> all = {Bin("appdecode")};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    _exit(127);
  }
  std::string out;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once the child has closed the terminal
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(master);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return out;
}

// Code page 437 as UTF-8 on a UTF-8 terminal or with --utf8; the bytes themselves into a file,
// on a terminal of another character set, or with --raw.
TEST(Appdecode, PrintsCp437AsUtf8OnlyWhereItIsRead) {
  const fs::path dir = MakeTempDir();
  // 0x82 e acute, 0x9B cent, 0xB0 light shade.
  WriteFileBytes(dir / "A.SUP", XorApplicationText("caf\x82 \x9B\xB0\r\n"));
  const std::string utf8 = "caf\xC3\xA9 \xC2\xA2\xE2\x96\x91\n";
  const std::string raw = "caf\x82 \x9B\xB0\n";
  EXPECT_EQ(RunTool("appdecode", {"A.SUP"}, dir).out, raw);
  EXPECT_EQ(RunTool("appdecode", {"--utf8", "A.SUP"}, dir).out, utf8);
  EXPECT_EQ(RunTool("appdecode", {"--utf8", "--raw", "A.SUP"}, dir).out, raw);
  // The terminal turns line feeds into CR LF.
  EXPECT_EQ(RunOnTerminal(dir, {"A.SUP"}, "C.UTF-8"), "caf\xC3\xA9 \xC2\xA2\xE2\x96\x91\r\n");
  EXPECT_EQ(RunOnTerminal(dir, {"A.SUP"}, "C"), "caf\x82 \x9B\xB0\r\n");
  EXPECT_EQ(RunOnTerminal(dir, {"--raw", "A.SUP"}, "C.UTF-8"), "caf\x82 \x9B\xB0\r\n");
}

}  // namespace

namespace {

// The numbers written in `text`.
std::set<int> Numbers(const std::string& text) {
  std::set<int> numbers;
  const std::regex number("[0-9]+");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), number);
       it != std::sregex_iterator(); ++it) {
    numbers.insert(std::stoi(it->str()));
  }
  return numbers;
}

// Where people look: every program's --help and manual page say the terminal size it needs,
// and the help's exit statuses are those of the manual page.
TEST(CommandLine, HelpAndManualPageSayTheSizeAndTheSameExitStatuses) {
  const fs::path dir = MakeTempDir();
  struct Case {
    const char* program;
    const char* size;
    bool statuses;  // the help lists the exit statuses
  };
  const Case cases[] = {
      {"joinform", "80 x 25", true}, {"infoview", "80 x 25", true}, {"korvelin", "80 x 30", false}};
  for (const Case& c : cases) {
    const RunResult help = RunTool(c.program, {"--help"}, dir);
    ASSERT_EQ(help.status, 0) << c.program;
    EXPECT_NE(help.out.find(c.size), std::string::npos) << c.program << ": " << help.out;
    EXPECT_NE(help.out.find("80 x 10"), std::string::npos) << c.program << ": " << help.out;
    const std::string page = ReadFileBytes(fs::path(MAN_DIR) / (std::string(c.program) + ".1"));
    const std::size_t terminal = page.find(".SH TERMINAL");
    ASSERT_NE(terminal, std::string::npos) << c.program;
    const std::string rows = std::string(c.size).substr(5);
    EXPECT_NE(page.find("80 columns by " + rows + " rows", terminal), std::string::npos)
        << c.program;
    if (!c.statuses) continue;
    const std::size_t from = page.find(".SH EXIT STATUS");
    ASSERT_NE(from, std::string::npos) << c.program;
    const std::string page_statuses = page.substr(from, page.find(".SH", from + 1) - from);
    const std::size_t at = help.out.find("Exit status:");
    ASSERT_NE(at, std::string::npos) << c.program;
    const std::string help_statuses = help.out.substr(at, help.out.find("\n\n", at) - at);
    EXPECT_EQ(Numbers(help_statuses), Numbers(page_statuses)) << c.program;
  }
}

}  // namespace
