// The ORV.DAT readers over a fuzzed file in a scratch folder. The input is the file as it reads
// after unscrambling (the target scrambles it as the data tool does), behind one control byte
// whose low seven bits, when not 0, make that allocation of the run fail. The viewer's order is
// followed: categories, the entries of the first categories, then every entry of them loaded.
// Results must be those the readers promise, names at most 29 characters, a picture exactly 50
// rows of 80 cells and an article row at most 80 cells; ASan watches for leaks and freed memory.
// The same bytes then go through the builder's import as a picture file under a format's name
// that the input's size chooses (the cell formats' decompressors above all): whatever it accepts
// must be a picture that fits an entry, at the start of the file written, which is marked as the
// viewer's dialect.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "common.h"
#include "import.h"
#include "infoview/ansi.h"
#include "infoview/datafile.h"
#include "infoview/items.h"
#include "platform/dos/faults.h"

namespace {

// Categories and entries walked per input, so that one input stays quick.
constexpr unsigned kCategoriesWalked = 3;
constexpr int kEntriesLoaded = 6;

std::vector<std::uint8_t> Scramble(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> file(data, data + size);
  if (file.empty()) return file;
  const std::size_t entry_count_at = 1 + 30u * file[0];
  for (std::size_t i = 1; i < file.size(); ++i) {
    if (i != entry_count_at) file[i] ^= infoview::kScrambleMask;
  }
  return file;
}

bool NameFits(const std::uint8_t* name) {
  return std::memchr(name, 0, infoview::kNameField) != nullptr &&
         std::strlen(reinterpret_cast<const char*>(name)) <= infoview::kMaxNameLength;
}

void CheckRows(const infoview::RowList& rows, int kind, std::int16_t result) {
  if (kind == infoview::kPictureKind && result == 1) {
    FUZZ_CHECK(rows.Count() == infoview::kScreenRows, "a picture without 50 rows");
  }
  for (std::int16_t i = 0; i < rows.Count(); ++i) {
    const infoview::Row* row = rows.RowAt(i);
    FUZZ_CHECK(row != nullptr && row->cells != nullptr, "a row without cells in the list");
    if (kind == infoview::kPictureKind) {
      FUZZ_CHECK(row->n == infoview::kScreenColumns, "a picture row not of 80 cells");
    } else {
      FUZZ_CHECK(row->n <= 80, "an article row of more than 80 cells");
    }
  }
}

void CheckImport(const std::uint8_t* data, std::size_t size) {
  static const char* const kNames[] = {"a.ans", "a.asc", "a.pcb", "a.bin",
                                       "a.xb",  "a.adf", "a.tnd", "a.idf"};
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  // One name per input, chosen by its size, so that an input stays quick.
  orvdat::ImportOptions options;
  options.name = kNames[size % 8];
  orvdat::ImportResult result;
  std::string error;
  if (!orvdat::ImportPicture(file, options, result, error)) {
    FUZZ_CHECK(!error.empty(), "an import refused without a message");
  } else {
    FUZZ_CHECK(result.picture.size() <= 65534, "an imported picture larger than an entry");
    FUZZ_CHECK(result.file.compare(0, result.picture.size(), result.picture) == 0,
               "the written file does not begin with the picture");
    FUZZ_CHECK(orvdat::MarkedForViewer(orvdat::ReadSauce(result.file)),
               "an imported picture not marked as the viewer's dialect");
  }
}

}  // namespace

namespace {

std::filesystem::path g_file;

}  // namespace

// The file lies on drive D:, a scratch folder, so the run's current folder stays as it was.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::filesystem::path folder = fuzz::ScratchFolder("orvdat");
  setenv("ORVEN_DRIVE_D", folder.c_str(), 1);
  g_file = folder / "ORV.DAT";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return -1;
  CheckImport(data + 1, size - 1);
  const int fail_allocation = data[0] & 0x7F;
  const std::vector<std::uint8_t> file = Scramble(data + 1, size - 1);
  if (!fuzz::WriteFile(g_file, file.data(), file.size())) std::abort();

  dos::faults::Reset();
  if (fail_allocation != 0) dos::faults::FailNth(dos::faults::Kind::kAlloc, fail_allocation);
  {
    infoview::DataFile dat;
    dat.name = "D:\\ORV.DAT";
    infoview::ItemArray names{5, 2};
    infoview::ItemArray entries{5, 2};
    infoview::RowList rows{50, 10};
    const std::int16_t n = infoview::ReadCategories(dat, names);
    FUZZ_CHECK(n >= -2 && n <= 255, "a category count out of range");
    if (n > 0) {
      FUZZ_CHECK(!file.empty() && n == file[0] && names.Count() == n,
                 "the categories read are not the stored count");
      FUZZ_CHECK(file.size() >= 1 + 30u * static_cast<unsigned>(n), "names read past the end");
    }
    for (std::int16_t i = 0; i < names.Count(); ++i) {
      const auto* name = static_cast<const std::uint8_t*>(names.At(i));
      FUZZ_CHECK(std::strlen(reinterpret_cast<const char*>(name)) <= 29, "a long category name");
    }
    if (n <= 0) return 0;
    for (unsigned c = 0; c < kCategoriesWalked && c < static_cast<unsigned>(n); ++c) {
      entries.FreeAll();
      const std::int16_t e =
          infoview::ReadCategoryEntries(dat, entries, static_cast<std::uint8_t>(c));
      FUZZ_CHECK(e >= -128 && e <= 127, "an entry count beyond a signed byte");
      if (e > 0) FUZZ_CHECK(entries.Count() <= e, "more entries than the table holds");
      // A count of 0, and 128 to 253, which read as negative, select nothing (254 and 255 read as
      // the failures -2 and -1, after which a partial list is the caller's to drop).
      if (e == 0 || e < -2)
        FUZZ_CHECK(entries.Count() == 0, "a count of 0 or less selected entries");
      for (std::int16_t k = 0; k < entries.Count(); ++k) {
        const auto* info = static_cast<const infoview::EntryInfo*>(entries.At(k));
        FUZZ_CHECK(NameFits(info->name), "an entry name without its end");
        if (e > 0) FUZZ_CHECK(info->record_index < e, "an entry beyond the table");
      }
      for (std::int16_t k = 0; k < entries.Count() && k < kEntriesLoaded; ++k) {
        const auto* info = static_cast<const infoview::EntryInfo*>(entries.At(k));
        const std::int16_t loaded = infoview::LoadEntry(dat, *info, rows);
        FUZZ_CHECK(loaded == 1 || loaded == -1 || loaded == -2, "an entry load result");
        CheckRows(rows, info->kind, loaded);
        rows.DestroyAll();
      }
    }
  }
  dos::faults::Reset();
  return 0;
}
