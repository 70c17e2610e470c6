#include "import.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

#include "common_reading.h"
#include "formats/formats.h"
#include "infoview/ansi.h"
#include "platform/host/terminal/text_cells.h"
#include "tools/source_date.h"

namespace orvdat {
namespace {

constexpr int kViewerColumns = 80;
constexpr int kViewerRows = 50;

// The shortest lists of SGR parameters that take the viewer's attribute from one value to
// another, found by a breadth-first walk over the 256 attributes.
class ColourRoutes {
 public:
  const std::vector<int>& Route(std::uint8_t from, std::uint8_t to) {
    auto& routes = table_[from];
    if (routes.empty()) Walk(from, routes);
    return routes[to];
  }
  // Four attributes cannot be reached at all: brown or light grey on brown or light grey
  // without blinking (0x66, 0x67, 0x76, 0x77).
  bool Reachable(std::uint8_t from, std::uint8_t to) {
    return from == to || !Route(from, to).empty();
  }

 private:
  static void Walk(std::uint8_t from, std::vector<std::vector<int>>& routes) {
    static constexpr int kParams[] = {0,  1,  5,  7,  8,  30, 31, 32, 33, 34, 35,
                                      36, 37, 40, 41, 42, 43, 44, 45, 46, 47};
    routes.assign(256, {});
    std::array<bool, 256> seen{};
    std::vector<std::uint8_t> queue{from};
    seen[from] = true;
    for (std::size_t head = 0; head < queue.size(); ++head) {
      const std::uint8_t a = queue[head];
      for (const int p : kParams) {
        const std::uint8_t next = infoview::AttributeAfterParameter(a, p);
        if (seen[next]) continue;
        seen[next] = true;
        routes[next] = routes[a];
        routes[next].push_back(p);
        queue.push_back(next);
      }
    }
  }
  std::array<std::vector<std::vector<int>>, 256> table_;
};

// How a cell of the common reading is written for the viewer: its character and the
// attributes that show it alike, best first.
struct ViewerTarget {
  std::uint8_t ch = ' ';
  std::vector<std::uint8_t> attributes;
  bool untouched = false;   // looks like the viewer's blank cell (a space in black)
  bool unshowable = false;  // a bright background the viewer cannot show
  bool exchanged = false;   // shown by the complementary block character
  bool exact = false;       // the first attribute is the one wanted, the rest stand-ins
};

ViewerTarget TargetFor(CommonCell cell) {
  ViewerTarget target;
  if (cell.bg >= 8) {
    // A bright background: the viewer's bit 7 blinks instead. A cell whose glyph is a block
    // shows the same with the complementary block and the colours exchanged.
    if (IsBlankGlyph(cell.ch) || (cell.fg == cell.bg && !cell.blink)) {
      cell = {0xDB, cell.bg, 0, false};
      target.exchanged = true;
    } else if (cell.ch == 0xDB && !cell.blink) {
      cell.bg = 0;
    } else if (cell.ch >= 0xDC && cell.ch <= 0xDF && cell.fg < 8 && !cell.blink) {
      static constexpr std::uint8_t kComplement[4] = {0xDF, 0xDE, 0xDD, 0xDC};  // DC DD DE DF
      cell = {kComplement[cell.ch - 0xDC], cell.bg, cell.fg, false};
      target.exchanged = true;
    } else {
      cell.bg &= 7;
      target.unshowable = true;
    }
  }
  const CommonCell look = Appearance(cell);
  if (look.ch == ' ' && look.bg < 8) {
    // Only the background shows: any foreground and blinking will do.
    target.ch = ' ';
    target.untouched = look.bg == 0;
    for (int a = 0; a < 256; ++a) {
      if (((a >> 4) & 7) == look.bg) target.attributes.push_back(static_cast<std::uint8_t>(a));
    }
  } else if (look.ch == ' ') {
    // A bright colour over the whole cell: a full block, on any background.
    target.ch = 0xDB;
    for (int bg = 0; bg < 8; ++bg) {
      target.attributes.push_back(static_cast<std::uint8_t>(look.bg | (bg << 4)));
    }
  } else {
    target.ch = look.ch;
    target.exact = true;
    const int rest = (look.bg << 4) | (look.blink ? 0x80 : 0);
    target.attributes.push_back(static_cast<std::uint8_t>(look.fg | rest));
    // Should that attribute be out of reach, the other foregrounds follow, nearest first.
    const auto& want = textcell::kVgaPalette[look.fg];
    std::vector<std::pair<long, int>> others;
    for (int fg = 0; fg < 16; ++fg) {
      if (fg == look.fg) continue;
      const auto& c = textcell::kVgaPalette[static_cast<std::size_t>(fg)];
      const long dr = want.red - c.red, dg = want.green - c.green, db = want.blue - c.blue;
      others.push_back({dr * dr + dg * dg + db * db, fg});
    }
    std::sort(others.begin(), others.end());
    for (const auto& [distance, fg] : others) {
      target.attributes.push_back(static_cast<std::uint8_t>(fg | rest));
    }
  }
  return target;
}

std::string Where(int row, int column) {
  return "row " + std::to_string(row) + ", column " + std::to_string(column);
}

// Reads the picture of `file` in whatever format it is, as common viewers show it.
bool ReadAnyPicture(std::string_view file, const ImportOptions& options, ImportResult& result,
                    PictureRead& read, std::string& error) {
  const Sauce& sauce = result.sauce;
  const std::string_view picture = file.substr(0, sauce.picture_bytes);
  std::string why;
  const PictureFormat format = DetectFormat(options.name, file, sauce, why);
  result.format = FormatName(format);
  int text_width = 80;
  if (sauce.present && sauce.data_type == 1 && sauce.width > 0) {
    text_width = std::min<int>(sauce.width, kMaxCanvasColumns);
  }
  switch (format) {
    case PictureFormat::kUnknown:
      error = "not a picture of a format the import reads (" + why +
              "); it reads ANSI, ASCII, PCBoard, BIN, XBin, ArtWorx ADF, Tundra and iCE Draw";
      return false;
    case PictureFormat::kAnsi:
    case PictureFormat::kAscii: {
      read.width = text_width;
      read.ice = options.ice >= 0 ? options.ice == 1 : sauce.present && (sauce.flags & 1) != 0;
      read.screen = CommonScreen(read.width, kViewerRows, read.ice);
      read.screen.Feed(picture);
      int extended = 0;
      std::size_t first_extended = 0;
      for (const CommonNote& note : read.screen.Notes()) {
        if (note.event == CommonEvent::kExtendedColour && extended++ == 0) {
          first_extended = note.offset;
        }
      }
      if (extended > 0) {
        int line = 1, column = 1;
        for (std::size_t i = 0; i < first_extended; ++i) {
          if (picture[i] == '\n') {
            ++line;
            column = 1;
          } else {
            ++column;
          }
        }
        read.notes.push_back(std::to_string(extended) +
                             " 256-colour or truecolour sequence(s), the first at line " +
                             std::to_string(line) + ", column " + std::to_string(column) +
                             ": taken as the nearest of the 16 colours");
      }
      return true;
    }
    case PictureFormat::kPcBoard:
      ReadPcBoardPicture(picture, text_width, read);
      return true;
    case PictureFormat::kTundra:
      return ReadTundraPicture(picture, read, error);
    default:
      return ReadCellPicture(format, picture, sauce, options.ice, read, error);
  }
}

// What the viewer's dialect could not keep of a picture, counted for the notes, with the first
// cell of each kind.
struct Losses {
  int exchanged = 0;   // bright backgrounds shown by the complementary block
  int unshowable = 0;  // bright backgrounds shown dark
  int recoloured = 0;  // colours the viewer cannot make, shown in the nearest it can
  int cut = 0;         // cells right of column 80 that show something
  std::string first_unshowable, first_recoloured, first_cut;
};

// The routes between attributes are the same for every picture: they are found once.
ColourRoutes& SharedColourRoutes() {
  static ColourRoutes routes;
  return routes;
}

// Writes the first 50 rows and 80 columns of `common` in the viewer's dialect to `picture`, and
// returns the last row written (0 when nothing shows).
int WriteForViewer(const CommonScreen& common, std::string& picture, Losses& losses) {
  ColourRoutes& routes = SharedColourRoutes();
  std::uint8_t current = 0;  // the viewer's interpreter starts black on black
  int last_row = 0;
  const int columns = std::min(common.Width(), kViewerColumns);
  // Rows are written in order, each up to its last cell that shows, then a line feed; a run of
  // blank cells is stepped over with ESC[nC.
  std::string pending_rows;
  for (int y = 1; y <= kViewerRows; ++y) {
    std::string row;
    int blank_run = 0;
    for (int x = 1; x <= columns; ++x) {
      const ViewerTarget target = TargetFor(common.At(x, y));
      if (target.unshowable && losses.unshowable++ == 0) losses.first_unshowable = Where(y, x);
      if (target.exchanged) ++losses.exchanged;
      if (target.untouched) {
        ++blank_run;
        continue;
      }
      if (blank_run > 0) {
        // Spaces keep the run blank only while the background is black; a step over it always.
        if (blank_run < 4 && (current & 0x70) == 0) {
          row.append(static_cast<std::size_t>(blank_run), ' ');
        } else {
          row += "\x1B[" + std::to_string(blank_run) + "C";
        }
        blank_run = 0;
      }
      // A glyph takes its exact colours, or the nearest ones the viewer can reach; a cell that
      // shows one colour only takes the current attribute if it fits, else the one reached by
      // the fewest parameters.
      std::uint8_t chosen = target.attributes.front();
      if (target.exact) {
        for (std::size_t k = 0; k < target.attributes.size(); ++k) {
          if (!routes.Reachable(current, target.attributes[k])) continue;
          chosen = target.attributes[k];
          if (k > 0 && losses.recoloured++ == 0) losses.first_recoloured = Where(y, x);
          break;
        }
      } else if (std::find(target.attributes.begin(), target.attributes.end(), current) !=
                 target.attributes.end()) {
        chosen = current;
      } else {
        std::size_t best = std::numeric_limits<std::size_t>::max();
        for (const std::uint8_t a : target.attributes) {
          if (routes.Reachable(current, a) && routes.Route(current, a).size() < best) {
            best = routes.Route(current, a).size();
            chosen = a;
          }
        }
      }
      if (chosen != current) {
        const std::vector<int>& route = routes.Route(current, chosen);
        for (std::size_t k = 0; k < route.size(); k += 10) {
          row += "\x1B[";
          for (std::size_t j = k; j < std::min(route.size(), k + 10); ++j) {
            if (j > k) row += ';';
            row += std::to_string(route[j]);
          }
          row += 'm';
        }
        current = chosen;
      }
      row.push_back(static_cast<char>(target.ch));
    }
    if (!row.empty()) {
      picture += pending_rows + row;
      pending_rows.clear();
      last_row = y;
    }
    pending_rows += '\n';
  }
  if (last_row > 0) picture += '\n';
  return last_row;
}

// The notes of what the viewer cannot show as common viewers do, in the order a reader needs them.
void NoteLosses(const Losses& losses, int width, std::vector<std::string>& notes) {
  if (losses.exchanged > 0) {
    notes.push_back(std::to_string(losses.exchanged) +
                    " cell(s) with a bright background shown with the complementary block "
                    "character");
  }
  if (losses.unshowable > 0) {
    notes.push_back(std::to_string(losses.unshowable) +
                    " cell(s) with a bright background that the viewer cannot show (its "
                    "bit 7 blinks), the first at " +
                    losses.first_unshowable + ": shown on the dark background");
  }
  if (losses.recoloured > 0) {
    notes.push_back(std::to_string(losses.recoloured) +
                    " cell(s) of brown or light grey text on a brown or light grey "
                    "background, which the viewer cannot make without blinking, the "
                    "first at " +
                    losses.first_recoloured + ": shown in the nearest colour");
  }
  if (width > kViewerColumns) {
    notes.push_back(
        "the picture is " + std::to_string(width) + " columns wide: the viewer shows 80" +
        (losses.cut > 0 ? ", " + std::to_string(losses.cut) +
                              " cell(s) beyond them are left out, the first at " + losses.first_cut
                        : std::string()));
  }
}

}  // namespace

bool ImportPicture(std::string_view file, const ImportOptions& options, ImportResult& result,
                   std::string& error) {
  result = ImportResult{};
  result.sauce = ReadSauce(file);
  const Sauce& sauce = result.sauce;
  PictureRead read;
  if (!ReadAnyPicture(file, options, result, read, error)) return false;
  const CommonScreen& common = read.screen;
  result.width = read.width;
  result.ice = read.ice;
  if (result.width < kViewerColumns) {
    result.notes.push_back("the picture is " + std::to_string(result.width) +
                           " columns wide: it wraps there as in common viewers and stands at "
                           "the left of the viewer's 80 columns");
  }
  for (const std::string& note : read.notes) result.notes.push_back(note);
  if (common.LastRowReached() > kViewerRows) {
    result.notes.push_back("the picture has " + std::to_string(common.LastRowReached()) +
                           " rows: the viewer shows 50, rows 51 to " +
                           std::to_string(common.LastRowReached()) + " are left out");
  }

  Losses losses;
  for (int y = 1; y <= kViewerRows; ++y) {
    for (int x = kViewerColumns + 1; x <= common.Width(); ++x) {
      if (!(Appearance(common.At(x, y)) == Appearance(CommonCell{}))) {
        if (losses.cut++ == 0) losses.first_cut = Where(y, x);
      }
    }
  }
  std::string& out = result.picture;
  const int last_row = WriteForViewer(common, out, losses);
  NoteLosses(losses, result.width, result.notes);
  constexpr std::size_t kMaxPicture = 65534;  // an entry's data, its end byte not counted
  if (out.size() > kMaxPicture) {
    error = "the converted picture holds " + std::to_string(out.size()) +
            " bytes: an entry holds at most 65,534";
    return false;
  }
  // The input's comments go on, all of them; the mark of the dialect comes first when there is
  // room for it, else it goes into TInfoS.
  std::vector<std::string> comments;
  std::string tinfos;
  if (sauce.comments.size() < 255) {
    comments.emplace_back(kViewerDialectComment);
  } else {
    tinfos = kViewerDialectFont;
  }
  for (const std::string& c : sauce.comments) comments.push_back(c);
  result.file = out + WriteSauce(sauce, out.size(), static_cast<std::uint16_t>(last_row), comments,
                                 tinfos, options.date ? *options.date : source_date::Now());
  return true;
}

}  // namespace orvdat
