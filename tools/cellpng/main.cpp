// cellpng: draws a dump of text cells (an ORVEN_SCREEN file: 80 x 25 cells, character then
// attribute) as a PNG picture.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "orven/version.h"
#include "platform/host/terminal/cellpng.h"

namespace {

// Goes to standard error after a usage error, but to standard output when help is asked for.
constexpr char kUsage[] =
    "usage: cellpng [--cell-width=8|9] [--font=PSF] [--monochrome] DUMP OUT.png [COLS ROWS]\n";

// Gives the exit status for a usage error, so main can return the call's result directly.
int Usage() {
  std::fputs(kUsage, stderr);
  std::fputs("Try 'cellpng --help' for more information.\n", stderr);
  return 2;
}

int Help() {
  std::fputs(kUsage, stdout);
  std::fputs(
      "Draws a dump of text cells (an ORVEN_SCREEN file: character and attribute bytes, 80 x 25\n"
      "cells unless COLS and ROWS are given) as a PNG picture, with the VGA palette and the\n"
      "console font.\n"
      "\n"
      "  --cell-width=8|9  the width of a character cell in pixels (default 9, as the VGA)\n"
      "  --font=PSF        the PSF console font to draw with\n"
      "  --monochrome      show the attributes as the monochrome adapter does (video mode 7)\n"
      "  -h, --help        show this help and end\n"
      "      --version     show the version and end\n"
      "Exit status: 0, 1 when the dump cannot be read or the picture written, 2 for a usage\n"
      "error.\n",
      stdout);
  // The text may still sit in the stdio buffer, so only the flush shows whether it could be
  // written, for instance to a full disk.
  return std::fflush(stdout) == 0 ? 0 : 1;
}

// Accepts a decimal number from 1 to `limit` that fills the whole of `text`: "80x" fails because
// `end` stops at the x, and an empty text because `end` never moves. A number too large for long
// comes back from strtol as its largest value and so fails the limit too. `value` is stored only
// on success.
bool ParseCount(const char* text, int limit, int& value) {
  char* end = nullptr;
  long parsed = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || parsed < 1 || parsed > limit) return false;
  value = static_cast<int>(parsed);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  cellpng::Options options;
  std::vector<const char*> args;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      return Help();
    } else if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("cellpng (%s) %s\n", orven::kPackageName, orven::kVersion);
      return std::fflush(stdout) == 0 ? 0 : 1;
    } else if (std::strcmp(argv[i], "--cell-width=8") == 0) {
      options.cell_width = 8;
    } else if (std::strcmp(argv[i], "--cell-width=9") == 0) {
      options.cell_width = 9;
    } else if (std::strcmp(argv[i], "--monochrome") == 0) {
      options.monochrome = true;
    } else if (std::strncmp(argv[i], "--font=", 7) == 0) {
      options.font_path = argv[i] + 7;
    } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
      // A lone "-" is not an option and lands in `args` as a file name, while a negative count
      // such as -5 is refused here.
      std::fprintf(stderr, "cellpng: unknown option %s\n", argv[i]);
      return Usage();
    } else {
      args.push_back(argv[i]);
    }
  }
  if (args.size() != 2 && args.size() != 4) return Usage();
  int cols = 80;
  int rows = 25;
  // COLS and ROWS come as a pair; without them the 80 x 25 defaults stand.
  if (args.size() == 4 && (!ParseCount(args[2], 1000, cols) || !ParseCount(args[3], 10000, rows))) {
    std::fprintf(stderr, "cellpng: COLS must be 1 to 1000 and ROWS 1 to 10000\n");
    return 2;
  }
  std::ifstream in(args[0], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cellpng: cannot open %s\n", args[0]);
    return 1;
  }
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration. Stream buffer iterators skip no white space, so bytes such as 0x20 and 0x0A
  // arrive unchanged.
  std::vector<std::uint8_t> cells((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  // Two bytes a cell: 80 x 25 needs 4000. The cast comes first so that the whole product is
  // computed as size_t.
  const std::size_t expected = static_cast<std::size_t>(cols) * rows * 2;
  // The renderer is given a pointer and the dimensions but no byte count, so the size must match
  // before the call.
  if (cells.size() != expected) {
    std::fprintf(stderr, "cellpng: %s holds %zu bytes, %d x %d cells need %zu\n", args[0],
                 cells.size(), cols, rows, expected);
    return 1;
  }
  std::string error;
  if (!cellpng::RenderCellsPng(cells.data(), cols, rows, args[1], options, error)) {
    std::fprintf(stderr, "cellpng: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
