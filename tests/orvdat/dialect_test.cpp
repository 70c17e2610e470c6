// The picture dialect: the import's output, read by the viewer's own interpreter, shows what a
// common ANSI-art viewer shows of the input; the builder's warnings point at the places that
// differ.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "checks.h"
#include "common_reading.h"
#include "import.h"
#include "infoview/ansi.h"
#include "infoview/items.h"

namespace {

// One cell as it looks: a glyph, its colours (PC colours; background 8-15 with iCE colours).
struct Look {
  std::uint8_t ch = ' ';
  int fg = 7, bg = 0;
  bool blink = false;
  bool operator==(const Look&) const = default;
};

// What shows of a cell: a blank glyph (or one in the background colour) shows its background
// only, a full block its colour only,
// and an upper (right) half block looks as the lower (left) one in the exchanged colours.
Look Shown(Look cell) {
  if (cell.ch == 0xDB && !cell.blink) return {' ', 0, cell.fg, false};
  if (cell.ch == ' ' || cell.ch == 0 || cell.ch == 0xFF || (cell.fg == cell.bg && !cell.blink)) {
    return {' ', 0, cell.bg, false};  // a glyph in its background colour shows nothing
  }
  if ((cell.ch == 0xDF || cell.ch == 0xDE) && !cell.blink) {
    return {static_cast<std::uint8_t>(cell.ch == 0xDF ? 0xDC : 0xDD), cell.bg, cell.fg, false};
  }
  return cell;
}

std::string Show(const Look& l) {
  char text[48];
  std::snprintf(text, sizeof text, "'%c'(%02X) fg %d bg %d%s",
                l.ch >= 32 && l.ch < 127 ? l.ch : '?', l.ch, l.fg, l.bg, l.blink ? " blink" : "");
  return text;
}

using Screen = std::array<std::array<Look, 80>, 50>;

// A small reading of the common convention, for the sequences the test pictures use: text that
// goes on at the next row once column 80 is filled (so CR LF behind a full row leaves a row
// empty), CR ignored, LF, ESC[nC (stopping just past column 80), ESC[r;cH (text past column 80
// dropped), and SGR 0, 1, 5, 30-37, 40-47 and 38;5;N / 48;5;N for the two palette numbers used
// here. 1 adds 8 to the foreground and brightens every later one; 33 is brown, 37 light grey; 5
// is a bright background with iCE colours, else blinking. Ctrl-Z ends.
Screen ReferenceReading(const std::string& bytes, bool ice) {
  static constexpr int kPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  Screen screen{};
  int x = 1, y = 1, fg = 7, bg = 0;
  bool bold = false, blink = false;
  int fg_fixed = -1, bg_fixed = -1;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(bytes[i]);
    if (b == 26) break;
    if (b == '\r') {
      continue;
    } else if (b == '\n') {
      x = 1;
      ++y;
    } else if (b == 27 && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end < bytes.size() && !std::isalpha(static_cast<unsigned char>(bytes[end]))) ++end;
      std::vector<int> p;
      std::string number;
      for (std::size_t k = i + 2; k <= end; ++k) {
        if (k < end && bytes[k] != ';') {
          number += bytes[k];
        } else {
          p.push_back(number.empty() ? 0 : std::stoi(number));
          number.clear();
        }
      }
      const char final_byte = bytes[end];
      if (final_byte == 'C') {
        x = std::min(81, x + std::max(1, p[0]));
      } else if (final_byte == 'H') {
        y = std::max(1, p[0]);
        x = std::max(1, p.size() > 1 ? p[1] : 1);
      } else if (final_byte == 'm') {
        for (std::size_t k = 0; k < p.size(); ++k) {
          const int v = p[k];
          if (v == 0) fg = 7, bg = 0, bold = blink = false, fg_fixed = bg_fixed = -1;
          if (v == 1) bold = true, fg = (fg + 8) & 15;
          if (v == 5) blink = true;
          if (v >= 30 && v <= 37) fg = kPc[v - 30] | (bold ? 8 : 0), fg_fixed = -1;
          if (v >= 40 && v <= 47) bg = kPc[v - 40], bg_fixed = -1;
          if (v == 38 || v == 48) {
            // 196 is pure red, whose nearest of the 16 is red; 21 pure blue, nearest blue.
            const int nearest = p[k + 2] == 196 ? 4 : p[k + 2] == 21 ? 1 : -1;
            (v == 38 ? fg_fixed : bg_fixed) = nearest;
            k += 2;
          }
        }
      }
      i = end;
    } else {
      if (x == 81) x = 1, ++y;  // after ESC[nC to the edge
      if (x > 80) {
        ++x;  // past the edge: dropped
        continue;
      }
      if (y <= 50) {
        Look& cell = screen[static_cast<std::size_t>(y - 1)][static_cast<std::size_t>(x - 1)];
        cell.ch = b;
        cell.fg = fg_fixed >= 0 ? fg_fixed : fg;
        cell.bg = (bg_fixed >= 0 ? bg_fixed : bg) | (ice && blink ? 8 : 0);
        cell.blink = blink && !ice;
      }
      // A full row sends the cursor to the next row at once.
      if (++x > 80) x = 1, ++y;
    }
  }
  return screen;
}

