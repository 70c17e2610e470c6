// Extraction of INSTALL.QZA: every load error code, failures injected through the DOS layer,
// damaged archives, dates and destination paths.
#include "korvelin/archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "korvelin/file_layer.h"
#include "member_header.h"
#include "platform/dos/faults.h"
#include "platform/host/little_endian.h"
#include "qza_archive.h"
#include "replay.h"

namespace fs = std::filesystem;

namespace {

// The fields run hour, minute, year, month, day: this is 15 June 1991, 14:30, which the date
// checks later pass to LocalTime in a different order.
const qza::MemberTime kExampleTime{14, 30, 1991, 6, 15};

// A linear congruential generator makes the bytes, so the same size and seed give the same data in
// every run. Different seeds keep two members from holding equal bytes, which would hide a mix-up
// between them.
std::vector<std::uint8_t> Bytes(std::size_t size, unsigned seed) {
  std::vector<std::uint8_t> out(size);
  std::uint32_t x = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < size; ++i) {
    // The unsigned multiplication wraps at 32 bits by design. The low bits of such a generator
    // repeat after short periods, so the letter is picked from bit 16 upwards, modulo the 11
    // characters of the alphabet.
    x = x * 1103515245u + 12345u;
    // Text-like: a small alphabet with repeats, so it compresses.
    out[i] = static_cast<std::uint8_t>("abcdefgh \r\n"[(x >> 16) % 11]);
  }
  return out;
}

// The check is an EXPECT because a gtest ASSERT cannot be used in a function that returns a value.
// After a failed build the test goes on with whatever the archive holds.
std::vector<std::uint8_t> Pack(const std::vector<qza::InputMember>& members) {
  std::vector<std::uint8_t> archive;
  std::string reason;
  EXPECT_TRUE(qza::BuildArchive(members, archive, reason)) << reason;
  return archive;
}

// Each test gets its own temporary directory, which stands for drive D through the environment
// variable. The archive lies in its root and the members come out in TEMP, so a test can empty or
// count TEMP without touching the archive.
class Extraction : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = orven::test::MakeTempDir("drive");
    fs::create_directories(root_ / "TEMP");
    setenv("ORVEN_DRIVE_D", root_.c_str(), 1);
    // The fault counters are shared by the whole process. Clearing them here and again in TearDown
    // keeps a fault armed by one test from hitting the next, even when a failed ASSERT left the
    // test early.
    dos::faults::Reset();
  }
  void TearDown() override {
    dos::faults::Reset();
    unsetenv("ORVEN_DRIVE_D");
  }

  void WriteArchive(const std::vector<std::uint8_t>& bytes) {
    orven::test::WriteFileBytes(root_ / "INSTALL.QZA", std::string(bytes.begin(), bytes.end()));
  }

  // Runs the extraction; the load error code, or 0 after success.
  std::uint16_t Extract(const char* destination = "D:\\TEMP") {
    std::uint16_t code = 0;
    BOOL ok = ExtractArchive("D:\\INSTALL.QZA", destination, code);
    // The return value and the code must tell the same story: TRUE exactly when the code stayed 0.
    // Checking it here covers every test that extracts.
    EXPECT_EQ(ok == TRUE, code == 0) << "result and code disagree";
    return code;
  }

  std::string Member(const std::string& name) {
    return orven::test::ReadFileBytes(root_ / "TEMP" / name);
  }

  fs::path root_;
};

// INSTALL.BIN takes three chunks, 16384 + 16384 + 7232 bytes, so a failure can be placed in its
// middle. Its name has 11 bytes, a length that SetName and the damaged-stream case rely on.
std::vector<qza::InputMember> TwoMembers() {
  return {{"INSTALL.BIN", Bytes(40000, 1), kExampleTime},
          {"README.TXT", Bytes(3000, 2), {9, 5, 2001, 12, 31}}};
}

std::time_t LocalTime(int year, int month, int day, int hour, int minute) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  // With -1, mktime works out daylight saving for that date itself. A fixed 0 would put a June
  // time one hour off in zones that observe it.
  t.tm_isdst = -1;
  return std::mktime(&t);
}

