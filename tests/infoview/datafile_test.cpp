/*
 * Checks the readers of ORV.DAT against small files written case by case, from the category names
 * through the entry table to the rows of one entry. ReadCategories comes first: it leaves the
 * category count in the DataFile, and the entry table starts only behind the names, 30 bytes
 * apiece. ReadCategoryEntries then picks the entries of one category, and LoadEntry turns one of
 * them into rows. From these three, 1 or more is success, while 0 and the negative values are
 * failures, -2 meaning refused memory. Faults armed in the DOS layer make a chosen open, seek,
 * read or allocation fail.
 */
#include "infoview/datafile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fixture.h"
#include "platform/dos/faults.h"

namespace {

using dos::faults::Kind;
using infoview::DataFile;
using infoview::EntryInfo;
using infoview::ItemArray;
using infoview::RowList;
using infoview_test::Article;
using infoview_test::Picture;

class DataFileTest : public infoview_test::InFolder {
 protected:
  // Reads the categories and the entries of `category`, expecting both to succeed.
  void ReadAll(std::uint8_t category = 0) {
    // ASSERT_GE returns from the function it stands in, which therefore has to be void. Names come
    // first, because the entry table is found from the count they leave in file_.
    ASSERT_GE(infoview::ReadCategories(file_, names_), 1);
    ASSERT_GE(infoview::ReadCategoryEntries(file_, entries_, category), 1);
  }
  const EntryInfo& EntryAt(int i) const {
    return *static_cast<const EntryInfo*>(entries_.At(static_cast<std::int16_t>(i)));
  }
  // The characters of content row `i`.
  std::string RowText(int i) const {
    const infoview::Row* row = rows_.RowAt(static_cast<std::int16_t>(i));
    std::string text;
    // n counts cells, not bytes: cell c has its character at 2 * c and its attribute at 2 * c + 1.
    // With n = 0 the text is empty.
    for (int c = 0; c < row->n; ++c) text.push_back(static_cast<char>(row->cells[2 * c]));
    return text;
  }
  std::vector<int> RowAttributes(int i) const {
    const infoview::Row* row = rows_.RowAt(static_cast<std::int16_t>(i));
    std::vector<int> attributes;
    for (int c = 0; c < row->n; ++c) attributes.push_back(row->cells[2 * c + 1]);
    return attributes;
  }
  // Loads the only entry of a one-category file holding `entry`.
  std::int16_t LoadOnly(const orvdat::Entry& entry) {
    WriteDat(orvdat::Content{{"Only"}, {entry}});
    ReadAll();
    return infoview::LoadEntry(file_, EntryAt(0), rows_);
  }

