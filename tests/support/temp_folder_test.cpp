// The temporary folders of the tests go away when the test that made them ends, read-only parts
// and links included, and stay with ORVEN_KEEP_TEMP=1. The folders are made by the tests of
// temp_folder_child, run as a child so that the ends of its tests and of its process can be
// watched.
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "replay.h"

namespace orven::test {
namespace {

namespace fs = std::filesystem;

struct ChildRun {
  RunResult result;
  std::vector<fs::path> made;
};

ChildRun RunChild(const fs::path& outside, bool keep) {
  RunOptions options;
  options.executable = TEMP_FOLDER_CHILD;
  options.workdir = MakeTempDir(keep ? "kept" : "removed");
  options.env = {{"OUTSIDE_FILE", outside.string()}};
  if (keep) options.env.emplace_back("ORVEN_KEEP_TEMP", "1");
  ChildRun run{RunProgram(options), {}};
  std::istringstream lines(run.result.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("made ", 0) == 0) run.made.emplace_back(line.substr(5));
  }
  return run;
}

TEST(TempFolders, AreRemovedWhenTheirTestEnds) {
  const fs::path outside = MakeTempDir("outside") / "file";
  WriteFileBytes(outside, "stays");
  fs::permissions(outside, fs::perms::owner_read);
  const ChildRun child = RunChild(outside, /*keep=*/false);
  EXPECT_EQ(child.result.status, 0) << child.result.out << child.result.err;
  ASSERT_EQ(child.made.size(), 3u) << child.result.out;
  for (const fs::path& folder : child.made) EXPECT_FALSE(fs::exists(folder)) << folder;
  // Nothing of the child's is left in the temporary folder, not even its own folder.
  EXPECT_FALSE(fs::exists(child.made[0].parent_path().parent_path()));
  EXPECT_EQ(ReadFileBytes(outside), "stays");
  EXPECT_EQ(fs::status(outside).permissions(), fs::perms::owner_read) << "links are not followed";
}

TEST(TempFolders, StayAndAreNamedWithKeepTemp) {
  const fs::path outside = MakeTempDir("outside") / "file";
  WriteFileBytes(outside, "stays");
  const ChildRun child = RunChild(outside, /*keep=*/true);
  EXPECT_EQ(child.result.status, 0) << child.result.out << child.result.err;
  ASSERT_EQ(child.made.size(), 3u) << child.result.out;
  for (const fs::path& folder : child.made) EXPECT_TRUE(fs::exists(folder)) << folder;
  const fs::path child_root = child.made[0].parent_path().parent_path();
  EXPECT_NE(child.result.err.find("kept " + child.made[0].parent_path().string()),
            std::string::npos)
      << child.result.err;
  EXPECT_NE(child.result.err.find("kept " + child_root.string()), std::string::npos)
      << child.result.err;
  // Clean up what the child kept.
  std::error_code ignored;
  fs::permissions(child.made[0] / "locked", fs::perms::owner_all, ignored);
  fs::remove_all(child_root, ignored);
}

}  // namespace
}  // namespace orven::test
