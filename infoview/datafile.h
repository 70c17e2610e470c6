// ORV.DAT and its readers.
//
// Layout: a plain category count N; N scrambled 30-byte name fields; a plain entry count E;
// E scrambled 38-byte entry records; the scrambled entry data wherever the records point.
// Every scrambled byte is the data byte XORed with kScrambleMask. Every reader opens the file,
// positions itself, reads and closes it again; results follow the viewer's convention: a count
// or 1 for success, 0 or -1 for a failed read, -2 for exhausted memory or a refused item.
#pragma once

#include <cstddef>
#include <cstdint>

#include "infoview/items.h"
#include "infoview/stream.h"

#ifndef ORV_SCRAMBLE_MASK
#error "ORV_SCRAMBLE_MASK (the ORV.DAT mask byte) must be defined by the build"
#endif

namespace infoview {

// The one-byte mask shared by the viewer and the tool that writes ORV.DAT.
inline constexpr std::uint8_t kScrambleMask = static_cast<std::uint8_t>(ORV_SCRAMBLE_MASK);

inline constexpr std::size_t kNameField = 30;      // a name field: up to 29 characters and NUL
inline constexpr std::size_t kMaxNameLength = 29;  // a field without NUL ends after its 29th
inline constexpr std::size_t kRecordBytes = 38;    // one entry record
inline constexpr std::uint16_t kArticleLineBytes = 140;  // one article line's text buffer
inline constexpr std::uint8_t kArticleStartAttribute = 15;
inline constexpr std::uint8_t kTabCells = 5;  // a tab: five spaces, no tab stops
inline constexpr std::uint8_t kMarkByte = '~';
inline constexpr std::uint8_t kPictureKind = 1;

// Which file the readers open, and its category count (0 until ReadCategories has run).
struct DataFile {
  std::uint8_t category_count = 0;
  const char* name = "ORV.DAT";
};

// One entry record as it reads after unscrambling (38 bytes).
struct EntryRecord {
  std::uint8_t name[kNameField];
  std::uint32_t data_offset;  // absolute file position of the first data byte
  std::uint16_t data_length;  // number of data bytes
  std::uint8_t category;      // 0-based category number
  std::uint8_t kind;          // 1 = ANSI picture, every other value = article

  // Decodes the 38 unscrambled bytes of a record.
  static EntryRecord Decode(const std::uint8_t* bytes);
};

// One item of the entry list. The name field comes first, so the list window draws an
// EntryInfo exactly as it draws a category name.
struct EntryInfo {
  std::uint8_t name[kNameField];  // NUL-terminated, at most 29 characters
  std::uint8_t record_index;      // the entry's number in the entry table
  std::uint8_t kind;              // copied from the record
};
static_assert(offsetof(EntryInfo, name) == 0);

// Reads the category count and appends a heap copy of each name to `names`. N (1 to 255);
// 0 when the file cannot be opened or positioned or a name cannot be read; -1 when the count
// cannot be read or is 0; -2 when memory runs out or the list refuses a name.
std::int16_t ReadCategories(DataFile& file, ItemArray& names);

// The entry count byte as a signed 8-bit value; -1 when it cannot be read (a stored 255 reads
// the same). Needs the category count.
std::int16_t ReadEntryCount(const DataFile& file);

// Reads entry record `index` into `record`: 1, or -1 when the file cannot be opened or
// positioned or the 38 bytes cannot be read. The file is opened for reading only.
std::int16_t ReadEntryRecord(const DataFile& file, std::uint8_t index, EntryRecord& record);

// Appends an EntryInfo for every record of `category`, in table order. Returns the table's
// entry count E (whatever the category holds; 128 and more read as negative and select
// nothing), -1 on a failed read, -2 when memory runs out or the list refuses an item.
std::int16_t ReadCategoryEntries(const DataFile& file, ItemArray& entries, std::uint8_t category);

// Turns the entry's data into content rows: a picture (kind 1) through an AnsiScreen, anything
// else as an article. 1; -1 when the record or data cannot be reached; -2 when memory runs out
// or the list refuses a row.
std::int16_t LoadEntry(const DataFile& file, const EntryInfo& entry, RowList& rows);

// Feeds the picture bytes from `stream` (positioned at `offset`) to a new AnsiScreen over
// `rows`, up to the entry's last byte, which is not used. 1, or -2 when the 50 rows fail.
std::int16_t LoadPicture(FileStream& stream, std::uint32_t offset, std::uint16_t length,
                         RowList& rows);

// Reads one stored line into `text` (140 bytes and a NUL): bytes up to a line feed, which is
// consumed and not stored. After 140 bytes one more byte is read and dropped unless it is the
// line feed. Returns whether the stream is still good (a line cut by the end of file is not).
bool ReadArticleLine(FileStream& stream, std::uint8_t (&text)[kArticleLineBytes + 1]);

// Appends one Row for every article line whose line feed lies before the entry's last byte.
// 1, or -2 when memory runs out or the list refuses a row.
std::int16_t LoadArticle(FileStream& stream, std::uint32_t offset, std::uint16_t length,
                         RowList& rows);

// Expands one article line (up to its NUL) into cells: a '~' and the byte behind it set
// `attribute` (carried across lines), a tab gives five spaces, any other byte one cell. At most
// `max_cells` cells are written to `cells`; the walk goes on to keep the attribute right.
// Returns the number of cells the line expands to, which may exceed `max_cells`.
int ExpandArticleLine(const std::uint8_t* text, std::uint8_t& attribute, std::uint8_t* cells,
                      int max_cells);

// The end-of-entry rule: a loader goes on while the stream position after a read lies before
// the entry's last byte, measured from `offset` in 32 bits.
inline bool WithinEntry(std::uint32_t position, std::uint32_t offset, std::uint16_t length) {
  const std::uint32_t d = position - offset;
  return (d >> 16) == 0 && (d & 0xFFFFu) < length;
}

}  // namespace infoview
