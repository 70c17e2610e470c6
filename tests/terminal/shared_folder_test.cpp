// Another user against the programs: user nobody plants names in a folder that everybody can
// write to (without the sticky bit, so that the kernel's protection of such folders hides
// nothing) while infoview runs there as root. Nothing of root's may be written, emptied or
// removed, and nothing may hang. Only a superuser can act as another user; the tests say so and
// skip otherwise.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "replay.h"
#include "temp_folder.h"
#include "tests/support/other_user.h"
#include "vterm_harness.h"

namespace {

namespace fs = std::filesystem;

const std::string kDown = harness::TerminalBytesFor(0, 80);
const std::string kEsc = harness::TerminalBytesFor(27, 1);

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The names in `folder` that start with `prefix`.
std::vector<std::string> Named(const fs::path& folder, const std::string& prefix) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename();
    if (name.starts_with(prefix)) names.push_back(name);
  }
  return names;
}

class SharedFolderAttack : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!orven_test::CanActAsAnotherUser()) {
      GTEST_SKIP() << "not run as root: the attacks of another user cannot be tried";
    }
    shared_ = orven::test::MakeTempDir("shared");
    fs::permissions(shared_, fs::perms::all);  // 0777, no sticky bit
    fs::copy_file(INFOVIEW_SAMPLE_DAT, shared_ / "ORV.DAT");
    WriteAll(shared_ / "victim", "root's");
    fs::permissions(shared_ / "victim", fs::perms::owner_read | fs::perms::owner_write);
  }

  harness::RunOptions Infoview(std::vector<std::string> args = {}) const {
    harness::RunOptions options;
    options.program = INFOVIEW_PATH;
    options.args = std::move(args);
    options.env = harness::DefaultEnvironment();
    options.working_dir = shared_.string();
    return options;
  }

  // Leaves the viewer from its categories and checks that it ended and gave the terminal back.
  static void Leave(harness::PtySession& session) {
    session.Send(kEsc);
    ASSERT_TRUE(session.WaitExit()) << "the viewer hung";
    EXPECT_EQ(session.exit_status(), 0);
    EXPECT_EQ(session.RestoreProblems(), "");
  }

  // Asks for a snapshot and waits until it was taken: the signal is seen before the next key.
  static void Snapshot(harness::PtySession& session) {
    session.Signal(SIGUSR1);
    session.Send(kDown);
    ASSERT_TRUE(session.WaitForKeyWait()) << "the snapshot hung the viewer";
  }

  fs::path shared_;
};

// A link or a pipe planted at the snapshot's names: the snapshot is refused, says so, and
// leaves nothing; the link's target is untouched and the viewer goes on.
TEST_F(SharedFolderAttack, SnapshotOverAPlantedName) {
  struct Case {
    const char* label;
    const char* suffix;
    bool fifo;
  };
  for (const Case& c :
       {Case{"link at the picture", ".png", false}, Case{"link at the cells", ".bin", false},
        Case{"pipe at the picture", ".png", true}, Case{"pipe at the cells", ".bin", true}}) {
    SCOPED_TRACE(c.label);
    WriteAll(shared_ / "victim", "root's");
    harness::PtySession session;
    ASSERT_TRUE(session.Start(Infoview())) << session.error();
    ASSERT_TRUE(session.WaitForKeyWait());
    const std::string base = "orven-screen-" + std::to_string(session.pid()) + "-1";
    const fs::path planted = shared_ / (base + c.suffix);
    ASSERT_TRUE(orven_test::AsNobody([&] {
      return c.fifo ? ::mkfifo(planted.c_str(), 0666) == 0
                    : ::symlink((shared_ / "victim").c_str(), planted.c_str()) == 0;
    }));
    Snapshot(session);
    Leave(session);
    EXPECT_TRUE(ReadAll(shared_ / "victim") == "root's") << "root's file was written";
    EXPECT_EQ(Named(shared_, base), std::vector<std::string>{base + c.suffix}) << "nothing left";
    EXPECT_NE(session.output().find("no snapshot"), std::string::npos) << session.output();
    fs::remove(planted);
  }
}

