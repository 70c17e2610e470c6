// The genuine Windows 3.0 build of the loader, run under Wine on the session's Xvfb display
// (session.sh). A Windows task's exit status does not come back from wine, so every case looks
// at effects: the events the program logs itself through DOS file calls (ORVEN_EVENTS), the
// files in the temporary folder and the install folder, and the windows on the display. Where
// the host build can run the same scenario its events are compared line by line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char kCaption[] = "Velmora Installer";
const char kString22[] =
    "A disk error occurred while loading the Velmora Installer.  Please check your drive and try "
    "again.";
const char kString23[] = "Unable to load the Velmora Installer.\\nYour diskette may be defective.";
const char kString25[] =
    "Velmora Installer is already running.\\nPlease run only one copy at a time.";

// A safety net for a hung run, never a pace: every wait below ends as soon as what it waits
// for is there.
constexpr auto kPatience = std::chrono::seconds(60);

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The DOS path of a host path on Wine's drive Z:, which is the host's root (as on our host
// layer, whose default Z: is / as well).
std::string DosPath(const fs::path& path) {
  std::string out = "Z:";
  for (char c : path.string()) out += c == '/' ? '\\' : c;
  return out;
}

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// Runs a command, returns its standard output.
std::string Capture(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    ::pclose(pipe);
  }
  return out;
}

// The session that session.sh made for this run of the tests.
class WineSession {
 public:
  WineSession() {
    const char* dir = std::getenv("ORVEN_WINE_SESSION");
    root_ = dir != nullptr ? dir : "";
    display_ = root_.empty() ? "" : Lines(ReadFile(root_ / "display")).front();
  }
  bool ready() const { return !display_.empty() && fs::is_directory(prefix() / "drive_c"); }
  fs::path prefix() const { return root_ / "prefix"; }
  const std::string& display() const { return display_; }

  // The Windows temporary folder of the prefix (C:\users\NAME\Temp).
  fs::path TemporaryFolder() const {
    for (const auto& user : fs::directory_iterator(prefix() / "drive_c" / "users")) {
      if (fs::is_directory(user.path() / "Temp")) return user.path() / "Temp";
    }
    return {};
  }

  std::string Environment() const {
    return "DISPLAY=" + display_ + " WINEPREFIX='" + prefix().string() + "' WINEDEBUG=-all ";
  }

  // Ends every process of the prefix, so that the next case starts on a clean Windows.
  void EndAll() const { std::system((Environment() + "wineserver -k 2>/dev/null").c_str()); }

 private:
  fs::path root_;
  std::string display_;
};

// Where the cases' folders lie: a folder of 8.3 name in /tmp, one per build tree, because the
// build tree's own path may hold longer names.
fs::path WorkRoot() {
  char name[16];
  std::snprintf(name, sizeof name, "orvw%04zx", std::hash<std::string>{}(ORVEN_WINE_WORK)&0xFFFFu);
  return fs::temp_directory_path() / name;
}

