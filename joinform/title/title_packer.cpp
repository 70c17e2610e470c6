#include "title_packer.h"

#include <cstdio>
#include <sstream>

namespace joinform::title {

namespace {

// The code page 437 glyphs above 127 that a drawing may use, by their Unicode code point.
struct Glyph {
  char32_t unicode;
  std::uint8_t cp437;
};
constexpr Glyph kGlyphs[] = {
    {U'█', 219}, {U'▀', 223}, {U'▄', 220}, {U'▌', 221}, {U'▐', 222}, {U'░', 176}, {U'▒', 177},
    {U'▓', 178}, {U'┌', 218}, {U'─', 196}, {U'┐', 191}, {U'│', 179}, {U'└', 192}, {U'┘', 217},
    {U'╔', 201}, {U'═', 205}, {U'╗', 187}, {U'║', 186}, {U'╚', 200}, {U'╝', 188},
};

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// Decodes one UTF-8 code point at `i`; false on a malformed sequence.
bool NextCodePoint(const std::string& s, std::size_t& i, char32_t& out) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  int extra = 0;
  if (lead < 0x80) {
    out = lead;
  } else if ((lead & 0xE0) == 0xC0) {
    out = lead & 0x1F;
    extra = 1;
  } else if ((lead & 0xF0) == 0xE0) {
    out = lead & 0x0F;
    extra = 2;
  } else {
    return false;
  }
  if (i + static_cast<std::size_t>(extra) >= s.size()) return false;
  for (int k = 1; k <= extra; ++k) {
    const unsigned char next = byte(i + static_cast<std::size_t>(k));
    if ((next & 0xC0) != 0x80) return false;
    out = (out << 6) | (next & 0x3F);
  }
  i += static_cast<std::size_t>(extra) + 1;
  return true;
}

std::string Where(int row, int column) {
  return "row " + std::to_string(row) + ", column " + std::to_string(column);
}

void AppendCode(std::vector<std::uint8_t>& image, int value) {
  image.push_back(static_cast<std::uint8_t>(value));
}

}  // namespace

bool ParseDrawing(const std::string& drawing_text, const std::string& colour_text, Drawing& drawing,
                  std::string& error) {
  drawing = Drawing{};
  const std::vector<std::string> rows = SplitLines(drawing_text);
  if (rows.empty()) {
    error = "the drawing is empty";
    return false;
  }
  for (std::size_t r = 0; r < rows.size(); ++r) {
    int column = 0;
    for (std::size_t i = 0; i < rows[r].size();) {
      char32_t code = 0;
      if (!NextCodePoint(rows[r], i, code)) {
        error = "drawing: malformed UTF-8 at " + Where(static_cast<int>(r) + 1, column + 1);
        return false;
      }
      ++column;
      int cp437 = -1;
      if (code >= 32 && code < 127) cp437 = static_cast<int>(code);
      for (const Glyph& glyph : kGlyphs) {
        if (glyph.unicode == code) cp437 = glyph.cp437;
      }
      if (cp437 < 0) {
        error = "drawing: a character the title cannot hold at " +
                Where(static_cast<int>(r) + 1, column);
        return false;
      }
      drawing.characters.push_back(static_cast<std::uint8_t>(cp437));
    }
    if (r == 0) drawing.columns = column;
    if (column != drawing.columns) {
      error = "drawing: row " + std::to_string(r + 1) + " has " + std::to_string(column) +
              " columns, row 1 has " + std::to_string(drawing.columns);
      return false;
    }
  }
  drawing.rows = static_cast<int>(rows.size());

  int keys[256];
  for (int& k : keys) k = -1;
  const std::vector<std::string> colour_lines = SplitLines(colour_text);
  std::size_t line = 0;
  for (; line < colour_lines.size(); ++line) {
    const std::string& l = colour_lines[line];
    if (l.empty() || l[0] == '#') continue;
    if (l == "map") break;
    unsigned value = 0;
    char key = 0;
    if (std::sscanf(l.c_str(), "%c %2x", &key, &value) != 2 || key == ' ') {
      error = "colours: line " + std::to_string(line + 1) + " is not a key definition";
      return false;
    }
    keys[static_cast<unsigned char>(key)] = static_cast<int>(value);
  }
  if (line == colour_lines.size()) {
    error = "colours: no \"map\" line";
    return false;
  }
  ++line;
  if (colour_lines.size() - line != rows.size()) {
    error = "colours: the map has " + std::to_string(colour_lines.size() - line) +
            " rows, the drawing " + std::to_string(rows.size());
    return false;
  }
  for (int r = 0; r < drawing.rows; ++r, ++line) {
    const std::string& l = colour_lines[line];
    if (static_cast<int>(l.size()) != drawing.columns) {
      error = "colours: map row " + std::to_string(r + 1) + " is not " +
              std::to_string(drawing.columns) + " keys wide";
      return false;
    }
    for (int c = 0; c < drawing.columns; ++c) {
      const int value = keys[static_cast<unsigned char>(l[static_cast<std::size_t>(c)])];
      if (value < 0) {
        error = "colours: undefined key '" + std::string(1, l[static_cast<std::size_t>(c)]) +
                "' at " + Where(r + 1, c + 1);
        return false;
      }
      drawing.attributes.push_back(static_cast<std::uint8_t>(value));
    }
  }
  return true;
}

