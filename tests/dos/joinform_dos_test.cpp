// joinform as an MS-DOS program: every scenario runs in DOSBox and on the host, and both must
// leave the same application files, screens, events, output and exit status.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "programs.h"

namespace {

using namespace std::string_literals;
using orven::test::BothRuns;
using orven::test::MakeTempDir;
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
struct Role {
  const char* name;
  char digit;
  const char* abbreviation;
  int answers;
  const char* file;
};
constexpr Role kRoles[] = {
    {"courier", '1', "ace", 16 + 10, "ACE.COR"},
    {"supplier", '2', "Sup", 13 + 10, "SUP.SUP"},
    {"distsite", '3', "DISTRO", 21 + 10, "DISTRO.DST"},
};

// An abbreviation that names a DOS device, and the name of its scenario.
const std::vector<std::pair<std::string, std::string>> kDevices = {
    {"nul", "joinform_device"},  // read as a whole, with its golden file
    {"con", "joinform_device_con"},   {"prn", "joinform_device_prn"},
    {"lpt1", "joinform_device_lpt1"}, {"aux", "joinform_device_aux"},
    {"com1", "joinform_device_com1"}, {"clock$", "joinform_device_clock"},
};

// DOS's name rules, abbreviation and the status it gives.
struct NameRule {
  std::string abbreviation;
  int status;  // 250: created, the keys ran out in the questionnaire
};
const std::vector<NameRule> kNameRules = {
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
    {"con.a", 2},  // a device name with a second dot (CON.A.CO1) is no name, not a device
    {"nul.", 2},
    {"ab ", 250},
    {"a*b", 250},
    {"", 250},
};

std::string NameRuleScenario(std::size_t i) {
  return "joinform_name_" + std::to_string(i);
}

// Every scenario below, with the keys that make it.
std::vector<Scenario> AllScenarios() {
  std::vector<Scenario> all;
  for (const Role& role : kRoles) {
    std::string keys =
        "\r"s + role.digit + role.abbreviation + kEnter + Answers(role.name, role.answers);
    all.push_back(Joinform(role.name, keys + kEsc));
  }
  {
    std::string keys = "\r1"s + "abcdefghijk\b\b" + kEnter;  // the abbreviation: 8 of 9 kept
    keys += "Handle\x13x"s + kEnter;                         // Ctrl-S rubs out
    keys += "\x04\x04\x06"s + kEnter;                        // Ctrl-D, Ctrl-D, Ctrl-F
    keys +=
        "gone\x1b"
        "kept\x01"
        "again"s +
        "\0\x48"s + kEnter;  // Esc, Ctrl-A, up arrow as H
    keys += "half an answer";
    all.push_back(Joinform("editor", keys));
  }
  all.push_back(Joinform("beep", "\rx\0\x48\0\x4D\0\x50"s + kEsc));
  {
    Scenario s = Joinform("typed", "ab\r\0\x48x\x03"s);
    s.typed =
        "a\x1e"
        "b\x30"
        "\r\x1c"
        "\0\x48"
        "x\x2d"
        "\0\0"s;
    all.push_back(s);
  }
  {
    Scenario s = Joinform("mono", "\r1ace"s + kEnter + "x");
    s.env = {{"ORVEN_VIDEO_MODE", "7"}};
    all.push_back(s);
  }
  all.push_back(Joinform("error_path", "\r1NODIR\\X"s + kEnter));
  for (const auto& [device, name] : kDevices) {
    Scenario s = Joinform("", "\r1"s + device + kEnter + "x");
    s.name = name;
    s.golden = name == "joinform_device";
    all.push_back(s);
  }
  for (std::size_t i = 0; i < kNameRules.size(); ++i) {
    Scenario s = Joinform("", "\r1"s + kNameRules[i].abbreviation + kEnter + "x");
    s.name = NameRuleScenario(i);
    s.golden = false;
    all.push_back(s);
  }
  // The expanded memory manager's device, with and without expanded memory.
  for (const bool ems : {true, false}) {
    Scenario s = Joinform(ems ? "emm_device" : "emm_file", "\r1emmxxxx0"s + kEnter + "x");
    s.golden = false;
    s.ems = ems;
    all.push_back(s);
  }
  return all;
}

// All scenarios run once, before the tests, in one DOSBox session; each test compares its own.
class JoinformOnDos : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::vector<Scenario> all = AllScenarios();
    for (const Scenario& s : all) scenarios_[s.name] = s;
    runs_ = orven::test::RunScenarios(all, MakeTempDir("joinform"));
  }

  // The scenario's two runs, after comparing them with each other and the golden file.
  static const BothRuns& Compared(const std::string& name) {
    const BothRuns& both = runs_.at(name);
    orven::test::ExpectSameOutcome(scenarios_.at(name), both);
    return both;
  }

  static inline std::map<std::string, Scenario> scenarios_;
  static inline std::map<std::string, BothRuns> runs_;
};

