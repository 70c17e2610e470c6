// The DOSBox runner itself: the cases of one session must not see each other, or a scenario's
// outcome would depend on the scenarios that ran before it in the same boot.
#include "dosbox.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "replay.h"

namespace {

namespace fs = std::filesystem;
using orven::test::DosCase;
using orven::test::DosSession;
using orven::test::MakeTempDir;
using orven::test::ReadFileBytes;
using orven::test::WriteFileBytes;

// The first case leaves a folder current on C: and on D:, records an exit status and has D:
// mounted; the second must start as after a boot of its own: the root of its own C: current,
// the environment the first started with (no RC left behind), no D:.
TEST(DosboxSession, EachCaseStartsOnFreshDrivesWithTheSameEnvironment) {
  const fs::path dir = MakeTempDir("runner");
  for (const char* drive : {"c0/SUB", "c1/SUB", "d0/DEEP"}) fs::create_directories(dir / drive);
  WriteFileBytes(dir / "d0" / "MARK.TXT", "mark");
  DosSession session;
  session.dir = dir / "session";
  session.timeout_seconds = 60;
  const std::vector<std::string> record = {"cd > C:\\CD.TXT", "set > C:\\ENV.TXT",
                                           "dir d: > C:\\D.TXT"};
  DosCase first{{{'C', dir / "c0"}, {'D', dir / "d0"}}, record};
  first.lines.insert(first.lines.end(), {"cd \\sub", "d:", "cd \\deep", "c:"});
  for (const std::string& line : orven::test::StatusLines("C:\\RC.TXT")) {
    first.lines.push_back(line);
  }
  session.cases = {first, {{{'C', dir / "c1"}}, record}};
  const auto result = orven::test::RunSession(session);
  ASSERT_TRUE(result.finished) << result.log;
  ASSERT_EQ(result.case_finished, (std::vector<bool>{true, true}));

  EXPECT_EQ(ReadFileBytes(dir / "c0" / "CD.TXT"), "C:\\\r\n");
  EXPECT_EQ(ReadFileBytes(dir / "c1" / "CD.TXT"), "C:\\\r\n");
  const std::string environment = ReadFileBytes(dir / "c0" / "ENV.TXT");
  EXPECT_NE(environment.find("COMSPEC="), std::string::npos) << environment;
  EXPECT_EQ(ReadFileBytes(dir / "c1" / "ENV.TXT"), environment);
  EXPECT_NE(ReadFileBytes(dir / "c0" / "D.TXT").find("MARK"), std::string::npos);
  EXPECT_EQ(ReadFileBytes(dir / "c1" / "D.TXT").find("MARK"), std::string::npos);
}

// What the status lines leave when no value matched ("ECHO is off.") or the file is missing or
// holds more than a status is no status at all.
TEST(DosboxSession, OnlyANumberIsAStatus) {
  const fs::path dir = MakeTempDir("status");
  const std::pair<std::string, int> files[] = {
      {"250\r\n", 250}, {"0\r\n", 0}, {"\r\n", -1}, {"ECHO is off.\r\n", -1}, {"1234\r\n", -1}};
  for (const auto& [text, status] : files) {
    WriteFileBytes(dir / "RC.TXT", text);
    EXPECT_EQ(orven::test::StatusIn(dir / "RC.TXT"), status) << text;
  }
  EXPECT_EQ(orven::test::StatusIn(dir / "NONE.TXT"), -1);
}

}  // namespace