// The picture as the viewer's own interpreter puts it on its virtual screen.
Screen ViewerReading(const std::string& picture) {
  infoview::RowList rows(50, 10);
  Screen screen{};
  {
    infoview::AnsiScreen ansi(rows);
    EXPECT_FALSE(ansi.Error());
    for (const char c : picture) ansi.FeedByte(static_cast<std::uint8_t>(c));
  }
  for (int y = 0; y < 50; ++y) {
    const infoview::Row* row = rows.RowAt(static_cast<std::int16_t>(y));
    for (int x = 0; x < 80; ++x) {
      const std::uint8_t a = row->cells[x * 2 + 1];
      screen[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = {
          row->cells[x * 2], a & 0x0F, (a >> 4) & 7, (a & 0x80) != 0};
    }
  }
  rows.DestroyAll();
  return screen;
}

// The cells where the two readings look different, as "row,column: common / viewer".
std::vector<std::string> Differences(const Screen& common, const Screen& viewer) {
  std::vector<std::string> out;
  for (int y = 0; y < 50; ++y) {
    for (int x = 0; x < 80; ++x) {
      const Look a = Shown(common[y][x]), b = Shown(viewer[y][x]);
      if (!(a == b)) {
        out.push_back(std::to_string(y + 1) + "," + std::to_string(x + 1) + ": " + Show(a) + " / " +
                      Show(b));
      }
    }
  }
  return out;
}

std::string SauceRecord(const std::string& title, const std::string& author, int width, int flags) {
  std::string r = "SAUCE00";
  r += (title + std::string(35, ' ')).substr(0, 35);
  r += (author + std::string(20, ' ')).substr(0, 20);
  r += std::string(20, ' ') + "19920522";
  r += std::string(4, '\0') + "\x01\x01";
  r += static_cast<char>(width & 0xFF);
  r += static_cast<char>(width >> 8);
  r += std::string(6, '\0');
  r += '\0';                      // no comments
  r += static_cast<char>(flags);  // bit 0: iCE colours
  r.resize(128, '\0');
  return r;
}

bool HasNote(const orvdat::ImportResult& result, const std::string& part) {
  for (const std::string& note : result.notes) {
    if (note.find(part) != std::string::npos) return true;
  }
  return false;
}

TEST(DialectImport, ShowsInTheViewerAsCommonViewersShowIt) {
  const std::string eighty(80, '=');
  struct Case {
    const char* name;
    std::string picture;
    int ice;           // the option: 1 iCE colours, 0 blinking
    const char* note;  // part of a note the import must give, or ""
  };
  const Case cases[] = {
      {"bold stays across colours, 33 brown, 37 grey, 1;30 dark grey",
       "\x1b[1;31mA\x1b[32mB\x1b[0;33mC\x1b[37mD\x1b[1;30mE\x1b[0m F\r\n", 1, ""},
      {"text before any colour is light grey", "plain text\r\n", 1, ""},
      {"backgrounds 43 and 47 do not blink",
       "\x1b[43;30mbrown\x1b[47;34mgrey\x1b[0;46;37mcyan\x1b[41;1;37m!\r\n", 1, ""},
      {"iCE colours on blocks and spaces",
       "\x1b[5;44m  \x1b[0;5;41;34m\xdc\xdf\x1b[0;5;42;31m\xdd\xde\x1b[0;5;47m\xdb\r\n", 1,
       "complementary block"},
      {"without iCE colours 5 blinks", "\x1b[5;31mB\x1b[0;5;44mb\r\n", 0, ""},
      {"a row of 85 wraps, a row of exactly 80 and CR LF leaves an empty row",
       std::string(85, 'w') + "\r\n" + eighty + "\r\nnext\r\n", 1, ""},
      {"cursor movements stop at the edge",
       "\x1b[0m\x1b[3;10Hhere\x1b[5Cthere\x1b[100Cedge\x1b[2;90Hclamp", 1, ""},
      {"256 colours taken as the nearest of 16", "\x1b[38;5;196mR\x1b[48;5;21m B\x1b[0m", 1,
       "256-colour"},
      {"the picture ends at Ctrl-Z", "\x1b[0mshown\x1a\x1b[31mnot shown", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    orvdat::ImportOptions options;
    options.ice = c.ice;
    orvdat::ImportResult result;
    std::string error;
    ASSERT_TRUE(orvdat::ImportPicture(c.picture, options, result, error)) << error;
    const Screen common = ReferenceReading(c.picture, c.ice == 1);
    // Each picture shows differently as it stands, so the conversion has something to do.
    EXPECT_FALSE(Differences(common, ViewerReading(c.picture)).empty());
    const auto differences = Differences(common, ViewerReading(result.picture));
    EXPECT_TRUE(differences.empty())
        << differences.size() << " cells differ, first " << differences.front();
    if (*c.note != '\0') {
      EXPECT_TRUE(HasNote(result, c.note)) << c.note;
    }
    // The result is marked as the viewer's dialect and its picture ends where the mark begins.
    const orvdat::Sauce sauce = orvdat::ReadSauce(result.file);
    EXPECT_TRUE(sauce.present);
    ASSERT_FALSE(sauce.comments.empty());
    EXPECT_EQ(sauce.comments[0], orvdat::kViewerDialectComment);
    EXPECT_EQ(result.file.substr(0, sauce.picture_bytes), result.picture);
  }
}

// What the viewer cannot show is reported, and shown as near as it goes.
TEST(DialectImport, ReportsWhatCannotBeShown) {
  orvdat::ImportOptions options;
  options.ice = 1;
  orvdat::ImportResult result;
  std::string error;

  // A letter on a bright background: no block to exchange, the background goes dark.
  ASSERT_TRUE(orvdat::ImportPicture("\x1b[5;44;33mX", options, result, error)) << error;
  EXPECT_TRUE(HasNote(result, "cannot show")) << result.notes.size();
  Look x = ViewerReading(result.picture)[0][0];
  EXPECT_EQ(x, (Look{'X', 6, 1, false}));

  // Brown text on light grey exists only blinking in the viewer: the nearest colour instead.
  ASSERT_TRUE(orvdat::ImportPicture("\x1b[47;33mx", options, result, error)) << error;
  EXPECT_TRUE(HasNote(result, "nearest colour"));
  x = ViewerReading(result.picture)[0][0];
  EXPECT_EQ(x.ch, 'x');
  EXPECT_EQ(x.bg, 7);
  EXPECT_FALSE(x.blink);
  EXPECT_NE(x.fg, 6);

  // Rows past 50 and columns past 80 of a wider picture are left out, and said so.
  std::string tall;
  for (int i = 1; i <= 60; ++i) tall += "row " + std::to_string(i) + "\r\n";
  ASSERT_TRUE(orvdat::ImportPicture(tall, options, result, error)) << error;
  EXPECT_TRUE(HasNote(result, "rows 51 to 60"));
  const std::string wide = std::string(100, 'w') + "\x1a" + SauceRecord("Wide", "Me", 100, 1);
  ASSERT_TRUE(orvdat::ImportPicture(wide, options, result, error)) << error;
  EXPECT_EQ(result.width, 100);
  EXPECT_TRUE(HasNote(result, "20 cell(s) beyond them"));
  // At 100 columns nothing wraps: the second row stays empty.
  EXPECT_EQ(ViewerReading(result.picture)[1][0].ch, ' ');
}

TEST(DialectImport, SauceIsReadAndLeftOutOfThePicture) {
  const std::string art = "\x1b[0;1;33mHi\r\n";
  // A narrow picture with a comment block; its flags say blinking, so 5 blinks.
  std::string record = SauceRecord("Harbor Lights", "Quill", 40, 0);
  record[104] = 1;
  const std::string file = art + "\x1b[5mb\x1a" + "COMNT" + std::string(64, 'c') + record;
  orvdat::ImportResult result;
  std::string error;
  ASSERT_TRUE(orvdat::ImportPicture(file, {}, result, error)) << error;
  EXPECT_EQ(result.sauce.title, "Harbor Lights");
  EXPECT_EQ(result.sauce.author, "Quill");
  EXPECT_EQ(result.width, 40);
  EXPECT_FALSE(result.ice);
  EXPECT_TRUE(HasNote(result, "40 columns"));
  const Screen viewer = ViewerReading(result.picture);
  EXPECT_EQ(viewer[0][0], (Look{'H', 14, 0, false}));
  EXPECT_EQ(viewer[1][0], (Look{'b', 14, 0, true}));
  // Nothing of the record reached the picture.
  EXPECT_EQ(Differences(ReferenceReading(art + "\x1b[5mb", false), viewer).size(), 0u);
  // The title and author go on into the output's record.
  const orvdat::Sauce written = orvdat::ReadSauce(result.file);
  EXPECT_EQ(written.title, "Harbor Lights");
  EXPECT_EQ(written.author, "Quill");
  EXPECT_EQ(written.width, 80);
}

// The import's output, read by the viewer, against the import's own common reading of the input,
// cell by cell: pictures made of the pieces that ANSI art is made of, each chosen for a path of
// the writer (colour routes from any attribute, blank runs on a coloured background, rows left
// empty, cursor moves, blocks on bright backgrounds). fuzz/import_fuzz.cpp holds any picture to
// the same property.
TEST(DialectImport, ShowsAsItsOwnCommonReading) {
  struct Case {
    const char* name;
    std::string picture;
    bool recoloured = false;  // it holds brown or light grey text on brown or light grey
  };
  const Case cases[] = {
      {"reverse video and bold across colours",
       "\x1b[0;1;31mA\x1b[7mB\x1b[27mC\x1b[22;33mD\x1b[1;30;47mE\x1b[7m F\x1b[0;7;5m \xdb"},
      {"blank runs on black and on colours, spaced or stepped over",
       "\x1b[0;31mA B  C   D    E\x1b[44m  F   G\x1b[0m     H\x1b[3C\x1b[34;43mI \x1b[0m \x1b[46m "
       "J"},
      {"rows left empty, and rows of blanks only",
       "\x1b[0mtop\r\n\r\n\x1b[45m   \r\n\x1b[0m\r\n\x1b[1;32mfifth\r\n\x1b[40m    "
       "\r\n\x1b[37mlast"},
      {"cursor moves: position, up, save and restore, right",
       "\x1b[0;36m\x1b[12;70Htext\x1b[s\x1b[2Aup\x1b[uback\x1b[3Cgap\x1b[5;1H\x1b[31mrow five"},
      {"TAB, BS, CR and the ignored sequences",
       "\x1b[0;32ma\tb\bc\rd\x1b[K\x1b[?25le\x1b[95mf\x1b[22mg\x1b[2J"},
      {"blocks and shades in every colour pair",
       "\x1b[0;31;44m\xdb\xdc\xdf\xdd\xde\xb1\x1b[1;33;42m\xdb\xdc\xdf\xb1\x1b[0;5;37;"
       "41m\xdc\xdf\xdd\xde "
       "\x1b[0;35;40m\xdb\x1b[1m\xdb\x1b[30m\xdb"},
      {"256 colours and truecolour as the nearest of 16",
       "\x1b[38;5;202mX\x1b[48;2;10;200;30mY\x1b[38;5;250;48;5;17mZ\x1b[0;38;5;8m\xdb"},
      {"rows that wrap, and a full row before a line end",
       std::string(90, 'w') + "\r\n\x1b[0;34m" + std::string(80, '=') + "\r\nnext"},
      {"every foreground on every background",
       [] {
         std::string all;
         for (int bg = 40; bg <= 47; ++bg) {
           for (int fg = 30; fg <= 37; ++fg) {
             for (const char* bold : {"0", "0;1"}) {
               if ((fg == 33 || fg == 37) && (bg == 43 || bg == 47) && bold[1] == '\0') continue;
               all += "\x1b[" + std::string(bold) + ";" + std::to_string(fg) + ";" +
                      std::to_string(bg) + "mx";
             }
           }
           all += "\r\n";
         }
         return all;
       }()},
      {"brown and light grey on each other, which the viewer makes only blinking",
       "\x1b[0;33;47mx\x1b[37;43my\x1b[0;1;33;47mz\x1b[0;33;47mw", true},
  };
  for (const Case& c : cases) {
    for (const int ice : {0, 1}) {
      SCOPED_TRACE(std::string(c.name) + (ice == 1 ? ", iCE colours" : ", blinking"));
      orvdat::ImportOptions options;
      options.ice = ice;
      orvdat::ImportResult result;
      std::string error;
      ASSERT_TRUE(orvdat::ImportPicture(c.picture, options, result, error)) << error;
      // Nothing here is beyond the viewer but the colours it cannot make, which are said and
      // replaced in the foreground only; every other cell shows as in the common reading.
      ASSERT_FALSE(HasNote(result, "cannot show"));
      ASSERT_EQ(HasNote(result, "nearest colour"), c.recoloured);
      orvdat::CommonScreen common(80, 50, ice == 1);
      common.Feed(c.picture);
      const Screen viewer = ViewerReading(result.picture);
      for (int y = 1; y <= 50; ++y) {
        for (int x = 1; x <= 80; ++x) {
          const orvdat::CommonCell& cell = common.At(x, y);
          const Look want = Shown({cell.ch, cell.fg, cell.bg, cell.blink});
          const Look& raw =
              viewer[static_cast<std::size_t>(y - 1)][static_cast<std::size_t>(x - 1)];
          if (want.ch != ' ' && (want.fg == 6 || want.fg == 7) && (want.bg == 6 || want.bg == 7) &&
              !want.blink) {
            EXPECT_TRUE(raw.ch == want.ch && raw.bg == want.bg && !raw.blink && raw.fg != want.fg)
                << "row " << y << " column " << x << ": " << Show(raw);
            continue;
          }
          const Look got = Shown(raw);
          ASSERT_EQ(want, got) << "row " << y << " column " << x << ": " << Show(want) << " / "
                               << Show(got);
        }
      }
    }
  }
}

TEST(DialectWarnings, EachPlaceThatShowsDifferently) {
  const std::string eighty(80, '=');
  struct Case {
    std::string picture;
    int line, column;         // of the first warning; 0 when none is expected
    const char* part;         // part of its text
    const char* absent = "";  // a reason its text must not give
  };
  const Case cases[] = {
      {"\x1b[0mok\r\n\x1b[1;31mX", 2, 1, "a colour after 1"},
      {"\x1b[0;31;1mX\x1b[0;44m \x1b[0;36;41mY", 0, 0, ""},  // read alike
      {"\x1b[0;33mX", 1, 1, "bright yellow"},
      {"\x1b[0;37mX", 1, 1, "bright white"},
      {"\x1b[0;1;30mX", 1, 1, "dark grey"},
      {"\x1b[0;43mX", 1, 1, "blink bit"},
      {"\x1b[0;5;41mX", 1, 1, "bright background"},
      {"\x1b[0;7;31mX", 1, 1, "swaps"},
      {"\x1b[0;7mX", 0, 0, ""},  // black on light grey in both
      // The viewer's 33 is bright on its own: after a 1 it loses nothing.
      {"\x1b[0;1;7;33mX", 1, 1, "7 swaps", "drops the bright bit"},
      {"\x1b[0;31m\x1b[8mX", 1, 8, "8 is black on black in the viewer"},
      {"\x1b[0mA\x1b[38;5;196mB", 1, 6, "16 colours"},
      {"plain", 1, 1, "black on black"},
      {"\x1b[0m\x1b[?7hX", 1, 5, "ends the sequence at '?'"},
      {"\x1b[0m\x1b[" + std::string(40, '1') + "m", 1, 5, "longer than 40"},
      {"\x1b[0mab\rc\r\n", 0, 0, ""},  // CR is ignored in both
      {"\x1b[0;31;1mX\x1b[1mY", 1, 11, "a second 1"},
      {"\x1b[0;31mX\x1b[mY", 1, 9, "ESC[m"},
      {"\x1b[0;44mX\x1b[;32mY", 1, 9, "empty parameter"},
      {"\x1b[0ma\tb", 1, 6, "TAB"},
      {"\x1b[0mabc\x1a more", 1, 8, "Ctrl-Z"},
      {"\x1b[0m" + std::string(81, 'x'), 1, 85, "past column 80"},
      {"\x1b[0m" + eighty + "\r\nx", 1, 86, "behind a full row"},
      {"\x1b[0m\x1b[5A", 1, 5, "edge of the screen"},
      {"\x1b[0m\x1b[44m\x1b[K", 0, 0, ""},  // ignored by both
      {"\x1b[0mx\x1b[2J", 1, 6, "clear"},
      {"\x1b[0ma\x1b[10Gb", 1, 6, "know no such sequence"},
      {"\x1b[0ma\x1bxb", 1, 6, "drop the ESC only"},
  };
  for (const Case& c : cases) {
    const auto warnings = orvdat::CheckPicture(c.picture, true);
    SCOPED_TRACE(c.picture);
    if (c.line == 0) {
      EXPECT_TRUE(warnings.empty()) << warnings.front().text;
      continue;
    }
    ASSERT_FALSE(warnings.empty());
    EXPECT_EQ(warnings[0].line, c.line) << warnings[0].text;
    EXPECT_EQ(warnings[0].column, c.column) << warnings[0].text;
    EXPECT_NE(warnings[0].text.find(c.part), std::string::npos) << warnings[0].text;
    if (*c.absent != '\0') {
      EXPECT_EQ(warnings[0].text.find(c.absent), std::string::npos) << warnings[0].text;
    }
  }
}

// A difference is said where it starts, not again for every character drawn in it.
TEST(DialectWarnings, OncePerDifference) {
  const auto warnings =
      orvdat::CheckPicture("\x1b[1;31mred text\x1b[0m fine \x1b[33mmore\x1b[33mmore", true);
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0].column, 1);
  EXPECT_EQ(warnings[1].column, 26);
  // Without iCE colours 5 blinks in both readings, but a background behind it stops the
  // viewer's blinking.
  EXPECT_TRUE(orvdat::CheckPicture("\x1b[0;5;31mX", false).empty());
  const auto after_blink = orvdat::CheckPicture("\x1b[0;5;44mX", false);
  ASSERT_EQ(after_blink.size(), 1u);
  EXPECT_NE(after_blink[0].text.find("a background after 5"), std::string::npos)
      << after_blink[0].text;
}

}  // namespace
