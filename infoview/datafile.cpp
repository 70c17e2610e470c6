#include "infoview/datafile.h"

#include <new>

#include "infoview/ansi.h"
#include "platform/dos/memory.h"

namespace infoview {
namespace {

constexpr std::uint8_t kLineFeed = 10;
constexpr std::uint8_t kTab = 9;

// Reads `count` bytes and unscrambles them; false once the stream has failed.
bool ReadScrambled(FileStream& stream, std::uint8_t* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    std::uint8_t byte = 0;
    if (!stream.ReadByte(byte)) return false;
    bytes[i] = static_cast<std::uint8_t>(byte ^ kScrambleMask);
  }
  return true;
}

// A name field's length: up to its NUL, and never more than 29 characters, so a field without
// a NUL still leaves room for one.
std::size_t NameLength(const std::uint8_t* field) {
  std::size_t length = 0;
  while (length < kMaxNameLength && field[length] != 0) ++length;
  return length;
}

}  // namespace

EntryRecord EntryRecord::Decode(const std::uint8_t* bytes) {
  EntryRecord record{};
  for (std::size_t i = 0; i < kNameField; ++i) record.name[i] = bytes[i];
  record.data_offset =
      static_cast<std::uint32_t>(bytes[30]) | static_cast<std::uint32_t>(bytes[31]) << 8 |
      static_cast<std::uint32_t>(bytes[32]) << 16 | static_cast<std::uint32_t>(bytes[33]) << 24;
  record.data_length =
      static_cast<std::uint16_t>(bytes[34] | static_cast<unsigned>(bytes[35]) << 8);
  record.category = bytes[36];
  record.kind = bytes[37];
  return record;
}

std::int16_t ReadCategories(DataFile& file, ItemArray& names) {
  FileStream stream;
  if (!stream.Open(file.name, dos::Access::kRead)) return 0;
  if (!stream.Seek(0)) return 0;
  std::uint8_t count = 0;
  if (!stream.ReadByte(count) || count == 0) return -1;
  file.category_count = count;
  for (unsigned k = 0; k < count; ++k) {
    std::uint8_t field[kNameField];
    if (!ReadScrambled(stream, field, kNameField)) return 0;
    const std::size_t length = NameLength(field);
    auto* copy = static_cast<std::uint8_t*>(dos::Allocate(static_cast<std::uint32_t>(length + 1)));
    if (copy == nullptr) return -2;
    for (std::size_t i = 0; i < length; ++i) copy[i] = field[i];
    copy[length] = 0;
    if (names.Add(dos::FarFromNear(copy)) == 0) {
      dos::Release(copy);
      return -2;
    }
  }
  return count;
}

std::int16_t ReadEntryCount(const DataFile& file) {
  FileStream stream;
  if (!stream.Open(file.name, dos::Access::kRead)) return -1;
  const std::uint32_t position = 1u + 30u * file.category_count;
  std::uint8_t count = 0;
  if (!stream.Seek(position) || !stream.ReadByte(count)) return -1;
  return static_cast<std::int8_t>(count);
}

std::int16_t ReadEntryRecord(const DataFile& file, std::uint8_t index, EntryRecord& record) {
  // The position is kept in 16 bits, as the table's limits allow (at most 17,304).
  const auto position = static_cast<std::uint16_t>(2u + 30u * file.category_count + 38u * index);
  // Read-only: a viewer must work on a write-protected disk and never create the file.
  FileStream stream;
  if (!stream.Open(file.name, dos::Access::kRead)) return -1;
  if (!stream.Seek(position)) return -1;
  std::uint8_t bytes[kRecordBytes];
  if (!ReadScrambled(stream, bytes, kRecordBytes)) return -1;
  record = EntryRecord::Decode(bytes);
  return 1;
}

std::int16_t ReadCategoryEntries(const DataFile& file, ItemArray& entries, std::uint8_t category) {
  const std::int16_t count = ReadEntryCount(file);
  if (count == -1) return -1;
  for (std::int16_t i = 0; i < count; ++i) {
    EntryRecord record;
    if (ReadEntryRecord(file, static_cast<std::uint8_t>(i), record) != 1) return -1;
    if (record.category != category) continue;
    void* place = dos::Allocate(sizeof(EntryInfo));
    if (place == nullptr) return -2;
    auto* info = new (place) EntryInfo{};
    const std::size_t length = NameLength(record.name);
    for (std::size_t c = 0; c < length; ++c) info->name[c] = record.name[c];
    info->name[length] = 0;
    info->record_index = static_cast<std::uint8_t>(i);
    info->kind = record.kind;
    if (entries.Add(dos::FarFromNear(info)) == 0) {
      dos::Release(info);
      return -2;
    }
  }
  return count;
}

