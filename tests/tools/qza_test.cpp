// The qza tool as a user runs it: the same load error as the loader for every archive, odd
// inputs refused with a message, and the conventions of its command line.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "korvelin/archive.h"
#include "member_header.h"
#include "platform/dos/faults.h"
#include "platform/host/little_endian.h"
#include "qza_archive.h"
#include "replay.h"

namespace fs = std::filesystem;
using orven::test::ReadFileBytes;
using orven::test::WriteFileBytes;

namespace {

orven::test::RunResult Qza(const std::vector<std::string>& args, const fs::path& workdir,
                           std::vector<std::pair<std::string, std::string>> env = {}) {
  orven::test::RunOptions options;
  options.executable = QZA_EXE;
  options.args = args;
  options.workdir = workdir;
  options.env = std::move(env);
  options.timeout_seconds = 20;
  return orven::test::RunProgram(options);
}

// The code of the "load error N" that qza wrote on standard error, 0 for none.
int LoadErrorOf(const orven::test::RunResult& run) {
  const std::size_t at = run.err.find("load error ");
  if (at == std::string::npos) {
    return 0;
  }
  return std::atoi(run.err.c_str() + at + 11);
}

std::string Text(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

using orven::test::MemberHeader;

const std::string kPrologue(31, 'P');

// Archives whose packed sizes wrap the 32-bit position back: onto the member itself (78
// bytes), or onto the member before it, so that two members point at each other.
struct Wrapping {
  const char* name;
  std::string bytes;
  std::vector<std::string> members;
};
std::vector<Wrapping> WrappingArchives() {
  return {
      {"onto itself",
       kPrologue + MemberHeader(0xFFFFFFFFu - 27, 0, 0, "A") + std::string(15, '\0') + "NOMO",
       {"A"}},
      {"two members pointing at each other",
       kPrologue + MemberHeader(0, 0, 0, "A") + MemberHeader(0xFFFFFFFFu - 55, 0, 0, "B") +
           std::string(8, '\0') + "NOMO",
       {"A", "B"}},
  };
}

class QzaTool : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = orven::test::MakeTempDir("qza"); }
  fs::path dir_;
};

TEST_F(QzaTool, EveryTruncationOfTheSampleArchiveGivesTheLoadersError) {
  const std::string archive = ReadFileBytes(SAMPLE_QZA);
  ASSERT_GT(archive.size(), 1000u);
  // Every length through the first member's header and name, a few bytes around the start and
  // end of every member, and lengths spread over the rest: about 350 in all.
  std::set<std::size_t> lengths;
  for (std::size_t n = 0; n < 100; ++n) lengths.insert(n);
  std::vector<std::size_t> starts;
  std::size_t position = kArchivePrologue;
  ASSERT_EQ(qza::WalkHostArchive(SAMPLE_QZA, qza::Walk::kList,
                                 [&](const qza::MemberEntry& m) {
                                   starts.push_back(position);
                                   position += kMemberHeaderSize + m.name.size() + m.packed_size;
                                 }),
            0);
  starts.push_back(position);  // the end mark
  for (const std::size_t start : starts) {
    for (std::size_t d = 0; d < 6; ++d) {
      lengths.insert(start + d - 3);
      lengths.insert(start + kMemberHeaderSize + d - 3);
    }
  }
  for (std::size_t i = 0; i < 220; ++i) lengths.insert(archive.size() * i / 220);
  lengths.insert(archive.size());

  setenv("ORVEN_DRIVE_D", dir_.c_str(), 1);
  std::map<int, int> tally;
  int cuts = 0;
  for (const std::size_t length : lengths) {
    if (length > archive.size()) continue;
    SCOPED_TRACE("archive cut to " + std::to_string(length) + " bytes");
    WriteFileBytes(dir_ / "CUT.QZA", archive.substr(0, length));
    fs::remove_all(dir_ / "LOADER");
    fs::create_directories(dir_ / "LOADER");
    std::uint16_t code = 0;
    ExtractArchive("D:\\CUT.QZA", "D:\\LOADER", code);
    // qza t's walk, in this process for every cut.
    EXPECT_EQ(qza::WalkHostArchive((dir_ / "CUT.QZA").string(), qza::Walk::kTest,
                                   [](const qza::MemberEntry&) {}),
              code);
    // The tool itself, as a user runs it: for the first cut of each outcome and every 40th.
    if (tally[code]++ == 0 || cuts++ % 40 == 0) {
      const auto test = Qza({"t", "CUT.QZA"}, dir_);
      fs::remove_all(dir_ / "QZA");
      const auto extract = Qza({"x", "CUT.QZA", "QZA"}, dir_);
      EXPECT_EQ(LoadErrorOf(test), code) << test.err;
      EXPECT_EQ(LoadErrorOf(extract), code) << extract.err;
      EXPECT_EQ(test.status, code == 0 ? 0 : 1);
      EXPECT_EQ(extract.status, code == 0 ? 0 : 1);
    }
  }
  unsetenv("ORVEN_DRIVE_D");
  // The cuts reach every outcome: damage found by the walk, by a member's checksum, and none.
  EXPECT_GT(tally[kLoadErrorDisk], 0);
  EXPECT_GT(tally[kLoadErrorMember], 0);
  EXPECT_EQ(tally[0], 1);
}