TEST_F(JoinformOnDos, ThreeRolesWriteTheSameApplicationFiles) {
  for (const Role& role : kRoles) {
    const BothRuns& both = Compared("joinform_"s + role.name);
    EXPECT_EQ(both.dos.run.status, 0) << role.name;
    EXPECT_EQ(both.dos.files.count(role.file), 1u) << role.name;
    EXPECT_EQ(both.dos.files.size(), 1u) << role.name;  // the plain file is gone
  }
}

// The line editor under DOS: rub-outs, Esc, Ctrl-D and Ctrl-F recall, an extended key taken
// as its scan code, a line cut at the read's limit; the keys run out mid-screen (status 250).
TEST_F(JoinformOnDos, LineEditorAndAScreenLeftOpen) {
  const BothRuns& both = Compared("joinform_editor");
  EXPECT_EQ(both.dos.run.status, 250);
  EXPECT_EQ(both.dos.files.count("ABCDEFGH.CO1"), 1u);
}

// A wrong key in the menu beeps (tone, pause, silence); arrows move the hidden cursor.
TEST_F(JoinformOnDos, MenuBeepsAndArrows) {
  const BothRuns& both = Compared("joinform_beep");
  EXPECT_EQ(both.dos.run.status, 0);
  EXPECT_NE(both.dos.run.events.find("tone "), std::string::npos);
}

// Without a key script the keys come through int 16h: here they wait in the BIOS keyboard
// buffer. Ctrl-Break arrives from the BIOS as 0000h and must reach the menu as Ctrl-C, which
// ends the program; typed characters and an arrow in between.
TEST_F(JoinformOnDos, KeysThroughTheKeyboardBios) {
  EXPECT_EQ(Compared("joinform_typed").dos.run.status, 0);
}

// On a monochrome adapter the normal cursor is lines 12-13 and the dump is the B000 buffer,
// where the title image (drawn into B800 whatever the adapter) does not show.
TEST_F(JoinformOnDos, MonochromeAdapter) {
  EXPECT_NE(Compared("joinform_mono").dos.run.events.find("cursor-shape 12 13\n"),
            std::string::npos);
}

// A file that cannot be created ends the program with DOS's own error number and the run-time
// error report on standard output: path not found for a folder that does not exist.
TEST_F(JoinformOnDos, RuntimeErrorCarriesTheDosErrorCode) {
  const BothRuns& both = Compared("joinform_error_path");
  EXPECT_EQ(both.dos.run.status, 3);
  EXPECT_EQ(both.dos.run.out.rfind("Runtime error 003 at ", 0), 0u) << both.dos.run.out;
}

// An abbreviation that names a DOS device: the plain answers file would be the device, so
// its creation is refused as access denied (Runtime error 005) in both builds, and nothing is
// left. Before, DOSBox's NUL answered every read with a full buffer and never with the end of
// the file, so the encoder read and wrote forever; a real DOS would have swallowed the
// application and reported success. DOSBox itself lacks AUX, COM1 (serial ports off) and
// CLOCK$; the DOS build refuses MS-DOS's device names before it asks DOS.
TEST_F(JoinformOnDos, DeviceNamesAreRefused) {
  for (const auto& [device, name] : kDevices) {
    const BothRuns& both = Compared(name);
    EXPECT_EQ(both.dos.run.status, 5) << device;
    EXPECT_EQ(both.dos.run.out.rfind("Runtime error 005 at ", 0), 0u) << both.dos.run.out;
    EXPECT_TRUE(both.dos.files.empty()) << device;
  }
}

// A device that only DOS knows of (an installed driver's, here DOSBox's expanded memory
// manager) is found by asking DOS about the handle (int 21h function 4400h). Expanded memory
// is a setting of the whole machine, so that run has a DOSBox session of its own.
TEST_F(JoinformOnDos, ADeviceThatDosReportsIsRefused) {
  const BothRuns& device = runs_.at("joinform_emm_device");  // the host has no such device
  EXPECT_EQ(device.dos.run.status, 5);
  EXPECT_EQ(device.dos.run.out.rfind("Runtime error 005 at ", 0), 0u) << device.dos.run.out;
  // Without expanded memory the same name is an ordinary file.
  const BothRuns& file = Compared("joinform_emm_file");
  EXPECT_EQ(file.dos.run.status, 250);
  EXPECT_EQ(file.dos.files.count("EMMXXXX0.CO1"), 1u);
}

// DOS's name rules give the same codes in both builds (the host layer applies them itself).
// The cases where DOSBox departs from MS-DOS (spaces, '+', bytes above 127) are checked on the
// host against MS-DOS, in the platform's own tests.
TEST_F(JoinformOnDos, NameRulesGiveTheSameCodes) {
  for (std::size_t i = 0; i < kNameRules.size(); ++i) {
    const BothRuns& both = Compared(NameRuleScenario(i));
    EXPECT_EQ(both.dos.run.status, kNameRules[i].status)
        << "\"" << kNameRules[i].abbreviation << "\"";
  }
}

}  // namespace
