// packtitle DRAWING COLOURS OUTPUT: packs the title drawing and its colour map into the
// C++ source of joinform's title image.
#include <fstream>
#include <iostream>
#include <sstream>

#include "title_image.h"
#include "title_packer.h"

namespace {

// Binary mode leaves the line ends as they are, for ParseDrawing to split. An empty file still
// gives true with an empty text, which ParseDrawing then refuses.
bool ReadWhole(const char* path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  text = buffer.str();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: packtitle DRAWING COLOURS OUTPUT.cpp\n";
    return 2;
  }
  std::string drawing_text;
  std::string colour_text;
  if (!ReadWhole(argv[1], drawing_text) || !ReadWhole(argv[2], colour_text)) {
    std::cerr << "packtitle: cannot read " << argv[1] << " or " << argv[2] << '\n';
    return 1;
  }
  joinform::title::Drawing drawing;
  std::vector<std::uint8_t> image;
  std::string error;
  // The test stops at the first failure, so PackDrawing gets only a fully parsed drawing and
  // `error` holds the message of the step that failed.
  if (!joinform::title::ParseDrawing(drawing_text, colour_text, drawing, error) ||
      !joinform::title::PackDrawing(drawing, joinform::kTitleImageLength, image, error)) {
    std::cerr << "packtitle: " << error << '\n';
    return 1;
  }
  // Opened only after packing has succeeded, so a faulty drawing leaves an existing output file
  // untouched.
  std::ofstream out(argv[3], std::ios::binary);
  out << joinform::title::FormatImageSource(image);
  if (!out) {
    std::cerr << "packtitle: cannot write " << argv[3] << '\n';
    return 1;
  }
  return 0;
}
