// Extraction into a temporary folder that other users can write to, as /tmp is: a member file
// is always a new file of the user's own, and a member is dated without its name being used
// again.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "korvelin/archive.h"
#include "platform/dos/faults.h"
#include "qza_archive.h"
#include "replay.h"
#include "tests/support/other_user.h"

namespace fs = std::filesystem;

namespace {

class SharedTemp : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = orven::test::MakeTempDir("drive");
    fs::permissions(root_, fs::perms::owner_all | fs::perms::others_exec);
    fs::create_directories(root_ / "TEMP");
    fs::permissions(root_ / "TEMP", fs::perms::all | fs::perms::sticky_bit);
    setenv("ORVEN_DRIVE_D", root_.c_str(), 1);
    std::vector<std::uint8_t> archive;
    std::string reason;
    const std::vector<qza::InputMember> members = {
        {"INSTALL.BIN", std::vector<std::uint8_t>(5000, 'i'), {14, 30, 1991, 6, 15}}};
    ASSERT_TRUE(qza::BuildArchive(members, archive, reason)) << reason;
    orven::test::WriteFileBytes(root_ / "INSTALL.QZA", std::string(archive.begin(), archive.end()));
    dos::faults::Reset();
  }
  void TearDown() override {
    dos::faults::Reset();
    unsetenv("ORVEN_DRIVE_D");
  }

  std::uint16_t Extract() {
    std::uint16_t code = 0;
    ExtractArchive("D:\\INSTALL.QZA", "D:\\TEMP", code);
    return code;
  }

  fs::path root_;
};

TEST_F(SharedTemp, ALinkAtAMemberNameIsRefusedAndNothingIsWrittenThroughIt) {
  const fs::path member = root_ / "TEMP" / "INSTALL.BIN";
  const fs::path elsewhere = root_ / "elsewhere";
  for (const bool hard : {false, true}) {
    SCOPED_TRACE(hard ? "a second name of another file" : "a symbolic link");
    fs::remove(member);
    orven::test::WriteFileBytes(elsewhere, "planted");
    if (hard) {
      fs::create_hard_link(elsewhere, member);
    } else {
      fs::create_symlink(elsewhere, member);
    }
    EXPECT_EQ(Extract(), kLoadErrorDisk);
    EXPECT_EQ(orven::test::ReadFileBytes(elsewhere), "planted");
  }
  // With the name free again the member is a new file of the user's own.
  fs::remove(member);
  ASSERT_EQ(Extract(), 0);
  struct stat info {};
  ASSERT_EQ(lstat(member.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_uid, geteuid());
  EXPECT_EQ(info.st_nlink, 1u);
  EXPECT_EQ(info.st_size, 5000);
}

TEST_F(SharedTemp, AMemberFilePlantedByAnotherUserIsNotWrittenInto) {
  if (!orven_test::CanActAsAnotherUser()) GTEST_SKIP() << "needs root to act as another user";
  const fs::path member = root_ / "TEMP" / "INSTALL.BIN";
  ASSERT_TRUE(orven_test::PlantAsNobody(member.string(), "planted"));
  EXPECT_EQ(Extract(), kLoadErrorDisk);
  EXPECT_EQ(orven::test::ReadFileBytes(member), "planted");
}

TEST_F(SharedTemp, AMemberIsDatedWithoutOpeningItsNameAgain) {
  // Every open by name after the archive's fails: dating must use the member's own handle.
  dos::faults::FailNth(dos::faults::Kind::kOpen, 2);
  dos::faults::FailNth(dos::faults::Kind::kOpen, 3);
  ASSERT_EQ(Extract(), 0);
  std::tm expected{};
  expected.tm_year = 91;
  expected.tm_mon = 5;
  expected.tm_mday = 15;
  expected.tm_hour = 14;
  expected.tm_min = 30;
  expected.tm_isdst = -1;
  struct stat info {};
  ASSERT_EQ(stat((root_ / "TEMP" / "INSTALL.BIN").c_str(), &info), 0);
  EXPECT_EQ(info.st_mtime, std::mktime(&expected));
}

}  // namespace
