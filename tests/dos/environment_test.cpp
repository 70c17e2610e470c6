// Reading the DOS environment block: variables, the program path behind them, bad blocks.
#include "platform/dos/dos16/environment.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

const std::string kBlock =
    "COMSPEC=Z:\\COMMAND.COM\0ORVEN_KEYS=D:\\KEYS.BIN\0ORVEN=\0PATH=Z:\\\0\0\x01\0C:\\INFOVIEW.EXE\0"s;

const char* Find(const std::string& block, const char* name) {
  return dos16::FindVariable(block.data(), block.size(), name);
}

TEST(Environment, FindsVariablesByTheirWholeName) {
  struct Case {
    const char* name;
    const char* value;  // null: not found
  } cases[] = {
      {"COMSPEC", "Z:\\COMMAND.COM"},
      {"ORVEN_KEYS", "D:\\KEYS.BIN"},
      {"ORVEN", ""},  // present and empty
      {"PATH", "Z:\\"},
      {"ORVEN_KEY", nullptr},         // a prefix of a name is not that name
      {"ORVEN_KEYSX", nullptr},       // nor is a longer one
      {"orven_keys", nullptr},        // names compare exactly
      {"C:\\INFOVIEW.EXE", nullptr},  // the program path is not a variable
  };
  for (const Case& c : cases) {
    const char* found = Find(kBlock, c.name);
    if (c.value == nullptr) {
      EXPECT_EQ(found, nullptr) << c.name;
    } else {
      ASSERT_NE(found, nullptr) << c.name;
      EXPECT_STREQ(found, c.value) << c.name;
    }
  }
}

TEST(Environment, ProgramPathFollowsTheVariables) {
  const char* path = dos16::FindProgramPath(kBlock.data(), kBlock.size());
  ASSERT_NE(path, nullptr);
  EXPECT_STREQ(path, "C:\\INFOVIEW.EXE");
}

TEST(Environment, CutOrOddBlocksFindNothingPastTheirEnd) {
  // A block cut inside a variable: the cut variable is not read past the end.
  std::string cut = "A=1\0ORVEN_KEYS=D:\\KE"s;
  EXPECT_STREQ(Find(cut, "A"), "1");
  EXPECT_EQ(Find(cut, "ORVEN_KEYS"), nullptr);
  EXPECT_EQ(dos16::FindProgramPath(cut.data(), cut.size()), nullptr);
  // No program path (DOS 2), a count other than 1, and a path without its zero byte.
  for (const std::string& block : {"A=1\0\0"s, "A=1\0\0\x02\0X.EXE\0"s, "A=1\0\0\x01\0X.EXE"s}) {
    EXPECT_EQ(dos16::FindProgramPath(block.data(), block.size()), nullptr);
  }
  EXPECT_EQ(Find(""s, "A"), nullptr);
}

}  // namespace