std::time_t ModifiedAt(const fs::path& p) {
  // The structure starts zeroed, so after a failed stat the function reports the failure and
  // returns time 0 rather than an indeterminate value.
  struct stat info {};
  EXPECT_EQ(stat(p.c_str(), &info), 0);
  return info.st_mtime;
}

TEST(FileLayer, DosWordsOfTheExample) {
  // The record holds hour, minute, year with the low byte first, month, day. The date word is
  // (1991 - 1980) * 512 + 6 * 32 + 15 = 5839 = 0x16CF; the time word is 14 * 2048 + 30 * 32 =
  // 29632 = 0x73C0.
  const std::uint8_t record[6] = {14, 30, 1991 & 0xFF, 1991 >> 8, 6, 15};
  std::uint16_t time = 0;
  std::uint16_t date = 0;
  DosDateTimeWords(record, time, date);
  EXPECT_EQ(date, 0x16CF);
  EXPECT_EQ(time, 0x73C0);
}

// The same transfer, from buffers at different places relative to 64 KB boundaries of host
// addresses, goes in the same DOS calls: so a fault hits the same bytes in every run.
TEST_F(Extraction, FileLayerPiecesDoNotDependOnTheHostAddress) {
  using dos::faults::Kind;
  std::vector<std::uint8_t> space(4 * 65536);
  const auto base = reinterpret_cast<std::uintptr_t>(space.data());
  // The outer remainder handles a base that is already aligned: it gives 0 instead of 65536. A
  // base 16 bytes past a boundary gives 65520.
  const std::size_t first = (65536 - base % 65536) % 65536;  // the first 64 KB boundary
  struct Case {
    const char* name;
    DWORD count;
    Kind fault;
    int nth;
    LONG result;  // what FileWrite or FileRead answers
    int calls;    // the DOS calls it made
  };
  // Where the fault is set on the second call but one call is expected, the fault must never fire:
  // it would show that a chunk had been split. A short write halves its call, 16384 to 8192. In
  // the long write the second call has one byte to go, half of which is 0, so the total stays
  // 65535.
  const std::vector<Case> cases = {
      {"a chunk is one write", 16384, Kind::kShortWrite, 2, 16384, 1},
      {"a short write cuts the chunk in half", 16384, Kind::kShortWrite, 1, 8192, 1},
      {"a long write: 65,535 bytes, then to the 64 KB mark", 150000, Kind::kShortWrite, 2, 65535,
       2},
      {"a chunk is one read", 16384, Kind::kRead, 2, 16384, 1},
  };
  for (const Case& c : cases) {
    for (const std::size_t before_boundary :
         {std::size_t{0}, std::size_t{100}, std::size_t{1}, std::size_t{30000}}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(before_boundary) +
                   " bytes before a 64 KB boundary of the host address");
      // Starting from the second boundary leaves room to step back by up to 30000 bytes. At 100
      // bytes before it a 16384-byte chunk crosses the boundary, at 30000 it ends short of it, and
      // at 0 it starts right on it.
      std::uint8_t* buffer = space.data() + first + 65536 - before_boundary;
      const bool reading = c.fault == Kind::kRead;
      if (reading) {
        orven::test::WriteFileBytes(root_ / "DATA.BIN", std::string(c.count, 'r'));
      }
      const HFILE file = FileOpen("D:\\DATA.BIN", reading ? OF_READ : OF_CREATE);
      ASSERT_NE(file, -1);
      // The counters are cleared once the file is open, so nth and the later count cover the
      // transfer alone.
      dos::faults::Reset();
      dos::faults::FailNth(c.fault, c.nth);
      const LONG result =
          reading ? FileRead(file, buffer, c.count) : FileWrite(file, buffer, c.count);
      // The count has to be taken before the Reset below, which clears it. That Reset in turn
      // comes before FileClose, so the close runs with no fault armed.
      const int calls = dos::faults::Count(reading ? Kind::kRead : Kind::kWrite);
      dos::faults::Reset();
      FileClose(file);
      EXPECT_EQ(result, c.result);
      EXPECT_EQ(calls, c.calls);
    }
  }
}

