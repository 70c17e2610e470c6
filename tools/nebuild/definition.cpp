// The reader of module definitions.
#include "definition.h"

#include <sstream>

#include "bytes.h"

namespace nebuild {

// A tiny module-definition language: one keyword per line, `;` starts a comment.
Module ReadDefinition(const std::string& path) {
  Module module;
  std::istringstream lines(ReadText(path));
  std::string line;
  int number = 0;
  // The list being read, kept from line to line. Keywords are tested before it, so an exported or
  // imported name spelled like a keyword is taken as that keyword.
  std::string section;
  while (std::getline(lines, line)) {
    ++number;
    // The cut comes before any parsing, so a semicolon ends the line even inside a quoted
    // DESCRIPTION.
    if (const auto semi = line.find(';'); semi != std::string::npos) line.erase(semi);
    std::istringstream words(line);
    std::string keyword;
    if (!(words >> keyword)) continue;
    const std::string where = path + ":" + std::to_string(number);
    if (keyword == "NAME") {
      words >> module.name;
    } else if (keyword == "DESCRIPTION") {
      // Taking the first and the last quote keeps apostrophes inside the text; equal positions
      // mean there is only one quote.
      const auto open = line.find('\'');
      const auto close = line.rfind('\'');
      if (open == std::string::npos || close == open) Fail(where, "DESCRIPTION needs 'text'");
      module.description = line.substr(open + 1, close - open - 1);
    } else if (keyword == "HEAPSIZE") {
      words >> module.heap;
    } else if (keyword == "STACKSIZE") {
      words >> module.stack;
    } else if (keyword == "EXETYPE") {
      std::string os;
      unsigned major = 0, minor = 0;
      char dot = 0;
      words >> os >> major >> dot >> minor;
      if (os != "WINDOWS" || dot != '.') Fail(where, "EXETYPE WINDOWS major.minor expected");
      // The minor number is read as an integer, not as a decimal fraction: 3.10 gives 0x030A.
      module.version = (major << 8) | minor;
    } else if (keyword == "EXPORTS" || keyword == "IMPORTS") {
      section = keyword;
      std::string rest;
      if (words >> rest) Fail(where, "list the names on the following lines");
    } else if (section == "EXPORTS") {
      std::string at;
      unsigned ordinal = 0;
      if (!(words >> at) || at.size() < 2 || at[0] != '@') Fail(where, "NAME @ORDINAL expected");
      ordinal = static_cast<unsigned>(std::stoul(at.substr(1)));
      module.exports.emplace_back(keyword, ordinal);
    } else if (section == "IMPORTS") {
      // The order counts: relocation records refer to an import by its position in this list,
      // starting at 1.
      module.imports.push_back(keyword);
    } else {
      Fail(where, "unknown keyword " + keyword);
    }
  }
  // Checked only after the last line, since NAME may stand anywhere in the file.
  if (module.name.empty() || module.name.size() > 8) Fail(path, "NAME of 1 to 8 characters needed");
  return module;
}

}  // namespace nebuild