  DataFile file_;
  ItemArray names_{5, 2};
  ItemArray entries_{5, 2};
  // A picture has 50 rows and so loads without growing the list; a longer article grows it by 10.
  RowList rows_{50, 10};
};

TEST_F(DataFileTest, OneCategoryOneEntry) {
  // Article appends the end byte, so the line feed is not the entry's last byte and the line
  // counts as complete.
  WriteDat(orvdat::Content{{"Group"}, {Article("Hello", 0, "hi there\n")}});
  ASSERT_EQ(infoview::ReadCategories(file_, names_), 1);
  EXPECT_EQ(file_.category_count, 1);
  EXPECT_STREQ(static_cast<const char*>(names_.At(0)), "Group");
  ASSERT_EQ(infoview::ReadCategoryEntries(file_, entries_, 0), 1);
  ASSERT_EQ(entries_.Count(), 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(EntryAt(0).name), "Hello");
  EXPECT_EQ(EntryAt(0).record_index, 0);
  EXPECT_EQ(EntryAt(0).kind, 0);
  ASSERT_EQ(infoview::LoadEntry(file_, EntryAt(0), rows_), 1);
  ASSERT_EQ(rows_.Count(), 1);
  EXPECT_EQ(RowText(0), "hi there");
}

TEST_F(DataFileTest, EntriesOfOneCategoryInTableOrder) {
  WriteDat(orvdat::Content{
      {"A", "B", "Nobody"},
      {Article("a0", 0, ""), Article("b1", 1, ""), Article("a2", 0, ""), Picture("b3", 1, "")}});
  ASSERT_EQ(infoview::ReadCategories(file_, names_), 3);
  // The return value counts the whole table, 4 records; only the two of category 1, b1 and b3, go
  // into the list. Their record_index is likewise the place in the table, 1 and 3, not in the
  // list.
  ASSERT_EQ(infoview::ReadCategoryEntries(file_, entries_, 1), 4);
  ASSERT_EQ(entries_.Count(), 2);
  EXPECT_EQ(EntryAt(0).record_index, 1);
  EXPECT_EQ(EntryAt(1).record_index, 3);
  EXPECT_EQ(EntryAt(1).kind, 1);
  entries_.FreeAll();
  // A category that no record names: empty, and the whole table's count is still returned.
  EXPECT_EQ(infoview::ReadCategoryEntries(file_, entries_, 2), 4);
  EXPECT_EQ(entries_.Count(), 0);
}

TEST_F(DataFileTest, NamesStartAtOffsetOneWhateverTheCount) {
  // 255 is the largest count the byte can hold and must not come back as -1, as the entry count
  // would. The table behind the names moves with the count: after 255 names the entry count is at
  // 1 + 255 * 30 = 7651.
  for (int count : {10, 32, 255}) {
    orvdat::Content content;
    for (int i = 0; i < count; ++i) content.categories.push_back("Cat " + std::to_string(i));
    content.entries.push_back(Article("last", static_cast<std::uint8_t>(count - 1), "x\n"));
    WriteDat(content);
    DataFile file;
    ItemArray names(5, 2);
    ItemArray entries(5, 2);
    ASSERT_EQ(infoview::ReadCategories(file, names), count);
    ASSERT_EQ(names.Count(), count);
    EXPECT_STREQ(static_cast<const char*>(names.At(static_cast<std::int16_t>(count - 1))),
                 ("Cat " + std::to_string(count - 1)).c_str());
    EXPECT_EQ(infoview::ReadCategoryEntries(file, entries, static_cast<std::uint8_t>(count - 1)),
              1);
    EXPECT_EQ(entries.Count(), 1);
  }
}

TEST_F(DataFileTest, NameFieldWithoutNulEndsAfterItsTwentyNinthCharacter) {
  std::string bytes(1, '\x01');
  // The count byte above is stored plain, the name bytes are masked. Thirty letters fill the field
  // and leave no room for a NUL; they wrap after Z, so the 27th to 30th are A, B, C and D, and D
  // is missing from the result.
  for (int i = 0; i < 30; ++i)
    bytes.push_back(static_cast<char>(('A' + i % 26) ^ infoview::kScrambleMask));
  WriteDat(bytes);
  ASSERT_EQ(infoview::ReadCategories(file_, names_), 1);
  EXPECT_STREQ(static_cast<const char*>(names_.At(0)), "ABCDEFGHIJKLMNOPQRSTUVWXYZABC");
}

TEST_F(DataFileTest, ReadCategoriesResults) {
  const std::string good =
      orvdat::Encode(orvdat::Content{{"One", "Two"}, {}}, infoview::kScrambleMask);
  struct Case {
    const char* what;
    bool write;
    std::string bytes;
    std::int16_t expected;
  };
  // -1 means that the count byte was missing or 0; 0 means no file, or names that end early. The
  // good bytes are 1 + 2 * 30 + 1 = 62: cut at 45 they stop within the second name, and a count of
  // 3 would need 91 for the names alone.
  const Case cases[] = {
      {"no file", false, "", 0},
      {"empty file", true, "", -1},
      {"count 0", true, std::string(1, '\0').append(good, 1), -1},
      {"names cut short", true, good.substr(0, 45), 0},
      {"whole tables", true, good, 2},
      {"count 3 over two names and the entry count", true, std::string(1, '\x03').append(good, 1),
       0},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(folder_ / "ORV.DAT");
    if (c.write) WriteDat(c.bytes);
    DataFile file;
    ItemArray names(5, 2);
    EXPECT_EQ(infoview::ReadCategories(file, names), c.expected) << c.what;
  }
}

TEST_F(DataFileTest, FailedOpenSeekAndRead) {
  WriteDat(orvdat::Content{{"One"}, {Article("e", 0, "x\n")}});
  struct Case {
    Kind kind;
    std::int16_t expected;
  };
  // A failed read of the count byte gives -1 as an empty file does, while a failed open or seek
  // gives 0 like an absent file.
  for (const Case c : {Case{Kind::kOpen, 0}, Case{Kind::kSeek, 0}, Case{Kind::kRead, -1}}) {
    DataFile file;
    ItemArray names(5, 2);
    dos::faults::Reset();
    dos::faults::FailNth(c.kind, 1);
    EXPECT_EQ(infoview::ReadCategories(file, names), c.expected) << static_cast<int>(c.kind);
  }
  dos::faults::Reset();
  ASSERT_EQ(infoview::ReadCategories(file_, names_), 1);
  infoview::EntryRecord record;
  // Both readers open, seek and read for themselves, so the first operation of the armed kind is
  // theirs. Reset before each arming clears the counters and the fault already spent.
  for (Kind kind : {Kind::kOpen, Kind::kSeek, Kind::kRead}) {
    dos::faults::Reset();
    dos::faults::FailNth(kind, 1);
    EXPECT_EQ(infoview::ReadEntryRecord(file_, 0, record), -1) << static_cast<int>(kind);
    dos::faults::Reset();
    dos::faults::FailNth(kind, 1);
    EXPECT_EQ(infoview::ReadEntryCount(file_), -1) << static_cast<int>(kind);
  }
  dos::faults::Reset();
  EXPECT_EQ(infoview::ReadEntryRecord(file_, 0, record), 1);
}

TEST_F(DataFileTest, EntryCountIsASignedByte) {
  const std::string tables = orvdat::Encode(orvdat::Content{{"One"}, {}}, infoview::kScrambleMask);
  struct Case {
    std::string tail;  // what stands behind the names
    std::int16_t count;
    std::int16_t entries;  // ReadCategoryEntries
  };
  // The byte is stored unmasked and read as two's complement: 0x80 is 128 - 256 = -128 and 0xFE is
  // 254 - 256 = -2. ReadCategoryEntries hands such a negative count back as its result.
  const Case cases[] = {
      {"", -1, -1},                  // no count byte
      {std::string(1, '\0'), 0, 0},  // no entries: the selection fails (below 1)
      {"\x80", -128, -128},          // 128 and more select nothing and read no record
      {"\xFE", -2, -2},
      {"\xFF", -1, -1},  // reads the same as a failed read
      {"\x01", 1, -1},   // one record announced, none stored
  };
  for (const Case& c : cases) {
    // 31 bytes are the category count and one 30-byte name; the tail takes the place of the entry
    // count that Encode wrote behind them.
    WriteDat(tables.substr(0, 31) + c.tail);
    DataFile file;
    ItemArray names(5, 2);
    ItemArray entries(5, 2);
    ASSERT_EQ(infoview::ReadCategories(file, names), 1);
    EXPECT_EQ(infoview::ReadEntryCount(file), c.count) << testing::PrintToString(c.tail);
    EXPECT_EQ(infoview::ReadCategoryEntries(file, entries, 0), c.entries)
        << testing::PrintToString(c.tail);
    EXPECT_EQ(entries.Count(), 0);
  }
}

// A write-protected ORV.DAT reads: every reader opens it for reading only.
TEST_F(DataFileTest, ReadOnlyFileReads) {
  WriteDat(orvdat::Content{{"One"}, {Article("e", 0, "line\n")}});
  std::filesystem::permissions(folder_ / "ORV.DAT", std::filesystem::perms::owner_read |
                                                        std::filesystem::perms::group_read |
                                                        std::filesystem::perms::others_read);
  // The DOS layer refuses writing to it, even for a privileged user.
  dos::Handle handle = 0;
  std::uint16_t error = 0;
  // Proves that the protection is in force, so the reads below succeed only because they ask for
  // read access.
  ASSERT_FALSE(dos::Open("ORV.DAT", dos::Access::kReadWrite, handle, error));
  EXPECT_EQ(error, dos::kErrorAccessDenied);
  ReadAll();
  ASSERT_EQ(infoview::LoadEntry(file_, EntryAt(0), rows_), 1);
  EXPECT_EQ(RowText(0), "line");
}

// Reading never creates the file.
TEST_F(DataFileTest, RecordReadDoesNotCreateTheFile) {
  infoview::EntryRecord record;
  // Set by hand, because ReadCategories cannot fill it without a file.
  file_.category_count = 1;
  EXPECT_EQ(infoview::ReadEntryRecord(file_, 0, record), -1);
  EXPECT_FALSE(std::filesystem::exists(folder_ / "ORV.DAT"));
}

TEST_F(DataFileTest, ArticleLines) {
  struct Case {
    const char* what;
    std::string data;  // stored data, end byte included where the builder would add it
    std::vector<std::string> rows;
  };
  const std::string z(1, orvdat::kEndByte);
  // LoadEntry leaves out the entry's last byte, and a line counts only once its line feed is read.
  // So "one\ntwo\n" without an end byte loses its final line feed and yields just "one". A tab
  // becomes five spaces, hence 60 tabs make 300 cells, of which the row keeps 80. A '~' takes the
  // next byte as the attribute and neither is shown, but a '~' straight after such a pair is an
  // ordinary character.
  const Case cases[] = {
      {"builder's end byte", "one\ntwo\n" + z, {"one", "two"}},
      {"last line ends with the entry's last byte", "one\ntwo\n", {"one"}},
      {"a line without its line feed", "one\ntwo" + z, {"one"}},
      {"empty lines", "\n\nx\n" + z, {"", "", "x"}},
      {"tab between two letters", "a\tb\n" + z, {"a     b"}},
      {"carriage return is a character", "a\r\n" + z, {"a\r"}},
      {"two marks in a row", "~\x1E~\x1Fx\n" + z, {"~\x1Fx"}},
      {"mark at the line's end", "ab~\x1E\n" + z, {"ab"}},
      {"lone mark byte at the end", "ab~\n" + z, {"ab"}},
      {"mark before a tab", "~\x1E\tq\n" + z, {"     q"}},
      {"line of 100 cells keeps 80", std::string(100, 'x') + "\n" + z, {std::string(80, 'x')}},
      {"tabs past the buffer", std::string(60, '\t') + "\n" + z, {std::string(80, ' ')}},
      {"length 0 or 1 gives nothing", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rows_.DestroyAll();
    names_.Clear();
    entries_.Clear();
    // Built without Article, which would append an end byte even to the cases that test its
    // absence. The result is 1 even when no row comes out.
    ASSERT_EQ(LoadOnly(orvdat::Entry{"A", 0, 0, c.data}), 1);
    ASSERT_EQ(rows_.Count(), static_cast<int>(c.rows.size()));
    for (std::size_t i = 0; i < c.rows.size(); ++i)
      EXPECT_EQ(RowText(static_cast<int>(i)), c.rows[i]);
  }
}

TEST_F(DataFileTest, ArticleAttributesCarryFromLineToLine) {
  const std::string z(1, orvdat::kEndByte);
  // Kind 2 loads as an article too. The literal is split after \x1E because b is a hex digit and
  // would otherwise join the escape.
  ASSERT_EQ(LoadOnly(orvdat::Entry{"A", 0, 2,
                                   "a~\x1E"
                                   "b\nc\n\n~\x1F~\x70\n" +
                                       z}),
            1);
  ASSERT_EQ(rows_.Count(), 4);
  // 15 is the attribute in force before any mark; the 0x1E set in this line still holds for the c
  // of the next.
  EXPECT_EQ(RowAttributes(0), (std::vector<int>{15, 0x1E}));
  EXPECT_EQ(RowAttributes(1), (std::vector<int>{0x1E}));
  EXPECT_EQ(RowAttributes(2), (std::vector<int>{}));
  // The second '~' of two marks is a character in the first mark's attribute, so 0x70 is too.
  EXPECT_EQ(RowText(3), "~\x70");
  EXPECT_EQ(RowAttributes(3), (std::vector<int>{0x1F, 0x1F}));
}

TEST_F(DataFileTest, ReadArticleLineSplitsAfter140Bytes) {
  // In both long lines the byte after the 140th is consumed. In the first it is the X, which is
  // lost; in the second it is the line feed, so no empty line is left behind.
  std::string stored = std::string(140, 'a') + "Xbbbbbbbbb\n" + std::string(140, 'c') + "\nend";
  for (char& c : stored) c = static_cast<char>(c ^ infoview::kScrambleMask);
  WriteDat(stored);
  infoview::FileStream stream;
  ASSERT_TRUE(stream.Open("ORV.DAT", dos::Access::kRead));
  std::uint8_t text[infoview::kArticleLineBytes + 1];
  ASSERT_TRUE(infoview::ReadArticleLine(stream, text));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(text)), std::string(140, 'a'));
  ASSERT_TRUE(infoview::ReadArticleLine(stream, text));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(text)), "bbbbbbbbb");  // the 141st is lost
  // Exactly 140 bytes and the line feed: the line simply ends.
  ASSERT_TRUE(infoview::ReadArticleLine(stream, text));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(text)), std::string(140, 'c'));
  // Cut by the end of the file: the text is there, but the line counts as not read.
  EXPECT_FALSE(infoview::ReadArticleLine(stream, text));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(text)), "end");
}