// Packed sizes that carry the next position past 32 bits would wrap it back onto the member
// itself, or onto the one before it: the walk must end with 1000, each member made once.
TEST_F(Extraction, SizesThatWrapThePositionEndTheWalk) {
  // A header is 27 fixed bytes plus the name, 28 for a one-letter name. In the first case the data
  // starts at 31 + 28 = 59 and the packed size is 2^32 - 28, so the next position wraps to 31, the
  // member itself. In the second, B's data starts at 87 and 2^32 - 56 leads back to 31.
  const auto header = orven::test::MemberHeader;
  const std::string prologue(31, 'P');
  // A real member first, then an empty one whose size leads back to the first.
  auto real = Pack({{"INSTALL.BIN", Bytes(40000, 1), kExampleTime}});
  // Cutting the 31-byte prologue and the 4-byte end mark leaves one complete member, header and
  // data, that can be joined to handmade ones.
  const std::string first(real.begin() + 31, real.end() - 4);
  struct Case {
    const char* name;
    std::string archive;
    int members;
  };
  const std::vector<Case> cases = {
      {"onto itself (78 bytes)",
       prologue + header(0xFFFFFFFFu - 27, 0, 0, "A") + std::string(15, '\0') + "NOMO", 1},
      {"two empty members pointing at each other",
       prologue + header(0, 0, 0, "A") + header(0xFFFFFFFFu - 55, 0, 0, "B") +
           std::string(8, '\0') + "NOMO",
       2},
      {"back onto a member with data",
       prologue + first +
           header(0xFFFFFFFFu - static_cast<std::uint32_t>(first.size() + 27 + 1) + 1, 0, 0, "B") +
           "NOMO",
       2},
  };
  ASSERT_EQ(cases[0].archive.size(), 78u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root_ / "TEMP");
    fs::create_directories(root_ / "TEMP");
    WriteArchive(std::vector<std::uint8_t>(c.archive.begin(), c.archive.end()));
    // A creation beyond the members fails, so that a walk that goes round ends too.
    dos::faults::Reset();
    dos::faults::FailNth(dos::faults::Kind::kCreate, c.members + 1);
    EXPECT_EQ(Extract(), kLoadErrorDisk);
    // The code alone cannot tell the two endings apart, since a failed creation also gives
    // kLoadErrorDisk. A walk that went round would try one more creation and raise this count
    // above c.members.
    EXPECT_EQ(dos::faults::Count(dos::faults::Kind::kCreate), c.members);
    dos::faults::Reset();
  }
}

// The old README.TXT of 100000 bytes is longer than the new 3000, so a file that was overwritten
// but not emptied would show a tail of x bytes in the comparison.
TEST_F(Extraction, MembersComeOutWithTheirDates) {
  auto members = TwoMembers();
  WriteArchive(Pack(members));
  // A file that is already there is emptied and written over.
  orven::test::WriteFileBytes(root_ / "TEMP" / "README.TXT", std::string(100000, 'x'));
  ASSERT_EQ(Extract(), 0);
  for (const auto& m : members) {
    EXPECT_EQ(Member(m.name), std::string(m.data.begin(), m.data.end())) << m.name;
  }
  EXPECT_EQ(ModifiedAt(root_ / "TEMP" / "INSTALL.BIN"), LocalTime(1991, 6, 15, 14, 30));
  EXPECT_EQ(ModifiedAt(root_ / "TEMP" / "README.TXT"), LocalTime(2001, 12, 31, 9, 5));
}

