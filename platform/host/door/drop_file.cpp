/*
 * Turns the text of a drop file into a DropFile: the text is cut into trimmed lines, a parser is
 * picked by base name or else by content, and that parser makes its checks before it stores a
 * field. ParseDropFile works on text in memory, ReadDropFile puts a bounded file read before it,
 * and LooksLikeDropFile takes that same path only when the name does not settle the matter. The
 * caller's DropFile changes only on success, and no state is kept between calls.
 */
#include "platform/host/door/drop_file.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

namespace host::door {
namespace {

constexpr std::size_t kMaxBytes = 64 * 1024;
constexpr std::size_t kMaxLines = 64;
constexpr std::size_t kMaxName = 64;

// The lines of `content`, each without its line end and without spaces at either end.
std::vector<std::string> SplitLines(std::string_view content) {
  // Empty lines are kept, because the parsers find a field by its line number. A last line end
  // adds no extra line: "a\n\nb\n" gives "a", "" and "b".
  std::vector<std::string> lines;
  if (content.size() > kMaxBytes) content = content.substr(0, kMaxBytes);
  std::size_t start = 0;
  while (start < content.size() && lines.size() < kMaxLines) {
    std::size_t end = content.find('\n', start);
    if (end == std::string_view::npos) end = content.size();
    std::string_view line = content.substr(start, end - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
      line.remove_suffix(1);
    }
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    lines.emplace_back(line);
    start = end + 1;
  }
  return lines;
}

std::string Upper(std::string_view text) {
  std::string out(text);
  // toupper is undefined for negative values other than EOF, which a byte above 127 would be where
  // char is signed, hence the cast.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string BaseName(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  return Upper(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// A whole decimal number from `low` to `high`, with an optional minus sign.
bool ReadNumber(const std::string& text, long low, long high, long& value) {
  // Ten characters are the limit with the sign counted. On a failure `value` is left as it was.
  // "007" reads as 7, while "+5" and a lone "-" are refused.
  if (text.empty() || text.size() > 10) return false;
  std::size_t i = text[0] == '-' ? 1 : 0;
  if (i == text.size()) return false;
  long result = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    result = result * 10 + (text[i] - '0');
  }
  if (text[0] == '-') result = -result;
  if (result < low || result > high) return false;
  value = result;
  return true;
}

// The caller's name as the log shows it: printable ASCII, at most 64 characters.
std::string CleanName(std::string_view name) {
  std::string out;
  for (const char c : name) {
    if (out.size() == kMaxName) break;
    // A byte above 127 is negative or above 0x7F, depending on whether char is signed, and becomes
    // one '?' either way.
    out.push_back(c >= 0x20 && c < 0x7F ? c : '?');
  }
  return out.empty() ? std::string("(no name)") : out;
}

bool Field(const std::vector<std::string>& lines, std::size_t number, const char* what,
           std::string& error) {
  if (lines.size() >= number) return true;
  error = "line " + std::to_string(number) + " (" + what + ") is missing";
  return false;
}

bool Bad(std::size_t number, const char* what, std::string& error) {
  error = "line " + std::to_string(number) + " (" + what + ") is not valid";
  return false;
}

bool ParseDoor32(const std::vector<std::string>& lines, DropFile& drop, std::string& error) {
  long connection = 0;
  long minutes = 0;
  long emulation = 0;
  long node = 0;
  if (!Field(lines, 11, "node number", error)) return false;
  if (!ReadNumber(lines[0], 0, 2, connection)) return Bad(1, "connection type", error);
  if (!ReadNumber(lines[8], 0, 99999, minutes)) return Bad(9, "minutes left", error);
  if (!ReadNumber(lines[9], 0, 9, emulation)) return Bad(10, "emulation", error);
  if (!ReadNumber(lines[10], 1, 9999, node)) return Bad(11, "node number", error);
  drop.format = DropFormat::kDoor32;
  // The handle is the name the board knows the caller by; the real name stands in without one.
  drop.caller = CleanName(!lines[6].empty() ? lines[6] : lines[5]);
  drop.node = static_cast<int>(node);
  // 15 minutes are stored as 900 seconds. No time left is 0, which differs from the -1 of an
  // unknown time.
  drop.time_left_s = minutes * 60;
  drop.ansi = emulation != 0;
  drop.telnet = connection == 2;
  // Only the extended emulation (4) promises the private modes beyond the ANSI of the boards.
  drop.cursor_modes = emulation == 4;
  return true;
}

bool ParseDoorSys(const std::vector<std::string>& lines, DropFile& drop, std::string& error) {
  long node = 0;
  long seconds = 0;
  long minutes = 0;
  if (!Field(lines, 20, "graphics mode", error)) return false;
  if (!ReadNumber(lines[3], 0, 9999, node)) return Bad(4, "node number", error);
  const bool have_seconds = ReadNumber(lines[17], 0, 99999999, seconds);
  if (!have_seconds && !ReadNumber(lines[18], 0, 999999, minutes)) {
    return Bad(19, "minutes left", error);
  }
  const std::string graphics = Upper(lines[19]);
  if (graphics != "GR" && graphics != "NG" && graphics != "7E") {
    return Bad(20, "graphics mode", error);
  }
  drop.format = DropFormat::kDoorSys;
  drop.caller = CleanName(lines[9]);
  // Node 0 is accepted in the file but stored as 1, since nodes in a DropFile start at 1.
  drop.node = node == 0 ? 1 : static_cast<int>(node);
  drop.time_left_s = have_seconds ? seconds : minutes * 60;
  drop.ansi = graphics == "GR";
  drop.telnet = false;
  drop.cursor_modes = false;
  return true;
}

bool ParseDorInfo(std::string_view name, const std::vector<std::string>& lines, DropFile& drop,
                  std::string& error) {
  long graphics = 0;
  long minutes = 0;
  if (!Field(lines, 12, "minutes left", error)) return false;
  if (!ReadNumber(lines[9], 0, 9, graphics)) return Bad(10, "graphics", error);
  if (!ReadNumber(lines[11], 0, 999999, minutes)) return Bad(12, "minutes left", error);
  // DORINFO1.DEF is node 1's; nodes 10 and on are named with letters from A.
  int node = 1;
  const std::string base = BaseName(name);
  // BaseName has made the letters upper case, so dorinfob.def gives 10 + 1 = 11. Node 1 stays for
  // the digit 0 and for a file of another name that was recognised by its content.
  if (base.size() == 12 && base.compare(0, 7, "DORINFO") == 0) {
    const char n = base[7];
    if (n >= '1' && n <= '9') node = n - '0';
    if (n >= 'A' && n <= 'Z') node = 10 + (n - 'A');
  }
  drop.format = DropFormat::kDorInfo;
  std::string caller = lines[6];
  // Without a last name no blank is added; with both names empty CleanName puts its own text in.
  if (!lines[7].empty()) caller += " " + lines[7];
  drop.caller = CleanName(caller);
  drop.node = node;
  drop.time_left_s = minutes * 60;
  drop.ansi = graphics != 0;
  drop.telnet = false;
  drop.cursor_modes = false;
  return true;
}

bool NamedDorInfo(const std::string& base) {
  // The length is tested first, so that base[7] and the compare at 8 lie inside the string. `base`
  // must already be upper case.
  return base.size() == 12 && base.compare(0, 7, "DORINFO") == 0 &&
         base.compare(8, 4, ".DEF") == 0 && std::isalnum(static_cast<unsigned char>(base[7]));
}

bool ReadFileBytes(const std::string& path, std::string& content, std::string& error) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    error = std::strerror(errno);
    return false;
  }
  // A pipe is turned away by its type, as opening one to read could wait for a writer.
  if (!S_ISREG(info.st_mode)) {
    error = "not a plain file";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = std::strerror(errno);
    return false;
  }
  content.resize(kMaxBytes);
  in.read(content.data(), static_cast<std::streamsize>(kMaxBytes));
  // A file shorter than the buffer ends the read early, which is no error here: gcount() tells how
  // many bytes came, and the rest of the buffer is cut off.
  content.resize(static_cast<std::size_t>(in.gcount()));
  return true;
}

}  // namespace

