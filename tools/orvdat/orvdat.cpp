/*
 * Turns a manifest and the files it names into the bytes of the viewer's data file, and turns
 * stored text back into its source notation for messages and listings. ParseManifest reads through
 * ReadSourceFile, converts names, articles and pictures into their stored form, gathers them in a
 * Content in manifest order and ends with Check. Encode then lays that Content out as category
 * names, entry records and data. It cuts counts and lengths to their field widths without testing
 * them, so a Content must pass Check first. Functions that can fail return false and leave a
 * message in `error`.
 */
#include "orvdat.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "checks.h"
#include "infoview/datafile.h"
#include "sauce.h"

namespace orvdat {
namespace {

// Exclusive-or undoes itself, so applying the same mask again gives the plain bytes back. With a
// mask of 0x0F, 'A' (0x41) would be stored as 0x4E.
void PutScrambled(std::string& out, const std::string& bytes, std::uint8_t mask) {
  for (char c : bytes) out.push_back(static_cast<char>(static_cast<std::uint8_t>(c) ^ mask));
}

// Gives a name its fixed width: cut one byte short of the field, then filled with zeros, so that
// at least one zero always ends it before scrambling.
std::string Field(const std::string& name) {
  std::string field = name.substr(0, infoview::kNameField - 1);
  field.resize(infoview::kNameField, '\0');
  return field;
}

// The result -1 marks a character that is no hex digit; ConvertMarks uses the same value for a
// position past the end.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  // The carriage return is dropped at the end only, where getline leaves it on lines that end in
  // CR LF.
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// What a name that is no regular file is, for a message.
std::string KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

}  // namespace

// Fills `bytes` with the whole file. On failure it may hold the part read so far, so callers must
// not use it then.
bool ReadSourceFile(const std::filesystem::path& path, std::string& bytes, std::string& error) {
  // Opened without waiting, so that a FIFO is refused instead of waited on.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = path.string() + " cannot be read: " + std::strerror(errno);
    return false;
  }
  struct stat info {};
  // The open descriptor is examined, not the path, so the file that is tested is the very one that
  // is read.
  if (::fstat(fd, &info) != 0) {
    // The message is made before the descriptor is closed, because close may change errno.
    error = path.string() + " cannot be read: " + std::strerror(errno);
    ::close(fd);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    error = path.string() + " is " + KindOf(info.st_mode) + ", not a file";
    ::close(fd);
    return false;
  }
  bytes.clear();
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A read interrupted by a signal has delivered nothing and is simply tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = path.string() + " cannot be read: " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    // Tested before appending, so `bytes` never grows beyond the limit; a file of exactly
    // kMaxSourceBytes is accepted.
    if (bytes.size() + static_cast<std::size_t>(n) > kMaxSourceBytes) {
      error = path.string() + " is larger than 1 MiB: no source file of an entry is that large";
      ::close(fd);
      return false;
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

namespace {}  // namespace

// Gives one line for each distinct text, in the order of first appearance, such as "a.ans:3:1:
// warning: TEXT (also at 4:1, 9:2)".
std::vector<std::string> FormatWarnings(const std::string& file,
                                        const std::vector<Warning>& warnings) {
  // Warnings of the same text are said once, at the first place, with the other places behind.
  struct Group {
    // These point into the caller's vector, which is not changed during the call; the lines
    // returned are copies.
    const Warning* first;
    std::vector<const Warning*> others;
  };
  std::vector<Group> groups;
  for (const Warning& w : warnings) {
    auto group = std::find_if(groups.begin(), groups.end(),
                              [&w](const Group& g) { return g.first->text == w.text; });
    if (group == groups.end()) {
      groups.push_back({&w, {}});
    } else {
      group->others.push_back(&w);
    }
  }
  // Counts the places behind the first one: with ten others, eight are listed and "and 2 more
  // places" follows.
  constexpr std::size_t kPlacesShown = 8;
  std::vector<std::string> lines;
  for (const Group& g : groups) {
    std::string line = file + ":" + std::to_string(g.first->line) + ":" +
                       std::to_string(g.first->column) + ": warning: " + g.first->text;
    if (!g.others.empty()) {
      line += " (also at";
      for (std::size_t k = 0; k < g.others.size() && k < kPlacesShown; ++k) {
        line += (k == 0 ? " " : ", ") + std::to_string(g.others[k]->line) + ":" +
                std::to_string(g.others[k]->column);
      }
      if (g.others.size() > kPlacesShown) {
        line += " and " + std::to_string(g.others.size() - kPlacesShown) + " more places";
      }
      line += ")";
    }
    lines.push_back(line);
  }
  return lines;
}

// The two count bytes are stored plain; names, records and data are scrambled.
std::string Encode(const Content& content, std::uint8_t mask) {
  std::string out;
  out.push_back(static_cast<char>(content.categories.size() & 0xFF));
  for (const auto& name : content.categories) PutScrambled(out, Field(name), mask);
  out.push_back(static_cast<char>(content.entries.size() & 0xFF));
  // The data begins behind the records, which are not written yet. At this point `out` holds both
  // count bytes and all category names, so adding the size of all records gives the first offset.
  std::uint32_t offset =
      static_cast<std::uint32_t>(out.size() + content.entries.size() * infoview::kRecordBytes);
  for (const auto& entry : content.entries) {
    std::string record = Field(entry.name);
    // The length has 16 bits in the record; Check keeps longer data out, which would otherwise be
    // cut silently.
    const auto length = static_cast<std::uint16_t>(entry.data.size());
    for (int shift = 0; shift < 32; shift += 8) {
      // Low byte first: an offset of 0x1234 is stored as 34 12 00 00.
      record.push_back(static_cast<char>((offset >> shift) & 0xFF));
    }
    record.push_back(static_cast<char>(length & 0xFF));
    record.push_back(static_cast<char>(length >> 8));
    record.push_back(static_cast<char>(entry.category));
    record.push_back(static_cast<char>(entry.kind));
    PutScrambled(out, record, mask);
    // Data blocks follow one another without gaps: if the first entry starts at S and has 100
    // bytes, the second starts at S + 100.
    offset += static_cast<std::uint32_t>(entry.data.size());
  }
  // Must run in the same order as the loop above, because the offsets were added up in that order.
  for (const auto& entry : content.entries) PutScrambled(out, entry.data, mask);
  return out;
}

// Tests everything Encode takes for granted and stops at the first breach. ParseManifest finds
// most of these earlier and names the manifest line; here the entry's category number is tested as
// well. A Content without entries passes.
bool Check(const Content& content, std::string& error) {
  if (content.categories.empty() || content.categories.size() > kMaxCategories) {
    error = std::to_string(content.categories.size()) + " categories: the viewer shows 1 to 255";
    return false;
  }
  if (content.entries.size() > kMaxEntries) {
    error = std::to_string(content.entries.size()) + " entries: the viewer shows at most 127";
    return false;
  }
  for (const auto& name : content.categories) {
    if (name.size() > kMaxName) {
      error = "category name \"" + ShowMarks(name) + "\" is longer than 29 bytes";
      return false;
    }
  }
  for (const auto& entry : content.entries) {
    if (entry.name.size() > kMaxName) {
      error = "entry name \"" + ShowMarks(entry.name) + "\" is longer than 29 bytes";
      return false;
    }
    if (entry.data.size() > kMaxData) {
      error = "entry \"" + ShowMarks(entry.name) + "\" has " + std::to_string(entry.data.size()) +
              " bytes of data: at most 65,535 with its end byte";
      return false;
    }
    if (entry.category >= content.categories.size()) {
      error = "entry \"" + ShowMarks(entry.name) + "\" names no category";
      return false;
    }
  }
  return true;
}

// Turns source notation into stored form: "{1F}" becomes '~' and the byte 0x1F, "{{" becomes one
// '{', and a single '}' stays. `stored` is cleared first, so it must not be the same string as
// `source`; on failure it holds only the part converted so far.
bool ConvertMarks(const std::string& source, std::string& stored, std::string& error) {
  stored.clear();
  for (std::size_t i = 0; i < source.size(); ++i) {
    const char c = source[i];
    if (c == '~') {
      error = "a bare '~' would start a colour mark; write marks as {XX}";
      return false;
    }
    if (c == '\0') {
      error = "a NUL byte would end the line";
      return false;
    }
    if (c != '{') {
      stored.push_back(c);
      continue;
    }
    if (i + 1 < source.size() && source[i + 1] == '{') {
      stored.push_back('{');
      ++i;
      continue;
    }
    // Each position is compared with the length before it is read, so a mark cut off at the end of
    // the text gives -1 and the message below.
    const int high = i + 1 < source.size() ? HexDigit(source[i + 1]) : -1;
    const int low = i + 2 < source.size() ? HexDigit(source[i + 2]) : -1;
    if (high < 0 || low < 0 || i + 3 >= source.size() || source[i + 3] != '}') {
      error = "a colour mark is written {XX} with two hex digits (a literal '{' as {{)";
      return false;
    }
    const int attribute = high * 16 + low;
    // These two values are the NUL and the line feed, which would end the stored line in the
    // middle of a mark.
    if (attribute == 0x00 || attribute == 0x0A) {
      error = "colour mark {" + source.substr(i + 1, 2) + "} would end the line";
      return false;
    }
    stored.push_back('~');
    stored.push_back(static_cast<char>(attribute));
    // Steps over the two digits and the closing brace; the loop's own step passes the opening one.
    i += 3;
  }
  return true;
}

// Converts an article line by line and makes sure that the viewer can hold each line, both as
// stored bytes and as cells on the screen.
bool ArticleFromSource(const std::string& source, const std::string& file_label, std::string& data,
                       std::string& error) {
  data.clear();
  std::uint8_t attribute = infoview::kArticleStartAttribute;
  std::size_t start = 0;
  int line_number = 0;
  // "a\nb" and "a\nb\n" give the same data: a last line without a line feed gets one, and a final
  // line feed starts no further line. An empty source gives the end byte alone.
  while (start < source.size()) {
    std::size_t end = source.find('\n', start);
    if (end == std::string::npos) end = source.size();
    std::string line = source.substr(start, end - start);
    start = end + 1;
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string where = file_label + ":" + std::to_string(line_number) + ": ";
    std::string stored;
    if (!ConvertMarks(line, stored, error)) {
      error = where + error;
      return false;
    }
    // Counts the stored form, in which a mark takes two bytes instead of the four of "{1F}".
    if (stored.size() > kMaxLineBytes) {
      error = where + "the line holds " + std::to_string(stored.size()) +
              " bytes: the viewer reads at most 140";
      return false;
    }
    // The extra byte keeps a zero behind a line of the full length.
    std::uint8_t text[kMaxLineBytes + 1] = {};
    for (std::size_t i = 0; i < stored.size(); ++i) text[i] = static_cast<std::uint8_t>(stored[i]);
    // Only the number of cells is used and the cells are dropped. The buffer has room for more
    // cells than a line may show, so that an overlong line can be noticed.
    std::uint8_t cells[2 * kMaxLineBytes];
    const int n =
        infoview::ExpandArticleLine(text, attribute, cells, static_cast<int>(kMaxLineBytes));
    if (n > kMaxLineCells) {
      error = where + "the line expands to " + std::to_string(n) +
              " cells (tabs count five): at most 80";
      return false;
    }
    data += stored;
    data.push_back('\n');
  }
  data.push_back(kEndByte);
  return true;
}

std::string PictureFromAnsi(const std::string& ansi) {
  // The SAUCE record with its comments and the Ctrl-Z before it, or a Ctrl-Z that ends the
  // file, mark the file's end; the viewer would draw them.
  const Sauce sauce = ReadSauce(ansi);
  std::string data = ansi.substr(0, sauce.picture_bytes);
  // A file that already ends in the end byte thus keeps one instead of getting a second.
  if (!sauce.present && !data.empty() && data.back() == kEndByte) data.pop_back();
  data.push_back(kEndByte);
  return data;
}

// Appends to `content` and to `warnings` without clearing either, and on failure leaves what was
// read before the faulty line. Entries belong to the category named last. A null `warnings` skips
// the picture checks.
bool ParseManifest(const std::filesystem::path& source, Content& content, std::string& error,
                   std::vector<std::string>* warnings) {
  std::error_code ec;
  // With an error code the test does not throw: a path that cannot be examined counts as no
  // folder, and ReadSourceFile then reports why it cannot be read.
  const auto manifest = std::filesystem::is_directory(source, ec) ? source / kManifestName : source;
  std::string text;
  if (!ReadSourceFile(manifest, text, error)) return false;
  // File names in the manifest are taken from its own folder, not from the current one; an
  // absolute name replaces the folder when the two are joined.
  const auto folder = manifest.parent_path();
  std::istringstream lines(text);
  std::string line;
  int line_number = 0;
  while (std::getline(lines, line)) {
    ++line_number;
    const std::string where = manifest.string() + ":" + std::to_string(line_number) + ": ";
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    const auto space = line.find_first_of(" \t");
    // Without a blank in the line `space` is npos, and the whole line becomes the word.
    const std::string word = line.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : Trim(line.substr(space));
    if (word == "category") {
      std::string name;
      if (rest.empty() || !ConvertMarks(rest, name, error)) {
        error = where + (rest.empty() ? "a category needs a name" : error);
        return false;
      }
      if (name.size() > kMaxName) {
        error = where + "the name holds " + std::to_string(name.size()) + " bytes: at most 29";
        return false;
      }
      // Compared before adding, so the 255th category is taken and the 256th refused.
      if (content.categories.size() == kMaxCategories) {
        error = where + "more than 255 categories";
        return false;
      }
      content.categories.push_back(name);
      continue;
    }
    if (word != "picture" && word != "article") {
      error = where + "expected 'category', 'picture' or 'article', not '" + word + "'";
      return false;
    }
    if (content.categories.empty()) {
      error = where + "an entry before the first category";
      return false;
    }
    // The last '=' divides the line, so a name may contain one: "A = B = c.ans" names the entry "A
    // = B" and the file c.ans.
    const auto equals = rest.rfind('=');
    if (equals == std::string::npos) {
      error = where + "expected NAME = FILE";
      return false;
    }
    Entry entry;
    const std::string source_name = Trim(rest.substr(0, equals));
    const std::string file = Trim(rest.substr(equals + 1));
    if (source_name.empty() || file.empty() || !ConvertMarks(source_name, entry.name, error)) {
      // The conversion is not tried when a part is missing, so its message applies only if both
      // parts are there.
      error = where + (source_name.empty() || file.empty() ? "expected NAME = FILE" : error);
      return false;
    }
    if (entry.name.size() > kMaxName) {
      error = where + "the name holds " + std::to_string(entry.name.size()) + " bytes: at most 29";
      return false;
    }
    if (content.entries.size() == kMaxEntries) {
      error = where + "more than 127 entries";
      return false;
    }
    const auto path = folder / file;
    std::string bytes;
    if (!ReadSourceFile(path, bytes, error)) {
      error = where + error;
      return false;
    }
    entry.category = static_cast<std::uint8_t>(content.categories.size() - 1);
    if (word == "picture") {
      entry.kind = infoview::kPictureKind;
      entry.data = PictureFromAnsi(bytes);
      // Read again from the original bytes, since PictureFromAnsi has cut the record off the
      // entry's data.
      const Sauce sauce = ReadSauce(bytes);
      const bool marked = MarkedForViewer(sauce);
      if (warnings != nullptr && !marked) {
        const bool ice = sauce.present && (sauce.flags & 1) != 0;
        // Leaves out the end byte, which PictureFromAnsi always adds, so the size is at least 1.
        // The view points into entry.data and must be used before the entry is moved away below.
        const std::string_view fed(entry.data.data(), entry.data.size() - 1);
        for (const std::string& w : FormatWarnings(path.string(), CheckPicture(fed, ice))) {
          warnings->push_back(w);
        }
      }
    } else {
      entry.kind = 0;
      if (!ArticleFromSource(bytes, path.string(), entry.data, error)) return false;
    }
    if (entry.data.size() > kMaxData) {
      // The size includes the end byte, so one is taken off to state the bytes of the content
      // itself.
      error = where + path.string() + " gives " + std::to_string(entry.data.size() - 1) +
              " bytes of data: at most 65,534";
      return false;
    }
    content.entries.push_back(std::move(entry));
  }
  if (content.categories.empty()) {
    // Said at the manifest's last line (its first, when it has none), where one would be added.
    error = manifest.string() + ":" + std::to_string(std::max(line_number, 1)) +
            ": no category: the viewer shows 1 to 255";
    return false;
  }
  return Check(content, error);
}

// The reverse of ConvertMarks: '~' with the byte 0x1F is shown as "{1F}" and '{' as "{{", so the
// result can be written into a manifest again.
std::string ShowMarks(const std::string& stored) {
  std::string shown;
  for (std::size_t i = 0; i < stored.size(); ++i) {
    // A '~' as the last byte has no attribute behind it and is shown as it is.
    if (stored[i] == '~' && i + 1 < stored.size()) {
      char mark[8];
      // Without the cast a byte above 0x7F could be negative and print as eight digits instead of
      // two.
      std::snprintf(mark, sizeof mark, "{%02X}", static_cast<std::uint8_t>(stored[i + 1]));
      shown += mark;
      ++i;
    } else if (stored[i] == '{') {
      shown += "{{";
    } else {
      shown.push_back(stored[i]);
    }
  }
  return shown;
}

}  // namespace orvdat
