// orvdat as its users run it: the command-line conventions, output that is whole or absent
// when a write fails, source files that are no regular files refused, and import then build.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "replay.h"

namespace {

namespace fs = std::filesystem;
using orven::test::ReadFileBytes;
using orven::test::WriteFileBytes;

orven::test::RunResult Orvdat(const std::vector<std::string>& args, const fs::path& dir,
                              std::vector<std::pair<std::string, std::string>> env = {}) {
  orven::test::RunOptions options;
  options.executable = ORVDAT_PATH;
  options.args = args;
  options.workdir = dir;
  options.env = std::move(env);
  return orven::test::RunProgram(options);
}

// orvdat with its file size limited to `blocks` of 512 bytes, as on a nearly full disk: a write
// past the limit fails (the signal it would raise is ignored, so the write reports it). The
// limit holds for the captured standard error too, so it must leave room for the message.
orven::test::RunResult OrvdatOnFullDisk(const std::string& args, const fs::path& dir, int blocks) {
  orven::test::RunOptions options;
  options.executable = "/bin/sh";
  options.args = {"-c",
                  "trap '' XFSZ; ulimit -f " + std::to_string(blocks) + "; exec \"$0\" " + args,
                  ORVDAT_PATH};
  options.workdir = dir;
  return orven::test::RunProgram(options);
}

bool OnlyTheseFiles(const fs::path& dir, std::vector<std::string> names) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(dir)) found.push_back(entry.path().filename());
  std::sort(found.begin(), found.end());
  std::sort(names.begin(), names.end());
  return found == names;
}

class Tool : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = orven::test::MakeTempDir();
    std::string article;  // a data file larger than the 512 bytes a full disk leaves
    for (int i = 0; i < 40; ++i) article += "line " + std::to_string(i) + " of the article\n";
    WriteFileBytes(dir_ / "a.txt", article);
    WriteFileBytes(dir_ / "p.ans", "\x1b[0;31;1mpicture\r\n");
    WriteFileBytes(dir_ / "orv.src", "category C\narticle A = a.txt\npicture P = p.ans\n");
  }
  fs::path dir_;
};

TEST_F(Tool, CommandLineConventions) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* out;  // part of standard output
    const char* err;  // part of standard error
  };
  const std::string version = std::string("orvdat (Orven) ") + ORVDAT_VERSION + "\n";
  const Case cases[] = {
      {{"--help"}, 0, "usage: orvdat build [--no-dialect-warnings] OUT SOURCE", ""},
      {{"-h"}, 0, "orvdat import", ""},
      {{"--version"}, 0, version.c_str(), ""},
      {{}, 2, "", "usage:"},
      {{"frobnicate"}, 2, "", "unknown command 'frobnicate'"},
      {{"build", "ORV.DAT"}, 2, "", "wrong number of arguments for build"},
      {{"import", "--sideways", "a", "b"}, 2, "", "unknown option --sideways"},
      {{"import", "p.ans"}, 2, "", "import takes IN and OUT.ans"},
  };
  for (const Case& c : cases) {
    const auto run = Orvdat(c.args, dir_);
    const std::string shown = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(run.status, c.status) << shown;
    EXPECT_NE(run.out.find(c.out), std::string::npos) << shown << ": " << run.out;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << shown << ": " << run.err;
    if (c.status == 0) {
      EXPECT_EQ(run.err, "") << shown;
    } else {
      EXPECT_EQ(run.out, "") << shown;
    }
  }
  EXPECT_EQ(Orvdat({"--version"}, dir_).out, version);
}