TEST_F(DataFileTest, PictureIsFedAllButItsLastByte) {
  // C is the last byte and is not fed. The picture still fills 50 rows, with blanks where the data
  // draws nothing.
  ASSERT_EQ(LoadOnly(orvdat::Entry{"P", 0, 1, "\x1B[0mABC"}), 1);
  ASSERT_EQ(rows_.Count(), 50);
  EXPECT_EQ(RowText(0).substr(0, 3), "AB ");
  EXPECT_EQ(RowAttributes(0)[0], 7);
}

TEST_F(DataFileTest, PictureThatEndsTheFileIsSuccess) {
  orvdat::Content content{{"C"}, {orvdat::Entry{"P", 0, 1, "\x1B[0mAB"}}};
  std::string bytes = orvdat::Encode(content, infoview::kScrambleMask);
  // The record claims more data than the file holds.
  bytes[2 + 30 + 34] = static_cast<char>(0xFF ^ infoview::kScrambleMask);
  WriteDat(bytes);
  ReadAll();
  ASSERT_EQ(infoview::LoadEntry(file_, EntryAt(0), rows_), 1);
  // B is shown here although it is the last stored byte: the last byte that the record claims lies
  // past the end of the file.
  EXPECT_EQ(RowText(0).substr(0, 3), "AB ");
}

