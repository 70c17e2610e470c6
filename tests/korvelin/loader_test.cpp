// The loader's pieces in one process: the command-line walk, the path tools, the placement of
// the loading box, the string table, and the layer's string and message services under them.
#include "korvelin/loader.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "korvelin/vendor_texts.h"
#include "platform/dos/dos.h"
#include "platform/dos/host_paths.h"
#include "platform/host/little_endian.h"
#include "platform/win16/host/host.h"
#include "platform/win16/host/ipc.h"
#include "platform/win16/host/resources.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t>& ImageBytes() {
  static std::vector<std::uint8_t> bytes = [] {
    std::ifstream in(KORVELIN_IMAGE_PATH, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>());
  }();
  return bytes;
}

// Drives A:, B: and C: in folders of their own, the loader at C:\SETUP\KORVELIN.EXE, and a
// private folder for the windows of the test.
class LoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = orven::test::MakeTempDir("drives");
    for (const char* drive : {"A", "B", "C"}) {
      fs::create_directories(root_ / drive);
      setenv((std::string("ORVEN_DRIVE_") + drive).c_str(), (root_ / drive).c_str(), 1);
    }
    fs::create_directories(root_ / "C" / "SETUP");
    // The layer checks its private folder once per process, so it is one folder for all tests.
    static const fs::path shared = [] {
      const fs::path folder = orven::test::MakeProcessTempDir("win16");
      fs::permissions(folder, fs::perms::owner_all);
      return folder;
    }();
    setenv("ORVEN_WIN16_DIR", shared.c_str(), 1);
    win16::detail::SetImage(ImageBytes().data(), ImageBytes().size());
    win16::SetProgramPath("C:\\SETUP\\KORVELIN.EXE");
    win16::SetCodePage(1252);
  }
  void TearDown() override {
    unsetenv("TEMP");
    win16::SetCodePage(1252);
  }

  void Touch(const fs::path& relative) {
    fs::create_directories((root_ / relative).parent_path());
    std::ofstream(root_ / relative) << "x";
  }

  fs::path root_;
};

// ---- NextToken ------------------------------------------------------------------------------

TEST(NextToken, SplitsAtBlanksAndTabsAndEndsWithNull) {
  struct Case {
    const char* text;
    std::vector<std::string> tokens;
  };
  const Case cases[] = {
      {"", {}},
      {" \t  ", {}},
      {"one", {"one"}},
      {"  a\t\tb  c", {"a", "b", "c"}},
      {"/x\tA:\\ ", {"/x", "A:\\"}},
  };
  for (const Case& c : cases) {
    std::string buffer = c.text;
    std::vector<std::string> got;
    for (char* t = NextToken(buffer.data(), " \t"); t != nullptr; t = NextToken(nullptr, " \t")) {
      got.emplace_back(t);
    }
    EXPECT_EQ(got, c.tokens) << "text [" << c.text << "]";
    // Once the text is used up, further calls keep answering null.
    EXPECT_EQ(NextToken(nullptr, " \t"), nullptr) << c.text;
  }
}

TEST(NextToken, WritesZeroOverTheEndingSeparatorOnly) {
  char text[] = "ab  cd";
  EXPECT_STREQ(NextToken(text, " "), "ab");
  EXPECT_EQ(text[2], '\0');
  EXPECT_EQ(text[3], ' ') << "the separators after the first stay";
  EXPECT_STREQ(NextToken(nullptr, " "), "cd");
  // Without separators the whole text is one token.
  char whole[] = "a b";
  EXPECT_STREQ(NextToken(whole, ""), "a b");
}

// ---- LocateArchive --------------------------------------------------------------------------