// qza t gives the loader's verdict on every member name: the names that the walk refuses, and
// those whose file DOS would not create (so the loader's create fails), are 1000 for both,
// though t creates nothing; "." and ".." are refused by the name check itself.
TEST_F(QzaTool, TestGivesTheLoadersVerdictOnEveryName) {
  struct Case {
    std::string name;
    std::uint16_t code;
  };
  const std::vector<Case> cases = {
      {"CON", 1000},
      {"NUL.TXT", 1000},
      {"COM1.BIN", 1000},
      {"CLOCK$", 1000},
      {"A\x01"
       "B",
       1000},
      {"A\x7F"
       "B",
       1000},
      {"A|B", 1000},
      {"A<B", 1000},
      {"A\"B", 1000},
      {"A+B", 1000},
      {"A,B", 1000},
      {"A;B", 1000},
      {"A=B", 1000},
      {"A[B", 1000},
      {"A]B", 1000},
      {"A.B.C", 1000},
      {" A", 1000},
      {".", 1000},
      {"..", 1000},
      {"...", 1000},
      {"A\\B", 1000},
      {"ABCDEFGHIJ.KLM", 1000},  // 14 bytes: one past what the walk reads
      {"ABCDEFGH.IJKL", 0},
      {"readme.txt", 0},
      {"A.", 0},
      {"A ", 0},
      {"A B", 0},
      {"CONS", 0},
  };
  setenv("ORVEN_DRIVE_D", dir_.c_str(), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(qza::PrintableName(c.name));
    WriteFileBytes(dir_ / "NAME.QZA", kPrologue + MemberHeader(0, 0, 0, c.name) + "NOMO");
    fs::remove_all(dir_ / "LOADER");
    fs::create_directories(dir_ / "LOADER");
    std::uint16_t code = 0;
    ExtractArchive("D:\\NAME.QZA", "D:\\LOADER", code);
    EXPECT_EQ(code, c.code) << "the loader";
    const auto test = Qza({"t", "NAME.QZA"}, dir_);
    EXPECT_EQ(LoadErrorOf(test), c.code) << test.err;
    EXPECT_EQ(test.status, c.code == 0 ? 0 : 1);
    EXPECT_EQ(fs::is_empty(dir_ / "LOADER"), c.code != 0);
  }
  unsetenv("ORVEN_DRIVE_D");
}

TEST_F(QzaTool, SizesThatWrapThePositionEndWithLoadError1000) {
  for (const Wrapping& w : WrappingArchives()) {
    SCOPED_TRACE(w.name);
    WriteFileBytes(dir_ / "WRAP.QZA", w.bytes);
    const auto list = Qza({"l", "WRAP.QZA"}, dir_);
    const auto test = Qza({"t", "WRAP.QZA"}, dir_);
    fs::remove_all(dir_ / "out");
    const auto extract = Qza({"x", "-v", "WRAP.QZA", "out"}, dir_);
    std::string listed;
    for (const std::string& m : w.members) listed += m + "\n";
    for (const auto* run : {&list, &test, &extract}) {
      EXPECT_EQ(run->status, 1) << run->err;
      EXPECT_EQ(LoadErrorOf(*run), kLoadErrorDisk) << run->err;
      EXPECT_NE(run->err.find("WRAP.QZA"), std::string::npos) << run->err;
    }
    // Each member is seen once.
    EXPECT_EQ(extract.out, listed);
    EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 1 + std::ssize(w.members));
    // The listing shows the date of the hand-made headers (the year is a 16-bit value).
    std::ptrdiff_t dated = 0;
    for (std::size_t at = 0; (at = list.out.find("1991-06-15 14:30", at)) != std::string::npos;
         ++at) {
      ++dated;
    }
    EXPECT_EQ(dated, std::ssize(w.members)) << list.out;
  }
}

