// appdecode: decoding application files, and refusing files that are not applications.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "application_text.h"
#include "replay.h"

namespace {

namespace fs = std::filesystem;
using orven::test::RunOptions;
using orven::test::RunProgram;
using orven::test::RunResult;
using orven::test::WriteFileBytes;

using orven::test::XorApplicationText;

// Runs the appdecode program as a child process on small files written to a fresh folder, then
// checks its exit status, its output and its error text. The first three tests go through Decode,
// which starts the program in that folder, so the names in the arguments and in the messages are
// bare file names. The last test goes through the shell instead, because it needs redirected
// standard input.
RunResult Decode(const fs::path& dir, std::vector<std::string> files) {
  RunOptions options;
  options.executable = APPDECODE_EXE;
  options.workdir = dir;
  options.args = std::move(files);
  return RunProgram(options);
}

TEST(Appdecode, PrintsTheDecodedLines) {
  const fs::path dir = orven::test::MakeTempDir();
  WriteFileBytes(dir / "ACE.COR",
                 XorApplicationText("\r\nOrvenhall\r\n\r\nAge: \r\n\xE9t\xE9\r\n"));
  const RunResult run = Decode(dir, {"ACE.COR"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "\nOrvenhall\n\nAge: \n\xE9t\xE9\n");
  EXPECT_EQ(run.err, "");
}

TEST(Appdecode, RefusesFilesThatAreNotApplications) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string error;
  };
  const Case cases[] = {
      {"lf.cor", XorApplicationText("one\r\ntwo\nthree\r\n"),
       "appdecode: lf.cor: line 2: a line feed without a carriage return"},
      {"cr.cor", XorApplicationText("one\rtwo\r\n"),
       "appdecode: cr.cor: line 1: a carriage return without"},
      {"cr_at_end.cor", XorApplicationText("one\r\ntwo\r"),
       "appdecode: cr_at_end.cor: line 2: a carriage"},
      {"no_end.cor", XorApplicationText("one\r\ntwo"),
       "appdecode: no_end.cor: line 2: no line end"},
      {"long.cor", XorApplicationText(std::string(256, 'x') + "\r\n"),
       "long.cor: line 1: longer than 255"},
      {"missing.cor", "", "appdecode: missing.cor: cannot be read"},
  };
  for (const Case& c : cases) {
    const fs::path dir = orven::test::MakeTempDir(c.name);
    // The missing file is never written, so opening it has to fail.
    if (std::string(c.name) != "missing.cor") WriteFileBytes(dir / c.name, c.bytes);
    const RunResult run = Decode(dir, {c.name});
    EXPECT_EQ(run.status, 1) << c.name;
    EXPECT_EQ(run.out, "") << c.name << ": nothing of an invalid file is printed";
    EXPECT_NE(run.err.find(c.error), std::string::npos) << c.name << ": " << run.err;
  }
}

TEST(Appdecode, DecodesTheGoodFilesAmongSeveral) {
  const fs::path dir = orven::test::MakeTempDir();
  WriteFileBytes(dir / "A.SUP", XorApplicationText("supplier\r\n"));
  // This line ends in a line feed alone, so the file is refused at its first line.
  WriteFileBytes(dir / "B.DST", "plain text, not encoded\n");
  WriteFileBytes(dir / "C.DST", XorApplicationText("site\r\n"));
  const RunResult run = Decode(dir, {"A.SUP", "B.DST", "C.DST"});
  EXPECT_EQ(run.status, 1);
  // A refused file gets no header and does not stop the files after it, but it still makes the
  // exit status 1.
  EXPECT_EQ(run.out, "==> A.SUP <==\nsupplier\n==> C.DST <==\nsite\n");
  EXPECT_NE(run.err.find("B.DST: line 1"), std::string::npos) << run.err;
}

}  // namespace

namespace {

TEST(Appdecode, DashReadsStandardInput) {
  const fs::path dir = orven::test::MakeTempDir("stdin");
  WriteFileBytes(dir / "ACE.COR", XorApplicationText("\r\nOrvenhall\r\n"));
  WriteFileBytes(dir / "BAD", "no line end");
  // The three runs are chained with && and the last is negated, so the shell returns 0 only if the
  // first two succeed and the run on BAD fails.
  const std::string command = std::string("cd '") + dir.string() + "' && '" + APPDECODE_EXE +
                              "' --raw - < ACE.COR > out 2> err && '" + APPDECODE_EXE +
                              "' --raw ACE.COR - < ACE.COR > both && ! '" + APPDECODE_EXE +
                              "' - < BAD 2> bad";
  ASSERT_EQ(std::system(command.c_str()), 0) << orven::test::ReadFileBytes(dir / "err");
  EXPECT_EQ(orven::test::ReadFileBytes(dir / "out"), "\nOrvenhall\n");
  EXPECT_EQ(orven::test::ReadFileBytes(dir / "both"),
            "==> ACE.COR <==\n\nOrvenhall\n==> standard input <==\n\nOrvenhall\n");
  // Errors name standard input by the dash as given, while the header above its decoded text
  // spells it out.
  EXPECT_EQ(orven::test::ReadFileBytes(dir / "bad"),
            "appdecode: -: line 1: no line end after the last line: not a valid application "
            "file\n");
}

}  // namespace