TEST_F(LoaderTest, LocateArchiveWalksOptionsAndDirectories) {
  struct Case {
    const char* command_line;
    std::vector<const char*> files;  // relative to the drive folders
    const char* archive_path;
    const char* installer_line;
  };
  const Case cases[] = {
      {"", {}, "C:\\SETUP\\INSTALL.QZA", " -l -d "},
      {"/x", {}, "C:\\SETUP\\INSTALL.QZA", " -l -d -x "},
      {"A:", {"A/INSTALL.QZA"}, "A:\\INSTALL.QZA", " -l -d "},
      {"A:\\", {"A/INSTALL.QZA"}, "A:\\INSTALL.QZA", " -l -d "},
      {"B:\\ A:\\", {"A/INSTALL.QZA"}, "A:\\INSTALL.QZA", " -l -d "},
      {"A:\\ /x", {"A/INSTALL.QZA"}, "A:\\INSTALL.QZA", " -l -d "},
      {"B:\\EMPTY", {}, "C:\\SETUP\\INSTALL.QZA", " -l -d "},
      {"/Opt -k a:\\setup -z",
       {"A/SETUP/INSTALL.QZA"},
       "A:\\SETUP\\INSTALL.QZA",
       " -l -d -Opt -k "},
      {"\t/a  \t-b\tA:\\  ", {"A/INSTALL.QZA"}, "A:\\INSTALL.QZA", " -l -d -a -b "},
      {"b:\\nowhere /later", {}, "C:\\SETUP\\INSTALL.QZA", " -l -d -later "},
  };
  for (const Case& c : cases) {
    fs::remove_all(root_ / "A");
    fs::create_directories(root_ / "A");
    for (const char* file : c.files) Touch(file);
    std::string line = c.command_line;
    char archive[kPathSize] = "";
    char installer[kPathSize] = " -l -d ";
    LocateArchive(win16::ThisInstance(), line.data(), "INSTALL.QZA", archive, installer);
    EXPECT_STREQ(archive, c.archive_path) << "command line [" << c.command_line << "]";
    EXPECT_STREQ(installer, c.installer_line) << "command line [" << c.command_line << "]";
  }
  char archive[kPathSize] = "";
  char installer[kPathSize] = " -l -d ";
  LocateArchive(win16::ThisInstance(), nullptr, "INSTALL.QZA", archive, installer);
  EXPECT_STREQ(archive, "C:\\SETUP\\INSTALL.QZA") << "no command line at all";
}

TEST_F(LoaderTest, LocateArchiveStepsOverADoubleByteTrailBackslash) {
  // 0x95 0x5C is one double-byte character whose second byte is a backslash's value: the
  // directory does not end in a backslash, so one is added, and the archive is looked for in
  // that folder, not in the folder of the lead byte alone.
  Touch("A/\x95\x5C/INSTALL.QZA");
  std::string line = "A:\\\x95\x5C";
  char archive[kPathSize] = "";
  char installer[kPathSize] = " -l -d ";
  win16::SetCodePage(932);
  LocateArchive(win16::ThisInstance(), line.data(), "INSTALL.QZA", archive, installer);
  EXPECT_STREQ(archive, "A:\\\x95\x5C\\INSTALL.QZA");

  Touch("A/\x95/INSTALL.QZA");
  win16::SetCodePage(1252);  // single-byte: the 0x5C is a backslash and none is added
  line = "A:\\\x95\x5C";
  archive[0] = '\0';
  LocateArchive(win16::ThisInstance(), line.data(), "INSTALL.QZA", archive, installer);
  EXPECT_STREQ(archive, "A:\\\x95\\INSTALL.QZA");
}

// AnsiUpper rewrites bytes above 0x7F (in the Windows set 0xE3 becomes 0xC3, the lead byte of
// a three-byte UTF-8 character), so the archive beside a loader in such a folder is found only
// when the DOS layer folds names with AnsiUpper's table.
TEST_F(LoaderTest, TheArchiveIsFoundInFoldersWithNamesBeyondAscii) {
  // UTF-8 is no text of code page 932, so there the Japanese name is spelled as 932 spells it.
  const std::pair<unsigned, std::string> cases[] = {
      {1252, "ダウンロード"},
      {1252, "prix-€"},
      {932, "prix-€"},
      {932, "\x83\x5F\x83\x45\x83\x93\x83\x8D\x81\x5B\x83\x68"},
  };
  for (const auto& [code_page, folder] : cases) {
    SCOPED_TRACE(folder + " in code page " + std::to_string(code_page));
    win16::SetCodePage(code_page);
    Touch("C/" + folder + "/INSTALL.QZA");
    for (const bool beside_loader : {true, false}) {
      // Given as an argument, the folder must hold the archive, or the walk falls back on the
      // loader's own folder, C:\SETUP.
      win16::SetProgramPath(beside_loader ? ("C:\\" + folder + "\\KORVELIN.EXE").c_str()
                                          : "C:\\SETUP\\KORVELIN.EXE");
      std::string line = beside_loader ? "" : "c:\\" + folder;
      char archive[kPathSize] = "";
      char installer[kPathSize] = " -l -d ";
      LocateArchive(win16::ThisInstance(), line.data(), "INSTALL.QZA", archive, installer);
      std::string upper = "C:\\" + folder + "\\INSTALL.QZA";
      AnsiUpper(upper.data());
      EXPECT_EQ(std::string(archive), upper) << (beside_loader ? "beside" : "argument");
      EXPECT_TRUE(FileExists(archive)) << archive;
    }
    fs::remove_all(root_ / "C" / folder);
  }
}

