// Where the Windows layer keeps a user's windows, names and locks, and what it says when that
// folder cannot be used. Its own executable: the layer checks the folder once per process, so
// the message is seen in children forked before anything touched it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/win16/host/host.h"
#include "platform/win16/windows.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

// SetUp and TearDown both walk this list by index, so saved_[i] belongs to kVariables[i]. The
// first test expects the same order as precedence, with HOME last.
constexpr const char* kVariables[] = {"ORVEN_WIN16_DIR", "XDG_RUNTIME_DIR", "XDG_STATE_HOME",
                                      "HOME"};

// The variables that choose the folder, cleared for a test and given back after it.
class PrivateFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kVariables) {
      const char* value = std::getenv(name);
      // nullopt records a variable that was unset, which TearDown must unset again; an empty
      // string in its place would give the variable back as set but empty.
      saved_.emplace_back(value == nullptr ? std::nullopt : std::optional<std::string>(value));
      unsetenv(name);
    }
    root_ = orven::test::MakeTempDir("private");
  }
  void TearDown() override {
    for (std::size_t i = 0; i < saved_.size(); ++i) {
      if (saved_[i]) {
        setenv(kVariables[i], saved_[i]->c_str(), 1);
      } else {
        unsetenv(kVariables[i]);
      }
    }
  }

  // Follows symbolic links. A missing path gives perms::unknown instead of an exception, so a
  // folder that was not made fails the comparison with owner_all.
  static fs::perms Mode(const fs::path& path) { return fs::status(path).permissions(); }

  std::vector<std::optional<std::string>> saved_;
  fs::path root_;
};

TEST_F(PrivateFolderTest, TheFolderIsTheFirstOfTheVariablesThenTheHome) {
  const std::string base = root_.string();
  struct Case {
    std::vector<std::pair<const char*, std::string>> set;
    std::string folder;
  };
  // The first three rows set two neighbouring variables, so each shows one beating the next.
  // ORVEN_WIN16_DIR is used exactly as given; the others get orven-win16 added below them.
  const Case cases[] = {
      {{{"ORVEN_WIN16_DIR", base + "/own"}, {"XDG_RUNTIME_DIR", base + "/run"}}, base + "/own"},
      {{{"XDG_RUNTIME_DIR", base + "/run"}, {"XDG_STATE_HOME", base + "/state"}},
       base + "/run/orven-win16"},
      {{{"XDG_STATE_HOME", base + "/new/state"}, {"HOME", base + "/home"}},
       base + "/new/state/orven-win16"},
      {{{"HOME", base + "/home"}}, base + "/home/.local/state/orven-win16"},
  };
  fs::create_directories(root_ / "run");
  fs::permissions(root_ / "run", fs::perms::owner_all);
  fs::create_directories(root_ / "home");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    // Without this the first row's ORVEN_WIN16_DIR would still win in the later rows. All rows
    // share one process, so PrivateFolder must read the environment at each call.
    for (const char* name : kVariables) unsetenv(name);
    for (const auto& [name, value] : c.set) setenv(name, value.c_str(), 1);
    std::string folder, reason;
    EXPECT_TRUE(win16::PrivateFolder(folder, reason)) << reason;
    EXPECT_EQ(folder, c.folder);
    EXPECT_EQ(Mode(folder), fs::perms::owner_all);
  }
  // The folders made on the way are the user's alone too.
  for (const char* made : {"new", "new/state", "home/.local", "home/.local/state"}) {
    EXPECT_EQ(Mode(root_ / made), fs::perms::owner_all) << made;
  }
}

TEST_F(PrivateFolderTest, OnlyAUserWithoutAHomeGetsAFolderInTmp) {
  setenv("HOME", (root_ / "nonexistent").c_str(), 1);
  const std::string expected = "/tmp/orven-win16-" + std::to_string(geteuid());
  // The path is outside root_ and shared with the user's other runs, so it is removed at the end
  // only if it was not there before.
  const bool existed = fs::exists(expected);
  std::string folder, reason;
  // The result is not asserted, because a folder already in /tmp may be in any state; the path
  // must be reported either way.
  const bool usable = win16::PrivateFolder(folder, reason);
  EXPECT_EQ(folder, expected);
  EXPECT_FALSE(fs::exists(root_ / "nonexistent")) << "a missing home is not made";
  if (!existed && usable) fs::remove(expected);
}

TEST_F(PrivateFolderTest, ARefusedFolderIsNamedWithTheReasonAndTheWayOut) {
  const fs::path open_folder = root_ / "home" / ".local" / "state" / "orven-win16";
  fs::create_directories(open_folder);
  // Mode 0705: the group has no access, so access for others alone must bring the refusal.
  fs::permissions(open_folder,
                  fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  setenv("HOME", (root_ / "home").c_str(), 1);
  const fs::path err = root_ / "stderr";
  const pid_t child = fork();
  // The child leaves by _exit, so it does not run on into the copied test runner. Exit 0 means no
  // name was given, 1 that one was, 2 that the redirection failed.
  if (child == 0) {
    const int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || dup2(fd, 2) < 0) _exit(2);
    _exit(RegisterWindowMessage("VLM_INSTALL_COMPLETE") == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "no name without the folder";
  std::ifstream in(err);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find(open_folder.string()), std::string::npos) << text;
  EXPECT_NE(text.find("other users can reach it"), std::string::npos) << text;
  EXPECT_NE(text.find("ORVEN_WIN16_DIR"), std::string::npos) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << "one line";
}

}  // namespace
