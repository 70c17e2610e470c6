// joinform as an MS-DOS program: every scenario runs in DOSBox and on the host, and both must
// leave the same application files, screens, events, output and exit status.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "programs.h"

namespace {

using namespace std::string_literals;
using orven::test::DosBatchCase;
using orven::test::DosRunOptions;
using orven::test::MakeTempDir;
using orven::test::RunBatchBothAndCompare;
using orven::test::RunBothAndCompare;
using orven::test::RunInDosbox;
using orven::test::Scenario;

constexpr char kEnter = '\r';
constexpr char kEsc = 27;

Scenario Joinform(std::string name, std::string keys) {
  Scenario s;
  s.name = "joinform_" + std::move(name);
  s.host_executable = ORVEN_JOINFORM_HOST;
  s.dos_executable = ORVEN_JOINFORM_DOS;
  s.keys = std::move(keys);
  return s;
}

// `count` answers "ANSWER n", each ended by Enter.
std::string Answers(const char* word, int count) {
  std::string keys;
  for (int i = 1; i <= count; ++i) keys += std::string(word) + " " + std::to_string(i) + kEnter;
  return keys;
}

// One whole application per role: title, menu digit, abbreviation, both screens of answers,
// the closing pause, the encoding; then Esc ends the program from the menu.
TEST(JoinformOnDos, ThreeRolesWriteTheSameApplicationFiles) {
  struct Role {
    const char* name;
    char digit;
    const char* abbreviation;
    int answers;
    const char* file;
  } roles[] = {
      {"courier", '1', "ace", 16 + 10, "ACE.COR"},
      {"supplier", '2', "Sup", 13 + 10, "SUP.SUP"},
      {"distsite", '3', "DISTRO", 21 + 10, "DISTRO.DST"},
  };
  for (const Role& role : roles) {
    std::string keys =
        "\r"s + role.digit + role.abbreviation + kEnter + Answers(role.name, role.answers);
    auto both = RunBothAndCompare(Joinform(role.name, keys + kEsc));
    EXPECT_EQ(both.dos.run.status, 0) << role.name;
    EXPECT_EQ(both.dos.files.count(role.file), 1u) << role.name;
    EXPECT_EQ(both.dos.files.size(), 1u) << role.name;  // the plain file is gone
  }
}

// The line editor under DOS: rub-outs, Esc, Ctrl-D and Ctrl-F recall, an extended key taken
// as its scan code, a line cut at the read's limit; the keys run out mid-screen (status 250).
TEST(JoinformOnDos, LineEditorAndAScreenLeftOpen) {
  std::string keys = "\r1"s + "abcdefghijk\b\b" + kEnter;  // the abbreviation: 8 of 9 kept
  keys += "Handle\x13x"s + kEnter;                         // Ctrl-S rubs out
  keys += "\x04\x04\x06"s + kEnter;                        // Ctrl-D, Ctrl-D, Ctrl-F
  keys +=
      "gone\x1b"
      "kept\x01"
      "again"s +
      "\0\x48"s + kEnter;  // Esc, Ctrl-A, up arrow as H
  keys += "half an answer";
  auto both = RunBothAndCompare(Joinform("editor", keys));
  EXPECT_EQ(both.dos.run.status, 250);
  EXPECT_EQ(both.dos.files.count("ABCDEFGH.CO1"), 1u);
}

// A wrong key in the menu beeps (tone, pause, silence); arrows move the hidden cursor.
TEST(JoinformOnDos, MenuBeepsAndArrows) {
  auto both = RunBothAndCompare(Joinform("beep", "\rx\0\x48\0\x4D\0\x50"s + kEsc));
  EXPECT_EQ(both.dos.run.status, 0);
  EXPECT_NE(both.dos.run.events.find("tone "), std::string::npos);
}

// Without a key script the keys come through int 16h: here they wait in the BIOS keyboard
// buffer. Ctrl-Break arrives from the BIOS as 0000h and must reach the menu as Ctrl-C, which
// ends the program; typed characters and an arrow in between.
TEST(JoinformOnDos, KeysThroughTheKeyboardBios) {
  Scenario s = Joinform("typed", "ab\r\0\x48x\x03"s);
  s.typed =
      "a\x1e"
      "b\x30"
      "\r\x1c"
      "\0\x48"
      "x\x2d"
      "\0\0"s;
  auto both = RunBothAndCompare(s);
  EXPECT_EQ(both.dos.run.status, 0);
}

// On a monochrome adapter the normal cursor is lines 12-13 and the dump is the B000 buffer,
// where the title image (drawn into B800 whatever the adapter) does not show.
TEST(JoinformOnDos, MonochromeAdapter) {
  Scenario s = Joinform("mono", "\r1ace"s + kEnter + "x");
  s.env = {{"ORVEN_VIDEO_MODE", "7"}};
  auto both = RunBothAndCompare(s);
  EXPECT_NE(both.dos.run.events.find("cursor-shape 12 13\n"), std::string::npos);
}

// A file that cannot be created ends the program with DOS's own error number and the run-time
// error report on standard output: path not found for a folder that does not exist.
TEST(JoinformOnDos, RuntimeErrorCarriesTheDosErrorCode) {
  auto both = RunBothAndCompare(Joinform("error_path", "\r1NODIR\\X"s + kEnter));
  EXPECT_EQ(both.dos.run.status, 3);
  EXPECT_EQ(both.dos.run.out.rfind("Runtime error 003 at ", 0), 0u) << both.dos.run.out;
}

// An abbreviation that names a DOS device: the plain answers file would be the device, so
// its creation is refused as access denied (Runtime error 005) in both builds, and nothing is
// left. Before, DOSBox's NUL answered every read with a full buffer and never with the end of
// the file, so the encoder read and wrote forever; a real DOS would have swallowed the
// application and reported success. DOSBox itself lacks AUX, COM1 (serial ports off) and
// CLOCK$; the DOS build refuses MS-DOS's device names before it asks DOS.
TEST(JoinformOnDos, DeviceNamesAreRefused) {
  std::vector<DosBatchCase> cases;
  for (const char* device : {"nul", "con", "prn", "lpt1", "aux", "com1", "clock$"}) {
    cases.push_back({"\r1"s + device + kEnter + "x", {}});
  }
  const auto both =
      RunBatchBothAndCompare(ORVEN_JOINFORM_HOST, ORVEN_JOINFORM_DOS, {}, cases, "device");
  for (const auto& runs : both) {
    EXPECT_EQ(runs.dos.run.status, 5);
    EXPECT_EQ(runs.dos.run.out.rfind("Runtime error 005 at ", 0), 0u) << runs.dos.run.out;
    EXPECT_TRUE(runs.dos.files.empty());
  }
  // One of them read as a whole, screen and events.
  RunBothAndCompare(Joinform("device", cases[0].keys));
}

// A device that only DOS knows of (an installed driver's, here DOSBox's expanded memory
// manager) is found by asking DOS about the handle (int 21h function 4400h).
TEST(JoinformOnDos, ADeviceThatDosReportsIsRefused) {
  DosRunOptions options;
  options.executable = ORVEN_JOINFORM_DOS;
  options.workdir = MakeTempDir("c");
  options.keys = "\r1emmxxxx0"s + kEnter + "x";
  options.ems = true;
  auto result = RunInDosbox(options);
  EXPECT_EQ(result.status, 5);
  EXPECT_EQ(result.out.rfind("Runtime error 005 at ", 0), 0u) << result.out;
  // Without expanded memory the same name is an ordinary file.
  options.ems = false;
  options.workdir = MakeTempDir("c");
  EXPECT_EQ(RunInDosbox(options).status, 250);
  EXPECT_TRUE(std::filesystem::exists(options.workdir / "EMMXXXX0.CO1"));
}

// DOS's name rules give the same codes in both builds (the host layer applies them itself).
// The cases where DOSBox departs from MS-DOS (spaces, '+', bytes above 127) are checked on the
// host against MS-DOS, in the platform's own tests.
TEST(JoinformOnDos, NameRulesGiveTheSameCodes) {
  struct Case {
    std::string abbreviation;
    int status;  // 250: created, the keys ran out in the questionnaire
  } cases[] = {
      {"a.b", 2},
      {"ab.", 2},
      {".ab", 2},
      {" ab", 2},
      {"a|b", 3},
      {"a<b", 3},
      {"a>b", 3},
      {"a\"b", 3},
      {"a=b", 3},
      {"a;b", 3},
      {"a,b", 3},
      {"a[b", 3},
      {"a]b", 3},
      {"a:b", 3},
      {"a\x7F"
       "b",
       3},
      {"ab ", 250},
      {"a*b", 250},
      {"", 250},
  };
  std::vector<DosBatchCase> runs;
  for (const Case& c : cases) runs.push_back({"\r1"s + c.abbreviation + kEnter + "x", {}});
  const auto both =
      RunBatchBothAndCompare(ORVEN_JOINFORM_HOST, ORVEN_JOINFORM_DOS, {}, runs, "names");
  for (std::size_t i = 0; i < both.size(); ++i) {
    EXPECT_EQ(both[i].dos.run.status, cases[i].status) << "\"" << cases[i].abbreviation << "\"";
  }
}

}  // namespace
