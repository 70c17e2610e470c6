/*
 * Parses and builds the 128-byte SAUCE record at the end of an ANSI file. Reading works backwards
 * from the file's end: the record, then its comment block, then one Ctrl-Z, and what remains is
 * the picture. Writing emits the same parts in forward order, for the caller to put behind the
 * picture. Both directions rely on the same fixed byte offsets, so a change to a field's size has
 * to be made in both.
 */
#include "sauce.h"

#include <algorithm>
#include <ctime>

#include "platform/host/little_endian.h"

namespace orvdat {
namespace {

constexpr std::uint8_t kCtrlZ = 26;
constexpr std::size_t kRecordBytes = 128;
constexpr std::size_t kCommentBytes = 64;  // one line of the comment block
constexpr std::size_t kMaxComments = 255;

// A text field as stored: cut or padded with spaces to `size` bytes.
std::string Field(const std::string& text, std::size_t size) {
  std::string out = text.substr(0, size);
  out.resize(size, ' ');
  return out;
}

// A text field as read: without the spaces and NULs that pad it.
std::string TrimField(std::string_view field) {
  std::size_t end = field.size();
  while (end > 0 && (field[end - 1] == ' ' || field[end - 1] == '\0')) --end;
  return std::string(field.substr(0, end));
}

// Does no bounds check: `at` + 1 must lie inside `bytes`, which holds for the full 128-byte record
// passed here.
std::uint16_t Word(std::string_view bytes, std::size_t at) {
  return le::Load16(reinterpret_cast<const std::uint8_t*>(bytes.data()) + at);
}

}  // namespace

Sauce ReadSauce(std::string_view file) {
  Sauce sauce;
  sauce.picture_bytes = file.size();
  // The size test must come first, as the subtraction would wrap on a shorter file.
  if (file.size() < kRecordBytes || file.substr(file.size() - kRecordBytes, 7) != "SAUCE00")
    return sauce;
  const std::string_view record = file.substr(file.size() - kRecordBytes);
  sauce.present = true;
  sauce.title = TrimField(record.substr(7, 35));
  sauce.author = TrimField(record.substr(42, 20));
  sauce.group = TrimField(record.substr(62, 20));
  sauce.date = TrimField(record.substr(82, 8));
  sauce.data_type = static_cast<std::uint8_t>(record[94]);
  sauce.file_type = static_cast<std::uint8_t>(record[95]);
  sauce.width = Word(record, 96);
  sauce.lines = Word(record, 98);
  sauce.flags = static_cast<std::uint8_t>(record[105]);
  sauce.tinfos = TrimField(record.substr(106, 22));
  std::size_t end = file.size() - kRecordBytes;
  // Without the cast, a count above 127 would turn negative where char is signed, and then into a
  // huge size.
  const std::size_t lines = static_cast<std::uint8_t>(record[104]);
  // Two comment lines, for example, make a block of 5 + 64 * 2 = 133 bytes, "COMNT" included.
  const std::size_t block = 5 + kCommentBytes * lines;
  if (lines > 0 && end >= block && file.substr(end - block, 5) == "COMNT") {
    for (std::size_t i = 0; i < lines; ++i) {
      sauce.comments.push_back(
          TrimField(file.substr(end - block + 5 + i * kCommentBytes, kCommentBytes)));
    }
    end -= block;
  }
  // Drops one Ctrl-Z at most; an earlier one stays part of the picture.
  if (end > 0 && static_cast<std::uint8_t>(file[end - 1]) == kCtrlZ) --end;
  sauce.picture_bytes = end;
  return sauce;
}

bool MarkedForViewer(const Sauce& sauce) {
  return sauce.tinfos == kViewerDialectFont ||
         std::find(sauce.comments.begin(), sauce.comments.end(), kViewerDialectComment) !=
             sauce.comments.end();
}

std::string WriteSauce(const Sauce& sauce, std::size_t picture_bytes, std::uint16_t lines,
                       const std::vector<std::string>& comments, const std::string& tinfos,
                       std::time_t undated) {
  std::string date = sauce.date;
  if (date.size() != 8) {
    char day[16] = "";
    std::tm parts{};
    gmtime_r(&undated, &parts);
    std::strftime(day, sizeof day, "%Y%m%d", &parts);
    date = day;
  }
  // The record keeps the count in a single byte, so comments past the 255th are dropped.
  const std::size_t count = std::min(comments.size(), kMaxComments);
  std::string out(1, static_cast<char>(kCtrlZ));
  if (count > 0) {
    out += "COMNT";
    for (std::size_t i = 0; i < count; ++i) out += Field(comments[i], kCommentBytes);
  }
  // The appends below follow the record's layout: 7 + 35 + 20 + 20 + 8 puts the size at offset 90,
  // the types at 94 and the comment count at 104, where ReadSauce looks for them.
  std::string record = "SAUCE00" + Field(sauce.title, 35) + Field(sauce.author, 20) +
                       Field(sauce.group, 20) + Field(date, 8);
  le::Append32(record,
               static_cast<std::uint32_t>(std::min<std::size_t>(picture_bytes, 0xFFFFFFFFu)));
  record.push_back(1);          // character data
  record.push_back(1);          // an ANSi picture
  le::Append16(record, 80);     // TInfo1: the width
  le::Append16(record, lines);  // TInfo2
  le::Append16(record, 0);      // TInfo3
  le::Append16(record, 0);      // TInfo4
  record.push_back(static_cast<char>(count));
  record.push_back(0);  // flags: the viewer blinks; it has no iCE colours
  record += tinfos.substr(0, 22);
  // Pads TInfoS with NULs from offset 106 to the full 128 bytes; TrimField removes them again on
  // reading.
  record.resize(kRecordBytes, '\0');
  return out + record;
}

}  // namespace orvdat