bool ParseDropFile(std::string_view name, std::string_view content, DropFile& drop,
                   std::string& error) {
  const std::vector<std::string> lines = SplitLines(content);
  const std::string base = BaseName(name);
  DropFile parsed;
  bool ok = false;
  // A known name is final: when its parser refuses the text, the other formats are not tried.
  if (base == "DOOR32.SYS") {
    ok = ParseDoor32(lines, parsed, error);
  } else if (base == "DOOR.SYS") {
    ok = ParseDoorSys(lines, parsed, error);
  } else if (NamedDorInfo(base)) {
    ok = ParseDorInfo(name, lines, parsed, error);
  } else {
    // By content: DOOR.SYS opens with a port name; DOOR32.SYS has eleven lines and a connection
    // type; DORINFO has a port name on line 4.
    std::string ignored;
    if (!lines.empty() && Upper(lines[0]).compare(0, 3, "COM") == 0) {
      ok = ParseDoorSys(lines, parsed, error);
    } else if (lines.size() >= 11 && lines.size() <= 12 && ParseDoor32(lines, parsed, ignored)) {
      ok = true;
    } else if (lines.size() >= 4 && Upper(lines[3]).compare(0, 3, "COM") == 0) {
      ok = ParseDorInfo(name, lines, parsed, error);
    } else {
      error = "not a DOOR32.SYS, DOOR.SYS or DORINFO1.DEF drop file";
    }
  }
  if (ok) drop = parsed;
  return ok;
}

bool ReadDropFile(const std::string& path, DropFile& drop, std::string& error) {
  std::string content;
  if (!ReadFileBytes(path, content, error)) return false;
  return ParseDropFile(path, content, drop, error);
}

bool LooksLikeDropFile(const std::string& path) {
  const std::string base = BaseName(path);
  // A matching name is enough without opening the file, so a missing or malformed DOOR.SYS is also
  // true here; ReadDropFile still has to be asked whether it can be used.
  if (base == "DOOR32.SYS" || base == "DOOR.SYS" || NamedDorInfo(base)) return true;
  DropFile drop;
  std::string error;
  return ReadDropFile(path, drop, error);
}

}  // namespace host::door
