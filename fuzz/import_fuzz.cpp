// The builder's import over any picture bytes, as an ANSI file, read with iCE colours and with
// blinking: whatever the input, the picture written in the viewer's dialect, read back by the
// viewer's own interpreter, shows cell for cell what the import's common reading of the input
// shows. Only the losses that the import reports may differ, and only as it says: a bright
// background the viewer cannot show is shown dark, and brown or light grey text on brown or light
// grey (which the viewer makes only blinking) gets another colour. Cells to the right of a
// narrower picture stay blank. Files the import takes for another format (a header or a SAUCE
// record says so) are held to the properties every import has.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common.h"
#include "common_reading.h"
#include "import.h"
#include "infoview/ansi.h"
#include "infoview/items.h"

namespace {

// One cell as a person sees it, independent of the import's own normal form: a blank glyph (or a
// glyph in its background colour) shows only the background, a full block only its colour, and
// an upper (right) half block looks as the lower (left) one in the exchanged colours.
struct Look {
  std::uint8_t ch = ' ';
  std::uint8_t fg = 0, bg = 0;
  bool blink = false;
  bool operator==(const Look&) const = default;
};

Look LookOf(std::uint8_t ch, std::uint8_t fg, std::uint8_t bg, bool blink) {
  if (ch == 0xDB && !blink) return {' ', 0, fg, false};
  if (ch == ' ' || ch == 0 || ch == 0xFF || (fg == bg && !blink)) return {' ', 0, bg, false};
  if ((ch == 0xDF || ch == 0xDE) && !blink) {
    return {static_cast<std::uint8_t>(ch == 0xDF ? 0xDC : 0xDD), bg, fg, false};
  }
  return {ch, fg, bg, blink};
}

bool HasNote(const orvdat::ImportResult& result, std::string_view part) {
  for (const std::string& note : result.notes) {
    if (note.find(part) != std::string::npos) return true;
  }
  return false;
}

// The viewer's virtual screen after the picture, as attributes and characters.
struct ViewerScreen {
  std::uint8_t ch[50][80];
  std::uint8_t attribute[50][80];
};

void ReadInViewer(const std::string& picture, ViewerScreen& screen) {
  infoview::RowList rows{50, 10};
  {
    infoview::AnsiScreen ansi(rows);
    FUZZ_CHECK(!ansi.Error(), "the viewer's screen could not be made");
    for (const char c : picture) ansi.FeedByte(static_cast<std::uint8_t>(c));
  }
  for (std::int16_t y = 0; y < 50; ++y) {
    const infoview::Row* row = rows.RowAt(y);
    for (int x = 0; x < 80; ++x) {
      screen.ch[y][x] = row->cells[2 * x];
      screen.attribute[y][x] = row->cells[2 * x + 1];
    }
  }
  rows.DestroyAll();
}

void CheckCell(const orvdat::ImportResult& result, orvdat::CommonCell want, std::uint8_t ch,
               std::uint8_t attribute) {
  const std::uint8_t fg = attribute & 0x0F, bg = (attribute >> 4) & 0x07;
  const bool blink = (attribute & 0x80) != 0;
  const Look got = LookOf(ch, fg, bg, blink);
  if (LookOf(want.ch, want.fg, want.bg, want.blink) == got) return;
  if (want.bg >= 8) {
    FUZZ_CHECK(HasNote(result, "cannot show"), "a bright background lost without a note");
    want.bg &= 7;
    if (LookOf(want.ch, want.fg, want.bg, want.blink) == got) return;
  }
  // The four attributes the viewer cannot reach: brown or light grey on brown or light grey.
  const bool unreachable = (want.fg == 6 || want.fg == 7) && (want.bg == 6 || want.bg == 7) &&
                           !want.blink && want.fg != want.bg;
  const bool glyph = LookOf(want.ch, want.fg, want.bg, want.blink).ch != ' ';
  FUZZ_CHECK(glyph && unreachable,
             "a cell shows otherwise in the viewer than in the common reading");
  FUZZ_CHECK(HasNote(result, "nearest colour"), "a colour changed without a note");
  FUZZ_CHECK(ch == want.ch && bg == want.bg && !blink && fg != want.fg,
             "a recoloured cell changed more than its foreground");
}

void CheckImport(std::string_view file, int ice) {
  orvdat::ImportOptions options;
  options.ice = ice;
  options.name = "picture.ans";
  orvdat::ImportResult result;
  std::string error;
  if (!orvdat::ImportPicture(file, options, result, error)) {
    FUZZ_CHECK(!error.empty(), "an import refused without a message");
    return;
  }
  FUZZ_CHECK(result.picture.size() <= 65534, "an imported picture larger than an entry");
  FUZZ_CHECK(result.file.compare(0, result.picture.size(), result.picture) == 0,
             "the written file does not begin with the picture");
  const orvdat::Sauce written = orvdat::ReadSauce(result.file);
  FUZZ_CHECK(orvdat::MarkedForViewer(written) && written.picture_bytes == result.picture.size(),
             "the written record does not mark the picture or does not end it");
  if (result.format != "ANSI" && result.format != "ASCII") return;

  orvdat::CommonScreen common(result.width, 50, result.ice);
  common.Feed(file.substr(0, result.sauce.picture_bytes));
  ViewerScreen viewer;
  ReadInViewer(result.picture, viewer);
  for (int y = 1; y <= 50; ++y) {
    for (int x = 1; x <= 80; ++x) {
      const std::uint8_t ch = viewer.ch[y - 1][x - 1];
      const std::uint8_t attribute = viewer.attribute[y - 1][x - 1];
      if (x > result.width) {
        FUZZ_CHECK(LookOf(ch, attribute & 0x0F, (attribute >> 4) & 7, attribute >= 0x80) == Look{},
                   "a cell right of a narrow picture is not blank");
      } else {
        CheckCell(result, common.At(x, y), ch, attribute);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  CheckImport(file, 0);
  CheckImport(file, 1);
  return 0;
}