bool PackDrawing(const Drawing& drawing, std::size_t length, std::vector<std::uint8_t>& image,
                 std::string& error) {
  image.clear();
  int attribute = 0;  // every image starts black on black
  for (int r = 0; r < drawing.rows; ++r) {
    const std::size_t base =
        static_cast<std::size_t>(r) * static_cast<std::size_t>(drawing.columns);
    int c = 0;
    while (c < drawing.columns) {
      const std::uint8_t ch = drawing.characters[base + static_cast<std::size_t>(c)];
      const std::uint8_t at = drawing.attributes[base + static_cast<std::size_t>(c)];
      if ((at & 0x70) != (attribute & 0x70)) AppendCode(image, 16 + ((at >> 4) & 7));
      if ((at & 0x0F) != (attribute & 0x0F)) AppendCode(image, at & 0x0F);
      if ((at & 0x80) != (attribute & 0x80)) AppendCode(image, 27);
      attribute = at;
      int run = 1;
      while (c + run < drawing.columns && run < 256 &&
             drawing.characters[base + static_cast<std::size_t>(c + run)] == ch &&
             drawing.attributes[base + static_cast<std::size_t>(c + run)] == at) {
        ++run;
      }
      if (ch == ' ' && run >= 3) {
        AppendCode(image, 25);
        AppendCode(image, run - 1);
      } else if (run >= 4) {
        AppendCode(image, 26);
        AppendCode(image, run - 1);
        image.push_back(ch);
      } else {
        run = 1;
        image.push_back(ch);
      }
      c += run;
    }
    if (r + 1 < drawing.rows) AppendCode(image, 24);
  }
  if (image.size() + 3 > length) {
    error = "the drawing packs into " + std::to_string(image.size() + 3) + " bytes, more than " +
            std::to_string(length);
    return false;
  }
  image.resize(length - 3, 28);
  for (int i = 0; i < 3; ++i) AppendCode(image, 24);
  return true;
}

std::string FormatImageSource(const std::vector<std::uint8_t>& image) {
  std::ostringstream out;
  out << "// Made by packtitle from title/title.txt and title/colours.txt; do not edit by hand.\n"
      << "#include \"title_image.h\"\n\n"
      << "namespace joinform {\n\n"
      << "// clang-format off\n"
      << "const std::uint8_t kTitleImage[kTitleImageLength] = {\n";
  for (std::size_t i = 0; i < image.size(); i += 16) {
    out << "   ";
    for (std::size_t k = i; k < image.size() && k < i + 16; ++k) {
      out << ' ' << static_cast<unsigned>(image[k]) << ',';
    }
    out << '\n';
  }
  out << "};\n"
      << "// clang-format on\n\n"
      << "static_assert(sizeof kTitleImage == " << image.size() << ");\n\n"
      << "}  // namespace joinform\n";
  return out.str();
}

}  // namespace joinform::title