// A write that fails is a failure: a message, status 1, and no partial file left behind; a
// file that was there before stays as it was.
TEST_F(Tool, FailedWritesAreReportedAndLeaveNoPart) {
  ASSERT_EQ(Orvdat({"build", "ORV.DAT", "orv.src"}, dir_).status, 0);
  const std::string before = ReadFileBytes(dir_ / "ORV.DAT");
  WriteFileBytes(dir_ / "old.png", "an older picture");

  struct Case {
    const char* name;
    orven::test::RunResult run;
  };
  const Case cases[] = {
      {"render to /dev/full", Orvdat({"render", "ORV.DAT", "1", "/dev/full"}, dir_)},
      {"build to /dev/full", Orvdat({"build", "/dev/full", "orv.src"}, dir_)},
      {"import to /dev/full", Orvdat({"import", "p.ans", "/dev/full"}, dir_)},
      {"list to /dev/full",
       [&] {
         orven::test::RunOptions options;
         options.executable = "/bin/sh";
         options.args = {"-c", "exec \"$0\" list ORV.DAT >/dev/full", ORVDAT_PATH};
         options.workdir = dir_;
         return orven::test::RunProgram(options);
       }()},
      {"render onto a full disk", OrvdatOnFullDisk("render ORV.DAT 1 new.png", dir_, 1)},
      {"render over a file on a full disk", OrvdatOnFullDisk("render ORV.DAT 1 old.png", dir_, 1)},
      {"build onto a full disk", OrvdatOnFullDisk("build NEW.DAT orv.src", dir_, 1)},
      {"build over a file on a full disk", OrvdatOnFullDisk("build ORV.DAT orv.src", dir_, 1)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.run.status, 1) << c.name << ": " << c.run.err;
    EXPECT_NE(c.run.err.find("cannot be written"), std::string::npos)
        << c.name << ": " << c.run.err;
  }
  EXPECT_TRUE(OnlyTheseFiles(dir_, {"a.txt", "p.ans", "orv.src", "ORV.DAT", "old.png"}));
  EXPECT_EQ(ReadFileBytes(dir_ / "ORV.DAT"), before);
  EXPECT_EQ(ReadFileBytes(dir_ / "old.png"), "an older picture");

  // With room to write, the same render replaces the file whole.
  ASSERT_EQ(Orvdat({"render", "ORV.DAT", "1", "old.png"}, dir_).status, 0);
  EXPECT_EQ(ReadFileBytes(dir_ / "old.png").substr(1, 3), "PNG");
  EXPECT_TRUE(OnlyTheseFiles(dir_, {"a.txt", "p.ans", "orv.src", "ORV.DAT", "old.png"}));
}

// An entry that names a folder, a FIFO or a device is refused with its manifest line, before
// anything is read from it; so is a file larger than any entry could come from.
TEST_F(Tool, SourceFilesMustBeRegularFiles) {
  fs::create_directory(dir_ / "folder");
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  {
    std::ofstream big(dir_ / "big.ans", std::ios::binary);
    big.seekp((1 << 20));
    big.put('x');
  }
  struct Case {
    const char* file;
    const char* message;
  };
  const Case cases[] = {
      {"folder", "is a folder, not a file"},    {"fifo", "is a FIFO, not a file"},
      {"/dev/zero", "is a device, not a file"}, {"big.ans", "larger than 1 MiB"},
      {"missing.ans", "cannot be read"},
  };
  for (const Case& c : cases) {
    WriteFileBytes(dir_ / "bad.src",
                   std::string("# one\ncategory C\npicture P = ") + c.file + "\n");
    const auto run = Orvdat({"build", "OUT.DAT", "bad.src"}, dir_);
    EXPECT_EQ(run.status, 1) << c.file;
    EXPECT_NE(run.err.find("bad.src:3: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir_ / "OUT.DAT"));
  }
  // The manifest itself, too.
  const auto run = Orvdat({"build", "OUT.DAT", "fifo"}, dir_);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("is a FIFO"), std::string::npos) << run.err;
}

// A folder as the source is built from its orv.src; the picture's dialect warnings name the
// file, line and column and the build still succeeds; an imported picture builds without them.
TEST_F(Tool, FolderSourceWarningsAndImport) {
  WriteFileBytes(dir_ / "common.ans", "\x1b[0m\r\n\x1b[1;31mred\x1b[0m\r\n\x1a");
  WriteFileBytes(dir_ / "orv.src", "category C\npicture Common = common.ans\n");
  auto run = Orvdat({"build", "ORV.DAT", dir_.string()}, dir_);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("common.ans:2:1: warning: ESC[1;31m gives red on black in the viewer, "
                         "light red on black in common viewers"),
            std::string::npos)
      << run.err;
  // A source drawn for the viewer itself can leave the warnings out.
  run = Orvdat({"build", "--no-dialect-warnings", "ORV.DAT", dir_.string()}, dir_);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");

  run = Orvdat({"import", "common.ans", "viewer.ans"}, dir_);
  EXPECT_EQ(run.status, 0) << run.err;
  WriteFileBytes(dir_ / "orv.src", "category C\npicture Imported = viewer.ans\n");
  run = Orvdat({"build", "ORV.DAT", "orv.src"}, dir_);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
}