// The DOS layer's match folds with the table that upper-cased the name and compares a
// double-byte character only with itself.
TEST_F(LoaderTest, NamesMatchWithTheUpperCasingOfTheProgramsCodePage) {
  struct Case {
    unsigned code_page;  // 0: the DOS layer's own rules
    const char* on_disk;
    const char* asked;
    bool found;
  };
  const Case cases[] = {
      {0, "setup", "SETUP", true},
      {0, "caf\xe9", "CAF\xc9", false},  // DOS programs upper-case a to z only
      {1252, "caf\xe9", "CAF\xc9", true},
      {1252, "\xe3\x83\x80", "\xc3\x83\x80", true},  // what AnsiUpper makes of UTF-8 "ダ"
      {1252, "\xf7", "\xd7", false},                 // the division sign is no letter
      {1252, "\xc3", "\xe3", true},                  // either way round
      {932, "\x81\x61", "\x81\x61", true},
      {932, "\x81\x61", "\x81\x41", false},  // the second byte of a character is no letter
      {0, "\x81\x61", "\x81\x41", true},     // but for DOS these are two bytes
      {932, "\xe9", "\xc9", false},          // 0xE9 begins a double-byte character in 932
      {932, "ab\x95\x5C", "AB\x95\x5C", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.code_page) + " " + c.on_disk + " / " + c.asked);
    fs::remove_all(root_ / "A");
    fs::create_directories(root_ / "A");
    std::ofstream(root_ / "A" / c.on_disk) << "x";
    if (c.code_page == 0) {
      dos::host_paths::SetNameRules(dos::host_paths::DosNameRules());
    } else {
      win16::SetCodePage(c.code_page);
    }
    std::string host;
    unsigned error = 0;
    ASSERT_TRUE(dos::host_paths::ToHost((std::string("A:\\") + c.asked).c_str(), host, error));
    EXPECT_EQ(fs::path(host).filename() == c.on_disk, c.found) << host;
  }
}

TEST_F(LoaderTest, LocateArchiveNeverWritesPastItsBuffers) {
  // Each buffer sits in a larger block whose tail must stay untouched.
  struct Guarded {
    char bytes[kPathSize + 32];
  };
  const std::string long_directory = "A:\\" + std::string(130, 'D');
  const std::string option_119 = "-" + std::string(118, 'o');  // 7 + 119 + blank + zero = 128
  const std::string option_120 = "-" + std::string(119, 'p');
  struct Case {
    std::string command_line;
    std::string installer_line;
  };
  const Case cases[] = {
      {long_directory, " -l -d "},
      {option_119, " -l -d " + option_119 + " "},
      {option_120, " -l -d "},
      {"-aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa -bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb "
       "-ccccccccccccccccccccccccccccccccccccccccc -d",
       " -l -d -aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa -bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"
       "bbbbbb -d "},
  };
  for (const Case& c : cases) {
    Guarded archive{}, installer{};
    std::memset(archive.bytes, '#', sizeof archive.bytes);
    std::memset(installer.bytes, '#', sizeof installer.bytes);
    archive.bytes[0] = '\0';
    std::strcpy(installer.bytes, " -l -d ");
    std::string line = c.command_line;
    LocateArchive(win16::ThisInstance(), line.data(), "INSTALL.QZA", archive.bytes,
                  installer.bytes);
    EXPECT_STREQ(archive.bytes, "C:\\SETUP\\INSTALL.QZA") << c.command_line;
    EXPECT_EQ(std::string(installer.bytes), c.installer_line);
    for (std::size_t i = kPathSize; i < sizeof archive.bytes; ++i) {
      ASSERT_EQ(archive.bytes[i], '#') << "archive path overrun at " << i;
      ASSERT_EQ(installer.bytes[i], '#') << "command line overrun at " << i;
    }
  }
}

TEST_F(LoaderTest, LocateArchiveLeavesTheArchivePathEmptyWhenTheLoaderLiesTooDeep) {
  // The loader's own path fits in 128 bytes, its folder and the archive name do not.
  const std::string deep = "C:\\" + std::string(115, 'S') + "\\K.EXE";
  win16::SetProgramPath(deep.c_str());
  char archive[kPathSize] = "";
  char installer[kPathSize] = " -l -d ";
  LocateArchive(win16::ThisInstance(), nullptr, "INSTALL.QZA", archive, installer);
  EXPECT_STREQ(archive, "");
}