TEST_F(Extraction, ShapesThatSucceed) {
  struct Case {
    const char* name;
    std::vector<qza::InputMember> members;
    const char* destination;
    // The files as DOS names them, each with the member whose bytes it holds; empty: each
    // member under its own name.
    std::vector<std::pair<std::string, std::size_t>> files = {};
  };
  // Expected names follow 8.3 rules: ABCDEFGHI.JKL loses its ninth letter and so meets
  // ABCDEFGH.JKL, while "A b." loses its bare dot and becomes "A B".
  std::vector<Case> cases = {
      {"only the prologue and the end mark (35 bytes)", {}, "D:\\TEMP"},
      {"an empty member", {{"EMPTY.DAT", {}, kExampleTime}}, "D:\\TEMP"},
      {"a name of exactly 13 bytes, cut to 8.3 as DOS cuts it",
       {{"ABCDEFGH.IJKL", Bytes(10, 3), kExampleTime}},
       "D:\\TEMP",
       {{"ABCDEFGH.IJK", 0}}},
      {"a name in lower case, upper-cased as DOS does",
       {{"readme.txt", Bytes(10, 4), kExampleTime}, {"A b.", Bytes(10, 5), kExampleTime}},
       "D:\\TEMP",
       {{"README.TXT", 0}, {"A B", 1}}},
      {"two names that DOS makes one file: the second is written over the first",
       {{"ABCDEFGHI.JKL", Bytes(10, 6), kExampleTime},
        {"ABCDEFGH.JKL", Bytes(10, 7), kExampleTime}},
       "D:\\TEMP",
       {{"ABCDEFGH.JKL", 1}}},
      {"the destination with a trailing backslash", TwoMembers(), "D:\\TEMP\\"},
  };
  // The reference is not const because the list of expected files is filled in below for cases
  // that leave it empty.
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root_ / "TEMP");
    fs::create_directories(root_ / "TEMP");
    auto archive = Pack(c.members);
    if (c.members.empty()) {
      // An archive without members is the 31-byte prologue followed directly by the 4-byte end
      // mark.
      EXPECT_EQ(archive.size(), 35u);
    }
    WriteArchive(archive);
    ASSERT_EQ(Extract(c.destination), 0);
    if (c.files.empty()) {
      for (std::size_t i = 0; i < c.members.size(); ++i) c.files.emplace_back(c.members[i].name, i);
    }
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(root_ / "TEMP")) {
      (void)entry;
      ++files;
    }
    // The count catches files the list does not name, such as a second file where two names should
    // have become one.
    EXPECT_EQ(files, c.files.size());
    for (const auto& [file, index] : c.files) {
      const qza::InputMember& m = c.members[index];
      EXPECT_EQ(Member(file), std::string(m.data.begin(), m.data.end())) << file;
      EXPECT_EQ(ModifiedAt(root_ / "TEMP" / file),
                LocalTime(m.time.year, m.time.month, m.time.day, m.time.hour, m.time.minute));
    }
  }
}

// The CRC-32 of no bytes is 0, so an empty member is still checked: changing the first stored CRC
// byte to 1 must be reported as a bad member.
TEST_F(Extraction, EmptyMemberMustStoreCrcZero) {
  auto archive = Pack({{"EMPTY.DAT", {}, kExampleTime}});
  EXPECT_EQ(archive[31 + kHeaderCrc], 0);
  archive[31 + kHeaderCrc] = 1;
  WriteArchive(archive);
  EXPECT_EQ(Extract(), kLoadErrorMember);
}

TEST_F(Extraction, MissingArchiveIs2000) {
  EXPECT_EQ(Extract(), kLoadErrorNoArchive);
}

// A damaged copy of the two-member archive.
struct Damage {
  const char* name;
  // The lambdas capture nothing, so they convert to this plain function pointer. Each one changes
  // a freshly packed archive in place.
  void (*change)(std::vector<std::uint8_t>& archive);
  std::uint16_t code;
};

// Gives the offset of the second header: prologue, fixed header, name length from header byte 26,
// and packed size from bytes 4 to 7. With INSTALL.BIN that is 69 plus the packed size. It reads
// the first header, so it must run before that is damaged.
std::size_t SecondMember(const std::vector<std::uint8_t>& a) {
  return 31 + 27 + a.at(31 + 26) + le::Read32(a, 31 + 4).value();
}

