// Whole-program runs of joinform through the headless interface: key scripts in, screens,
// events, files and exit status out, screens compared with readable golden files.
#include "replay.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "application_text.h"
#include "joinform_roles.h"
#include "other_user.h"
#include "pc_keys.h"

namespace {

namespace fs = std::filesystem;
using orven::test::ExtendedKey;
using orven::test::MatchesGolden;
using orven::test::ReadFileBytes;
using orven::test::RunOptions;
using orven::test::RunProgram;
using orven::test::RunResult;
using orven::test::ScreenToText;

const fs::path kGolden = JOINFORM_GOLDEN_DIR;

using orven::test::keys::kDown;
using orven::test::keys::kF1;
using orven::test::keys::kLeft;
using orven::test::keys::kRight;
using orven::test::keys::kUp;

const std::string kBeep = "tone 150\npause 150\ntone 100\npause 150\nsilence\n";
const std::string kHide = "cursor-shape 14 0\n";

RunResult RunJoinform(const fs::path& dir, const std::string& keys,
                      std::vector<std::pair<std::string, std::string>> env = {}) {
  RunOptions options;
  options.executable = JOINFORM_EXE;
  options.keys = keys;
  options.workdir = dir;
  options.env = std::move(env);
  return RunProgram(options);
}

std::string Screen(const RunResult& result) {
  return ScreenToText(result.screen);
}

std::vector<std::string> Files(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

using joinform_test::Courier;
using joinform_test::DistSite;
using joinform_test::Role;
using joinform_test::Supplier;
using orven::test::EncodedText;
using orven::test::PlainText;
using orven::test::XorApplicationText;

TEST(JoinformReplay, TitleWaitsForEnterAndEchoesOverItsCorner) {
  const RunResult title = RunJoinform(orven::test::MakeTempDir("title"), "");
  EXPECT_EQ(title.status, 250);
  EXPECT_TRUE(MatchesGolden(kGolden / "title.txt", Screen(title)));

  // Text typed before Enter is echoed over the top-left corner in the console's attribute.
  const RunResult typed = RunJoinform(orven::test::MakeTempDir("typed"), "abc");
  ASSERT_EQ(typed.screen.size(), 4000u);
  const std::vector<std::uint8_t> corner = {'a', 0x07, 'b', 0x07, 'c', 0x07};
  EXPECT_EQ(std::vector<std::uint8_t>(typed.screen.begin(), typed.screen.begin() + 6), corner);
  EXPECT_TRUE(std::equal(typed.screen.begin() + 6, typed.screen.end(), title.screen.begin() + 6));
}

TEST(JoinformReplay, MenuAfterEnter) {
  const RunResult menu = RunJoinform(orven::test::MakeTempDir(), "typed over the title\r");
  EXPECT_EQ(menu.status, 250);
  EXPECT_TRUE(MatchesGolden(kGolden / "menu.txt", Screen(menu)));
  EXPECT_EQ(menu.events, kHide + "cursor 1 25\nexit 250\n");
}

TEST(JoinformReplay, QuitKeysEndAtOnceWithTheMenuOnScreen) {
  for (const char* key : {"\x1b", "\x03", "4"}) {
    const RunResult quit =
        RunJoinform(orven::test::MakeTempDir("quit"), std::string("\r") + key + "x");
    EXPECT_EQ(quit.status, 0) << int{key[0]};
    EXPECT_TRUE(MatchesGolden(kGolden / "menu.txt", Screen(quit))) << int{key[0]};
    EXPECT_EQ(quit.events, kHide + kHide + "cursor 1 25\nexit 0\n") << int{key[0]};
  }
}

TEST(JoinformReplay, OtherKeysBeepButExtendedKeysAndArrowsDoNot) {
  const RunResult beeps = RunJoinform(orven::test::MakeTempDir("beeps"), "\ra\t5" + kF1 + "\x1b");
  EXPECT_EQ(beeps.status, 0);
  // Keys read in the menu are never echoed.
  EXPECT_TRUE(MatchesGolden(kGolden / "menu.txt", Screen(beeps)));
  EXPECT_EQ(beeps.events, kHide + kBeep + kBeep + kBeep + kHide + "cursor 1 25\nexit 0\n");

  // From (1, 25): left and down would leave the screen and are ignored.
  const RunResult arrows = RunJoinform(orven::test::MakeTempDir("arrows"),
                                       "\r" + kLeft + kDown + kUp + kRight + kRight + "\x1b");
  EXPECT_EQ(arrows.status, 0);
  EXPECT_TRUE(MatchesGolden(kGolden / "menu.txt", Screen(arrows)));
  EXPECT_EQ(arrows.events, kHide + kHide + "cursor 3 24\nexit 0\n");
}

TEST(JoinformReplay, EnterAndSpaceBeforeAnyDigitOnlyRedrawTheMenu) {
  const RunResult run = RunJoinform(orven::test::MakeTempDir("run"), "\r" + kUp + "\r \x1b");
  EXPECT_EQ(run.status, 0);
  // A redrawn menu is cleared in the credit line's white, so its blanks are white, not grey.
  EXPECT_TRUE(MatchesGolden(kGolden / "menu_again.txt", Screen(run)));
  EXPECT_EQ(run.events, kHide + kHide + kHide + kHide + "cursor 1 25\nexit 0\n");
}

class RoleReplay : public ::testing::TestWithParam<Role> {};

TEST_P(RoleReplay, ScreensOneToThreeAsTyped) {
  const Role& role = GetParam();
  const std::string name = role.name;
  const RunResult one = RunJoinform(orven::test::MakeTempDir("one"), role.Screen1Keys());
  EXPECT_EQ(one.status, 250);
  EXPECT_TRUE(MatchesGolden(kGolden / (name + "_screen1.txt"), Screen(one)));
  const RunResult two = RunJoinform(orven::test::MakeTempDir("two"), role.Screen2Keys());
  EXPECT_EQ(two.status, 250);
  EXPECT_TRUE(MatchesGolden(kGolden / (name + "_screen2.txt"), Screen(two)));
  const RunResult three = RunJoinform(orven::test::MakeTempDir("three"), role.Screen3Keys());
  EXPECT_EQ(three.status, 250);
  EXPECT_TRUE(MatchesGolden(kGolden / (name + "_screen3.txt"), Screen(three)));
}

TEST_P(RoleReplay, ClosingMessageIsOnScreenWhileTheFileIsEncoded) {
  // The closing message stays up through the pause and the encoding; a failing create of the
  // application file stops the program right there, with the message still on screen.
  const Role& role = GetParam();
  const RunResult run =
      RunJoinform(orven::test::MakeTempDir(), role.AllKeys(), {{"ORVEN_FAULTS", "create:2"}});
  EXPECT_EQ(run.status, 5);
  EXPECT_TRUE(MatchesGolden(kGolden / (std::string(role.name) + "_screen4.txt"), Screen(run)));
  EXPECT_NE(run.events.find("pause 4000\n"), std::string::npos) << run.events;
}

TEST_P(RoleReplay, WritesTheApplicationFileAndShowsTheMenuAgain) {
  const Role& role = GetParam();
  const fs::path dir = orven::test::MakeTempDir();
  const RunResult run = RunJoinform(dir, role.AllKeys() + "\x1b");
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(Files(dir), std::vector<std::string>{role.application_file})
      << "the plain answers file is gone";
  const std::string written = ReadFileBytes(dir / role.application_file);
  EXPECT_TRUE(MatchesGolden(role.PlainGolden(), XorApplicationText(written)));
  EXPECT_EQ(written.size(), role.ExpectedPlainText().size());
  const std::size_t lines = role.digit == '1' ? 35 : role.digit == '2' ? 32 : 42;
  EXPECT_EQ(static_cast<std::size_t>(std::count(written.begin(), written.end(), '\n')), lines);

  EXPECT_TRUE(MatchesGolden(kGolden / "menu_again.txt", Screen(run)));
  EXPECT_NE(run.events.find("cursor-shape 6 7\n"), std::string::npos);
  EXPECT_TRUE(run.events.ends_with(kHide + "cursor 1 25\nexit 0\n")) << run.events;
}

INSTANTIATE_TEST_SUITE_P(Roles, RoleReplay, ::testing::Values(Courier(), Supplier(), DistSite()),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(JoinformReplay, SpaceRepeatsTheRoleLastChosenAndRolesKeepTheirOwnFiles) {
  const fs::path dir = orven::test::MakeTempDir();
  Role supplier = Supplier();
  supplier.abbreviation_typed = "ace";
  // Courier, then supplier with the same abbreviation; an arrow, then Space, which starts the
  // supplier's questionnaire again.
  const std::string keys = Courier().AllKeys() + supplier.AllKeys().substr(1) + kUp + " ace";
  const RunResult run = RunJoinform(dir, keys);
  EXPECT_EQ(run.status, 250);
  const RunResult supplier_one =
      RunJoinform(orven::test::MakeTempDir("one"), supplier.Screen1Keys());
  EXPECT_EQ(Screen(run), Screen(supplier_one));
  EXPECT_EQ(Files(dir), (std::vector<std::string>{"ACE.COR", "ACE.SUP"}));
  EXPECT_EQ(ReadFileBytes(dir / "ACE.COR"), XorApplicationText(Courier().ExpectedPlainText()));
  EXPECT_EQ(ReadFileBytes(dir / "ACE.SUP"), XorApplicationText(Supplier().ExpectedPlainText()));
}

TEST(JoinformReplay, MonochromeAdapter) {
  const std::vector<std::pair<std::string, std::string>> mono = {{"ORVEN_VIDEO_MODE", "7"}};
  const RunResult title = RunJoinform(orven::test::MakeTempDir("title"), "", mono);
  EXPECT_EQ(title.status, 250);
  ASSERT_EQ(title.screen.size(), 4000u);
  for (std::size_t i = 0; i < 4000; i += 2) {
    ASSERT_EQ(title.screen[i], ' ') << "the title shows on a monochrome screen at " << i;
    ASSERT_EQ(title.screen[i + 1], 0x07) << i;
  }
  const RunResult one = RunJoinform(orven::test::MakeTempDir("one"), Courier().Screen1Keys(), mono);
  EXPECT_TRUE(MatchesGolden(kGolden / "mono_courier_screen1.txt", Screen(one)));
  EXPECT_EQ(one.events, kHide + "cursor-shape 12 13\ncursor 8 12\nexit 250\n");
}

TEST(JoinformFailures, CreateInAFolderThatDoesNotExist) {
  // The abbreviation is taken as typed, so a backslash in it names a folder; that folder does
  // not exist, so the plain answers file cannot be created (path not found), root or not.
  const fs::path dir = orven::test::MakeTempDir();
  Role courier = Courier();
  courier.abbreviation_typed = "no\\ace";
  const RunResult run = RunJoinform(dir, courier.AllKeys());
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.out, "Runtime error 003 at 0000:01A4.\r\n");
  EXPECT_TRUE(Files(dir).empty());
}

// On the host the folder joinform starts in is the root of its drive: no abbreviation writes
// outside it, as none leaves the disk under DOS.
TEST(JoinformConfinement, NoAbbreviationWritesOutsideTheStartFolder) {
  struct Case {
    const char* typed;
    int status;                      // 250: the questionnaire ran to its end
    std::vector<std::string> files;  // what the start folder holds afterwards
  };
  const Case cases[] = {
      {"\\QJ7", 250, {"QJ7.COR"}},    // the root of the current drive
      {"..\\QJ7", 250, {"QJ7.COR"}},  // no higher than that root
      {".\\..\\QJ", 250, {"QJ.COR"}},
      {"C:\\QJ7", 250, {"QJ7.COR"}},  // the current drive by its letter
      {"Z:\\TMP\\Q", 3, {}},          // no other drive unless ORVEN_DRIVE_Z names one
      {"OUT\\QJ7", 3, {"OUT"}},       // a link in the folder is no way out
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const fs::path parent = orven::test::MakeTempDir("parent");
    const fs::path dir = parent / "start";
    fs::create_directory(dir);
    fs::create_directory_symlink(parent, dir / "OUT");
    if (std::string(c.typed).find("OUT") == std::string::npos) fs::remove(dir / "OUT");
    Role courier = Courier();
    courier.abbreviation_typed = c.typed;
    const RunResult run = RunJoinform(dir, courier.AllKeys());
    EXPECT_EQ(run.status, c.status) << run.out;
    EXPECT_EQ(Files(dir), c.files);
    std::vector<std::string> beside = Files(parent);
    std::erase(beside, "start.io");  // the replay's own dumps
    EXPECT_EQ(beside, std::vector<std::string>{"start"});
    for (const char* outside : {"/QJ7.CO1", "/QJ7.COR", "/tmp/Q.CO1", "/tmp/Q.COR"}) {
      EXPECT_FALSE(fs::exists(outside)) << outside;
    }
  }
}

TEST(JoinformFailures, CreateOverAFolderOfTheApplicationFilesName) {
  // A folder named like the application file cannot be created over: access denied.
  const fs::path dir = orven::test::MakeTempDir();
  fs::create_directory(dir / "ACE.COR");
  const RunResult run = RunJoinform(dir, Courier().AllKeys());
  EXPECT_EQ(run.status, 5);
  EXPECT_EQ(run.out, "Runtime error 005 at 0151:0048.\r\n");
  EXPECT_EQ(ReadFileBytes(dir / "ACE.CO1"), Courier().ExpectedPlainText());
}

}  // namespace

namespace {

TEST(JoinformFailures, CreateInAReadOnlyFolder) {
  // Permissions do not bind root, so a root test runs joinform as another user in a folder that
  // everybody may read and nobody may write.
  const fs::path dir = orven::test::MakeTempDir();
  RunOptions options;
  options.executable = JOINFORM_EXE;
  options.keys = Courier().AllKeys();
  options.workdir = dir;
  auto read_only = fs::perms::owner_read | fs::perms::owner_exec;
  if (orven_test::CanActAsAnotherUser()) {
    options.user = orven_test::kNobody;
    read_only |= fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                 fs::perms::others_exec;
  }
  fs::permissions(dir, read_only);
  const RunResult run = RunProgram(options);
  fs::permissions(dir, fs::perms::owner_all);
  EXPECT_EQ(run.status, 5);
  EXPECT_EQ(run.out, "Runtime error 005 at 0000:01A4.\r\n");
  EXPECT_TRUE(Files(dir).empty());
}

}  // namespace
