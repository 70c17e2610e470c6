// Whole-program replays of infoview through the headless interface: a key script in, the
// screen, the events and the exit status out, compared with golden files in golden/.
#include "replay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "infoview/datafile.h"
#include "orvdat.h"
#include "pc_keys.h"

namespace {

namespace fs = std::filesystem;
using orven::test::ExtendedKey;

using namespace orven::test::keys;

std::string Z() {
  return std::string(1, orvdat::kEndByte);
}

// A picture of 50 numbered rows, a colour per row and a few moves, so that every page differs.
std::string FiftyRowPicture() {
  std::string ansi = "\x1B[0m";
  for (int row = 1; row <= 50; ++row) {
    const int colour = 31 + row % 7;
    ansi += "\x1B[" + std::to_string(colour) + (row % 2 ? ";1" : "") + "mRow " +
            (row < 10 ? "0" : "") + std::to_string(row);
    ansi += "\x1B[s\x1B[" + std::to_string(row % 40 + 20) + "C\x1B[44m*\x1B[u\x1B[0m|\r\n";
  }
  return ansi;
}

// The fixture: eight categories. 0 holds a picture and three articles, 1 nothing, 2 twelve
// small articles; 3 to 7 are names only.
orvdat::Content Fixture() {
  orvdat::Content content;
  content.categories = {"Pictures and texts", "Empty category", "Twelve entries"};
  for (int i = 4; i <= 8; ++i) content.categories.push_back("Category " + std::to_string(i));
  content.entries.push_back({"Fifty rows", 0, 1, FiftyRowPicture() + Z()});
  std::string short_text;
  for (int i = 1; i <= 10; ++i) {
    short_text += (i == 3 ? "~\x1E" : "") + std::string("Line ") + std::to_string(i) +
                  "\tafter a tab" + (i == 5 ? "~\x4F" : "") + "\n";
  }
  content.entries.push_back(
      {"Short ~\x1B"
       "article",
       0, 0, short_text + Z()});
  std::string long_text;
  for (int i = 1; i <= 40; ++i) long_text += "Long line " + std::to_string(i) + "\n";
  content.entries.push_back({"Long article", 0, 0, long_text + Z()});
  content.entries.push_back({"Kind two", 0, 2, "shown as an article\n" + Z()});
  for (int i = 1; i <= 12; ++i) {
    content.entries.push_back(
        {"Entry " + std::to_string(i), 2, 0, "Text of entry " + std::to_string(i) + "\n" + Z()});
  }
  return content;
}

struct Session {
  orven::test::RunResult result;
  std::string Text() const {
    return "status " + std::to_string(result.status) + "\nevents\n" + result.events +
           orven::test::ScreenToText(result.screen);
  }
  std::string Screen() const { return orven::test::ScreenToText(result.screen); }
};

class Replay : public ::testing::Test {
 protected:
  Session Start(const std::string& keys, const std::string* dat,
                std::vector<std::pair<std::string, std::string>> env = {}) {
    const fs::path dir = orven::test::MakeTempDir("run" + std::to_string(runs_++));
    if (dat != nullptr) orven::test::WriteFileBytes(dir / "ORV.DAT", *dat);
    orven::test::RunOptions options;
    options.executable = INFOVIEW_PATH;
    options.keys = keys;
    options.workdir = dir;
    options.env = std::move(env);
    return Session{orven::test::RunProgram(options)};
  }
  Session Start(const std::string& keys) { return Start(keys, &fixture_); }

  static ::testing::AssertionResult Golden(const std::string& name, const Session& run) {
    return orven::test::MatchesGolden(fs::path(INFOVIEW_GOLDEN_DIR) / (name + ".txt"), run.Text());
  }