void SetName(std::vector<std::uint8_t>& a, const std::string& name) {
  // Replaces the first member's 11-byte name, keeping the archive's layout.
  a[31 + 26] = static_cast<std::uint8_t>(name.size());
  // The tail is copied out before the erase, as the new name may have another length. The packed
  // size and CRC stay right for the data, so the name is the one thing wrong. The old name is
  // taken to be 11 bytes, so this works once per archive.
  std::vector<std::uint8_t> rest(a.begin() + 31 + 27 + 11, a.end());
  a.erase(a.begin() + 31 + 27, a.end());
  a.insert(a.end(), name.begin(), name.end());
  a.insert(a.end(), rest.begin(), rest.end());
}

TEST_F(Extraction, DamagedArchives) {
  // Damage to the layout or to a name gives kLoadErrorDisk; damage to a member's data or CRC gives
  // kLoadErrorMember. A packed size off by one makes the walk look for the next mark one byte late
  // or early. With 0xFFFFFFFF the position wraps from 69 to 68.
  std::vector<Damage> cases = {
      {"no end mark after the last member", [](auto& a) { a.erase(a.end() - 4, a.end()); },
       kLoadErrorDisk},
      {"neither mark at offset 31", [](auto& a) { a[31] = 'X'; }, kLoadErrorDisk},
      {"a header cut short", [](auto& a) { a.erase(a.begin() + 31 + 20, a.end()); },
       kLoadErrorDisk},
      {"a name cut short", [](auto& a) { a.erase(a.begin() + 31 + 27 + 5, a.end()); },
       kLoadErrorDisk},
      {"packed size too large",
       [](auto& a) { a[31 + 4] = static_cast<std::uint8_t>(a[31 + 4] + 1); }, kLoadErrorDisk},
      {"packed size too small",
       [](auto& a) { a[31 + 4] = static_cast<std::uint8_t>(a[31 + 4] - 1); }, kLoadErrorDisk},
      {"packed size that wraps the position",
       [](auto& a) { a[31 + 4] = a[31 + 5] = a[31 + 6] = a[31 + 7] = 0xFF; }, kLoadErrorDisk},
      {"a name of 14 bytes",
       [](auto& a) {
         SetName(a, "ABCDEFGHI.JKL");
         // The name just set has 13 bytes, the longest length accepted. Raising the length byte to
         // 14 makes the header claim the first byte of the packed data as well.
         a[31 + 26] = 14;
       },
       kLoadErrorDisk},
      {"an empty name", [](auto& a) { SetName(a, ""); }, kLoadErrorDisk},
      {"a name with a backslash", [](auto& a) { SetName(a, "..\\EVIL.BIN"); }, kLoadErrorDisk},
      {"a name with a slash", [](auto& a) { SetName(a, "A/B"); }, kLoadErrorDisk},
      {"a name with a colon", [](auto& a) { SetName(a, "C:EVIL"); }, kLoadErrorDisk},
      {"a name of dots only", [](auto& a) { SetName(a, ".."); }, kLoadErrorDisk},
      {"a name with a zero byte", [](auto& a) { SetName(a, std::string("..\0X", 4)); },
       kLoadErrorDisk},
      {"a CRC-32 that differs", [](auto& a) { a[31 + kHeaderCrc] ^= 1; }, kLoadErrorMember},
      {"a damaged stream", [](auto& a) { a[31 + 27 + 11 + 2] ^= 0xFF; }, kLoadErrorMember},
      {"second member damaged after the first came out",
       [](auto& a) { a[SecondMember(a) + kHeaderCrc] ^= 0x80; }, kLoadErrorMember},
  };
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.name);
    auto archive = Pack(TwoMembers());
    c.change(archive);
    WriteArchive(archive);
    // TEMP keeps the files of earlier cases, so the code is compared here and not what lies in the
    // directory.
    EXPECT_EQ(Extract(), c.code);
  }
}