TEST_F(LoaderTest, CutAfterLastBackslashAndFileExists) {
  struct Case {
    const char* path;
    unsigned code_page;
    const char* expected;
  };
  const Case cases[] = {
      {"C:\\WINDOWS\\TEMP\\X.TMP", 1252, "C:\\WINDOWS\\TEMP\\"},
      {"X.TMP", 1252, ""},
      {"", 1252, ""},
      {"\\", 1252, "\\"},
      {"A:\\SUB\\", 1252, "A:\\SUB\\"},
      {"C:\\D\\\x95\x5C", 932, "C:\\D\\"},
      {"C:\\D\\\x95\x5C", 1252, "C:\\D\\\x95\x5C"},
  };
  for (const Case& c : cases) {
    win16::SetCodePage(c.code_page);
    std::string path = c.path;
    CutAfterLastBackslash(path.data());
    EXPECT_STREQ(path.c_str(), c.expected) << c.path;
  }
  Touch("A/HERE.TXT");
  EXPECT_TRUE(FileExists("A:\\HERE.TXT"));
  EXPECT_TRUE(FileExists("a:\\here.txt"));
  EXPECT_FALSE(FileExists("A:\\GONE.TXT"));
  EXPECT_FALSE(FileExists("Q:\\NODRIVE.TXT"));
}

// ---- the loading box and the string table ---------------------------------------------------

LRESULT Quiet(HWND, UINT, WPARAM, LPARAM) {
  return 0;
}

TEST_F(LoaderTest, CenterLoadingDialogRoundsXToEightAndSitsACursorAboveTheMiddle) {
  WNDCLASS window_class{};
  window_class.lpfnWndProc = Quiet;
  window_class.lpszClassName = "CenterProbe";
  RegisterClass(&window_class);
  struct Case {
    int width, height, x, y;
  };
  const Case cases[] = {
      {330, 100, 152, 158},  // x = 155 goes down to 152
      {328, 100, 160, 158},  // x = 156 goes up to 160
      {320, 80, 160, 168},   // x = 160 stays
      {331, 101, 152, 157},  // odd sizes round toward zero first: 154 -> 152, 189 - 32
      {640, 480, 0, -32},
  };
  for (const Case& c : cases) {
    const HWND window =
        CreateWindow("CenterProbe", "probe", WS_POPUP, 7, 9, c.width, c.height, 0, 0, 0, nullptr);
    ASSERT_NE(window, 0);
    CenterLoadingDialog(window);
    RECT rect{};
    GetWindowRect(window, &rect);
    EXPECT_EQ(rect.left, c.x) << c.width << " x " << c.height;
    EXPECT_EQ(rect.top, c.y) << c.width << " x " << c.height;
    EXPECT_EQ(rect.right - rect.left, c.width);
    EXPECT_EQ(rect.bottom - rect.top, c.height);
    DestroyWindow(window);
  }
  // The loading box of the resources: 160 x 40 dialog units make a 330 x 100 window.
  const HWND dialog = CreateDialog(win16::ThisInstance(), MAKEINTRESOURCE(11), 0, nullptr);
  ASSERT_NE(dialog, 0);
  RECT rect{};
  GetWindowRect(dialog, &rect);
  EXPECT_EQ(rect.right - rect.left, 330);
  EXPECT_EQ(rect.bottom - rect.top, 100);
  CenterLoadingDialog(dialog);
  GetWindowRect(dialog, &rect);
  EXPECT_EQ(rect.left, 152);
  EXPECT_EQ(rect.top, 158);
  DestroyWindow(dialog);
  EXPECT_EQ(CreateDialog(win16::ThisInstance(), MAKEINTRESOURCE(12), 0, nullptr), 0);
}