TEST_F(QzaTool, OddInputsAreRefusedByName) {
  fs::create_directories(dir_ / "FOLDER");
  ASSERT_EQ(mkfifo((dir_ / "FIFO").c_str(), 0600), 0);
  fs::create_directories(dir_ / "a");
  fs::create_directories(dir_ / "b");
  WriteFileBytes(dir_ / "a" / "readme.txt", "one");
  WriteFileBytes(dir_ / "b" / "README.TXT", "two");
  WriteFileBytes(dir_ / "GOOD.TXT", "good");
  // 5 GB of zeros that take no room: read whole, it would not fit in memory.
  WriteFileBytes(dir_ / "SPARSE.QZA", "");
  fs::resize_file(dir_ / "SPARSE.QZA", std::uintmax_t{5} << 30);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> said;  // on standard error
    const char* must_not_exist;     // afterwards, or null
  };
  const std::vector<Case> cases = {
      {{"l", "FOLDER"}, 1, {"FOLDER", "load error 2000", "folder"}, nullptr},
      {{"t", "FIFO"}, 1, {"FIFO", "load error 2000", "not a plain file"}, nullptr},
      {{"t", "/dev/zero"}, 1, {"/dev/zero", "load error 2000"}, nullptr},
      {{"t", "SPARSE.QZA"}, 1, {"SPARSE.QZA", "load error 1000"}, nullptr},
      {{"x", "/dev/zero", "OUT"}, 1, {"/dev/zero", "load error 2000"}, "OUT"},
      {{"x", "FIFO", "OUT"}, 1, {"FIFO", "load error 2000"}, "OUT"},
      {{"x", "MISSING.QZA", "OUT"}, 1, {"MISSING.QZA", "load error 2000"}, "OUT"},
      {{"x", "GOOD.QZA", ""}, 2, {"usage:"}, nullptr},
      {{"c", "NEW.QZA", "FOLDER"}, 1, {"FOLDER", "folder"}, "NEW.QZA"},
      {{"c", "NEW.QZA", "FIFO"}, 1, {"FIFO", "not a plain file"}, "NEW.QZA"},
      {{"c", "NEW.QZA", "/dev/zero"}, 1, {"/dev/zero", "not a plain file"}, "NEW.QZA"},
      {{"c", "NEW.QZA", "GOOD.TXT", "a/readme.txt", "b/README.TXT"},
       1,
       {"NEW.QZA", "readme.txt", "README.TXT", "same file"},
       "NEW.QZA"},
      {{"c", "FOLDER", "GOOD.TXT"}, 1, {"FOLDER", "folder"}, nullptr},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += " '" + a + "'";
    SCOPED_TRACE("qza" + line);
    const auto run = Qza(c.args, dir_);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.err.find("terminate called"), std::string::npos) << run.err;
    for (const std::string& s : c.said) {
      EXPECT_NE(run.err.find(s), std::string::npos) << "missing '" << s << "' in: " << run.err;
    }
    if (c.must_not_exist != nullptr) {
      EXPECT_FALSE(fs::exists(dir_ / c.must_not_exist));
    }
  }
  // Only the refused names stay out: the folder is untouched by the failed c.
  EXPECT_TRUE(fs::is_directory(dir_ / "FOLDER"));
  EXPECT_TRUE(fs::is_empty(dir_ / "FOLDER"));
}