// The data offset is unsigned 32-bit: every offset past the end of the file, 2 GB and more
// included, gives the empty entry (a blank picture, an article without rows).
TEST_F(DataFileTest, DataOffsetBeyondTheFileGivesTheEmptyEntry) {
  for (const std::uint32_t offset : {0x1000u, 0x7FFFFFFFu, 0x80000000u, 0xC0000000u, 0xFFFFFFFFu}) {
    for (const std::uint8_t kind : {std::uint8_t{1}, std::uint8_t{0}}) {
      SCOPED_TRACE(std::to_string(offset) + (kind == 1 ? " picture" : " article"));
      orvdat::Content content{{"C"}, {orvdat::Entry{"E", 0, kind, "xyz\nabc\n"}}};
      std::string bytes = orvdat::Encode(content, infoview::kScrambleMask);
      // Bytes 30 to 33 of the record hold the offset, lowest byte first and masked. The record
      // begins at 2 + 30, after two count bytes and one name. For 0x1000 the second of them, at
      // index 63, is 0x10 before masking.
      for (int i = 0; i < 4; ++i) {
        bytes[2 + 30 + 30 + i] =
            static_cast<char>(((offset >> (8 * i)) & 0xFF) ^ infoview::kScrambleMask);
      }
      WriteDat(bytes);
      names_.Clear();
      entries_.Clear();
      rows_.DestroyAll();
      ReadAll();
      ASSERT_EQ(infoview::LoadEntry(file_, EntryAt(0), rows_), 1);
      if (kind == 1) {
        ASSERT_EQ(rows_.Count(), 50);
        EXPECT_EQ(RowText(0), std::string(80, ' '));
      } else {
        EXPECT_EQ(rows_.Count(), 0);
      }
    }
  }
}

