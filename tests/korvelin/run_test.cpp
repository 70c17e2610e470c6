// Whole runs of the real korvelin with the sample installer, headless: the events it logs, the
// files it leaves in the temporary directory, and what the installer was handed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos/host_paths.h"
#include "platform/host/little_endian.h"

// POSIX leaves this declaration to the program. Start() copies the list to build the environment
// of the program it runs.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// A file that is missing or cannot be opened reads as an empty string. Wait() and WaitForEvent()
// rely on this when they poll for a log that does not exist yet.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces what the file held. The stream is a temporary, so it is flushed and closed before the
// function returns and a program started next sees all the bytes.
void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Lists one level only, subfolders included. The set makes comparisons independent of the order in
// which the directory gives its entries; a missing folder throws.
std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& item : fs::directory_iterator(folder)) {
    names.insert(item.path().filename().string());
  }
  return names;
}

std::string Upper(std::string text) {
  // toupper is undefined for negative values other than EOF, which a plain char above 127 can be,
  // hence the cast to unsigned char first.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The folder of one test: drive A: with the archive, an empty drive B:, the temporary
// directory, the private folder of the Windows layer and the product's target.
class KorvelinRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run side by side apart. An id can come
    // round again, so a folder left by an earlier run is removed first.
    root_ = fs::temp_directory_path() /
            ("korvelin-run-" + std::to_string(getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    for (const char* dir : {"A", "B", "temp", "dest"}) fs::create_directories(root_ / dir);
    fs::create_directories(root_ / "win16");
    // The layer refuses a folder that other users can reach, and the loader then ends before it
    // shows anything, so the mode must not depend on the umask.
    fs::permissions(root_ / "win16", fs::perms::owner_all);
    fs::copy_file(SAMPLE_QZA, root_ / "A" / "INSTALL.QZA");
    temp_dos_ = dos::host_paths::ToDos((root_ / "temp").string());
  }
  void TearDown() override {
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // What Wait() collects. The status stays -1 unless the program exited by itself, so a run that
  // was killed or timed out cannot pass for exit 0. child_events is the log of the installer that
  // the loader started.
  struct Result {
    int status = -1;
    std::string events;
    std::string child_events;
    std::string out;
    std::string err;
  };

  // Starts `program` with `args` and the test's environment (plus `extra`); `events` names the
  // events file inside the test folder.
  pid_t Start(const std::string& program, const std::vector<std::string>& args,
              const std::string& events = "events", const std::vector<std::string>& extra = {}) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      // Settings of the surrounding shell must not reach the loader. TEMP is matched with its
      // equals sign, so a variable whose name merely begins with TEMP is kept.
      if (entry.rfind("ORVEN_", 0) == 0 || entry.rfind("TEMP=", 0) == 0) continue;
      env.push_back(entry);
    }
    env.push_back("ORVEN_EVENTS=" + (root_ / events).string());
    env.push_back("ORVEN_WIN16_DIR=" + (root_ / "win16").string());
    env.push_back("ORVEN_DRIVE_A=" + (root_ / "A").string());
    env.push_back("ORVEN_DRIVE_B=" + (root_ / "B").string());
    env.push_back("TEMP=" + (root_ / "temp").string());
    for (const std::string& entry : extra) {
      // The key keeps its equals sign: ORVEN_WIN16_DIR=/x gives ORVEN_WIN16_DIR=, and the default
      // entry is erased before the new one is added, so the name appears once. An entry must
      // contain '=', since without it the key would be empty and match the whole environment.
      const std::string key = entry.substr(0, entry.find('=') + 1);
      std::erase_if(env, [&](const std::string& e) { return e.rfind(key, 0) == 0; });
      env.push_back(entry);
    }
    // A test may run the loader several times under one events name. Old logs must go first, or
    // WaitForEvent() would find its text in the previous run's file.
    fs::remove(root_ / events);
    fs::remove(root_ / (events + ".child1"));
    const std::string out = (root_ / (events + ".out")).string();
    const std::string err = (root_ / (events + ".err")).string();
    const pid_t pid = fork();
    if (pid == 0) {
      const int in = open("/dev/null", O_RDONLY);
      const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(in, 0);
      dup2(o, 1);
      dup2(e, 2);
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      std::vector<char*> envp;
      for (auto& v : env) envp.push_back(v.data());
      envp.push_back(nullptr);
      execve(program.c_str(), argv.data(), envp.data());
      // Reached only if execve fails. Wait() then reports status 127, and _exit keeps the child
      // from running on as a second test runner.
      _exit(127);
    }
    return pid;
  }

  // Polls instead of blocking, so that a hung program is killed after about 20 seconds of sleeping
  // (10 ms a step up to 20000). It is then reaped, and the result goes back with status -1 and
  // empty logs. The events name must be the one given to Start().
  Result Wait(pid_t pid, const std::string& events = "events") {
    Result result;
    int status = 0;
    for (int waited = 0; waitpid(pid, &status, WNOHANG) == 0; waited += 10) {
      if (waited > 20000) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "the run did not end";
        return result;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.events = ReadFile(root_ / events);
    result.out = ReadFile(root_ / (events + ".out"));
    result.err = ReadFile(root_ / (events + ".err"));
    // The installer may still be writing its last lines.
    for (int i = 0; i < 200; ++i) {
      result.child_events = ReadFile(root_ / (events + ".child1"));
      // An empty or missing log means there is no installer output to wait for. Otherwise the loop
      // looks for a line beginning with exit, for at most 200 steps of 10 ms, and then keeps
      // whatever was read last.
      if (result.child_events.empty() || result.child_events.find("\nexit ") != std::string::npos) {
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return result;
  }

  // Uses the default events name, so two runs that overlap need Start() and Wait() with names of
  // their own.
  Result Run(const std::vector<std::string>& args, const std::vector<std::string>& extra = {},
             const std::string& program = KORVELIN_EXE) {
    return Wait(Start(program, args, "events", extra));
  }

  // Waits until the events file holds `text` (the loader has got that far).
  bool WaitForEvent(const std::string& text, const std::string& events = "events") {
    // Gives up after about 10 seconds. It watches only the file, so a loader that ends early is
    // noticed no sooner.
    for (int i = 0; i < 1000; ++i) {
      if (ReadFile(root_ / events).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // An archive of the product with INSTALL.BIN last (or `installer` in its place), written
  // by qza from a staging folder.
  fs::path MakeArchive(const std::string& name, const std::string* installer = nullptr) {
    // Each archive in a test needs its own name, because copy_file throws when the staged file
    // already exists.
    const fs::path stage = root_ / ("stage-" + name);
    fs::create_directories(stage);
    for (const char* file : {"README.TXT", "VELMORA.INI", "DESK.DAT"}) {
      fs::copy_file(fs::path(PRODUCT_DIR) / file, stage / file);
    }
    if (installer == nullptr) {
      fs::copy_file(INSTALLER_EXE, stage / "INSTALL.BIN");
    } else {
      WriteFile(stage / "INSTALL.BIN", *installer);
    }
    const fs::path archive = root_ / (name + ".QZA");
    // The cd lets the members be given as bare names. Their order here is their order in the
    // archive, which MemberOffset() callers count on: index 2 is DESK.DAT. The quoting holds only
    // for paths without a single quote.
    const std::string command = "cd '" + stage.string() + "' && '" + QZA_EXE + "' c '" +
                                archive.string() +
                                "' README.TXT VELMORA.INI DESK.DAT INSTALL.BIN >/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return archive;
  }

  // The file offset of member `index` (from 0) of an archive.
  static std::size_t MemberOffset(const std::string& archive, int index) {
    // Members start at byte 31 and each is stepped over by its own sizes: 27 header bytes, the
    // name length held at +26, and the packed size held at +4. With a 10-letter name and 500
    // packed bytes, the next member is at 31 + 27 + 10 + 500 = 568.
    std::size_t at = 31;
    for (int i = 0; i < index; ++i) {
      const std::span bytes(reinterpret_cast<const std::uint8_t*>(archive.data()), archive.size());
      const std::uint32_t packed = le::Read32(bytes, at + 4).value();
      at += 27 + bytes[at + 26] + packed;
    }
    return at;
  }

  // The installer option that holds it before it posts, until Release() (-gFILE).
  std::string HoldOption() const { return "-g" + dos::host_paths::ToDos((root_ / "go").string()); }
  // Makes the file that HoldOption() names. It stays until TearDown, so a later held run in the
  // same test would find it already there.
  void Release() { WriteFile(root_ / "go", ""); }

  // The line as the log writes it. A line break inside the text is logged as a backslash and an n,
  // so callers write \\n in their literals.
  std::string Message(const std::string& text) {
    return "messagebox Velmora Installer\t" + text + "\n";
  }

  fs::path root_;
  std::string temp_dos_;
};

// The end of the loader's log. The error cases expect it too, so exit 0 does not tell a good run
// from a failed one; the lines before it do.
constexpr const char* kTail = "cursor 1 1\nexit 0\n";

TEST_F(KorvelinRun, ArchiveOnTheCommandLineWithOptionsInOrder) {
  const std::string dest = dos::host_paths::ToDos((root_ / "dest").string());
  // Options before the archive's directory are passed on in order, with a leading slash turned
  // into a dash and their case kept. What follows the directory is dropped, so /after must not
  // show up in the line.
  const Result r = Run({"/x", "-o" + dest, "/Keep", "a:\\", "/after"});
  EXPECT_EQ(r.status, 0);
  const std::string line = " -l -d -x -o" + dest + " -Keep A:\\";
  EXPECT_EQ(r.events, "dialog-show 11 152 158\nloadmodule " + temp_dos_ + "\\INSTALL.BIN\t" + line +
                          "\t16384\ndialog-destroy 11\n" + kTail);
  // The installer's own log shows that it received the same line and found all four members,
  // INSTALL.BIN included, while it ran.
  EXPECT_NE(r.child_events.find("Command line: [" + line +
                                "]\\nFiles: DESK.DAT INSTALL.BIN README.TXT VELMORA.INI"),
            std::string::npos)
      << r.child_events;
  // INSTALL.BIN is gone after the completion message; the other members stay.
  EXPECT_EQ(Names(root_ / "temp"),
            (std::set<std::string>{"DESK.DAT", "README.TXT", "VELMORA.INI"}));
  EXPECT_EQ(Names(root_ / "dest"),
            (std::set<std::string>{"DESK.DAT", "README.TXT", "VELMORA.INI"}));
  EXPECT_EQ(ReadFile(root_ / "dest" / "DESK.DAT"), ReadFile(fs::path(PRODUCT_DIR) / "DESK.DAT"));
}

TEST_F(KorvelinRun, ArchiveInALaterDirectory) {
  fs::create_directories(root_ / "A" / "setup");
  fs::rename(root_ / "A" / "INSTALL.QZA", root_ / "A" / "setup" / "INSTALL.QZA");
  // B: holds no archive, so the search goes on to the next directory. /y is kept though it stands
  // after B:\, while -z comes after the directory that was used and is dropped. The path is passed
  // on in capitals with a closing backslash.
  const Result r = Run({"B:\\", "/y", "a:\\setup", "-z"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.events.find("\t -l -d -y A:\\SETUP\\\t16384\n"), std::string::npos) << r.events;
  EXPECT_EQ(Names(root_ / "temp").count("INSTALL.BIN"), 0u);
}

TEST_F(KorvelinRun, ArchiveBesideTheLoader) {
  const fs::path disk = root_ / "Disk1";
  fs::create_directories(disk);
  fs::copy_file(KORVELIN_EXE, disk / "KORVELIN.EXE");
  fs::permissions(disk / "KORVELIN.EXE", fs::perms::owner_all);
  fs::copy_file(root_ / "A" / "INSTALL.QZA", disk / "INSTALL.QZA");
  // No directory is given, and drive A: still holds an archive of its own, so Disk1 in the log
  // proves that the loader looked in the folder of its own executable.
  const Result r = Run({}, {}, (disk / "KORVELIN.EXE").string());
  EXPECT_EQ(r.status, 0);
  const std::string source = Upper(dos::host_paths::ToDos(disk.string())) + "\\";
  EXPECT_NE(r.events.find("\t -l -d " + source + "\t16384\n"), std::string::npos) << r.events;
  EXPECT_EQ(Names(root_ / "temp").count("INSTALL.BIN"), 0u);
}

TEST_F(KorvelinRun, CompletionEndsOrAsksForARestart) {
  struct Case {
    const char* option;
    bool restart;
  };
  // The temporary directory is not emptied between these runs, so the second and third also show
  // that the loader copes with members left by the one before.
  for (const Case& c : {Case{"-w0", false}, Case{"-w2", false}, Case{"-r", true}}) {
    const Result r = Run({c.option, "A:\\"});
    EXPECT_EQ(r.status, 0) << c.option;
    EXPECT_EQ(Names(root_ / "temp").count("INSTALL.BIN"), 0u) << c.option;
    // Comparing with c.restart checks both directions: the line must be there for -r and must be
    // absent for the other two.
    EXPECT_EQ(r.events.find("exitwindows 0x42\n") != std::string::npos, c.restart) << r.events;
    EXPECT_EQ(r.out.find("restarted to finish the installation") != std::string::npos, c.restart)
        << c.option;
    EXPECT_NE(r.events.find("dialog-destroy 11\n"), std::string::npos) << c.option;
  }
}

TEST_F(KorvelinRun, CloseIsIgnored) {
  // The installer posts WM_CLOSE, checks that the loader's window is still there, then posts
  // the completion message, which the loader still handles.
  const Result r = Run({"-c", "A:\\"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.child_events.find("closed on WM_CLOSE"), std::string::npos) << r.child_events;
  EXPECT_EQ(Names(root_ / "temp").count("INSTALL.BIN"), 0u);
}

TEST_F(KorvelinRun, SecondCopyShowsItsMessageAndEnds) {
  const pid_t first = Start(KORVELIN_EXE, {HoldOption(), "A:\\"});
  // The first copy must have got as far as starting its installer, and be held there, before the
  // second begins; otherwise either of them could turn out to be the one already running.
  ASSERT_TRUE(WaitForEvent("loadmodule"));
  // A separate events name is needed, since Start() removes the logs of the name it is given and
  // the first copy is still writing its own.
  const Result second = Wait(Start(KORVELIN_EXE, {"A:\\"}, "second"), "second");
  Release();
  EXPECT_EQ(second.status, 0);
  // The whole log is compared: the second copy shows no dialog and loads nothing.
  EXPECT_EQ(second.events, Message("Velmora Installer is already running.\\nPlease run only one "
                                   "copy at a time.") +
                               kTail);
  const Result r = Wait(first);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Names(root_ / "temp").count("INSTALL.BIN"), 0u) << "the first copy is undisturbed";
}

TEST_F(KorvelinRun, HeldInstallerKeepsTheLoaderWaitingUntilReleased) {
  // However long the installer takes, the loader waits while it runs; once it has posted, the
  // loader ends. The idle limit is set short, so a loader that counted a running installer as
  // idle would end first, with INSTALL.BIN still there.
  const pid_t loader =
      Start(KORVELIN_EXE, {HoldOption(), "A:\\"}, "events", {"ORVEN_WIN16_IDLE_MS=50"});
  ASSERT_TRUE(WaitForEvent("loadmodule"));
  // This line is in the installer's own log, so from here on the loader is known to be waiting for
  // a program that runs.
  ASSERT_TRUE(WaitForEvent("messagebox Velmora Setup", "events.child1"));
  // With WNOHANG, 0 means the child has not ended. The check must come before Release(), after
  // which the loader is free to finish.
  EXPECT_EQ(waitpid(loader, nullptr, WNOHANG), 0) << "the loader still waits";
  Release();
  const Result r = Wait(loader);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Names(root_ / "temp").count("INSTALL.BIN"), 0u);
}

TEST_F(KorvelinRun, IdleLimitEndsAWaitNobodyCanEnd) {
  // The installer posts nothing and ends: with no program left that could post, the loader
  // ends after the idle limit, leaving INSTALL.BIN (no completion came).
  const Result r = Run({"-n", "A:\\"}, {"ORVEN_WIN16_IDLE_MS=100"});
  EXPECT_EQ(r.status, 0);
  // The status is 0 as after a completed run, so this text and the INSTALL.BIN left behind are
  // what tell the two apart.
  EXPECT_NE(r.err.find("no program is left to post a message"), std::string::npos) << r.err;
  EXPECT_EQ(Names(root_ / "temp").count("INSTALL.BIN"), 1u);
}

TEST_F(KorvelinRun, LoadErrorsShowTheirMessagesAndLeaveWhatWasExtracted) {
  const std::string product_members[] = {"README.TXT", "VELMORA.INI"};
  const std::string good = ReadFile(MakeArchive("good"));
  std::string broken_mark = good;
  // Overwrites the first four bytes of the third member's header. The two members before it are
  // still whole, so exactly those are extracted.
  broken_mark.replace(MemberOffset(good, 2), 4, "XXXX");
  std::string broken_data = good;
  // Skips the 27 header bytes and the 8 letters of DESK.DAT, then goes 40 bytes into the packed
  // data. XOR with a nonzero value is sure to change the byte, and the layout around it stays
  // readable.
  broken_data[MemberOffset(good, 2) + 27 + 8 + 40] ^= 0x5A;  // inside DESK.DAT's packed bytes
  const std::string text_installer = "this is not a program\n";
  // This archive is sound, so all four members are extracted and the failure comes only when
  // INSTALL.BIN is started.
  const std::string cannot_start = ReadFile(MakeArchive("text", &text_installer));

  struct Case {
    const char* name;
    std::string archive;
    std::vector<std::string> extra;
    std::string message;
    std::set<std::string> left;
  };
  const std::set<std::string> two{"README.TXT", "VELMORA.INI"};
  const std::set<std::string> three{"DESK.DAT", "README.TXT", "VELMORA.INI"};
  const std::set<std::string> all{"DESK.DAT", "INSTALL.BIN", "README.TXT", "VELMORA.INI"};
  const Case cases[] = {
      {"damaged layout",
       broken_mark,
       {},
       "A disk error occurred while loading the Velmora Installer.  Please check your drive and "
       "try again.",
       two},
      {"damaged member",
       broken_data,
       {},
       "Unable to load the Velmora Installer.\\nYour diskette may be defective.",
       three},
      {"disk full",
       good,
       {"ORVEN_FAULTS=shortwrite:3"},
       "Velmora Installer requires more disk space in your Windows temporary directory.  Please "
       "check disk space and try again.",
       three},
      {"installer cannot start",
       cannot_start,
       {},
       "Unable to load the Velmora Installer.\\nYour diskette may be defective.",
       all},
  };
  for (const Case& c : cases) {
    // Each case compares the folder with its own set, so members left by the case before must not
    // be counted.
    fs::remove_all(root_ / "temp");
    fs::create_directories(root_ / "temp");
    WriteFile(root_ / "A" / "INSTALL.QZA", c.archive);
    const Result r = Run({"A:\\"}, c.extra);
    EXPECT_EQ(r.status, 0) << c.name;
    const std::string shown = "dialog-show 11 152 158\n";
    // INSTALL.BIN is left only in the case where extraction finished, so its presence also decides
    // whether a loadmodule line is expected.
    const bool started = c.left.count("INSTALL.BIN") != 0;
    const std::string loaded =
        started ? "loadmodule " + temp_dos_ + "\\INSTALL.BIN\t -l -d A:\\\t11\n" : "";
    // An exact match also checks the order: the message comes while the dialog is still up, and
    // the dialog is destroyed after it.
    EXPECT_EQ(r.events, shown + loaded + Message(c.message) + "dialog-destroy 11\n" + kTail)
        << c.name;
    EXPECT_EQ(Names(root_ / "temp"), c.left) << c.name;
    // Both members come before the point of failure in every case, so they must match the
    // originals byte for byte.
    for (const auto& member : product_members) {
      EXPECT_EQ(ReadFile(root_ / "temp" / member), ReadFile(fs::path(PRODUCT_DIR) / member))
          << c.name << ": " << member;
    }
    // Only the disk-full case sets an extra variable.
    if (!c.extra.empty()) {
      // Cut short by the full disk: DESK.DAT holds half of its first chunk.
      EXPECT_LT(fs::file_size(root_ / "temp" / "DESK.DAT"), 18000u);
    }
  }
}

TEST_F(KorvelinRun, ArchiveMissingEverywhereNamesTheFallbackPath) {
  const fs::path setup = root_ / "setup";
  fs::create_directories(setup);
  fs::copy_file(KORVELIN_EXE, setup / "korvelin");
  fs::permissions(setup / "korvelin", fs::perms::owner_all);
  const Result r = Run({"B:\\"}, {}, (setup / "korvelin").string());
  EXPECT_EQ(r.status, 0);
  const std::string path = Upper(dos::host_paths::ToDos(setup.string())) + "\\INSTALL.QZA";
  EXPECT_EQ(r.events, "dialog-show 11 152 158\n" +
                          Message("Velmora Installer cannot find the file \"" + path +
                                  "\".\\nPlease run Installer from your original Disk 1.") +
                          "dialog-destroy 11\n" + kTail);
  EXPECT_TRUE(Names(root_ / "temp").empty());
}

TEST_F(KorvelinRun, NothingIsCreatedThroughASymlinkInTheTemporaryFolder) {
  WriteFile(root_ / "target", "keep");
  // README.TXT is the first member, so the link stands where the loader creates its first file.
  // Writing through it would replace the word keep in the target.
  fs::create_symlink(root_ / "target", root_ / "temp" / "README.TXT");
  const Result r = Run({"A:\\"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadFile(root_ / "target"), "keep");
  EXPECT_NE(r.events.find(Message("A disk error occurred while loading the Velmora Installer.  "
                                  "Please check your drive and try again.")),
            std::string::npos)
      << r.events;
  EXPECT_EQ(r.events.find("loadmodule"), std::string::npos);
}

TEST_F(KorvelinRun, AnUnsafePrivateFolderStopsTheLoaderSilently) {
  std::vector<std::pair<std::string, fs::path>> folders;
  const fs::path open_folder = root_ / "open";
  fs::create_directories(open_folder);
  fs::permissions(open_folder, fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec);
  folders.emplace_back("other users can reach it", open_folder);
  // The link leads to the win16 folder that the other tests use without trouble, so the refusal
  // can only come from the link itself.
  fs::create_directory_symlink(root_ / "win16", root_ / "link");
  folders.emplace_back("symbolic link", root_ / "link");
  if (geteuid() == 0) {
    // As root the owner check is seen through a folder given to another user.
    const fs::path foreign = root_ / "foreign";
    fs::create_directories(foreign);
    fs::permissions(foreign, fs::perms::owner_all);
    ASSERT_EQ(chown(foreign.c_str(), 12345, 12345), 0);
    folders.emplace_back("belongs to another user", foreign);
  }
  for (const auto& [reason, folder] : folders) {
    // The extra entry takes the place of the default ORVEN_WIN16_DIR. Only the closing lines may
    // then be logged, with no dialog or message, and the reason goes to stderr.
    const Result r = Run({"A:\\"}, {"ORVEN_WIN16_DIR=" + folder.string()});
    EXPECT_EQ(r.status, 0) << reason;
    EXPECT_EQ(r.events, kTail) << reason;
    EXPECT_NE(r.err.find(reason), std::string::npos) << r.err;
    EXPECT_TRUE(Names(root_ / "temp").empty()) << reason;
  }
}

TEST_F(KorvelinRun, AnotherUsersProcessCannotPostTheCompletionMessage) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
  const pid_t loader = Start(KORVELIN_EXE, {HoldOption(), "A:\\"});
  ASSERT_TRUE(WaitForEvent("loadmodule"));
  // The same installer, run as nobody against the loader's folder, tries to end the wait.
  const fs::path foreign = root_ / "foreign";
  fs::create_directories(foreign);
  // The process run as nobody has to create its events file here, so the folder is open to
  // everyone.
  fs::permissions(foreign, fs::perms::all);
  const pid_t intruder = fork();
  if (intruder == 0) {
    const std::string dir = "ORVEN_WIN16_DIR=" + (root_ / "win16").string();
    const std::string events = "ORVEN_EVENTS=" + (foreign / "events").string();
    char* envp[] = {const_cast<char*>(dir.c_str()), const_cast<char*>(events.c_str()), nullptr};
    char* argv[] = {const_cast<char*>(INSTALLER_EXE), const_cast<char*>(" -w0"), nullptr};
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    // The group goes first, because after setuid has given up root the process could no longer
    // change it. Exit 126 marks a failure here and 127 a failed execve.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(126);
    execve(INSTALLER_EXE, argv, envp);
    _exit(127);
  }
  int status = 0;
  waitpid(intruder, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  // Without this check a program that did not start would look the same as one that ran and could
  // not reach the loader.
  ASSERT_EQ(WEXITSTATUS(status), 0) << "the intruder ran";
  EXPECT_NE(ReadFile(foreign / "events").find("could not be found"), std::string::npos);
  // The loader still waits, INSTALL.BIN untouched, until its own installer posts.
  EXPECT_EQ(waitpid(loader, &status, WNOHANG), 0);
  EXPECT_EQ(Names(root_ / "temp").count("INSTALL.BIN"), 1u);
  Release();
  const Result r = Wait(loader);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Names(root_ / "temp").count("INSTALL.BIN"), 0u);
}

}  // namespace