std::int16_t LoadEntry(const DataFile& file, const EntryInfo& entry, RowList& rows) {
  EntryRecord record;
  if (ReadEntryRecord(file, entry.record_index, record) != 1) return -1;
  FileStream stream;
  if (!stream.Open(file.name, dos::Access::kRead)) return -1;
  if (!stream.Seek(record.data_offset)) return -1;
  if (entry.kind == kPictureKind) {
    return LoadPicture(stream, record.data_offset, record.data_length, rows);
  }
  return LoadArticle(stream, record.data_offset, record.data_length, rows);
}

std::int16_t LoadPicture(FileStream& stream, std::uint32_t offset, std::uint16_t length,
                         RowList& rows) {
  AnsiScreen screen(rows);
  if (screen.Error()) return -2;
  for (;;) {
    std::uint8_t byte = 0;
    if (!stream.ReadByte(byte)) return 1;
    // The entry's last byte is read but not used.
    if (!WithinEntry(stream.Position(), offset, length)) return 1;
    screen.FeedByte(static_cast<std::uint8_t>(byte ^ kScrambleMask));
  }
}

bool ReadArticleLine(FileStream& stream, std::uint8_t (&text)[kArticleLineBytes + 1]) {
  std::uint16_t stored = 0;
  for (;;) {
    std::uint8_t byte = 0;
    if (!stream.ReadByte(byte)) break;
    byte = static_cast<std::uint8_t>(byte ^ kScrambleMask);
    if (byte == kLineFeed) break;
    text[stored++] = byte;
    if (stored == kArticleLineBytes) {
      // A longer line is split here and loses the byte read next, unless that is its end.
      stream.ReadByte(byte);
      break;
    }
  }
  text[stored] = 0;
  return stream.Good();
}

int ExpandArticleLine(const std::uint8_t* text, std::uint8_t& attribute, std::uint8_t* cells,
                      int max_cells) {
  int n = 0;
  auto put = [&](std::uint8_t character) {
    if (n < max_cells) {
      cells[2 * n] = character;
      cells[2 * n + 1] = attribute;
    }
    ++n;
  };
  for (const std::uint8_t* p = text; *p != 0; ++p) {
    if (*p == kMarkByte) {
      // A mark with no attribute byte behind it changes nothing; a mark that ends the line
      // sets the attribute and makes no cell.
      if (p[1] == 0) break;
      attribute = p[1];
      p += 2;
      if (*p == 0) break;
      // The byte behind the mark is a character even when it is another '~'.
    }
    if (*p == kTab) {
      for (int i = 0; i < kTabCells; ++i) put(' ');
    } else {
      put(*p);
    }
  }
  return n;
}

std::int16_t LoadArticle(FileStream& stream, std::uint32_t offset, std::uint16_t length,
                         RowList& rows) {
  std::uint8_t attribute = kArticleStartAttribute;
  auto* cells = static_cast<std::uint8_t*>(dos::Allocate(kArticleLineBytes * 2u));
  if (cells == nullptr) return -2;
  std::int16_t result = 1;
  for (;;) {
    std::uint8_t text[kArticleLineBytes + 1];
    if (!ReadArticleLine(stream, text)) break;
    if (!WithinEntry(stream.Position(), offset, length)) break;
    int n = ExpandArticleLine(text, attribute, cells, kArticleLineBytes);
    // A Row never holds more than the 80 cells of a screen row; a longer line keeps its first 80.
    if (n > kScreenColumns) n = kScreenColumns;
    const dos::FarPtr<Row> row = CreateRow(cells, static_cast<std::uint8_t>(n * 2));
    if (!RowComplete(row) || rows.AddRow(row) == 0) {
      DestroyRow(row);
      result = -2;
      break;
    }
  }
  dos::Release(cells);
  return result;
}

}  // namespace infoview
