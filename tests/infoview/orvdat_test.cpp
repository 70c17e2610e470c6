/*
 * Follows content from its source form to what the viewer shows. The first tests call the
 * converters alone: marks, article lines, ANSI pictures. The manifest tests write sources into a
 * folder, parse them into a Content, store that with WriteDat and read it back through the
 * viewer's own DataFile readers, so writer and reader are checked against each other. WriteDat has
 * to come before the DataFile is made.
 */
#include "orvdat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "fixture.h"
#include "infoview/datafile.h"

namespace {

using infoview_test::InFolder;

TEST(OrvdatMarks, Notation) {
  struct Case {
    std::string source;
    bool ok;
    std::string stored;
  };
  // A mark is exactly two hex digits of either case in braces and is stored as a tilde and that
  // byte. A doubled opening brace stands for one, and a lone closing brace is kept. A bare tilde
  // is refused, since in stored text it introduces a mark.
  const Case cases[] = {
      {"plain", true, "plain"},  {"{1E}x{4f}", true, "~\x1Ex~\x4F"},
      {"a {{b}", true, "a {b}"}, {"{1E}{1F}", true, "~\x1E~\x1F"},
      {"~", false, ""},          {"{1}", false, ""},
      {"{1G}", false, ""},       {"{1E", false, ""},
      {"{00}", false, ""},  // would end the line at its NUL
      {"{0A}", false, ""},  // would be a line feed
  };
  for (const Case& c : cases) {
    std::string stored, error;
    EXPECT_EQ(orvdat::ConvertMarks(c.source, stored, error), c.ok) << c.source;
    if (c.ok) {
      EXPECT_EQ(stored, c.stored) << c.source;
    } else {
      EXPECT_FALSE(error.empty()) << c.source;
    }
  }
}

TEST(OrvdatArticle, LinesAndLimits) {
  std::string data, error;
  // CR LF is stored as a plain LF, the tab stays a tab, and the unfinished last line gets its LF
  // before the 0x1A end byte.
  ASSERT_TRUE(orvdat::ArticleFromSource("one\r\n{1E}two\tx\nlast", "a.txt", data, error)) << error;
  EXPECT_EQ(data, "one\n~\x1Etwo\tx\nlast\n\x1A");

  // A tab counts as five cells, so 76 + 5 is one more than the 80 a line may have.
  const std::string wide = std::string(76, 'x') + "\t";  // 81 cells
  struct Case {
    std::string source;
    std::string message;  // what the error starts with
  };
  const Case cases[] = {
      {"ok\n" + wide + "\n", "a.txt:2: "},
      {"ok\nok\n{1E}" + std::string(80, 'x') + "\n", ""},  // a mark makes no cell: 80 is fine
      {std::string(141, 'm'), "a.txt:1: "},
      {"fine\nbad ~ here\n", "a.txt:2: "},
  };
  for (const Case& c : cases) {
    const bool ok = orvdat::ArticleFromSource(c.source, "a.txt", data, error);
    EXPECT_EQ(ok, c.message.empty()) << c.source;
    if (!ok) {
      EXPECT_EQ(error.substr(0, c.message.size()), c.message) << error;
    }
  }
}

TEST(OrvdatPicture, SauceRecordIsDropped) {
  // A SAUCE record is 128 bytes: 7 + 121.
  std::string sauce = "SAUCE00" + std::string(121, ' ');
  const std::string art = "\x1B[1;33mhi";
  EXPECT_EQ(orvdat::PictureFromAnsi(art), art + "\x1A");
  // The file's own end mark would be drawn as a character; it gives way to the entry's.
  EXPECT_EQ(orvdat::PictureFromAnsi(art + "\x1A"), art + "\x1A");
  // Just one trailing end byte gives way: of two, one is removed and one added, which leaves two.
  EXPECT_EQ(orvdat::PictureFromAnsi(art + "\x1A\x1A"), art + "\x1A\x1A");
  EXPECT_EQ(orvdat::PictureFromAnsi(art + "\x1A" + sauce), art + "\x1A");
  // Byte 104 of the record counts its comment lines of 64 bytes. Two of them make the 128 bytes
  // after COMNT, and the whole block must go along with the record.
  sauce[104] = 2;
  const std::string comments = "COMNT" + std::string(128, 'c');
  EXPECT_EQ(orvdat::PictureFromAnsi(art + "\x1A" + comments + sauce), art + "\x1A");
}

class OrvdatManifest : public InFolder {
 protected:
  void Write(const std::string& name, const std::string& text) const {
    // The temporary stream closes at the end of the statement, so the file is complete before
    // Parse reads it. Binary mode keeps the line ends as given.
    std::ofstream(folder_ / name, std::ios::binary) << text;
  }
  std::string Parse(orvdat::Content& content) const {
    std::string error;
    if (orvdat::ParseManifest(folder_ / "orv.src", content, error)) return "";
    return error;
  }
};

TEST_F(OrvdatManifest, BuildsWhatTheViewerReads) {
  Write("a.txt", "Hello {1E}there\n\tindented\n");
  Write("p.ans", "\x1B[0;1;37mP\x1B[5;5HQ");
  Write("orv.src",
        "# sample\ncategory The {1B}Group\n  article Who = a.txt\n"
        "category Pics\n  picture Logo = p.ans\n");
  orvdat::Content content;
  ASSERT_EQ(Parse(content), "");
  WriteDat(content);
  infoview::DataFile file;
  infoview::ItemArray names(5, 2), entries(5, 2);
  infoview::RowList rows(50, 10);
  ASSERT_EQ(infoview::ReadCategories(file, names), 2);
  EXPECT_STREQ(static_cast<const char*>(names.At(0)), "The ~\x1BGroup");
  // The result is 2 for either category although each holds one entry: it matches the entries of
  // the whole manifest. The entries of one category are counted by Count(), as the sample test
  // does.
  ASSERT_EQ(infoview::ReadCategoryEntries(file, entries, 0), 2);
  ASSERT_EQ(infoview::LoadEntry(file, *static_cast<infoview::EntryInfo*>(entries.At(0)), rows), 1);
  ASSERT_EQ(rows.Count(), 2);  // every line written is shown
  // The tab gives 5 cells and "indented" 8.
  EXPECT_EQ(rows.RowAt(1)->n, 13);
  // Both containers are emptied before they are filled again, so that index 0 below means the
  // picture and its first row.
  rows.DestroyAll();
  entries.FreeAll();
  ASSERT_EQ(infoview::ReadCategoryEntries(file, entries, 1), 2);
  ASSERT_EQ(infoview::LoadEntry(file, *static_cast<infoview::EntryInfo*>(entries.At(0)), rows), 1);
  // Cells alternate character and attribute. Row 5, column 5 of the escape sequence, counted from
  // 1, is RowAt(4) and byte (5 - 1) * 2 = 8; byte 1 is the attribute of the P, bright white on
  // black.
  EXPECT_EQ(rows.RowAt(4)->cells[8], 'Q');  // the picture's last byte is shown too
  EXPECT_EQ(rows.RowAt(0)->cells[1], 0x0F);
}

TEST_F(OrvdatManifest, RefusesWhatTheViewerCannotShow) {
  Write("a.txt", "x\n");
  // The end byte counts towards the size: 65534 grows to 65535 and fits, 65535 grows to 65536 and
  // is refused.
  Write("big.ans", std::string(65535, 'b'));
  Write("fits.ans", std::string(65534, 'b'));
  std::string many_categories, many_entries = "category C\n";
  for (int i = 0; i < 256; ++i) many_categories += "category C" + std::to_string(i) + "\n";
  for (int i = 0; i < 128; ++i) many_entries += "article E" + std::to_string(i) + " = a.txt\n";
  struct Case {
    std::string manifest;
    std::string message;  // the start of the error; empty when it builds
  };
  const Case cases[] = {
      {"category C\narticle " + std::string(29, 'n') + " = a.txt\n", ""},
      {"category C\narticle " + std::string(30, 'n') + " = a.txt\n", ":2: "},
      {"category " + std::string(30, 'n') + "\n", ":1: "},
      {many_categories, ":256: "},
      {many_entries, ":129: "},
      {"category C\npicture Fits = fits.ans\n", ""},
      {"category C\npicture Big = big.ans\n", ":2: "},
      {"article A = a.txt\n", ":1: "},
      {"category C\narticle A = missing.txt\n", ":2: "},
      {"category C\nsong A = a.txt\n", ":2: "},
      {"category C\narticle A a.txt\n", ":2: "},
      {"# nothing\n", "orv.src:1: no category"},
      {"# nothing\n\n# still nothing\n", "orv.src:3: no category"},
      {"", "orv.src:1: no category"},
  };
  for (const Case& c : cases) {
    Write("orv.src", c.manifest);
    orvdat::Content content;
    const std::string error = Parse(content);
    if (c.message.empty()) {
      EXPECT_EQ(error, "") << c.manifest.substr(0, 60);
    } else {
      // Searched for anywhere, because the name of the manifest stands before the line number.
      EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
  }
}

// The sample of the examples folder builds, and every line and byte its authors wrote shows.
TEST_F(OrvdatManifest, SampleRoundTrips) {
  orvdat::Content content;
  std::string error;
  ASSERT_TRUE(
      orvdat::ParseManifest(std::filesystem::path(ORVDAT_SAMPLE_DIR) / "orv.src", content, error))
      << error;
  EXPECT_GE(content.categories.size(), 4u);
  WriteDat(content);
  infoview::DataFile file;
  infoview::ItemArray names(5, 2);
  ASSERT_EQ(infoview::ReadCategories(file, names), static_cast<int>(content.categories.size()));
  int pictures = 0;
  for (std::size_t k = 0; k < content.categories.size(); ++k) {
    infoview::ItemArray entries(5, 2);
    ASSERT_GE(infoview::ReadCategoryEntries(file, entries, static_cast<std::uint8_t>(k)), 1);
    for (std::int16_t j = 0; j < entries.Count(); ++j) {
      const auto& info = *static_cast<infoview::EntryInfo*>(entries.At(j));
      // record_index counts through the entries of all categories, so it also finds the source
      // entry in the Content.
      const orvdat::Entry& source = content.entries[info.record_index];
      infoview::RowList rows(50, 10);
      ASSERT_EQ(infoview::LoadEntry(file, info, rows), 1) << source.name;
      if (info.kind == 1) {
        ++pictures;
        EXPECT_EQ(rows.Count(), 50);
      } else {
        // Each stored line ends in LF, the last one included, so the LFs give the row count; the
        // end byte adds no row.
        const auto lines = std::count(source.data.begin(), source.data.end(), '\n');
        EXPECT_EQ(rows.Count(), lines) << source.name;
      }
    }
  }
  EXPECT_GE(pictures, 3);
}

}  // namespace