// One case: a folder that stands for the disk, the loader's log in it, and the wine process.
class WineLoader : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!session_.ready()) GTEST_SKIP() << "no Wine session (session.sh start)";
    session_.EndAll();
    temporary_ = session_.TemporaryFolder();
    ASSERT_FALSE(temporary_.empty());
    for (const auto& item : fs::directory_iterator(temporary_)) fs::remove_all(item.path());
    // Every folder name has DOS's 8.3 form, or Windows would report its short alias in the
    // paths that the messages show: the case's folder is named by a hash of the case.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    char name[16];
    std::snprintf(name, sizeof name, "%08zX",
                  std::hash<std::string>{}(std::string(info->test_suite_name()) + info->name()) &
                      0xFFFFFFFFu);
    disk_ = WorkRoot() / name;
    fs::remove_all(disk_);
    fs::create_directories(disk_);
    events_ = disk_ / "EV.TXT";
  }

  void TearDown() override {
    if (!session_.ready()) return;
    session_.EndAll();
    if (!temporary_.empty()) fs::create_directories(temporary_);  // a case may have removed it
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    // A failed case keeps its folder (log, screenshot, files) for a look.
    if (!HasFailure()) fs::remove_all(disk_);
  }

  // The sample disk: the genuine loader and the archive with the genuine installer.
  void CopySampleDisk(const fs::path& to) {
    fs::create_directories(to);
    fs::copy_file(ORVEN_WIN16_DISK "/KORVELIN.EXE", to / "KORVELIN.EXE");
    fs::copy_file(ORVEN_WIN16_DISK "/INSTALL.QZA", to / "INSTALL.QZA");
  }

  // Starts `program` (a file of the disk) under wine with `arguments`, in the disk's folder.
  void Start(const std::string& program, const std::vector<std::string>& arguments) {
    pid_ = ::fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      ::setenv("DISPLAY", session_.display().c_str(), 1);
      ::setenv("WINEPREFIX", session_.prefix().c_str(), 1);
      ::setenv("WINEDEBUG", "-all", 1);
      ::setenv("ORVEN_EVENTS", DosPath(events_).c_str(), 1);
      if (::chdir(disk_.c_str()) != 0) ::_exit(127);
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 1);
      ::dup2(null, 2);
      std::vector<char*> argv{const_cast<char*>("wine"), const_cast<char*>(program.c_str())};
      for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execvp("wine", argv.data());
      ::_exit(127);
    }
  }

  std::vector<std::string> Events() const { return Lines(ReadFile(events_)); }

  // Waits until `count` event lines begin with `prefix`; false after the safety net.
  bool WaitFor(const std::string& prefix, int count = 1) const {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
      int seen = 0;
      for (const auto& line : Events()) seen += line.rfind(prefix, 0) == 0 ? 1 : 0;
      if (seen >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // The X windows of Wine titled `title`, newest last.
  std::vector<std::string> Windows(const std::string& title) const {
    return Lines(Capture("DISPLAY=" + session_.display() + " xdotool search --name '^" + title +
                         "$' 2>/dev/null"));
  }

  // The top-level X windows titled with one of `titles`, topmost first (xwininfo lists the
  // root's children from the top of the stack down). A new window comes up on top of the
  // others, so the first is the newest, whichever task made it.
  std::vector<std::string> Stack(const std::vector<std::string>& titles) const {
    std::vector<std::string> windows;
    for (const auto& line : Lines(
             Capture("DISPLAY=" + session_.display() + " xwininfo -root -children 2>/dev/null"))) {
      for (const auto& title : titles) {
        const auto at = line.find(" \"" + title + "\":");
        if (at == std::string::npos) continue;
        windows.push_back(std::to_string(std::stoul(line.substr(0, at), nullptr, 16)));
      }
    }
    return windows;
  }
  std::vector<std::string> Stack(const std::string& title) const {
    return Stack(std::vector<std::string>{title});
  }

  // Waits until `count` windows titled `title` are there (a box's event is logged just before
  // Windows makes its window); the topmost, or empty after the safety net.
  std::string NewestWindow(const std::string& title, std::size_t count) const {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
      const auto windows = Stack(title);
      if (windows.size() >= count) return windows.front();
      if (std::chrono::steady_clock::now() >= deadline) return {};
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  // Answers the box `box` (an X window titled `title`) with Return, as a user at the keyboard
  // would, and waits until it has gone. The key is pressed once: a box that stays is a fault of
  // the program or of the test, never a reason to press again. The focus can only go to a
  // window that is mapped already, so focusing is tried until it takes.
  void Answer(const std::string& box, const std::string& title) const {
    ASSERT_FALSE(box.empty()) << "no window " << title;
    const std::string x = "DISPLAY=" + session_.display() + " xdotool ";
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::system((x + "windowfocus --sync " + box + " 2>/dev/null").c_str()) != 0) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << title << " took no focus";
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(std::system((x + "key Return 2>/dev/null").c_str()), 0);
    // Asked of the window itself: a search over all windows can miss one that exists while
    // another window goes away during the search.
    const auto open = [&] {
      return std::system((x + "getwindowname " + box + " >/dev/null 2>&1").c_str()) == 0;
    };
    bool still = open();
    while (still && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      still = open();
    }
    EXPECT_FALSE(still) << "Return did not close the box " << title << " (X window " << box << ")";
  }

  // Answers the newest box titled `title` once `count` windows have that title (a loader's
  // message box shows over its loading box, which has the same caption).
  void PressReturn(const std::string& title, std::size_t count) const {
    Answer(NewestWindow(title, count), title);
  }

  // Answers the installer's boxes (one, or two when it installs) as they come.
  void AnswerInstaller(int boxes) {
    for (int i = 1; i <= boxes; ++i) {
      ASSERT_TRUE(WaitFor("messagebox Velmora Setup", i));
      PressReturn("Velmora Setup", 1);
    }
  }

  // The line numbers of the log's lines that begin with `prefix`.
  std::vector<std::size_t> LinesOf(const std::string& prefix) const {
    std::vector<std::size_t> at;
    const auto events = Events();
    for (std::size_t i = 0; i < events.size(); ++i) {
      if (events[i].rfind(prefix, 0) == 0) at.push_back(i);
    }
    return at;
  }

  // The lines of the log that both builds write alike: not the positions of windows, which
  // follow Windows' font metrics, nor LoadModule's result, an instance handle.
  static std::vector<std::string> Comparable(const std::vector<std::string>& lines) {
    std::vector<std::string> kept;
    for (const auto& line : lines) {
      if (line.rfind("messagebox ", 0) == 0 || line.rfind("exitwindows ", 0) == 0 ||
          line.rfind("cursor ", 0) == 0 || line.rfind("exit ", 0) == 0) {
        kept.push_back(line);
      }
    }
    return kept;
  }

  // The host build on the same disk folder (under the same name, so that every path in its
  // messages is the same), headless; its comparable events. It runs apart from the user's own
  // loaders: a private folder, home and XDG folders of its own, so that no lock or window of
  // another loader can change what it does. `temporary` is its TEMP (a folder of its own when
  // empty).
  std::vector<std::string> HostEvents(const std::vector<std::string>& arguments,
                                      fs::path temporary = {}) {
    const fs::path saved = disk_ / "KORVELIN.EXE.NE";
    fs::rename(disk_ / "KORVELIN.EXE", saved);
    fs::copy_file(ORVEN_HOST_KORVELIN, disk_ / "KORVELIN.EXE");
    const fs::path host_events = disk_ / "HOST.TXT";
    if (temporary.empty()) {
      temporary = disk_ / "HOSTTEMP";
      fs::create_directories(temporary);
    }
    const fs::path home = disk_ / "HOSTHOME";
    std::string environment = "env -i PATH=\"$PATH\"";
    for (const char* name : {"ORVEN_WIN16_DIR", "HOME", "XDG_RUNTIME_DIR", "XDG_STATE_HOME",
                             "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
      const fs::path folder = home / name;
      fs::create_directories(folder);
      fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
      environment += std::string(" ") + name + "='" + folder.string() + "'";
    }
    std::string command = "cd '" + disk_.string() + "' && " + environment +
                          " ORVEN_KEYS=/dev/null ORVEN_EVENTS='" + host_events.string() +
                          "' TEMP='" + temporary.string() + "' ./KORVELIN.EXE";
    for (const auto& a : arguments) command += " '" + a + "'";
    std::system((command + " >/dev/null 2>&1").c_str());
    fs::remove(disk_ / "KORVELIN.EXE");
    fs::rename(saved, disk_ / "KORVELIN.EXE");
    return Comparable(Lines(ReadFile(host_events)));
  }

  WineSession session_;
  fs::path disk_;
  fs::path events_;
  fs::path temporary_;
  pid_t pid_ = -1;
};

// The member files that qza x, the host build's extraction, writes for the sample archive.
fs::path HostExtraction(const fs::path& archive, const fs::path& into) {
  fs::create_directories(into);
  std::system(("'" + std::string(ORVEN_QZA) + "' x '" + archive.string() + "' '" + into.string() +
               "' >/dev/null 2>&1")
                  .c_str());
  return into;
}

std::string FileTime(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return "missing";
  return std::to_string(info.st_mtime);
}

TEST_F(WineLoader, InstallsFromTheArchiveBesideTheLoader) {
  CopySampleDisk(disk_);
  const fs::path target = disk_ / "PRODUCT";
  Start("KORVELIN.EXE", {"/o" + DosPath(target), "/x"});
  AnswerInstaller(2);
  ASSERT_TRUE(WaitFor("exit ", 2));

  const std::string source = Upper(DosPath(disk_)) + "\\";
  const auto events = Events();
  ASSERT_GE(events.size(), 5u);
  EXPECT_EQ(events[0].rfind("dialog-show 11 ", 0), 0u) << events[0];
  // INSTALL.BIN from the temporary folder, with the exact tail: " -l -d ", the options with
  // their slashes made minus signs and a blank each, then the source directory.
  const std::string tail = " -l -d -o" + DosPath(target) + " -x " + source;
  // The installer gets it as its command tail, which Windows hands over without the leading
  // blank; the members lie beside it.
  EXPECT_EQ(events[1], "messagebox Velmora Setup\tCommand line: [" + tail.substr(1) +
                           "]\\nFiles: DESK.DAT INSTALL.BIN README.TXT VELMORA.INI");
  const std::string loadmodule = events[2];
  EXPECT_EQ(loadmodule.rfind("loadmodule C:\\", 0), 0u) << loadmodule;
  EXPECT_NE(loadmodule.find("\\INSTALL.BIN\t" + tail + "\t"), std::string::npos) << loadmodule;
  EXPECT_GE(std::stoi(loadmodule.substr(loadmodule.rfind('\t') + 1)), 32);
  EXPECT_EQ(events[3], "dialog-destroy 11");
  EXPECT_EQ(events.back(), "exit 0");

  // The members as the host build extracts them: same bytes, same dates; INSTALL.BIN is gone
  // once the completion message came, the others stay.
  const fs::path host = HostExtraction(disk_ / "INSTALL.QZA", disk_ / "HOSTX");
  EXPECT_FALSE(fs::exists(temporary_ / "INSTALL.BIN"));
  for (const char* name : {"README.TXT", "VELMORA.INI", "DESK.DAT"}) {
    EXPECT_EQ(ReadFile(temporary_ / name), ReadFile(host / name)) << name;
    EXPECT_EQ(FileTime(temporary_ / name), FileTime(host / name)) << name;
    EXPECT_EQ(ReadFile(target / name), ReadFile(host / name)) << name;
  }
}

TEST_F(WineLoader, TakesTheArchiveFromADirectoryOnTheCommandLineFirst) {
  // Beside the loader lies an archive that would fail at its first member; the directory
  // named on the command line holds the good one and wins.
  CopySampleDisk(disk_ / "DISK1");
  fs::rename(disk_ / "DISK1" / "KORVELIN.EXE", disk_ / "KORVELIN.EXE");
  std::string damaged = ReadFile(disk_ / "DISK1" / "INSTALL.QZA");
  damaged[31] = 'X';
  WriteFile(disk_ / "INSTALL.QZA", damaged);
  Start("KORVELIN.EXE", {"/n", DosPath(disk_ / "disk1")});
  AnswerInstaller(1);
  ASSERT_TRUE(WaitFor("dialog-destroy 11"));
  const auto events = Events();
  const std::string tail = " -l -d -n " + Upper(DosPath(disk_ / "disk1")) + "\\";
  ASSERT_GE(events.size(), 3u);
  EXPECT_NE(events[2].find("\t" + tail + "\t"), std::string::npos) << events[2];
  EXPECT_TRUE(fs::exists(temporary_ / "INSTALL.BIN"));  // -n: no completion message yet
}

// The completion message: INSTALL.BIN is deleted, the other members stay; wParam 1 asks
// Windows for a restart; WM_CLOSE on the way changes nothing.
struct CompletionCase {
  const char* name;
  const char* options;
  bool restart;
};

void PrintTo(const CompletionCase& c, std::ostream* os) {
  *os << c.name;
}

class WineCompletion : public WineLoader, public ::testing::WithParamInterface<CompletionCase> {};

TEST_P(WineCompletion, DeletesTheInstallerAndEndsOrRestarts) {
  CopySampleDisk(disk_);
  std::vector<std::string> arguments;
  std::istringstream words(GetParam().options);
  for (std::string w; words >> w;) arguments.push_back(w);
  Start("KORVELIN.EXE", arguments);
  AnswerInstaller(1);
  if (GetParam().restart) {
    ASSERT_TRUE(WaitFor("exitwindows "));
    EXPECT_EQ(Comparable(Events()).back(), "exitwindows 0x42");
  } else {
    ASSERT_TRUE(WaitFor("exit ", 2));
    EXPECT_EQ(Events().back(), "exit 0");
    for (const auto& line : Events()) EXPECT_EQ(line.rfind("exitwindows", 0), std::string::npos);
  }
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (fs::exists(temporary_ / "INSTALL.BIN") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_FALSE(fs::exists(temporary_ / "INSTALL.BIN"));
  EXPECT_TRUE(fs::exists(temporary_ / "README.TXT"));
}

INSTANTIATE_TEST_SUITE_P(Cases, WineCompletion,
                         ::testing::Values(CompletionCase{"Ends", "", false},
                                           CompletionCase{"Restarts", "-r", true},
                                           CompletionCase{"IgnoresClose", "-c -w2", false}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(WineLoader, ASecondCopyShowsOnlyThatOneIsRunning) {
  CopySampleDisk(disk_);
  fs::copy_file(ORVEN_TWICE_EXE, disk_ / "TWICE.EXE");
  Start("TWICE.EXE", {"KORVELIN.EXE"});
  const std::string second = std::string("messagebox ") + kCaption + "\t" + kString25;
  // The first copy goes on undisturbed while the second copy's box shows: its installer runs
  // and shows its own box, and its loading box goes once LoadModule is back. Which of the two
  // boxes came last depends on how Windows ran the tasks: the newest, on top, is answered first.
  ASSERT_TRUE(WaitFor(second));
  ASSERT_TRUE(WaitFor("messagebox Velmora Setup"));
  ASSERT_TRUE(WaitFor("dialog-destroy 11"));
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while ((Stack(kCaption).size() != 1 || Stack("Velmora Setup").size() != 1) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const auto installer = Stack("Velmora Setup");
  const auto copy = Stack(kCaption);
  ASSERT_EQ(installer.size(), 1u);
  ASSERT_EQ(copy.size(), 1u);
  std::vector<std::pair<std::string, std::string>> boxes;  // X window and title, newest first
  for (const auto& window : Stack(std::vector<std::string>{"Velmora Setup", kCaption})) {
    boxes.emplace_back(window, window == installer.front() ? "Velmora Setup" : kCaption);
  }
  ASSERT_EQ(boxes.size(), 2u);
  for (const auto& [box, title] : boxes) Answer(box, title);
  // All three tasks end: the second copy after its box, the installer after its completion
  // message, the first copy on that message, which deletes INSTALL.BIN.
  ASSERT_TRUE(WaitFor("exit ", 3));
  for (const auto& line : Events()) {
    if (line.rfind("exit ", 0) == 0) {
      EXPECT_EQ(line, "exit 0");
    }
  }
  EXPECT_FALSE(fs::exists(temporary_ / "INSTALL.BIN"));
  EXPECT_EQ(LinesOf(second).size(), 1u);
}

TEST_F(WineLoader, TheLoadingBoxIsCentredAndTheMissingArchiveNamed) {
  fs::copy_file(ORVEN_WIN16_DISK "/KORVELIN.EXE", disk_ / "KORVELIN.EXE");
  Start("KORVELIN.EXE", {});
  const std::string message = std::string("messagebox ") + kCaption + "\t" +
                              "Velmora Installer cannot find the file \"" +
                              Upper(DosPath(disk_ / "INSTALL.QZA")) +
                              "\".\\nPlease run Installer from your original Disk 1.";
  ASSERT_TRUE(WaitFor("messagebox "));
  EXPECT_EQ(Events().back(), message);

  // The loading box stays as painted while the message shows: both are windows titled with the
  // caption. Wine gives a window without a window manager an X window of its client area, so
  // the frame is the difference between the logged window position and the X window's; a
  // dialog frame is as wide at the sides and the bottom as at the left. The box sits centred
  // on the 640 x 480 screen, x on a multiple of 8 and one cursor height (32 pixels) above.
  // The event is logged just before the box is made: its window may still be on the way.
  std::vector<std::string> windows;
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while ((windows = Windows(kCaption)).size() < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(windows.size(), 2u);
  const std::string geometry = Capture("DISPLAY=" + session_.display() +
                                       " xdotool getwindowgeometry --shell " + windows.front());
  int client_x = 0, client_y = 0, client_w = 0, client_h = 0;
  for (const auto& line : Lines(geometry)) {
    std::sscanf(line.c_str(), "X=%d", &client_x);
    std::sscanf(line.c_str(), "Y=%d", &client_y);
    std::sscanf(line.c_str(), "WIDTH=%d", &client_w);
    std::sscanf(line.c_str(), "HEIGHT=%d", &client_h);
  }
  int x = -1, y = -1;
  ASSERT_EQ(std::sscanf(Events().front().c_str(), "dialog-show 11 %d %d", &x, &y), 2);
  const int frame = client_x - x;
  const int top = client_y - y;
  ASSERT_GT(client_w, 0);
  ASSERT_GT(frame, 0);
  ASSERT_GT(top, frame);  // the caption bar
  const int w = client_w + 2 * frame;
  const int h = client_h + top + frame;
  EXPECT_EQ(x, (((640 - w) / 2) + 4) & ~7) << "window " << w << " x " << h;
  EXPECT_EQ(y, (480 - h) / 2 - 32) << "window " << w << " x " << h;
  std::system(("DISPLAY=" + session_.display() + " import -window root '" +
               (disk_ / "screen.png").string() + "' 2>/dev/null")
                  .c_str());

  PressReturn(kCaption, 2);
  ASSERT_TRUE(WaitFor("exit "));
  EXPECT_EQ(Events().back(), "exit 0");
  EXPECT_EQ(Comparable(Events()), HostEvents({}));
}

// A temporary folder that does not exist: Windows builds the name all the same, the first
// member cannot be created there, and the message is string 22, as in the host build.
TEST_F(WineLoader, AMissingTemporaryFolderIsADiskError) {
  CopySampleDisk(disk_);
  fs::remove_all(temporary_);
  Start("KORVELIN.EXE", {});
  ASSERT_TRUE(WaitFor(std::string("messagebox ") + kCaption + "\t"));
  PressReturn(kCaption, 2);
  ASSERT_TRUE(WaitFor("exit "));
  const auto wine = Comparable(Events());
  ASSERT_FALSE(wine.empty());
  EXPECT_EQ(wine.front(), std::string("messagebox ") + kCaption + "\t" + kString22);
  EXPECT_EQ(wine, HostEvents({}, disk_ / "NOTEMP"));
}

// Load errors: each shows the same message as the host build, then the loader ends.
struct LoadErrorCase {
  const char* name;
  const char* expected;                         // the message text, as logged
  std::function<void(const fs::path&)> damage;  // applied to the disk folder
};

void PrintTo(const LoadErrorCase& c, std::ostream* os) {
  *os << c.name;
}

class WineLoadError : public WineLoader, public ::testing::WithParamInterface<LoadErrorCase> {};

TEST_P(WineLoadError, ShowsTheMessageOfTheHostBuild) {
  CopySampleDisk(disk_);
  GetParam().damage(disk_);
  Start("KORVELIN.EXE", {});
  ASSERT_TRUE(WaitFor(std::string("messagebox ") + kCaption + "\t"));
  PressReturn(kCaption, 2);
  ASSERT_TRUE(WaitFor("exit "));
  const auto wine = Comparable(Events());
  ASSERT_EQ(wine.size(), 3u);
  EXPECT_EQ(wine[0], std::string("messagebox ") + kCaption + "\t" + GetParam().expected);
  EXPECT_EQ(wine[1], "cursor 1 1");
  EXPECT_EQ(wine[2], "exit 0");
  EXPECT_EQ(wine, HostEvents({}));
}

// Offsets in the sample archive: the first member's header follows the 31-byte prologue.
constexpr std::size_t kFirstHeader = 31;
constexpr std::size_t kFirstCrc = kFirstHeader + 10;

void Patch(const fs::path& archive, std::size_t at, const std::string& bytes) {
  std::string data = ReadFile(archive);
  data.replace(at, bytes.size(), bytes);
  WriteFile(archive, data);
}

// An archive of the members `files` (name and content), packed by qza in that order.
void ArchiveOf(const fs::path& disk,
               const std::vector<std::pair<std::string, std::string>>& files) {
  const fs::path stage = disk / "STAGE";
  fs::create_directories(stage);
  std::string names;
  for (const auto& [name, content] : files) {
    WriteFile(stage / name, content);
    names += " '" + name + "'";
  }
  fs::remove(disk / "INSTALL.QZA");
  std::system(("cd '" + stage.string() + "' && '" + ORVEN_QZA + "' c '" +
               (disk / "INSTALL.QZA").string() + "'" + names + " >/dev/null 2>&1")
                  .c_str());
  fs::remove_all(stage);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WineLoadError,
    ::testing::Values(
        LoadErrorCase{"LayoutDamaged", kString22,
                      [](const fs::path& d) { Patch(d / "INSTALL.QZA", kFirstHeader, "XXXX"); }},
        LoadErrorCase{"CrcMismatch", kString23,
                      [](const fs::path& d) {
                        std::string data = ReadFile(d / "INSTALL.QZA");
                        data[kFirstCrc] = static_cast<char>(data[kFirstCrc] ^ 0x5A);
                        WriteFile(d / "INSTALL.QZA", data);
                      }},
        LoadErrorCase{"MemberStreamDamaged", kString23,
                      [](const fs::path& d) {
                        // The first member's packed bytes, behind its header and
                        // name.
                        const std::string data = ReadFile(d / "INSTALL.QZA");
                        const std::size_t name =
                            static_cast<unsigned char>(data[kFirstHeader + 26]);
                        Patch(d / "INSTALL.QZA", kFirstHeader + 27 + name + 40,
                              std::string(64, '\xA5'));
                      }},
        LoadErrorCase{"InstallerCannotStart", kString23,
                      [](const fs::path& d) {
                        ArchiveOf(d, {{"INSTALL.BIN", "not a program of any kind\r\n"}});
                      }},
        // A member named after a DOS device would go into the device.
        LoadErrorCase{
            "MemberNamedAfterADevice", kString22,
            [](const fs::path& d) {
              ArchiveOf(d, {{"NUL.TXT", "swallowed\r\n"}, {"INSTALL.BIN", "never started\r\n"}});
            }}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