TEST_F(LoaderTest, StringTableHoldsTheTextsToTheByte) {
  struct Case {
    UINT id;
    std::string text;
  };
  const Case cases[] = {
      {1, "Velmora Installer (loader)"},
      {2, "Velmora Installer"},
      {3, "INSTALL.QZA"},
      {4, "INSTALL.BIN"},
      {20,
       "Velmora Installer requires more disk space in your Windows temporary directory.  Please "
       "check disk space and try again."},
      {21,
       "Velmora Installer cannot find the file \"%s\".\nPlease run Installer from your original "
       "Disk 1."},
      {22,
       "A disk error occurred while loading the Velmora Installer.  Please check your drive and "
       "try again."},
      {23, "Unable to load the Velmora Installer.\nYour diskette may be defective."},
      {24,
       "A system error occured while running the Velmora Installer.  Please call Technical "
       "Support at " KORVELIN_SUPPORT_PHONE "."},
      {25, "Velmora Installer is already running.\nPlease run only one copy at a time."},
  };
  for (const Case& c : cases) {
    char buffer[kMessageSize];
    EXPECT_EQ(LoadString(win16::ThisInstance(), c.id, buffer, sizeof buffer),
              static_cast<int>(c.text.size()));
    EXPECT_EQ(std::string(buffer), c.text) << "string " << c.id;
  }
  char small[kCaptionSize];
  EXPECT_EQ(LoadString(win16::ThisInstance(), 20, small, sizeof small), 39) << "cut to fit";
  EXPECT_EQ(std::string(small), cases[4].text.substr(0, 39));
  EXPECT_EQ(LoadString(win16::ThisInstance(), 5, small, sizeof small), 0);
  EXPECT_STREQ(small, "");
  EXPECT_EQ(LoadString(win16::ThisInstance(), 99, small, sizeof small), 0);
  EXPECT_EQ(LoadString(0x2222, 1, small, sizeof small), 0) << "another instance";
}

TEST(LoadErrors, EachCodeHasItsMessage) {
  const std::pair<std::uint16_t, UINT> table[] = {
      {1000, 22}, {2000, 21}, {2001, 23}, {2122, 20}, {1, 24}, {1001, 24}, {0xFFFF, 24},
  };
  for (const auto& [code, text] : table) EXPECT_EQ(MessageForLoadError(code), text) << code;
}

// ---- the layer's strings and registered messages --------------------------------------------

TEST(Win16Strings, WsprintfFormatsAsWindowsDoes) {
  char out[1100];
  EXPECT_EQ(wsprintf(out, "cannot find \"%s\".", "A:\\INSTALL.QZA"), 29);
  EXPECT_STREQ(out, "cannot find \"A:\\INSTALL.QZA\".");
  wsprintf(out, "%d %u %x %X %c %%", 0xFFFF, 0x1FFFF, 0xBEEF, 0xBEEF, 'q');
  EXPECT_STREQ(out, "-1 65535 beef BEEF q %") << "plain forms take 16 bits";
  wsprintf(out, "%ld %lu %lx", static_cast<LONG>(-70000), static_cast<DWORD>(70000),
           static_cast<DWORD>(0x12345678));
  EXPECT_STREQ(out, "-70000 70000 12345678");
  const std::string big(2000, 'x');
  EXPECT_EQ(wsprintf(out, "%s", big.c_str()), 1023) << "at most 1024 bytes with the zero";
}

TEST(Win16Strings, DoubleByteStepping) {
  win16::SetCodePage(932);
  const char text[] = "a\x81\x61Z\x95";  // a, one double-byte character, Z, a lone lead byte
  EXPECT_EQ(AnsiNext(text), text + 1);
  EXPECT_EQ(AnsiNext(text + 1), text + 3);
  EXPECT_EQ(AnsiNext(text + 4), text + 5) << "a lead byte at the end stands alone";
  EXPECT_EQ(AnsiNext(text + 5), text + 5) << "stays on the zero";
  EXPECT_EQ(AnsiPrev(text, text + 4), text + 3);
  EXPECT_EQ(AnsiPrev(text, text + 3), text + 1) << "back over both bytes";
  EXPECT_EQ(AnsiPrev(text, text), text);
  char upper[] = "ab\x81\x61z";
  AnsiUpper(upper);
  EXPECT_STREQ(upper, "AB\x81\x61Z") << "the trail byte 0x61 is not a letter";
  win16::SetCodePage(1252);
  char accented[] = "caf\xe9 \xf7";
  AnsiUpper(accented);
  EXPECT_STREQ(accented, "CAF\xc9 \xf7");
}

TEST_F(LoaderTest, RegisteredNamesGiveTheSameNumberInEveryProcess) {
  const UINT here = RegisterWindowMessage("VLM_INSTALL_COMPLETE");
  EXPECT_GE(here, 0xC000);
  EXPECT_EQ(RegisterWindowMessage("vlm_install_complete"), here) << "names ignore case";
  EXPECT_NE(RegisterWindowMessage("ANOTHER_NAME"), here);
  int channel[2];
  ASSERT_EQ(pipe(channel), 0);
  const pid_t child = fork();
  if (child == 0) {
    // A second task registers the other name first and then the loader's.
    const UINT other = RegisterWindowMessage("ANOTHER_NAME");
    const UINT there = RegisterWindowMessage("VLM_INSTALL_COMPLETE");
    const UINT both[2] = {other, there};
    _exit(write(channel[1], both, sizeof both) == sizeof both ? 0 : 1);
  }
  UINT both[2] = {0, 0};
  ASSERT_EQ(read(channel[0], both, sizeof both), static_cast<ssize_t>(sizeof both));
  waitpid(child, nullptr, 0);
  EXPECT_EQ(both[1], here);
  EXPECT_EQ(both[0], RegisterWindowMessage("ANOTHER_NAME"));
  EXPECT_EQ(RegisterWindowMessage(""), 0);
}