TEST_F(Extraction, CrcMismatchLeavesTheFileUndated) {
  auto archive = Pack(TwoMembers());
  archive[31 + kHeaderCrc] ^= 1;
  WriteArchive(archive);
  const std::time_t before = std::time(nullptr);
  ASSERT_EQ(Extract(), kLoadErrorMember);
  // The CRC is judged after the data has been written, so the bad member stays on disk in full.
  // Its time is that of the writing, with five seconds allowed for clock differences, and the walk
  // stops before README.TXT.
  EXPECT_EQ(Member("INSTALL.BIN").size(), 40000u);
  EXPECT_GE(ModifiedAt(root_ / "TEMP" / "INSTALL.BIN"), before - 5);
  EXPECT_FALSE(fs::exists(root_ / "TEMP" / "README.TXT"));
}

TEST_F(Extraction, InjectedFailures) {
  using dos::faults::Kind;
  struct Case {
    const char* name;
    Kind kind;
    int nth;
    std::uint16_t code;
    std::size_t first_member_size;  // what stays of INSTALL.BIN; SIZE_MAX: not created
  };
  const std::size_t none = static_cast<std::size_t>(-1);
  // The sizes show the order of the steps: the file is created before its stream is read and
  // before work memory is taken, hence 0 bytes in both cases. The short write keeps one whole
  // chunk and half of the next, 24576 bytes. A failed close comes after the full 40000.
  std::vector<Case> cases = {
      {"seek to the first member fails", Kind::kSeek, 1, kLoadErrorDisk, none},
      {"reading the first header fails", Kind::kRead, 1, kLoadErrorDisk, none},
      {"reading the stream fails", Kind::kRead, 3, kLoadErrorDisk, 0},
      {"the member file cannot be created", Kind::kCreate, 1, kLoadErrorDisk, none},
      // Every chunk is one DOS write, so the second write is the second chunk.
      {"a write fails mid-member", Kind::kWrite, 2, kLoadErrorWrite, 16384},
      {"the disk fills up mid-member", Kind::kShortWrite, 2, kLoadErrorWrite, 16384 + 8192},
      {"no work memory", Kind::kAlloc, 1, kLoadErrorMember, 0},
      {"the member file cannot be closed", Kind::kClose, 1, kLoadErrorMember, 40000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root_ / "TEMP");
    fs::create_directories(root_ / "TEMP");
    WriteArchive(Pack(TwoMembers()));
    dos::faults::Reset();
    // The fault is armed after the archive is in place and the counters are cleared, so nth counts
    // from the start of the extraction.
    dos::faults::FailNth(c.kind, c.nth);
    EXPECT_EQ(Extract(), c.code);
    dos::faults::Reset();
    if (c.first_member_size == none) {
      EXPECT_FALSE(fs::exists(root_ / "TEMP" / "INSTALL.BIN"));
    } else {
      EXPECT_EQ(Member("INSTALL.BIN").size(), c.first_member_size);
      // A member that did not come out good, its close failed included, keeps the date of its
      // writing: only a member whose close succeeded is dated.
      EXPECT_NE(ModifiedAt(root_ / "TEMP" / "INSTALL.BIN"), LocalTime(1991, 6, 15, 14, 30));
    }
    EXPECT_FALSE(fs::exists(root_ / "TEMP" / "README.TXT"));
  }
}

// The destination is 143 characters long before a separator and the 11-byte member name are added,
// which makes 155.
TEST_F(Extraction, DestinationThatMakesThePathTooLongIs1000) {
  WriteArchive(Pack(TwoMembers()));
  std::string destination = "D:\\";
  destination += std::string(140, 'A');
  EXPECT_EQ(Extract(destination.c_str()), kLoadErrorDisk);
}

// Extraction does not make the destination directory itself. With D:\NOWHERE absent the member
// file cannot be created, which gives the same code as the injected creation failure.
TEST_F(Extraction, MissingDestinationDirectoryIs1000) {
  WriteArchive(Pack(TwoMembers()));
  EXPECT_EQ(Extract("D:\\NOWHERE"), kLoadErrorDisk);
}

}  // namespace
