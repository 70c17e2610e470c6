// Host-side maker of the title image: reads the text drawing and its colour map and packs them
// into the packed screen image format that joinform's decoder reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace joinform::title {

// A drawn screen: `rows` x `columns` cells, character (code page 437) and attribute each.
struct Drawing {
  int columns = 0;
  int rows = 0;
  std::vector<std::uint8_t> characters;
  std::vector<std::uint8_t> attributes;
};

// Reads the drawing (UTF-8 text, one line per row, all rows of one width, box and block
// characters as code page 437 knows them) and the colour map (key definitions "K XX" in hex,
// then the line "map" and one key per cell). False with a message naming row and column on any
// mismatch, unknown character or undefined key.
bool ParseDrawing(const std::string& drawing_text, const std::string& colour_text, Drawing& drawing,
                  std::string& error);

// Packs the drawing row by row: colour codes only where the attribute changes, runs of spaces
// from 3 cells, runs of another character from 4 cells, a row code after every row. The image
// ends with three row codes; filler codes (28) stand before them to reach `length`. False when
// the packed drawing does not fit in `length` bytes.
bool PackDrawing(const Drawing& drawing, std::size_t length, std::vector<std::uint8_t>& image,
                 std::string& error);

// The C++ source of joinform's title image array holding `image`.
std::string FormatImageSource(const std::vector<std::uint8_t>& image);

}  // namespace joinform::title
