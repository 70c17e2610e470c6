// orvdat: builds, lists and renders the viewer's ORV.DAT, and imports common ANSI-art pictures
// into the viewer's dialect. The usage text below lists the commands.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "checks.h"
#include "import.h"
#include "infoview/datafile.h"
#include "infoview/draw.h"
#include "orvdat.h"
#include "orven/version.h"
#include "output.h"
#include "platform/host/terminal/cellpng.h"
#include "platform/host/terminal/renderer.h"
#include "platform/host/terminal/text_cells.h"

namespace {

// Printed alone to standard error by UsageError, and to standard output followed by kHelp for
// --help.
constexpr const char* kUsage =
    "usage: orvdat build [--no-dialect-warnings] OUT SOURCE\n"
    "       orvdat list FILE\n"
    "       orvdat render FILE ENTRY [OUT.png]\n"
    "       orvdat import [--ice | --blink] IN OUT.ans\n"
    "       orvdat import --list IN\n"
    "       orvdat --help | --version\n";

// The empty first line sets this text off from kUsage, which is printed directly before it.
constexpr const char* kHelp =
    "\n"
    "  build   make the data file OUT from SOURCE, a manifest or a folder holding orv.src;\n"
    "          warns about picture sequences the viewer shows unlike common ANSI viewers,\n"
    "          unless --no-dialect-warnings (for pictures drawn for the viewer itself)\n"
    "  list    the categories and entries of FILE with kind and size\n"
    "  render  entry number ENTRY of FILE as the pager builds it, every row, into a PNG\n"
    "          picture or, without OUT.png, on the terminal\n"
    "  import  rewrite a picture drawn for common ANSI-art viewers in the viewer's dialect:\n"
    "          ANSI, ASCII, PCBoard, BIN, XBin, ArtWorx ADF, Tundra or iCE Draw, told by its\n"
    "          SAUCE record, header, name or content; --ice reads blink as a bright\n"
    "          background, --blink as blinking (default: as the file says, else --blink);\n"
    "          --list names the format and the SAUCE fields and writes nothing\n";

// An empty message prints the usage text alone, as for a run without arguments. The result 2 marks
// a wrong command line, while 1 marks a file that could not be read, converted or written.
int UsageError(const std::string& message) {
  if (!message.empty()) std::cerr << "orvdat: " << message << "\n";
  std::cerr << kUsage << "Try 'orvdat --help' for more.\n";
  return 2;
}

// The readers take a DOS name: a relative host path works as it is, an absolute one through
// drive Z:, the host root.
std::string DosName(const std::string& host_path) {
  // "/tmp/a.dat" becomes "Z:/tmp/a.dat", while "a.dat" stays as it is. The emptiness test keeps an
  // empty path away from the index.
  if (!host_path.empty() && host_path[0] == '/') return "Z:" + host_path;
  return host_path;
}

// The output is written only after the whole manifest has been parsed and encoded, so a faulty
// source leaves an existing OUT as it was.
int Build(const std::string& out_path, const std::string& source, bool dialect_warnings) {
  orvdat::Content content;
  std::string error;
  std::vector<std::string> warnings;
  // The warnings are collected in either case; the option only decides whether they are printed.
  const bool parsed = orvdat::ParseManifest(source, content, error, &warnings);
  if (dialect_warnings) {
    // Printed before the result of the parse is looked at, so the warnings gathered up to a
    // failing manifest line still appear ahead of its error.
    for (const std::string& warning : warnings) std::cerr << warning << "\n";
  }
  if (!parsed) {
    std::cerr << "orvdat: " << error << "\n";
    return 1;
  }
  // Encode tests no limits itself; it relies on the Check with which a successful ParseManifest
  // ends.
  const std::string bytes = orvdat::Encode(content, infoview::kScrambleMask);
  if (!orvdat::WriteOutputFile(out_path, bytes, error)) {
    std::cerr << "orvdat: " << error << "\n";
    return 1;
  }
  return 0;
}

// Groups the entries by category by going through all entry records once for each category. An
// entry whose category number lies outside the table therefore appears under no heading.
int List(const std::string& path) {
  const std::string name = DosName(path);
  infoview::DataFile file;
  // The file object keeps a pointer into the string `name`, which must stay alive and unchanged as
  // long as `file` is read.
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
    // With a count of zero or less this loop does not run, and the note after the categories tells
    // why nothing is listed.
    for (std::int16_t i = 0; i < count; ++i) {
      infoview::EntryRecord record;
      if (infoview::ReadEntryRecord(file, static_cast<std::uint8_t>(i), record) != 1) {
        std::cerr << "orvdat: " << path << ": entry record " << i << " cannot be read\n";
        return 1;
      }
      if (record.category != k) continue;
      char line[64];
      // Fixed widths keep the names in one column: entry 4, an article of 1200 bytes, gives "    4
      // article   1200 bytes  ", 28 characters, well inside the buffer.
      std::snprintf(line, sizeof line, "  %3d %-7s %6u bytes  ", i,
                    record.kind == infoview::kPictureKind ? "picture" : "article",
                    static_cast<unsigned>(record.data_length));
      // The length is capped at 29, so a name field without a terminating zero is not read past
      // its limit.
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
  // The colour mode follows TERM and COLORTERM, so the same entry can come out in different
  // sequences on different terminals.
  const host::terminal::ScreenRenderer renderer(
      host::terminal::ChooseColourMode(std::getenv("TERM"), std::getenv("COLORTERM")), false);
  std::string out;
  for (int y = 0; y < rows; ++y) {
    // No attribute byte equals -1, so the first cell of each row sends its colours. That is needed
    // because the row before ended with a reset.
    int attribute = -1;
    for (int x = 0; x < 80; ++x) {
      // A cell is two bytes, the character and then its attribute. Row 1, column 2 begins at byte
      // (80 + 2) * 2 = 164.
      const std::uint8_t* cell = cells + (y * 80 + x) * 2;
      if (cell[1] != attribute) {
        attribute = cell[1];
        renderer.AppendAttribute(cell[1], out);
      }
      char utf8[4];
      const int length = textcell::EncodeUtf8(textcell::Cp437ToUnicode(cell[0]), utf8);
      out.append(utf8, static_cast<std::size_t>(length));
    }
    // The reset comes before the line feed, so that a row's background does not run on into the
    // next line of the terminal.
    out += "\x1b[0m\n";
  }
  // The result is not tested here: a failed write leaves the error mark of stdout set, and Finish
  // looks at it.
  std::fwrite(out.data(), 1, out.size(), stdout);
}

// The PNG is made in memory, so that its bytes reach the output only through the checked
// writer.
bool RenderPng(const std::uint8_t* cells, int rows, std::string& bytes, std::string& error) {
  // The encoder fills a byte vector while WriteOutputFile is given a string, hence the copy.
  std::vector<std::uint8_t> png;
  if (!cellpng::EncodeCellsPng(cells, 80, rows, cellpng::Options{}, png, error)) return false;
  bytes.assign(png.begin(), png.end());
  return true;
}

// Loads one entry and builds its rows into one block of cells, which then goes either to the
// terminal or into a PNG. A malformed number returns 2, a failure with the data file or the output
// 1.
int Render(const std::string& path, const std::string& entry_text, const std::string& png) {
  char* end = nullptr;
  const long index = std::strtol(entry_text.c_str(), &end, 10);
  // The whole argument must be a number: "12x" fails at the 'x' and an empty string has no digits.
  // A number too large for long comes back as the largest long and is refused by the upper limit.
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
  // The range test above knows only the format's limit; this one compares with the entries the
  // file really has, and a count of zero refuses every number.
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
  // A row takes 80 cells of two bytes, 160 in all. Since `count` is at least 1, an entry without
  // rows still gives one row to show and a picture that is not empty.
  std::vector<std::uint8_t> cells(static_cast<std::size_t>(count) * 160);
  // Declared outside the loop, so that one variable serves all rows from the first to the last;
  // the rows must be built in order.
  std::uint8_t fill = infoview::kFillStartAttribute;
  for (int i = 0; i < count; ++i) {
    std::uint8_t line[160];
    const infoview::Row empty{nullptr, 0};
    // The empty row stands in only when the entry has no rows at all and the loop still runs once.
    const infoview::Row& row = i < rows.Count() ? *rows.RowAt(static_cast<std::int16_t>(i)) : empty;
    infoview::BuildRowLine(row, fill, line);
    std::copy(line, line + 160, cells.begin() + static_cast<std::ptrdiff_t>(i) * 160);
  }
  if (png.empty()) {
    WriteToTerminal(cells.data(), count);
    return 0;
  }
  std::string bytes, error;
  // The file is written only if the encoding succeeded, and whichever step fails leaves its
  // message in the same string.
  if (!RenderPng(cells.data(), count, bytes, error) ||
      !orvdat::WriteOutputFile(png, bytes, error)) {
    std::cerr << "orvdat: " << error << "\n";
    return 1;
  }
  return 0;
}

// Sorts the arguments into options and file names, converts in memory, prints the report and
// writes last.
int Import(const std::vector<std::string>& args) {
  orvdat::ImportOptions options;
  std::vector<std::string> files;
  bool options_end = false, list = false;
  for (const std::string& arg : args) {
    if (!options_end && arg == "--") {
      // After "--" everything is a file name, so a picture called "--ice" can still be given.
      options_end = true;
    } else if (!options_end && arg == "--list") {
      list = true;
    } else if (!options_end && arg == "--ice") {
      // When --ice and --blink are both given, the later one wins.
      options.ice = 1;
    } else if (!options_end && arg == "--blink") {
      options.ice = 0;
    } else if (!options_end && arg.size() > 1 && arg[0] == '-') {
      // A lone "-" does not get here, because options need more than one character; it counts as a
      // file name.
      return UsageError("unknown option " + arg);
    } else {
      files.push_back(arg);
    }
  }
  if (files.size() != (list ? 1u : 2u)) {
    return UsageError(list ? "import --list takes IN" : "import takes IN and OUT.ans");
  }
  std::string bytes, error;
  if (!orvdat::ReadSourceFile(files[0], bytes, error)) {
    std::cerr << "orvdat: " << error << "\n";
    return 1;
  }
  // The importer sees file contents only, so the name is passed along to help it tell the format.
  options.name = files[0];
  orvdat::ImportResult result;
  // The conversion runs in full for --list too, so that the notes are complete; a picture that
  // cannot be converted fails there as well.
  if (!orvdat::ImportPicture(bytes, options, result, error)) {
    std::cerr << "orvdat: " << files[0] << ": " << error << "\n";
    return 1;
  }
  // The report goes to standard error beside a conversion, to standard output for --list.
  std::ostream& report = list ? std::cout : std::cerr;
  const orvdat::Sauce& sauce = result.sauce;
  report << files[0] << ": " << result.format << ", " << result.width << " columns, read with "
         << (result.ice ? "iCE colours" : "blinking") << "\n";
  if (sauce.present) {
    report << files[0] << ": SAUCE: \"" << sauce.title << "\" by \"" << sauce.author << "\"";
    if (!sauce.group.empty()) report << " of \"" << sauce.group << "\"";
    // The conversion to int makes the stream print numbers, where a byte type would come out as a
    // character.
    report << ", date " << (sauce.date.empty() ? "none" : sauce.date) << ", data type "
           << int{sauce.data_type} << ", file type " << int{sauce.file_type} << ", TInfo1 "
           << sauce.width << ", TInfo2 " << sauce.lines << ", flags " << int{sauce.flags};
    if (!sauce.tinfos.empty()) report << ", TInfoS \"" << sauce.tinfos << "\"";
    report << ", " << sauce.comments.size() << " comment(s)\n";
  }
  for (const std::string& note : result.notes) report << files[0] << ": " << note << "\n";
  // Everything before this point only reads, so --list leaves the disk as it was.
  if (list) return 0;
  if (!orvdat::WriteOutputFile(files[1], result.file, error)) {
    std::cerr << "orvdat: " << error << "\n";
    return 1;
  }
  return 0;
}

// Standard output is checked once at the end: a full disk or a closed pipe is a failure.
int Finish(int status) {
  // Flushing first brings out failures that buffering has held back. Both the C++ stream and C's
  // stdout are tested, as commands write through either, and their error marks persist from
  // earlier writes.
  std::cout.flush();
  if (!std::cout || std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::cerr << "orvdat: standard output cannot be written: " << std::strerror(errno) << "\n";
    return 1;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return UsageError("");
  const std::string& command = args[0];
  if (command == "--help" || command == "-h") {
    std::cout << kUsage << kHelp;
    return Finish(0);
  }
  if (command == "--version") {
    std::cout << "orvdat (" << orven::kPackageName << ") " << orven::kVersion << "\n";
    return Finish(0);
  }
  const std::size_t n = args.size();
  // A command is taken only with a fitting number of arguments. What falls through is sorted at
  // the end into a known command with a wrong count and an unknown word.
  if (command == "build" && n == 3) return Finish(Build(args[1], args[2], true));
  if (command == "build" && n == 4 && args[1] == "--no-dialect-warnings") {
    return Finish(Build(args[2], args[3], false));
  }
  if (command == "list" && n == 2) return Finish(List(args[1]));
  if (command == "render" && (n == 3 || n == 4)) {
    // The empty string stands for no OUT.png and makes Render write to the terminal.
    return Finish(Render(args[1], args[2], n == 4 ? args[3] : ""));
  }
  // No count is tested here, since options may stand among the names; Import counts the files
  // itself.
  if (command == "import") return Finish(Import({args.begin() + 1, args.end()}));
  if (command == "build" || command == "list" || command == "render") {
    return UsageError("wrong number of arguments for " + command);
  }
  return UsageError("unknown command '" + command + "'");
}
