// infoview as an MS-DOS program: every scenario runs in DOSBox and on the host over the same
// ORV.DAT, and both must leave the same screens, events and exit status.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "orvdat.h"
#include "programs.h"

namespace {

using namespace std::string_literals;
using orven::test::BothRuns;
using orven::test::MakeTempDir;
using orven::test::Scenario;

const std::string kEnter = "\r", kEsc = "\x1b";
const std::string kUp = "\0\x48"s, kDown = "\0\x50"s, kPgUp = "\0\x49"s, kPgDn = "\0\x51"s,
                  kHome = "\0\x47"s, kEnd = "\0\x4F"s;

orvdat::Entry Article(const std::string& name, std::uint8_t category, const std::string& text) {
  return orvdat::Entry{name, category, 0, text + std::string(1, orvdat::kEndByte)};
}

orvdat::Entry Picture(const std::string& name, std::uint8_t category, const std::string& ansi) {
  return orvdat::Entry{name, category, 1, ansi + std::string(1, orvdat::kEndByte)};
}

// A picture of 30 rows: colours, bright and blink, cursor moves, a saved position, frame
// characters, a line that wraps past column 80.
std::string PictureAnsi() {
  std::string a = "\x1b[2J\x1b[1;33;44m ORVEN \x1b[0;36m picture\r\n";
  a += "\x1b[5;10H\x1b[31m\xC9\xCD\xCD\xCD\xBB\x1b[6;10H\xBA\x1b[5mX\x1b[25m  \xBA";
  a += "\x1b[7;10H\xC8\xCD\xCD\xCD\xBC\x1b[s\x1b[10;1H\x1b[42;30mgreen";
  a += "\x1b[u\x1b[1;37m<saved\x1b[0m\r\n";
  for (int row = 11; row <= 30; ++row) {
    a += "\x1b[" + std::to_string(30 + row % 8) + "mrow " + std::to_string(row) + "\r\n";
  }
  a += "\x1b[35m" + std::string(100, '#') + "\x1b[0m";
  return a;
}

// An article of 40 lines with colour marks, so that it takes more than one page.
std::string ArticleText() {
  std::string t =
      "~\x1E"
      "Yellow on blue heading\n\n";
  for (int line = 3; line <= 40; ++line) {
    t += (line % 5 == 0 ? "~\x0C" : "~\x07") + "Line "s + std::to_string(line) + " of the text\n";
  }
  return t;
}

std::string SampleDat() {
  orvdat::Content content;
  content.categories = {"Pictures", "Articles",
                        "~\x1B"
                        "Coloured name \xB0\xB1\xB2"};
  content.entries.push_back(Picture("The picture", 0, PictureAnsi()));
  content.entries.push_back(Article("First article", 1, ArticleText()));
  for (int i = 2; i <= 9; ++i) {
    content.entries.push_back(
        Article("Article " + std::to_string(i), 1, "Short article " + std::to_string(i) + "\n"));
  }
  content.entries.push_back(Article("Empty lines", 2,
                                    "~\x1E"
                                    "a\n\n\n~\x1E"
                                    "b\n"));
  std::string error;
  EXPECT_TRUE(orvdat::Check(content, error)) << error;
  return orvdat::Encode(content, ORV_SCRAMBLE_MASK_VALUE);
}

Scenario Infoview(std::string name, std::string keys, bool with_data = true) {
  Scenario s;
  s.name = "infoview_" + std::move(name);
  s.host_executable = ORVEN_INFOVIEW_HOST;
  s.dos_executable = ORVEN_INFOVIEW_DOS;
  s.keys = std::move(keys);
  if (with_data) s.files["ORV.DAT"] = SampleDat();
  return s;
}

// The sessions of the scenarios: the long articles take seconds of DOS time each, so they run
// beside the short scenarios rather than after them. The exhausted-memory run has a session of
// its own: what it measures is the free memory of a machine just booted, which the runs before
// it in a shared session could have changed.
constexpr int kLong = 1, kSixtyViews = 2, kFreshMachine = 3;

// The failure exits: a missing, a cut and an empty ORV.DAT.
struct FailureCase {
  const char* name;
  bool with_data;
  std::string dat;  // replaces the sample when with_data
};
std::vector<FailureCase> FailureCases() {
  return {
      {"no_data", false, ""},
      {"cut_data", true, SampleDat().substr(0, 40)},  // inside the category names
      {"empty_data", true, std::string()},
  };
}

// Data offsets of 2 GB and more: one article and one picture placed there.
std::string FarOffsetsDat() {
  orvdat::Content content;
  content.categories = {"Far away"};
  content.entries.push_back(Article("Article at 2 GB", 0, "text\n"));
  content.entries.push_back(Picture("Picture at 4 GB", 0, "\x1b[31mred"));
  std::string dat = orvdat::Encode(content, ORV_SCRAMBLE_MASK_VALUE);
  const std::uint32_t offsets[] = {0x80000000u, 0xFFFFFFF0u};
  for (int entry = 0; entry < 2; ++entry) {
    for (int i = 0; i < 4; ++i) {
      dat[2 + 30 + 38 * entry + 30 + i] =
          static_cast<char>(((offsets[entry] >> (8 * i)) & 0xFF) ^ ORV_SCRAMBLE_MASK_VALUE);
    }
  }
  return dat;
}

// One article alone in one category, and the keys that open it.
Scenario LongArticle(std::string name, const std::string& text, std::string keys) {
  orvdat::Content content;
  content.categories = {"Long"};
  content.entries.push_back(Article("Long article", 0, text));
  std::string error;
  EXPECT_TRUE(orvdat::Check(content, error)) << error;
  Scenario s = Infoview(std::move(name), kEnter + kEnter + std::move(keys), false);
  s.files["ORV.DAT"] = orvdat::Encode(content, ORV_SCRAMBLE_MASK_VALUE);
  return s;
}

std::string Lines(int count, int (*length)(int), const char* colours = "") {
  std::string text;
  for (int line = 0; line < count; ++line) {
    std::string row = std::to_string(line) + (*colours != 0 ? colours : "");
    row.resize(static_cast<std::size_t>(length(line)), static_cast<char>('A' + line % 26));
    text += row + "\n";
  }
  return text;
}

// Articles far larger than the program's own 64 KB of data.
struct LongCase {
  const char* name;
  std::string text;
};
std::vector<LongCase> LongCases() {
  return {
      {"long_300_full", Lines(300, [](int) { return 80; })},
      {"long_1500_mixed", Lines(
                              1500, [](int line) { return 5 + line * 7 % 37; }, "~\x1E")},
      {"long_8000_short", Lines(8000, [](int line) { return line < 1000 ? 4 : 5; })},
      // Stored lines of 152 bytes: each gives a row of its first 80 cells and one of its last 11.
      {"long_400_of_152", Lines(400, [](int) { return 152; })},
  };
}

// The capacity of a list, rows and the status each gives.
constexpr std::pair<int, int> kCapacity[] = {{16380, 250}, {16381, 0}};

std::string CapacityText(int rows) {
  std::string text;
  for (int line = 0; line < rows; ++line) {
    text += std::string(3, static_cast<char>('a' + line % 26)) + "\n";
  }
  return text;
}

const std::pair<std::string, std::string> kSampleRuns[] = {
    {"sample_picture", kEnter + kEnter}, {"sample_article", kEnter + kDown + kEnter + kPgDn}};

std::vector<Scenario> AllScenarios() {
  std::vector<Scenario> all;
  all.push_back(Infoview("start", ""));
  for (const char* mode : {"19", "7"}) {
    Scenario s = Infoview("mode"s + mode, kDown + kEsc);
    s.env = {{"ORVEN_VIDEO_MODE", mode}};
    all.push_back(s);
  }
  // Down to the articles, into their list, End, PgUp, Down, PgDn, Home, Up; keys run out there.
  all.push_back(Infoview(
      "navigation", kDown + kEnter + kEnd + kPgUp + kDown + kDown + kPgDn + kHome + kDown + kUp));
  all.push_back(Infoview("picture", kEnter + kEnter + kPgDn));
  all.push_back(Infoview("article", kDown + kEnter + kEnter + kDown + kPgDn + kEnd + kPgUp));
  all.push_back(Infoview("empty_lines", kDown + kDown + kEnter + kEnter));
  all.push_back(Infoview("escape", kEnter + kEnter + kEsc + kEsc + kEsc));
  {
    Scenario s = Infoview("typed", kDown + kEnter + kEnter + kPgDn + kEsc + kEsc + kEsc);
    s.typed =
        "\0\x50"
        "\r\x1c"
        "\r\x1c"
        "\0\x51"
        "\x1b\x01"
        "\x1b\x01"
        "\x1b\x01"s;
    all.push_back(s);
  }
  for (const FailureCase& c : FailureCases()) {
    Scenario s = Infoview(c.name, kEnter + kEnter + kPgDn, c.with_data);
    if (c.with_data) s.files["ORV.DAT"] = c.dat;
    all.push_back(s);
  }
  {
    Scenario s = Infoview("offsets", kEnter + kEnter + kEsc + kDown + kEnter + kEnd, false);
    s.files["ORV.DAT"] = FarOffsetsDat();
    all.push_back(s);
  }
#ifdef ORVEN_SAMPLE_DAT
  const std::string dat = orven::test::ReadFileBytes(ORVEN_SAMPLE_DAT);
  for (const auto& [name, keys] : kSampleRuns) {
    Scenario s = Infoview(name, keys, false);
    s.files["ORV.DAT"] = dat;
    s.golden = false;
    all.push_back(s);
  }
#endif
  for (const LongCase& c : LongCases()) {
    Scenario s = LongArticle(c.name, c.text, kEnd + kUp + kPgUp);
    s.session = kLong;
    all.push_back(s);
  }
  for (const auto& [rows, status] : kCapacity) {
    Scenario s = LongArticle("capacity_" + std::to_string(rows), CapacityText(rows), kEnd);
    s.session = kLong;
    all.push_back(s);
  }
  {
    std::string keys;
    for (int view = 0; view < 60; ++view) keys += kEnd + kEsc + kEnter;
    Scenario s = LongArticle("sixty_views", Lines(800, [](int) { return 80; }), keys + kEnd);
    s.session = kSixtyViews;
    all.push_back(s);
  }
  {
    // Compared by its test alone: the DOS build runs out of memory where the host does not.
    std::string text;
    for (int line = 0; line < 3800; ++line) text += std::string(16, '\t') + "\n";
    Scenario s = LongArticle("out_of_memory", text, kEnd);
    s.golden = false;
    s.session = kFreshMachine;
    all.push_back(s);
  }
  return all;
}

// All scenarios run once, before the tests, over as few DOSBox sessions as their DOS time
// allows; each test compares its own.
class InfoviewOnDos : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::vector<Scenario> all = AllScenarios();
    for (const Scenario& s : all) scenarios_[s.name] = s;
    runs_ = orven::test::RunScenarios(all, MakeTempDir("infoview"));
  }

  // The scenario's two runs, after comparing them with each other and the golden file.
  static const BothRuns& Compared(const std::string& name) {
    const BothRuns& both = runs_.at("infoview_" + name);
    orven::test::ExpectSameOutcome(scenarios_.at("infoview_" + name), both);
    return both;
  }

  static inline std::map<std::string, Scenario> scenarios_;
  static inline std::map<std::string, BothRuns> runs_;
};