TEST_F(QzaTool, MemberNamesReachTheTerminalEscaped) {
  // A name that sets the terminal's title when printed raw.
  const std::string osc = "\x1b]0;owned\x07";
  std::vector<std::uint8_t> bytes;
  std::string reason;
  ASSERT_TRUE(
      qza::BuildArchive({{osc, {'x'}, {}}, {"\xC3\xA9t\xC3\xA9.txt", {'y'}, {}}}, bytes, reason))
      << reason;
  WriteFileBytes(dir_ / "OSC.QZA", Text(bytes));
  const auto list = Qza({"l", "OSC.QZA"}, dir_);
  const auto test = Qza({"t", "OSC.QZA"}, dir_);
  const auto extract = Qza({"x", "-v", "OSC.QZA", "out"}, dir_);
  for (const auto* run : {&list, &test, &extract}) {
    for (const char c : run->out) {
      EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << run->out;
    }
    EXPECT_NE(run->out.find("\\x1b]0;owned\\x07"), std::string::npos) << run->out;
  }
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_NE(list.out.find("\xC3\xA9t\xC3\xA9.txt"), std::string::npos) << list.out;
  // DOS refuses control bytes in a file name, so the member cannot be created: the loader's
  // load error 1000, which t gives too, with the member named as the other outputs name it.
  EXPECT_EQ(test.status, 1);
  EXPECT_NE(test.err.find("load error 1000"), std::string::npos) << test.err;
  EXPECT_EQ(extract.status, 1);
  EXPECT_NE(extract.err.find("load error 1000"), std::string::npos) << extract.err;
  EXPECT_FALSE(fs::exists(dir_ / "out" / osc));
}

TEST(PrintableName, EscapesWhatATerminalWouldObey) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"README.TXT", "README.TXT"},
      {"\x1b[2J", "\\x1b[2J"},
      {"A\x7f", "A\\x7f"},
      {"\xC3\xA9.TXT", "\xC3\xA9.TXT"},  // é in UTF-8 stays
      {"\xE2\x82\xAC", "\xE2\x82\xAC"},  // € in UTF-8 stays
      {"\xC2\x9B"
       "2J",
       "\\xc2\\x9b"
       "2J"},  // U+009B, the 8-bit CSI
      {"\x9B"
       "2J",
       "\\x9b"
       "2J"},                                // the 8-bit CSI as one byte
      {"\xC0\xAF", "\\xc0\\xaf"},            // an overlong slash
      {"\xED\xA0\x80", "\\xed\\xa0\\x80"},   // a surrogate
      {"\xE2\x82", "\\xe2\\x82"},            // a character cut short
      {"\x82T\x82.TXT", "\\x82T\\x82.TXT"},  // code page 437 bytes
  };
  for (const auto& [name, shown] : cases) {
    EXPECT_EQ(qza::PrintableName(name), shown);
  }
}

TEST(BuildArchive, RefusesNamesThatDifferOnlyInCase) {
  struct Case {
    std::string a, b;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"README.TXT", "readme.txt", true},
      {"\xE9T\xE9.TXT", "\xC9T\xC9.TXT", true},  // é and É of the Windows set
      {"A.TXT", "B.TXT", false},
      {"\xF7", "\xD7", false},  // division and multiplication signs are no letters
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a + " / " + c.b);
    std::vector<std::uint8_t> archive;
    std::string reason;
    EXPECT_EQ(qza::BuildArchive({{c.a, {1}, {}}, {c.b, {2}, {}}}, archive, reason), !c.refused);
    if (c.refused) {
      EXPECT_NE(reason.find("same file"), std::string::npos) << reason;
    }
  }
}

TEST_F(QzaTool, CommandLineConventions) {
  WriteFileBytes(dir_ / "ONE.TXT", "one");
  WriteFileBytes(dir_ / "TWO.TXT", "two");
  ASSERT_EQ(Qza({"c", "A.QZA", "ONE.TXT", "TWO.TXT"}, dir_).status, 0);
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* out;  // a part of standard output, or null for none at all
    const char* err;  // a part of standard error, or null for none at all
  };
  const std::vector<Case> cases = {
      {{"--help"}, 0, "usage: qza c ARCHIVE", nullptr},
      {{"-h"}, 0, "usage: qza c ARCHIVE", nullptr},
      {{"x", "--help"}, 0, "usage: qza c ARCHIVE", nullptr},
      {{"--version"}, 0, "qza (Orven) 1.0", nullptr},
      {{}, 2, nullptr, "usage:"},
      {{"q", "A.QZA"}, 2, nullptr, "unknown command 'q'"},
      {{"l", "-z", "A.QZA"}, 2, nullptr, "unknown option '-z'"},
      {{"l", "A.QZA", "B.QZA"}, 2, nullptr, "usage:"},
      {{"t", "-v", "A.QZA"}, 2, nullptr, "usage:"},
      {{"x", "A.QZA"}, 2, nullptr, "usage:"},
      {{"x", "-v", "A.QZA", "out"}, 0, "ONE.TXT\nTWO.TXT\n", nullptr},
      {{"x", "A.QZA", "-v", "out2"}, 0, "ONE.TXT\nTWO.TXT\n", nullptr},
      {{"x", "A.QZA", "out3"}, 0, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += " " + a;
    SCOPED_TRACE("qza" + line);
    const auto run = Qza(c.args, dir_);
    EXPECT_EQ(run.status, c.status);
    if (c.out == nullptr) {
      EXPECT_EQ(run.out, "");
    } else {
      EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
    }
    if (c.err == nullptr) {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    }
  }
  EXPECT_EQ(ReadFileBytes(dir_ / "out3" / "TWO.TXT"), "two");
}