TEST_F(DataFileTest, UnreachableRecordOrData) {
  WriteDat(orvdat::Content{{"C"}, {Article("a", 0, "x\n")}});
  ReadAll();
  EntryInfo missing = EntryAt(0);
  missing.record_index = 9;  // past the table and the file
  EXPECT_EQ(infoview::LoadEntry(file_, missing, rows_), -1);
  for (Kind kind : {Kind::kOpen, Kind::kSeek}) {
    dos::faults::Reset();
    dos::faults::FailNth(kind, 2);  // the data stream's, after the record's
    EXPECT_EQ(infoview::LoadEntry(file_, EntryAt(0), rows_), -1) << static_cast<int>(kind);
  }
}

// Every allocation of a reader, refused in turn, gives -2 and leaves nothing behind.
TEST_F(DataFileTest, EveryAllocationFailingInTurn) {
  const std::string z(1, orvdat::kEndByte);
  WriteDat(orvdat::Content{{"One", "Two"},
                           {Article("a", 0, "l1\nl2\n" + z), Picture("p", 0, "\x1B[1mX"),
                            Article("b", 0, "q\n" + z), Article("c", 1, "")}});
  // run is a plain function pointer. The lambdas below capture nothing, so they convert to it, and
  // they share one parameter list whether or not they use all of it.
  struct Step {
    const char* what;
    std::int16_t (*run)(DataFile&, ItemArray&, ItemArray&, RowList&, int);
    int entry;
  };
  const auto categories = [](DataFile& f, ItemArray& n, ItemArray&, RowList&, int) {
    return infoview::ReadCategories(f, n);
  };
  const auto entries = [](DataFile& f, ItemArray& n, ItemArray& e, RowList&, int) {
    const std::int16_t read = infoview::ReadCategories(f, n);
    return read < 1 ? read : infoview::ReadCategoryEntries(f, e, 0);
  };
  const auto load = [](DataFile& f, ItemArray& n, ItemArray& e, RowList& r, int entry) {
    std::int16_t read = infoview::ReadCategories(f, n);
    if (read >= 1) read = infoview::ReadCategoryEntries(f, e, 0);
    if (read < 1) return read;
    return infoview::LoadEntry(
        f, *static_cast<const EntryInfo*>(e.At(static_cast<std::int16_t>(entry))), r);
  };
  const Step steps[] = {{"categories", categories, 0},
                        {"entries", entries, 0},
                        {"article", load, 0},
                        {"picture", load, 1}};
  for (const Step& step : steps) {
    // Allocations of the lists themselves come first; count them with no fault armed.
    dos::faults::Reset();
    int before = 0;
    int total = 0;
    std::int16_t clean = 0;
    {
      // A run without faults finds out which allocations are the reader's own: those counted after
      // before, up to total.
      ItemArray names(5, 2);
      ItemArray list(5, 2);
      RowList rows(50, 10);
      before = dos::faults::Count(Kind::kAlloc);
      DataFile file;
      clean = step.run(file, names, list, rows, step.entry);
      total = dos::faults::Count(Kind::kAlloc);
    }
    ASSERT_GE(clean, 1) << step.what;
    ASSERT_GT(total, before) << step.what;
    // Reset puts the counter at 0 ahead of the lists, so nth includes their allocations, just as
    // in the clean run. With before at 3 and total at 5, say, the 4th and the 5th would be refused
    // in turn.
    for (int nth = before + 1; nth <= total; ++nth) {
      dos::faults::Reset();
      dos::faults::FailNth(Kind::kAlloc, nth);
      ItemArray names(5, 2);
      ItemArray list(5, 2);
      RowList rows(50, 10);
      DataFile file;
      const std::int16_t result = step.run(file, names, list, rows, step.entry);
      EXPECT_EQ(result, -2) << step.what << " allocation " << nth;
    }
  }
}

}  // namespace