TEST_F(LoaderTest, TheHiddenWindowIgnoresCloseButNotDestroy) {
  ASSERT_NE(RegisterLoaderClass(win16::ThisInstance()), 0);
  EXPECT_EQ(RegisterLoaderClass(win16::ThisInstance()), 0) << "a class is registered once";
  const HWND window = CreateWindow("InstallLoader", "t", WS_POPUP, 0, 0, 0, 0, 0, 0, 0, nullptr);
  ASSERT_NE(window, 0);
  EXPECT_EQ(FindWindow("installloader", "T"), window);
  EXPECT_EQ(MAIN_WINDOW_PROC(window, WM_CLOSE, 0, 0), 0);
  EXPECT_EQ(FindWindow("InstallLoader", "t"), window) << "WM_CLOSE leaves the window";
  ASSERT_TRUE(PostMessage(window, WM_CLOSE, 0, 0));
  MSG message{};
  ASSERT_TRUE(GetMessage(&message, 0, 0, 0));
  EXPECT_EQ(message.message, WM_CLOSE);
  DispatchMessage(&message);
  EXPECT_EQ(FindWindow("InstallLoader", "t"), window);
  // Destroying it posts the quit message with 0, which ends the loop.
  EXPECT_TRUE(DestroyWindow(window));
  EXPECT_EQ(FindWindow("InstallLoader", "t"), 0);
  EXPECT_FALSE(GetMessage(&message, 0, 0, 0));
  EXPECT_EQ(message.message, WM_QUIT);
  EXPECT_EQ(message.wParam, 0);
}

}  // namespace

namespace {

TEST_F(LoaderTest, GetTempFileNameBuildsOrCreatesWithoutFollowingSymlinks) {
  setenv("TEMP", "A:\\TMP", 1);
  fs::create_directories(root_ / "A" / "TMP");
  char name[kPathSize];
  EXPECT_EQ(GetTempFileName(0, "", 1, name), 1);
  EXPECT_STREQ(name, "A:\\TMP\\~0001.TMP");
  EXPECT_FALSE(fs::exists(root_ / "A" / "TMP" / "~0001.TMP")) << "a given number creates nothing";
  EXPECT_EQ(GetTempFileName(0, "ABCD", 0x2BEE, name), 0x2BEE);
  EXPECT_STREQ(name, "A:\\TMP\\~ABC2BEE.TMP") << "three letters of the prefix";

  // Number 0: a free name is picked and the file created. The layer tries the numbers from
  // its task number on; symlinks planted on the first of them are passed over, never used.
  for (unsigned k = 0; k < 3; ++k) {
    char planted[16];
    std::snprintf(planted, sizeof planted, "~%04X.TMP",
                  (static_cast<unsigned>(getpid()) + k) & 0xFFFF);
    fs::create_symlink(root_ / "elsewhere", root_ / "A" / "TMP" / planted);
  }
  const UINT picked = GetTempFileName(0, "", 0, name);
  ASSERT_NE(picked, 0);
  std::string file = name;
  file = file.substr(file.rfind('\\') + 1);
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(root_ / "A" / "TMP" / file))) << name;
  EXPECT_FALSE(fs::exists(root_ / "elsewhere"));

  // Without TEMP the user's private folder holds the temporary files, closed to others.
  unsetenv("TEMP");
  ASSERT_NE(GetTempFileName(0, "", 1, name), 0);
  const std::string folder = std::string(getenv("ORVEN_WIN16_DIR")) + "/temp";
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_NE(std::string(name).find("\\temp\\~0001.TMP"), std::string::npos) << name;

  // A TEMP too deep for a 128-byte name gives nothing rather than a cut name.
  setenv("TEMP", ("A:\\" + std::string(120, 'T')).c_str(), 1);
  EXPECT_EQ(GetTempFileName(0, "", 1, name), 0);
  EXPECT_STREQ(name, "");
  unsetenv("TEMP");
}

