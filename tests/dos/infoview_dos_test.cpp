// infoview as an MS-DOS program: every scenario runs in DOSBox and on the host over the same
// ORV.DAT, and both must leave the same screens, events and exit status.
#include <gtest/gtest.h>

#include <string>

#include "orvdat.h"
#include "programs.h"

namespace {

using namespace std::string_literals;
using orven::test::DosRunOptions;
using orven::test::MakeTempDir;
using orven::test::RunBothAndCompare;
using orven::test::RunInDosbox;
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

TEST(InfoviewOnDos, StartScreen) {
  auto both = RunBothAndCompare(Infoview("start", ""));
  EXPECT_EQ(both.dos.run.status, 250);
}

// A graphics mode at start: the viewer's screens still come out in text mode 3. On a
// monochrome adapter (mode 7) the dump is the B000 buffer and the normal cursor lines 12-13.
TEST(InfoviewOnDos, OtherVideoModesAtStart) {
  for (const char* mode : {"19", "7"}) {
    Scenario s = Infoview("mode"s + mode, kDown + kEsc);
    s.env = {{"ORVEN_VIDEO_MODE", mode}};
    auto both = RunBothAndCompare(s);
    EXPECT_EQ(both.dos.run.status, 0) << mode;
  }
}

TEST(InfoviewOnDos, NavigationThroughTheLists) {
  // Down to the articles, into their list, End, PgUp, Down, PgDn, Home, Up; keys run out there.
  std::string keys = kDown + kEnter + kEnd + kPgUp + kDown + kDown + kPgDn + kHome + kDown + kUp;
  auto both = RunBothAndCompare(Infoview("navigation", keys));
  EXPECT_EQ(both.dos.run.status, 250);
}

TEST(InfoviewOnDos, APicture) {
  auto both = RunBothAndCompare(Infoview("picture", kEnter + kEnter + kPgDn));
  EXPECT_EQ(both.dos.run.status, 250);
}

TEST(InfoviewOnDos, AnArticlePagedAndLeft) {
  auto both = RunBothAndCompare(
      Infoview("article", kDown + kEnter + kEnter + kDown + kPgDn + kEnd + kPgUp));
  EXPECT_EQ(both.dos.run.status, 250);
}

TEST(InfoviewOnDos, EmptyArticleLinesTakeTheColourAbove) {
  auto both = RunBothAndCompare(Infoview("empty_lines", kDown + kDown + kEnter + kEnter));
  EXPECT_EQ(both.dos.run.status, 250);
}

TEST(InfoviewOnDos, EscapeAllTheWayOut) {
  auto both = RunBothAndCompare(Infoview("escape", kEnter + kEnter + kEsc + kEsc + kEsc));
  EXPECT_EQ(both.dos.run.status, 0);
}

// Without a key script: the keys wait in the BIOS keyboard buffer and come through int 16h,
// extended keys with character code 0 and their scan code.
TEST(InfoviewOnDos, KeysThroughTheKeyboardBios) {
  Scenario s = Infoview("typed", kDown + kEnter + kEnter + kPgDn + kEsc + kEsc + kEsc);
  s.typed =
      "\0\x50"
      "\r\x1c"
      "\r\x1c"
      "\0\x51"
      "\x1b\x01"
      "\x1b\x01"
      "\x1b\x01"s;
  auto both = RunBothAndCompare(s);
  EXPECT_EQ(both.dos.run.status, 0);
}

TEST(InfoviewOnDos, FailureExitsAreSilent) {
  struct Case {
    const char* name;
    bool with_data;
    std::string dat;  // replaces the sample when not empty
  } cases[] = {
      {"no_data", false, ""},
      {"cut_data", true, SampleDat().substr(0, 40)},  // inside the category names
      {"empty_data", true, std::string()},
  };
  for (const Case& c : cases) {
    Scenario s = Infoview(c.name, kEnter + kEnter + kPgDn, c.with_data);
    if (c.with_data) s.files["ORV.DAT"] = c.dat;
    auto both = RunBothAndCompare(s);
    EXPECT_EQ(both.dos.run.status, 0) << c.name;
    EXPECT_EQ(both.dos.run.out, "") << c.name;
  }
}

// Data offsets of 2 GB and more are unsigned positions past the end of the file: the entry is
// empty (a blank picture, an article without rows), under DOS as on the host.
TEST(InfoviewOnDos, DataOffsetsOfTwoGigabytesGiveEmptyEntries) {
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
  Scenario s = Infoview("offsets", kEnter + kEnter + kEsc + kDown + kEnter + kEnd, false);
  s.files["ORV.DAT"] = dat;
  auto both = RunBothAndCompare(s);
  EXPECT_EQ(both.dos.run.status, 250);
}

#ifdef ORVEN_SAMPLE_DAT
// The group's sample ORV.DAT: its first picture and an article of its own.
TEST(InfoviewOnDos, TheSampleDataFile) {
  const std::string dat = orven::test::ReadFileBytes(ORVEN_SAMPLE_DAT);
  for (const auto& [name, keys] : {std::pair{"sample_picture"s, kEnter + kEnter},
                                   std::pair{"sample_article"s, kEnter + kDown + kEnter + kPgDn}}) {
    Scenario s = Infoview(name, keys, false);
    s.files["ORV.DAT"] = dat;
    s.golden = false;
    auto both = RunBothAndCompare(s);
    EXPECT_EQ(both.dos.run.status, 250) << name;
  }
}
#endif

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

// Articles far larger than the program's own 64 KB of data: their rows live in DOS memory and
// the whole article pages as on the host, to its last page and back.
TEST(InfoviewOnDos, LongArticlesPagedToTheirEnd) {
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"long_300_full", Lines(300, [](int) { return 80; })},
      {"long_1500_mixed", Lines(
                              1500, [](int line) { return 5 + line * 7 % 37; }, "~\x1E")},
      {"long_8000_short", Lines(8000, [](int line) { return line < 1000 ? 4 : 5; })},
      // Stored lines of 152 bytes: each gives a row of its first 80 cells and one of its last 11.
      {"long_400_of_152", Lines(400, [](int) { return 152; })},
  };
  for (const Case& c : cases) {
    auto both = RunBothAndCompare(LongArticle(c.name, c.text, kEnd + kUp + kPgUp));
    EXPECT_EQ(both.dos.run.status, 250) << c.name;
  }
}

