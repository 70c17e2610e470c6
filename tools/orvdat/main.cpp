// orvdat: builds, lists and renders the viewer's ORV.DAT.
//   orvdat build OUT SOURCE       SOURCE is a manifest (see orvdat.h)
//   orvdat list FILE              categories and entries with kind and size
//   orvdat render FILE ENTRY [OUT.png]   the entry's rows as the pager shows them, to a PNG
//                                        picture or, without OUT.png, to the terminal
#include <cellpng.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "infoview/datafile.h"
#include "infoview/draw.h"
#include "orvdat.h"
#include "platform/host/terminal/renderer.h"
#include "platform/host/terminal/text_cells.h"

namespace {

int Usage() {
  std::cerr << "usage: orvdat build OUT SOURCE\n"
               "       orvdat list FILE\n"
               "       orvdat render FILE ENTRY [OUT.png]   (ENTRY: number in the entry table;\n"
               "                                            without OUT.png to the terminal)\n";
  return 2;
}

// The readers take a DOS name: a relative host path works as it is, an absolute one through
// drive Z:, the host root.
std::string DosName(const std::string& host_path) {
  if (!host_path.empty() && host_path[0] == '/') return "Z:" + host_path;
  return host_path;
}

int Build(const std::string& out_path, const std::string& source) {
  orvdat::Content content;
  std::string error;
  if (!orvdat::ParseManifest(source, content, error)) {
    std::cerr << "orvdat: " << error << "\n";
    return 1;
  }
  const std::string bytes = orvdat::Encode(content, infoview::kScrambleMask);
  std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::cerr << "orvdat: " << out_path << ": cannot be written\n";
    return 1;
  }
  return 0;
}

int List(const std::string& path) {
  const std::string name = DosName(path);
  infoview::DataFile file;
  file.name = name.c_str();
  infoview::ItemArray names(5, 2);
  if (infoview::ReadCategories(file, names) < 1) {
    std::cerr << "orvdat: " << path << ": the category table cannot be read\n";
    return 1;
  }
  const std::int16_t count = infoview::ReadEntryCount(file);
  for (std::int16_t k = 0; k < names.Count(); ++k) {
    std::cout << "category " << k << ": "
              << orvdat::ShowMarks(static_cast<const char*>(names.At(k))) << "\n";
    for (std::int16_t i = 0; i < count; ++i) {
      infoview::EntryRecord record;
      if (infoview::ReadEntryRecord(file, static_cast<std::uint8_t>(i), record) != 1) {
        std::cerr << "orvdat: " << path << ": entry record " << i << " cannot be read\n";
        return 1;
      }
      if (record.category != k) continue;
      char line[64];
      std::snprintf(line, sizeof line, "  %3d %-7s %6u bytes  ", i,
                    record.kind == infoview::kPictureKind ? "picture" : "article",
                    static_cast<unsigned>(record.data_length));
      std::string entry_name(reinterpret_cast<const char*>(record.name),
                             strnlen(reinterpret_cast<const char*>(record.name), 29));
      std::cout << line << orvdat::ShowMarks(entry_name) << "\n";
    }
  }
  if (count < 1) std::cout << "(entry count " << count << ": no entry can be chosen)\n";
  return 0;
}

// Writes rows of 80 cells to standard output in the colours the terminal back end would use.
void WriteToTerminal(const std::uint8_t* cells, int rows) {
  const host::terminal::ScreenRenderer renderer(
      host::terminal::ChooseColourMode(std::getenv("TERM"), std::getenv("COLORTERM")), false);
  std::string out;
  for (int y = 0; y < rows; ++y) {
    int attribute = -1;
    for (int x = 0; x < 80; ++x) {
      const std::uint8_t* cell = cells + (y * 80 + x) * 2;
      if (cell[1] != attribute) {
        attribute = cell[1];
        renderer.AppendAttribute(cell[1], out);
      }
      char utf8[4];
      const int length = textcell::EncodeUtf8(textcell::Cp437ToUnicode(cell[0]), utf8);
      out.append(utf8, static_cast<std::size_t>(length));
    }
    out += "\x1b[0m\n";
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
}

int Render(const std::string& path, const std::string& entry_text, const std::string& png) {
  char* end = nullptr;
  const long index = std::strtol(entry_text.c_str(), &end, 10);
  if (end == entry_text.c_str() || *end != '\0' || index < 0 || index > 126) {
    std::cerr << "orvdat: ENTRY is an entry number, 0 to 126\n";
    return 2;
  }
  const std::string name = DosName(path);
  infoview::DataFile file;
  file.name = name.c_str();
  infoview::ItemArray names(5, 2);
  if (infoview::ReadCategories(file, names) < 1) {
    std::cerr << "orvdat: " << path << ": the category table cannot be read\n";
    return 1;
  }
  if (index >= infoview::ReadEntryCount(file)) {
    std::cerr << "orvdat: " << path << ": there is no entry " << index << "\n";
    return 1;
  }
  infoview::EntryRecord record;
  if (infoview::ReadEntryRecord(file, static_cast<std::uint8_t>(index), record) != 1) {
    std::cerr << "orvdat: " << path << ": entry record " << index << " cannot be read\n";
    return 1;
  }
  infoview::EntryInfo info{};
  info.record_index = static_cast<std::uint8_t>(index);
  info.kind = record.kind;
  infoview::RowList rows(50, 10);
  if (infoview::LoadEntry(file, info, rows) < 1) {
    std::cerr << "orvdat: " << path << ": entry " << index << " cannot be loaded\n";
    return 1;
  }
  // Every row as the pager shows it, padded in the fill attribute the pager would carry.
  const int count = rows.Count() > 0 ? rows.Count() : 1;
  std::vector<std::uint8_t> cells(static_cast<std::size_t>(count) * 160);
  std::uint8_t fill = infoview::kFillStartAttribute;
  for (int i = 0; i < count; ++i) {
    std::uint8_t line[160];
    const infoview::Row empty{nullptr, 0};
    const infoview::Row& row = i < rows.Count() ? *rows.RowAt(static_cast<std::int16_t>(i)) : empty;
    infoview::BuildRowLine(row, fill, line);
    std::copy(line, line + 160, cells.begin() + static_cast<std::ptrdiff_t>(i) * 160);
  }
  if (png.empty()) {
    WriteToTerminal(cells.data(), count);
    return 0;
  }
  std::string error;
  if (!cellpng::RenderCellsPng(cells.data(), 80, count, png, error)) {
    std::cerr << "orvdat: " << error << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "build") return Build(args[1], args[2]);
  if (args.size() == 2 && args[0] == "list") return List(args[1]);
  if (args.size() == 4 && args[0] == "render") return Render(args[1], args[2], args[3]);
  if (args.size() == 3 && args[0] == "render") return Render(args[1], args[2], "");
  return Usage();
}