TEST_F(QzaTool, ALongDestinationFolderStillTakesEveryMember) {
  // The loader builds member paths in 147 bytes; qza gives its folder a drive of its own.
  WriteFileBytes(dir_ / "ABCDEFGH.IJK", "long");
  ASSERT_EQ(Qza({"c", "A.QZA", "ABCDEFGH.IJK"}, dir_).status, 0);
  const fs::path deep = dir_ / std::string(100, 'd') / std::string(100, 'e');
  const auto run = Qza({"x", "A.QZA", deep.string()}, dir_);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFileBytes(deep / "ABCDEFGH.IJK"), "long");
}

}  // namespace

namespace {

// One source gives one archive: with SOURCE_DATE_EPOCH set, members of files changed later are
// dated at it, in UTC, whatever the files' own times and the local zone.
TEST_F(QzaTool, SourceDateEpochMakesTheArchiveTheSameBytesEachTime) {
  WriteFileBytes(dir_ / "A.TXT", "the same text each time\n");
  const std::vector<std::pair<std::string, std::string>> env = {{"SOURCE_DATE_EPOCH", "1700000000"},
                                                                {"TZ", "Pacific/Kiritimati"}};
  std::vector<std::string> archives;
  for (const auto when : {std::chrono::hours(1), std::chrono::hours(50)}) {
    fs::last_write_time(dir_ / "A.TXT", fs::file_time_type::clock::now() - when);
    fs::remove(dir_ / "OUT.QZA");
    const auto pack = Qza({"c", "OUT.QZA", "A.TXT"}, dir_, env);
    ASSERT_EQ(pack.status, 0) << pack.err;
    archives.push_back(ReadFileBytes(dir_ / "OUT.QZA"));
  }
  EXPECT_EQ(archives[0], archives[1]);
  const auto list = Qza({"l", "OUT.QZA"}, dir_);
  EXPECT_NE(list.out.find("2023-11-14 22:13"), std::string::npos) << list.out;
}

// The build packs its sample disk with its own date, so packing the same files again with that
// date gives the disk's bytes: two builds of one commit give the same INSTALL.QZA.
TEST_F(QzaTool, TheSampleDiskIsPackedWithTheBuildsDate) {
  const std::string epoch = SOURCE_DATE_EPOCH_OF_BUILD;
  if (epoch.empty())
    GTEST_SKIP() << "the build has no date of its own (no SOURCE_DATE_EPOCH, no git)";
  const fs::path stage = SAMPLE_STAGE;
  for (const char* name : {"INSTALL.BIN", "README.TXT", "VELMORA.INI", "DESK.DAT"}) {
    fs::copy_file(stage / name, dir_ / name);
    // Later times than the build's own files had: only the build's date may count.
    fs::last_write_time(dir_ / name, fs::file_time_type::clock::now() + std::chrono::hours(50));
  }
  const auto pack = Qza({"c", "AGAIN.QZA", "INSTALL.BIN", "README.TXT", "VELMORA.INI", "DESK.DAT"},
                        dir_, {{"SOURCE_DATE_EPOCH", epoch}});
  ASSERT_EQ(pack.status, 0) << pack.err;
  EXPECT_TRUE(ReadFileBytes(dir_ / "AGAIN.QZA") == ReadFileBytes(SAMPLE_QZA));
}

}  // namespace