// The capacity of a list, 16,380 rows, under DOS too, in rows of three cells, which fill the
// 16-bit data length; one row more is refused there as on the host, which ends the viewer.
TEST(InfoviewOnDos, ArticlesAtTheRowCapacity) {
  for (const auto& [rows, status] : {std::pair{16380, 250}, std::pair{16381, 0}}) {
    std::string text;
    for (int line = 0; line < rows; ++line)
      text += std::string(3, static_cast<char>('a' + line % 26)) + "\n";
    auto both = RunBothAndCompare(LongArticle("capacity_" + std::to_string(rows), text, kEnd));
    EXPECT_EQ(both.dos.run.status, status) << rows;
  }
}

// Every row of an article goes back to DOS when the pager returns: a large article opened and
// left sixty times still shows the sixty-first time.
TEST(InfoviewOnDos, AnArticleViewedSixtyTimesStillShows) {
  std::string keys;
  for (int view = 0; view < 60; ++view) keys += kEnd + kEsc + kEnter;
  auto both = RunBothAndCompare(
      LongArticle("sixty_views", Lines(800, [](int) { return 80; }), keys + kEnd));
  EXPECT_EQ(both.dos.run.status, 250);
}

// When DOS memory runs out for real the viewer takes its exhausted-memory path (ends silently,
// status 0, the normal cursor back), while the host shows the same article. Rows of 16 tabs
// expand 17 stored bytes into 80 cells, so 3,800 of them need about 670 KB (3,070 fit).
TEST(InfoviewOnDos, ExhaustedDosMemoryEndsTheViewerSilently) {
  std::string text;
  for (int line = 0; line < 3800; ++line) text += std::string(16, '\t') + "\n";
  Scenario s = LongArticle("out_of_memory", text, kEnd);
  s.golden = false;
  DosRunOptions options;
  options.executable = ORVEN_INFOVIEW_DOS;
  options.workdir = MakeTempDir("c");
  options.keys = kEnter + kEnter + kEnd;
  orven::test::WriteFileBytes(options.workdir / "ORV.DAT", s.files["ORV.DAT"]);
  auto result = RunInDosbox(options);
  EXPECT_EQ(result.status, 0);
  orven::test::RunOptions host;
  host.executable = ORVEN_INFOVIEW_HOST;
  host.keys = options.keys;
  host.workdir = MakeTempDir("host");
  orven::test::WriteFileBytes(host.workdir / "ORV.DAT", s.files["ORV.DAT"]);
  EXPECT_EQ(orven::test::RunProgram(host).status, 250);
  const std::string tail = "cursor-shape 6 7\n";
  EXPECT_NE(result.events.find(tail), std::string::npos) << result.events;
  EXPECT_EQ(result.events.rfind("exit 0\n"), result.events.size() - 7) << result.events;
}

}  // namespace