TEST_F(InfoviewOnDos, StartScreen) {
  EXPECT_EQ(Compared("start").dos.run.status, 250);
}

// A graphics mode at start: the viewer's screens still come out in text mode 3. On a
// monochrome adapter (mode 7) the dump is the B000 buffer and the normal cursor lines 12-13.
TEST_F(InfoviewOnDos, OtherVideoModesAtStart) {
  for (const char* mode : {"19", "7"}) {
    EXPECT_EQ(Compared("mode"s + mode).dos.run.status, 0) << mode;
  }
}

TEST_F(InfoviewOnDos, NavigationThroughTheLists) {
  EXPECT_EQ(Compared("navigation").dos.run.status, 250);
}

TEST_F(InfoviewOnDos, APicture) {
  EXPECT_EQ(Compared("picture").dos.run.status, 250);
}

TEST_F(InfoviewOnDos, AnArticlePagedAndLeft) {
  EXPECT_EQ(Compared("article").dos.run.status, 250);
}

TEST_F(InfoviewOnDos, EmptyArticleLinesTakeTheColourAbove) {
  EXPECT_EQ(Compared("empty_lines").dos.run.status, 250);
}

TEST_F(InfoviewOnDos, EscapeAllTheWayOut) {
  EXPECT_EQ(Compared("escape").dos.run.status, 0);
}

