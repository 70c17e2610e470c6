// cellpng: draws a dump of text cells (an ORVEN_SCREEN file: 80 x 25 cells, character then
// attribute) as a PNG picture.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cellpng.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: cellpng [--cell-width=8|9] [--font=PSF] DUMP OUT.png [COLS ROWS]\n"
               "Draws a screen dump (default 80 x 25 cells, character and attribute bytes) as "
               "a PNG.\n");
  return 2;
}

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
    if (std::strcmp(argv[i], "--cell-width=8") == 0) {
      options.cell_width = 8;
    } else if (std::strcmp(argv[i], "--cell-width=9") == 0) {
      options.cell_width = 9;
    } else if (std::strncmp(argv[i], "--font=", 7) == 0) {
      options.font_path = argv[i] + 7;
    } else if (argv[i][0] == '-' && argv[i][1] == '-') {
      return Usage();
    } else {
      args.push_back(argv[i]);
    }
  }
  if (args.size() != 2 && args.size() != 4) return Usage();
  int cols = 80;
  int rows = 25;
  if (args.size() == 4 && (!ParseCount(args[2], 1000, cols) || !ParseCount(args[3], 10000, rows))) {
    std::fprintf(stderr, "cellpng: COLS must be 1 to 1000 and ROWS 1 to 10000\n");
    return 2;
  }
  std::ifstream in(args[0], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cellpng: cannot open %s\n", args[0]);
    return 1;
  }
  std::vector<std::uint8_t> cells((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  const std::size_t expected = static_cast<std::size_t>(cols) * rows * 2;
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