TEST_F(LoaderTest, GetTempFileNameStepsOverADoubleByteTrailBackslash) {
  // TEMP ends in 0x95 0x5C, one double-byte character in code page 932: the name gets its own
  // backslash, and a created file lands in that folder, not in its parent.
  win16::SetCodePage(932);
  fs::create_directories(root_ / "A" / "TMP\x95\x5C");
  setenv("TEMP", "A:\\TMP\x95\x5C", 1);
  char name[kPathSize];
  EXPECT_EQ(GetTempFileName(0, "", 1, name), 1);
  EXPECT_STREQ(name, "A:\\TMP\x95\x5C\\~0001.TMP");
  const UINT picked = GetTempFileName(0, "", 0, name);
  ASSERT_NE(picked, 0);
  char file[16];
  std::snprintf(file, sizeof file, "~%04X.TMP", picked);
  EXPECT_TRUE(fs::is_regular_file(root_ / "A" / "TMP\x95\x5C" / file)) << name;
  EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "A"), fs::directory_iterator()), 1)
      << "nothing in the parent but the folder";
  unsetenv("TEMP");
}

TEST_F(LoaderTest, FileNamesStepOverDoubleByteCharacters) {
  // In code page 932 the second byte of a character may have the value of a byte that DOS
  // refuses in names (0x83 0x7C, a "|") or of a backslash: the character is taken whole.
  win16::SetCodePage(932);
  const struct {
    const char* dos_name;
    const char* host_name;
  } cases[] = {{"A:\\\x83\x7C.TXT", "\x83\x7C.TXT"}, {"A:\\X\x95\x5C.TXT", "X\x95\x5C.TXT"}};
  for (const auto& c : cases) {
    dos::Handle handle = 0;
    std::uint16_t error = 0;
    ASSERT_TRUE(dos::Create(c.dos_name, handle, error)) << c.host_name << ": error " << error;
    EXPECT_TRUE(dos::Close(handle, error)) << c.host_name;
    EXPECT_TRUE(fs::is_regular_file(root_ / "A" / c.host_name)) << c.host_name;
  }
  // Under a single-byte set the same 0x7C is a refused byte.
  win16::SetCodePage(1252);
  dos::Handle handle = 0;
  std::uint16_t error = 0;
  EXPECT_FALSE(dos::Create("A:\\\x83\x7C.TXT", handle, error));
  EXPECT_EQ(error, 3);
}

TEST_F(LoaderTest, LoadModuleReportsWhyAProgramCannotStart) {
  std::ofstream(root_ / "A" / "TEXT.BIN") << "not a program\n";
  fs::create_directories(root_ / "A" / "DIR.BIN");
  // A program that others can write to may have been written into: it is not started.
  for (const auto& [name, writable] :
       {std::pair{"GROUP.BIN", fs::perms::group_write}, {"OTHERS.BIN", fs::perms::others_write}}) {
    std::ofstream(root_ / "A" / name) << "#!/bin/sh\ntouch " << (root_ / "ran").string() << "\n";
    fs::permissions(root_ / "A" / name, fs::perms::owner_all | writable);
  }
  fs::create_symlink(root_ / "A" / "TEXT.BIN", root_ / "A" / "LINK.BIN");
  char tail[] = " -l -d A:\\";
  WORD show[2] = {2, SW_SHOWNORMAL};
  const LOADPARMS parameters{0, tail, show, nullptr};
  struct Case {
    const char* path;
    HINSTANCE result;
  };
  const Case cases[] = {
      {"A:\\MISSING.BIN", 2}, {"A:\\NO\\SUCH.BIN", 3}, {"Q:\\X.BIN", 3},
      {"A:\\TEXT.BIN", 11},   {"A:\\DIR.BIN", 5},      {"", 2},
      {"A:\\GROUP.BIN", 5},   {"A:\\OTHERS.BIN", 5},   {"A:\\LINK.BIN", 5},
  };
  for (const Case& c : cases) EXPECT_EQ(LoadModule(c.path, &parameters), c.result) << c.path;
  usleep(50000);
  EXPECT_FALSE(fs::exists(root_ / "ran")) << "a refused program never runs";
  // The extracted file had no execute bit; its owner got it.
  EXPECT_NE(fs::status(root_ / "A" / "TEXT.BIN").permissions() & fs::perms::owner_exec,
            fs::perms::none);

  // A program that starts gets the tail as it is, blanks included.
  const fs::path script = root_ / "A" / "ECHO.BIN";
  std::ofstream(script) << "#!/bin/sh\nprintf '[%s]' \"$1\" > \"" << (root_ / "tail.txt").string()
                        << "\"\n";
  EXPECT_GE(LoadModule("A:\\ECHO.BIN", &parameters), 32);
  for (int i = 0; i < 500 && !fs::exists(root_ / "tail.txt"); ++i) usleep(10000);
  usleep(20000);
  std::ifstream in(root_ / "tail.txt");
  const std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(got, "[ -l -d A:\\]");
}