// Without a key script: the keys wait in the BIOS keyboard buffer and come through int 16h,
// extended keys with character code 0 and their scan code.
TEST_F(InfoviewOnDos, KeysThroughTheKeyboardBios) {
  EXPECT_EQ(Compared("typed").dos.run.status, 0);
}

TEST_F(InfoviewOnDos, FailureExitsAreSilent) {
  for (const FailureCase& c : FailureCases()) {
    const BothRuns& both = Compared(c.name);
    EXPECT_EQ(both.dos.run.status, 0) << c.name;
    EXPECT_EQ(both.dos.run.out, "") << c.name;
  }
}

// Data offsets of 2 GB and more are unsigned positions past the end of the file: the entry is
// empty (a blank picture, an article without rows), under DOS as on the host.
TEST_F(InfoviewOnDos, DataOffsetsOfTwoGigabytesGiveEmptyEntries) {
  EXPECT_EQ(Compared("offsets").dos.run.status, 250);
}

#ifdef ORVEN_SAMPLE_DAT
// The group's sample ORV.DAT: its first picture and an article of its own.
TEST_F(InfoviewOnDos, TheSampleDataFile) {
  for (const auto& [name, keys] : kSampleRuns) {
    EXPECT_EQ(Compared(name).dos.run.status, 250) << name;
  }
}
#endif

