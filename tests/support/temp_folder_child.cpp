// The child of temp_folder_test: two tests run in order in one process. The first makes folders
// in every way the tests do and prints their paths, one a line after "made "; the second checks
// at its start that the first one's folders are gone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "temp_folder.h"

namespace orven::test {
namespace {

namespace fs = std::filesystem;

bool Kept() {
  const char* keep = std::getenv("ORVEN_KEEP_TEMP");
  return keep != nullptr && std::string(keep) == "1";
}

std::vector<fs::path>& MadeInFirstTest() {
  static std::vector<fs::path> made;
  return made;
}

fs::path& SharedFolder() {
  static fs::path shared;
  return shared;
}

// Makes folders in every way the tests do and prints their paths, one a line.
TEST(TempChild, MakesFolders) {
  const fs::path run = MakeTempDir();
  fs::create_directories(run / "locked" / "inner");
  std::ofstream(run / "locked" / "inner" / "file") << "x";
  fs::permissions(run / "locked" / "inner" / "file", fs::perms::owner_read);
  fs::permissions(run / "locked" / "inner", fs::perms::owner_read | fs::perms::owner_exec);
  fs::permissions(run / "locked", fs::perms::none);
  // A link to a file elsewhere is removed as a link: the file it names stays.
  fs::create_symlink(std::getenv("OUTSIDE_FILE"), run / "link");
  const fs::path shared = SharedFolder() = MakeProcessTempDir("shared");
  const fs::path before = fs::current_path();
  {
    TempFolder folder;
    folder.Put("made", "bytes");
    EXPECT_EQ(fs::current_path().string(), folder.path());
    EXPECT_EQ(folder.Get("made"), "bytes");
    EXPECT_TRUE(folder.Has("made"));
    MadeInFirstTest() = {run, folder.path()};
  }
  EXPECT_EQ(fs::current_path(), before) << "the current folder comes back";
  std::cout << "made " << run.string() << "\nmade " << MadeInFirstTest()[1].string() << "\nmade "
            << shared.string() << "\n";
}

// Runs after MakesFolders in the same process.
TEST(TempChild, StartsWithTheFoldersOfTheTestBeforeGone) {
  ASSERT_EQ(MadeInFirstTest().size(), 2u);
  for (const fs::path& folder : MadeInFirstTest()) {
    EXPECT_EQ(fs::exists(folder), Kept()) << folder;
  }
  EXPECT_TRUE(fs::exists(SharedFolder())) << "a process folder stays till the process ends";
}

}  // namespace
}  // namespace orven::test