  std::string fixture_ = orvdat::Encode(Fixture(), infoview::kScrambleMask);
  int runs_ = 0;
};

// Screens while the program waits for its next key (the script ends there: status 250).
TEST_F(Replay, NavigationScreens) {
  struct Case {
    const char* golden;
    std::string keys;
  };
  const Case cases[] = {
      {"start", ""},
      {"categories_down", kDown},
      {"categories_end", kEnd},  // 8 items: top 2, row 5
      {"categories_end_up", kEnd + kUp + kUp + kUp + kUp + kUp + kUp},
      {"categories_pgdn", kDown + kPgDn},
      {"categories_home", kEnd + kHome},
      {"entries", kEnter},
      {"entries_empty", kDown + kEnter},
      {"entries_twelve_pgdn", kDown + kDown + kEnter + kDown + kDown + kPgDn},
      {"entries_twelve_pgdn_pgdn", kDown + kDown + kEnter + kDown + kDown + kPgDn + kPgDn},
      {"entries_twelve_pgdn_pgup", kDown + kDown + kEnter + kEnd + kPgUp},
      {"entries_twelve_end", kDown + kDown + kEnter + kEnd},
      {"entries_twelve_end_up", kDown + kDown + kEnter + kEnd + kUp},
      {"entries_twelve_down_home", kDown + kDown + kEnter + kDown + kDown + kHome},
      {"picture_first_page", kEnter + kEnter},
      {"picture_end", kEnter + kEnter + kEnd},
      {"article", kEnter + kDown + kEnter},
      {"article_kind_two", kEnter + kEnd + kEnter},
      {"article_long_down", kEnter + kDown + kDown + kEnter + kDown + kDown},
      // Esc in the entry window and back: the window stands where the last Enter left it.
      {"entries_saved_position", kEnter + kDown + kDown + kEnter + kEsc + kDown + kEsc + kEnter},
  };
  for (const Case& c : cases) {
    const Session run = Start(c.keys);
    EXPECT_EQ(run.result.status, 250) << c.golden;
    EXPECT_TRUE(Golden(c.golden, run)) << c.golden;
  }
}

// Keys that act alike leave the same screen.
TEST_F(Replay, EquivalentKeys) {
  struct Case {
    const char* what;
    std::string keys, same_as;
  };
  const std::string picture = kEnter + kEnter;
  const std::string article = kEnter + kDown + kEnter;
  const Case cases[] = {
      {"PgDn twice reaches the picture's end", picture + kPgDn + kPgDn, picture + kEnd},
      {"P scrolls down one row", picture + "P", picture + kDown},
      {"P and Q in a window", "PQ", kDown + kPgDn},
      {"Q pages down", picture + "Q", picture + kPgDn},
      {"O is End, G is Home", picture + "O" + "G", picture},
      {"H and I are Up and PgUp", picture + kEnd + "H" + "I", picture + kEnd + kUp + kPgUp},
      {"End and PgDn leave a short article at its top", article + kEnd + kPgDn, article},
      {"Up on the first page", picture + kUp, picture},
      {"other keys are ignored", picture + "x" + ExtendedKey(59) + "7", picture},
      {"Enter on the empty window does nothing", kDown + kEnter + kEnter + kEnd + kEnter,
       kDown + kEnter + kEnd},
      {"Esc from the empty window", kDown + kEnter + kEsc, kDown},
      {"Esc from the pager redraws the start screen", picture + kEsc, kEnter},
  };
  for (const Case& c : cases) {
    const Session a = Start(c.keys);
    const Session b = Start(c.same_as);
    EXPECT_EQ(a.result.status, 250) << c.what;
    EXPECT_EQ(a.Screen(), b.Screen()) << c.what;
  }
}

TEST_F(Replay, EscEndsTheProgram) {
  const Session run = Start(kEnter + kEnter + kEsc + kEsc + kEsc);
  EXPECT_EQ(run.result.status, 0);
  EXPECT_TRUE(Golden("exit_esc", run));
}

TEST_F(Replay, MonochromeAdapterGetsItsNormalCursor) {
  const Session run = Start(kEsc, &fixture_, {{"ORVEN_VIDEO_MODE", "7"}});
  EXPECT_EQ(run.result.status, 0);
  EXPECT_NE(run.result.events.find("cursor-shape 12 13\n"), std::string::npos) << run.result.events;
}

// Every failure ends with status 0, no message, the cursor shown, the screen as it was.
TEST_F(Replay, FailureExits) {
  std::string no_names = fixture_.substr(0, 40);
  std::string count_zero = fixture_;
  count_zero[0] = 0;
  const std::string no_records = fixture_.substr(0, 1 + 30 * 8 + 1 + 38 * 2 + 10);
  struct Case {
    const char* golden;
    const std::string* dat;
    std::string keys;
    std::vector<std::pair<std::string, std::string>> env;
  };
  const Case cases[] = {
      {"fail_no_file", nullptr, kEnter, {}},
      {"fail_names_cut", &no_names, kEnter, {}},
      {"fail_count_zero", &count_zero, kEnter, {}},
      {"fail_unreadable_record", &no_records, kEnter, {}},
      {"fail_no_memory_at_start", &fixture_, kEnter, {{"ORVEN_FAULTS", "alloc:1"}}},
      {"fail_record_read_error", &fixture_, kEnter, {{"ORVEN_FAULTS", "read:4"}}},
      // The kind-2 entry's data cannot be reached (its seek, the 20th: one for the names, one
      // for the entry count, 16 records, its record again). The label follows the kind alone:
      // kind 2 says ANSI, and the screen stays as it was.
      {"fail_data_unreachable", &fixture_, kEnter + kEnd + kEnter, {{"ORVEN_FAULTS", "seek:20"}}},
  };
  for (const Case& c : cases) {
    const Session run = Start(c.keys, c.dat, c.env);
    EXPECT_EQ(run.result.status, 0) << c.golden;
    EXPECT_EQ(run.result.out, "") << c.golden;
    // The viewer says nothing; only a missing file is named, by the host, after the end.
    if (c.dat == nullptr) {
      EXPECT_EQ(run.result.err.rfind("infoview: no ORV.DAT in /", 0), 0u) << run.result.err;
      EXPECT_EQ(std::count(run.result.err.begin(), run.result.err.end(), '\n'), 1);
    } else {
      EXPECT_EQ(run.result.err, "") << c.golden;
    }
    EXPECT_TRUE(Golden(c.golden, run)) << c.golden;
  }
}

// Every allocation of a whole session refused in turn: each run ends at once with status 0
// and the normal cursor, before its keys run out, until the fault lies past the session.
TEST_F(Replay, EveryAllocationFailingInTurn) {
  const std::string keys = kEnter + kEnter + kEsc + kDown + kDown + kEnter + kEsc + kEsc + kEsc;
  const std::string normal_end = Start(keys).Screen();
  int failures = 0;
  bool loading_seen = false;
  for (int nth = 1; nth < 400; ++nth) {
    const Session run = Start(keys, &fixture_, {{"ORVEN_FAULTS", "alloc:" + std::to_string(nth)}});
    ASSERT_EQ(run.result.status, 0) << "alloc " << nth;
    const std::string& events = run.result.events;
    ASSERT_NE(events.find("cursor-shape 6 7\ncursor "), std::string::npos) << "alloc " << nth;
    if (run.Screen() == normal_end) break;
    ++failures;
    // The first fault inside the picture's loading leaves the loading screen up.
    if (!loading_seen && run.Screen().find("[Loading ANSI]") != std::string::npos) {
      loading_seen = true;
      EXPECT_TRUE(Golden("fail_no_memory_while_loading", run)) << "alloc " << nth;
    }
  }
  // The lists, eight names, nine positions, the entries and the picture's hundred blocks.
  EXPECT_GT(failures, 100);
  EXPECT_TRUE(loading_seen);
}

// A read-only ORV.DAT is browsed as any other.
TEST_F(Replay, ReadOnlyFile) {
  const fs::path dir = orven::test::MakeTempDir("readonly");
  orven::test::WriteFileBytes(dir / "ORV.DAT", fixture_);
  fs::permissions(dir / "ORV.DAT", fs::perms::owner_read | fs::perms::group_read);
  orven::test::RunOptions options;
  options.executable = INFOVIEW_PATH;
  options.keys = kEnter + kDown + kEnter;
  options.workdir = dir;
  const Session run{orven::test::RunProgram(options)};
  EXPECT_EQ(run.result.status, 250);
  EXPECT_EQ(run.Screen(), Start(kEnter + kDown + kEnter).Screen());
}

}  // namespace