// Articles far larger than the program's own 64 KB of data: their rows live in DOS memory and
// the whole article pages as on the host, to its last page and back.
TEST_F(InfoviewOnDos, LongArticlesPagedToTheirEnd) {
  for (const LongCase& c : LongCases()) {
    EXPECT_EQ(Compared(c.name).dos.run.status, 250) << c.name;
  }
}

// The capacity of a list, 16,380 rows, under DOS too, in rows of three cells, which fill the
// 16-bit data length; one row more is refused there as on the host, which ends the viewer.
TEST_F(InfoviewOnDos, ArticlesAtTheRowCapacity) {
  for (const auto& [rows, status] : kCapacity) {
    EXPECT_EQ(Compared("capacity_" + std::to_string(rows)).dos.run.status, status) << rows;
  }
}

// Every row of an article goes back to DOS when the pager returns: a large article opened and
// left sixty times still shows the sixty-first time.
TEST_F(InfoviewOnDos, AnArticleViewedSixtyTimesStillShows) {
  EXPECT_EQ(Compared("sixty_views").dos.run.status, 250);
}

// When DOS memory runs out for real the viewer takes its exhausted-memory path (ends silently,
// status 0, the normal cursor back), while the host shows the same article. Rows of 16 tabs
// expand 17 stored bytes into 80 cells, so 3,800 of them need about 670 KB (3,070 fit).
TEST_F(InfoviewOnDos, ExhaustedDosMemoryEndsTheViewerSilently) {
  const BothRuns& both = runs_.at("infoview_out_of_memory");
  EXPECT_EQ(both.dos.run.status, 0);
  EXPECT_EQ(both.host.run.status, 250);
  const std::string tail = "cursor-shape 6 7\n";
  EXPECT_NE(both.dos.run.events.find(tail), std::string::npos) << both.dos.run.events;
  EXPECT_EQ(both.dos.run.events.rfind("exit 0\n"), both.dos.run.events.size() - 7)
      << both.dos.run.events;
}

}  // namespace