// The import names the format it found and the SAUCE fields (--list writes nothing), and
// refuses by name a file of no format it reads.
TEST_F(Tool, ImportNamesTheFormatAndRefusesOthers) {
  std::string record = "SAUCE00" + std::string(35, ' ') + std::string(20, ' ') +
                       std::string(20, ' ') + "20260101" + std::string(4, '\0');
  record += "\x05\x02";  // BinaryText, 4 columns
  record += std::string("\x04\x00", 2) + std::string(6, '\0');
  record += std::string("\x00\x01", 2);  // no comments, iCE colours
  record.resize(128, '\0');
  WriteFileBytes(dir_ / "art.dat", std::string("A\x1F"
                                               "B\x2E"
                                               "C\x4F"
                                               "D\x71\x1A",
                                               9) +
                                       record);
  auto run = Orvdat({"import", "--list", "art.dat"}, dir_);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("art.dat: BIN, 4 columns, read with iCE colours"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("date 20260101, data type 5, file type 2, TInfo1 4"), std::string::npos)
      << run.out;
  EXPECT_FALSE(fs::exists(dir_ / "art.ans"));
  run = Orvdat({"import", "art.dat", "art.ans"}, dir_);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("art.dat: BIN, 4 columns"), std::string::npos) << run.err;
  EXPECT_TRUE(fs::exists(dir_ / "art.ans"));

  WriteFileBytes(dir_ / "photo.png", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16));
  run = Orvdat({"import", "photo.png", "photo.ans"}, dir_);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("orvdat: photo.png: not a picture of a format the import reads"),
            std::string::npos)
      << run.err;
  EXPECT_FALSE(fs::exists(dir_ / "photo.ans"));
}

// A picture without a date of its own is dated by SOURCE_DATE_EPOCH when it is set, so that two
// imports give the same bytes; a malformed value is ignored and today is stamped instead.
TEST_F(Tool, ImportDatesByTheSourceDateEpoch) {
  const auto date_of = [this](const char* name) {
    const std::string file = ReadFileBytes(dir_ / name);
    return file.size() < 128 ? std::string() : file.substr(file.size() - 128 + 82, 8);
  };
  const std::pair<std::string, std::string> epoch{"SOURCE_DATE_EPOCH", "1700000000"};
  ASSERT_EQ(Orvdat({"import", "p.ans", "first.ans"}, dir_, {epoch}).status, 0);
  ASSERT_EQ(Orvdat({"import", "p.ans", "second.ans"}, dir_, {epoch}).status, 0);
  EXPECT_EQ(ReadFileBytes(dir_ / "first.ans"), ReadFileBytes(dir_ / "second.ans"));
  EXPECT_EQ(date_of("first.ans"), "20231114");  // 2023-11-14 22:13:20 UTC

  const auto today = [] {
    char day[16] = "";
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    std::strftime(day, sizeof day, "%Y%m%d", &parts);
    return std::string(day);
  };
  for (const char* malformed : {"1700000000x", "-1", "", "99999999999999999999"}) {
    SCOPED_TRACE(malformed);
    const std::string before = today();
    ASSERT_EQ(
        Orvdat({"import", "p.ans", "today.ans"}, dir_, {{"SOURCE_DATE_EPOCH", malformed}}).status,
        0);
    const std::string stamped = date_of("today.ans");
    EXPECT_TRUE(stamped == before || stamped == today()) << stamped;
  }
}

}  // namespace