// Many users have the umask 002, which would let their group write into every new file; a
// member file is the owner's to write alone, so the extracted program still passes LoadModule.
TEST_F(LoaderTest, AProgramCreatedUnderAGroupUmaskStillStarts) {
  const mode_t previous = umask(002);
  OFSTRUCT of{};
  const HFILE file = OpenFile("A:\\INSTALL.BIN", &of, OF_CREATE);
  umask(previous);
  ASSERT_NE(file, HFILE_ERROR);
  // The program leaves nothing behind: it may still run while the test's folder is removed.
  const std::string script = "#!/bin/sh\nexit 0\n";
  std::uint16_t done = 0;
  std::uint16_t error = 0;
  ASSERT_TRUE(dos::Write(static_cast<dos::Handle>(file), script.data(),
                         static_cast<std::uint16_t>(script.size()), done, error));
  ASSERT_TRUE(dos::Close(static_cast<dos::Handle>(file), error));
  EXPECT_EQ(fs::status(root_ / "A" / "INSTALL.BIN").permissions() &
                (fs::perms::group_write | fs::perms::others_write),
            fs::perms::none);
  char tail[] = "";
  WORD show[2] = {2, SW_SHOWNORMAL};
  const LOADPARMS parameters{0, tail, show, nullptr};
  EXPECT_GE(LoadModule("A:\\INSTALL.BIN", &parameters), 32);
}

TEST_F(LoaderTest, LoadModuleStartsNoProgramOfAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a file of another user";
  const fs::path program = root_ / "A" / "INSTALL.BIN";
  std::ofstream(program) << "#!/bin/sh\ntouch " << (root_ / "ran").string() << "\n";
  fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  ASSERT_EQ(chown(program.c_str(), 65534, 65534), 0);
  char tail[] = " -l -d A:\\";
  WORD show[2] = {2, SW_SHOWNORMAL};
  const LOADPARMS parameters{0, tail, show, nullptr};
  EXPECT_EQ(LoadModule("A:\\INSTALL.BIN", &parameters), 5);
  usleep(50000);
  EXPECT_FALSE(fs::exists(root_ / "ran"));
}

}  // namespace

namespace {

// Even when the folder is opened up by hand, a message from another user is dropped, because
// the kernel reports who sent it.
TEST_F(LoaderTest, MessagesFromAnotherUserAreDropped) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to send as another user";
  WNDCLASS window_class{};
  window_class.lpfnWndProc = Quiet;
  window_class.lpszClassName = "Target";
  RegisterClass(&window_class);
  const HWND window = CreateWindow("Target", "t", WS_POPUP, 0, 0, 0, 0, 0, 0, 0, nullptr);
  ASSERT_NE(window, 0);
  const std::string folder = getenv("ORVEN_WIN16_DIR");
  const std::string socket_path = folder + "/q" + std::to_string(getpid());
  chmod(folder.c_str(), 0755);
  chmod(socket_path.c_str(), 0666);

  auto send_as = [&](uid_t uid) {
    const pid_t child = fork();
    if (child == 0) {
      if (uid != 0 && (setgid(uid) != 0 || setuid(uid) != 0)) _exit(2);
      const int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
      std::uint8_t packet[10] = {0, 0, 0x10, 0, 7, 0};
      le::Store16(packet, static_cast<std::uint16_t>(window));
      _exit(sendto(fd, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&address),
                   sizeof address) == sizeof packet
                ? 0
                : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  ASSERT_EQ(send_as(65534), 0) << "the datagram reached the socket";
  win16::detail::Posted posted{};
  EXPECT_FALSE(win16::detail::ReceiveFromTasks(posted, 200)) << "dropped";
  ASSERT_EQ(send_as(0), 0);
  ASSERT_TRUE(win16::detail::ReceiveFromTasks(posted, 2000));
  EXPECT_EQ(posted.hwnd, window);
  EXPECT_EQ(posted.message, WM_CLOSE);
  EXPECT_EQ(posted.wparam, 7);
  chmod(folder.c_str(), 0700);
  DestroyWindow(window);
}

}  // namespace
