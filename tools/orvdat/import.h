// The import: a picture drawn for common ANSI-art viewers, in any format the art archives hold,
// rewritten in the viewer's dialect so that the viewer's own interpreter shows it as common
// viewers do, as far as the viewer can show it at all.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sauce.h"

namespace orvdat {

struct ImportOptions {
  int ice = -1;      // 1 iCE colours, 0 blinking; -1 as the file says (blinking without a word)
  std::string name;  // the file's name: its extension helps to tell the format
  // The time whose day is stamped into the written record when the input's record gives no
  // date; when not given, SOURCE_DATE_EPOCH's time if it is set and well formed, else now.
  std::optional<std::time_t> date;
};

struct ImportResult {
  Sauce sauce;
  std::string format;  // the name of the format read, such as "XBin"
  bool ice = false;
  int width = 80;
  std::string picture;             // the picture in the viewer's dialect, without end mark
  std::string file;                // picture, Ctrl-Z and a SAUCE record marking the dialect
  std::vector<std::string> notes;  // what cannot be shown as common viewers show it
};

// Converts an ANSI-art file of any format the import reads (formats/formats.h) into the viewer's
// dialect: reads the SAUCE record (title, author, width, iCE flag) and leaves it out of the
// picture, reads the picture as common viewers show it, and writes the first 50 rows of 80 cells
// again as the viewer's interpreter shows them. Bright backgrounds are shown by exchanging a
// block character with its complement where the cell allows it. False with a message when the
// file is of no format the import reads or the result is larger than an entry holds.
bool ImportPicture(std::string_view file, const ImportOptions& options, ImportResult& result,
                   std::string& error);

}  // namespace orvdat