// ORVEN_RECORD naming a link, a pipe or another user's file: none is followed, waited on or
// emptied, and the session runs; a record made new is the user's alone.
TEST_F(SharedFolderAttack, KeyRecordOverAPlantedName) {
  const fs::path record = shared_ / "session.keys";
  struct Case {
    const char* label;
    std::function<bool()> plant;
  };
  const Case cases[] = {
      {"link", [&] { return ::symlink((shared_ / "victim").c_str(), record.c_str()) == 0; }},
      {"pipe", [&] { return ::mkfifo(record.c_str(), 0666) == 0; }},
      {"nobody's file", [&] { return orven_test::PlantAsNobody(record, "nobody's"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WriteAll(shared_ / "victim", "root's");
    ASSERT_TRUE(orven_test::AsNobody(c.plant));
    harness::RunOptions options = Infoview();
    options.env.emplace_back("ORVEN_RECORD", record.string());
    harness::PtySession session;
    ASSERT_TRUE(session.Start(options)) << session.error();
    ASSERT_TRUE(session.WaitForKeyWait()) << "the record hung the viewer";
    session.Send(kDown);
    ASSERT_TRUE(session.WaitForKeyWait());
    Leave(session);
    EXPECT_TRUE(ReadAll(shared_ / "victim") == "root's") << "root's file was written";
    if (std::string(c.label) == "nobody's file") {
      EXPECT_EQ(ReadAll(record), "nobody's");
    }
    fs::remove(record);
  }
  harness::RunOptions options = Infoview();
  options.env.emplace_back("ORVEN_RECORD", record.string());
  harness::PtySession session;
  ASSERT_TRUE(session.Start(options)) << session.error();
  ASSERT_TRUE(session.WaitForKeyWait());
  Leave(session);
  struct stat info {};
  ASSERT_EQ(::stat(record.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u) << "keystrokes are private";
}

// infoview FILE links the file as ORV.DAT in a private folder under TMPDIR. Another user who
// swaps that folder for a link to a folder of root's must not get root's ORV.DAT removed at
// the end.
TEST_F(SharedFolderAttack, LinkFolderSwappedForALink) {
  const fs::path victims = orven::test::MakeTempDir("victims");
  fs::copy_file(INFOVIEW_SAMPLE_DAT, victims / "ORV.DAT");
  fs::copy_file(INFOVIEW_SAMPLE_DAT, shared_ / "data.dat");
  harness::RunOptions options = Infoview({"data.dat"});
  options.env.emplace_back("TMPDIR", shared_.string());
  harness::PtySession session;
  ASSERT_TRUE(session.Start(options)) << session.error();
  ASSERT_TRUE(session.WaitForKeyWait());
  const std::vector<std::string> made = Named(shared_, "infoview-");
  ASSERT_EQ(made.size(), 1u);
  const fs::path folder = shared_ / made[0];
  ASSERT_TRUE(orven_test::AsNobody([&] {
    return ::rename(folder.c_str(), (shared_ / "moved").c_str()) == 0 &&
           ::symlink(victims.c_str(), folder.c_str()) == 0;
  }));
  Leave(session);
  EXPECT_TRUE(fs::exists(victims / "ORV.DAT")) << "root's ORV.DAT was removed";
  EXPECT_FALSE(fs::exists(shared_ / "moved" / "ORV.DAT")) << "the link went where it was made";
}

// The data file swapped for a pipe while the viewer checks and opens it: it never waits on the
// pipe. A race, tried many times; the viewer must end every time.
TEST_F(SharedFolderAttack, DataFileSwappedForAPipe) {
  const fs::path attack = shared_ / "atk";
  fs::create_directory(attack);
  fs::permissions(attack, fs::perms::all);
  fs::copy_file(INFOVIEW_SAMPLE_DAT, attack / "x.dat");
  fs::permissions(attack / "x.dat", fs::perms::all);
  const fs::path stop = shared_ / "stop";
  // The attacker: swaps x.dat with a pipe, back and forth, until told to stop; x.dat is always
  // there, a plain file or a pipe.
  const pid_t attacker = ::fork();
  ASSERT_GE(attacker, 0);
  if (attacker == 0) {
    if (::setgid(orven_test::kNobody) != 0 || ::setuid(orven_test::kNobody) != 0) ::_exit(2);
    const std::string pipe = (attack / "p").string();
    const std::string target = (attack / "x.dat").string();
    if (::mkfifo(pipe.c_str(), 0666) != 0) ::_exit(3);
    while (::access(stop.c_str(), F_OK) != 0) {
      for (int i = 0; i < 1000; ++i) {
        if (::renameat2(AT_FDCWD, pipe.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0) {
          ::_exit(4);
        }
      }
    }
    ::_exit(0);
  }
  int hung = 0;
  for (int run = 0; run < 200; ++run) {
    orven::test::RunOptions options;
    options.executable = INFOVIEW_PATH;
    options.workdir = shared_;
    options.args = {(attack / "x.dat").string()};
    options.keys = "\x1b";
    options.timeout_seconds = 5;
    const orven::test::RunResult result = orven::test::RunProgram(options);
    if (result.status == -1 && ++hung == 1) break;  // one is enough to know
  }
  WriteAll(stop, "");
  int status = 0;
  ::waitpid(attacker, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the attacker did not run";
  EXPECT_EQ(hung, 0) << "a run waited on the pipe until it was killed";
}

}  // namespace
