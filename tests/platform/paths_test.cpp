// DOS names on the host: drive letters, separators, case, and the DOS form of host paths.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/dos/dos.h"
#include "platform/dos/host_paths.h"
#include "temp_folder.h"

namespace orven_test {
namespace {

using orven::test::TempFolder;

// Sets an environment variable for the length of a test.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() { ::unsetenv(name_); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
};

TEST(HostPaths, ToHost) {
  TempFolder folder;
  std::filesystem::create_directories(folder.path() + "/Drive/Sub");
  folder.Put("Drive/Sub/File.Txt", "");
  folder.Put("Here.txt", "");
  const std::string drive = folder.path() + "/Drive";
  ScopedVariable c("ORVEN_DRIVE_C", drive + "/");

  struct Case {
    const char* dos;
    bool ok;
    std::string host;  // or the error code
    unsigned error;
  };
  const Case cases[] = {
      {"C:\\SUB\\FILE.TXT", true, drive + "/Sub/File.Txt", 0},
      {"c:/sub/file.txt", true, drive + "/Sub/File.Txt", 0},
      {"C:SUB\\NEW.TXT", true, drive + "/Sub/NEW.TXT", 0},  // a new name keeps its case
      {"C:\\", true, drive, 0},
      {"C:\\..\\..\\SUB\\FILE.TXT", true, drive + "/Sub/File.Txt", 0},  // ".." stops at the root
      {"C:\\SUB\\.\\..\\Other", true, drive + "/Other", 0},
      {"HERE.TXT", true, "Here.txt", 0},  // relative: the current folder
      {"new.txt", true, "new.txt", 0},
      {"Z:\\", true, "/", 0},
      {"C:\\NOPE\\FILE.TXT", false, "", 3},
      {"C:\\SUB\\FILE.TXT\\X", false, "", 3},  // a file is no folder
      {"D:\\FILE.TXT", false, "", 3},          // no folder for D:
      {"1:\\FILE.TXT", false, "", 3},
      {"", false, "", 2},
  };
  for (const Case& test : cases) {
    std::string host;
    unsigned error = 0;
    EXPECT_EQ(dos::host_paths::ToHost(test.dos, host, error), test.ok) << test.dos;
    if (test.ok) {
      EXPECT_EQ(host, test.host) << test.dos;
    } else {
      EXPECT_EQ(error, test.error) << test.dos;
    }
  }
}

// The folder index of the case-insensitive lookup: names the layer creates and removes, and a
// name another program adds (seen by the folder's times), are found in any case at once.
TEST(HostPaths, TheLookupFollowsEveryChangeOfTheFolder) {
  TempFolder folder;
  ScopedVariable c("ORVEN_DRIVE_C", folder.path());
  const auto resolve = [](const char* dos) {
    std::string host;
    unsigned error = 0;
    EXPECT_TRUE(dos::host_paths::ToHost(dos, host, error)) << dos;
    return host.substr(host.rfind('/') + 1);
  };
  const auto create = [](const char* dos) {
    dos::Handle handle = 0;
    std::uint16_t error = 0;
    ASSERT_TRUE(dos::Create(dos, handle, error)) << dos;
    ASSERT_TRUE(dos::Close(handle, error));
  };
  EXPECT_EQ(resolve("C:\\one.txt"), "one.txt");  // the folder is read
  create("C:\\ONE.TXT");
  create("C:\\Two.Txt");
  EXPECT_EQ(resolve("C:\\one.txt"), "ONE.TXT");
  EXPECT_EQ(resolve("C:\\TWO.TXT"), "Two.Txt");

  std::uint16_t error = 0;
  ASSERT_TRUE(dos::Erase("C:\\one.txt", error));
  EXPECT_EQ(resolve("C:\\one.txt"), "one.txt");

  // Another program's name, with the folder's time set apart from any the layer has seen.
  folder.Put("Other.Txt", "");
  const timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, folder.path().c_str(), times, 0), 0);
  EXPECT_EQ(resolve("C:\\OTHER.TXT"), "Other.Txt");
  EXPECT_EQ(resolve("C:\\two.txt"), "Two.Txt");
}

TEST(HostPaths, ABackslashAtTheStartIsTheRootOfTheCurrentDrive) {
  TempFolder folder;
  std::filesystem::create_directories(folder.path() + "/work");
  ScopedVariable e("ORVEN_DRIVE_E", folder.path());
  std::filesystem::current_path(folder.path() + "/work");
  std::string host;
  unsigned error = 0;
  ASSERT_TRUE(dos::host_paths::ToHost("\\WORK\\A.TXT", host, error));
  EXPECT_EQ(host, folder.path() + "/work/A.TXT");
}

TEST(HostPaths, ZIsTheRootUnlessMappedElsewhere) {
  TempFolder folder;
  std::string host;
  unsigned error = 0;
  {
    ScopedVariable z("ORVEN_DRIVE_Z", folder.path());
    ASSERT_TRUE(dos::host_paths::ToHost("Z:\\X", host, error));
    EXPECT_EQ(host, folder.path() + "/X");
  }
  ASSERT_TRUE(dos::host_paths::ToHost("Z:\\X", host, error));
  EXPECT_EQ(host, "/X");
}

TEST(HostPaths, ToDosUsesTheLongestPrefixAndKeepsTheCase) {
  TempFolder folder;
  std::filesystem::create_directories(folder.path() + "/x/y");
  ScopedVariable c("ORVEN_DRIVE_C", folder.path() + "/x/y");
  ScopedVariable d("ORVEN_DRIVE_D", folder.path() + "/x");
  struct Case {
    std::string host;
    std::string dos;
  };
  const Case cases[] = {
      {folder.path() + "/x/y/Setup.Exe", "C:\\Setup.Exe"},
      {folder.path() + "/x/y", "C:\\"},
      {folder.path() + "/x/yz/f", "D:\\yz\\f"},  // a prefix ends at a separator
      {folder.path() + "/x/q/r", "D:\\q\\r"},
      {"/usr/bin/ls", "Z:\\usr\\bin\\ls"},
      {"/", "Z:\\"},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(dos::host_paths::ToDos(test.host), test.dos) << test.host;
  }
}

TEST(HostPaths, ProgramPathIsTheDosFormOfTheExecutable) {
  const std::string expected =
      dos::host_paths::ToDos(std::filesystem::canonical("/proc/self/exe").string());
  EXPECT_STREQ(dos::ProgramPath(), expected.c_str());
  const std::string path = dos::ProgramPath();
  EXPECT_EQ(path.substr(path.size() - 15), "\\platform_tests");
}

}  // namespace
}  // namespace orven_test
