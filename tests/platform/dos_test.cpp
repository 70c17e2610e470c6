// The DOS file services on the host: names, error codes, file pointer, time stamps, and the
// faults that tests and ORVEN_FAULTS can ask for.
#include "platform/dos/dos.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/dos/fault_check.h"
#include "platform/dos/faults.h"
#include "platform/dos/memory.h"
#include "platform/dos/names.h"
#include "temp_folder.h"
#include "tests/support/other_user.h"

namespace orven_test {
namespace {

using orven::test::TempFolder;

class DosTest : public ::testing::Test {
 protected:
  void SetUp() override { dos::faults::Reset(); }
  void TearDown() override {
    for (const dos::Handle handle : open_) {
      std::uint16_t ignored = 0;
      // A test that closed the handle itself leaves it open_ too.
      static_cast<void>(dos::Close(handle, ignored));
    }
    dos::faults::Reset();
  }

  dos::Handle CreateOk(const char* name) {
    dos::Handle handle = 0;
    std::uint16_t error = 0;
    EXPECT_TRUE(dos::Create(name, handle, error)) << name << " error " << error;
    open_.push_back(handle);
    return handle;
  }
  dos::Handle OpenOk(const char* name, dos::Access access) {
    dos::Handle handle = 0;
    std::uint16_t error = 0;
    EXPECT_TRUE(dos::Open(name, access, handle, error)) << name << " error " << error;
    open_.push_back(handle);
    return handle;
  }
  static std::uint16_t OpenError(const char* name, dos::Access access) {
    dos::Handle handle = 0;
    std::uint16_t error = 0;
    if (dos::Open(name, access, handle, error)) {
      EXPECT_TRUE(dos::Close(handle, error)) << name;
      return 0;
    }
    return error;
  }
  static void WriteOk(dos::Handle handle, const std::string& bytes) {
    std::uint16_t done = 0;
    std::uint16_t error = 0;
    ASSERT_TRUE(
        dos::Write(handle, bytes.data(), static_cast<std::uint16_t>(bytes.size()), done, error));
    ASSERT_EQ(done, bytes.size());
  }
  static std::string ReadAll(dos::Handle handle) {
    char buffer[512];
    std::uint16_t done = 0;
    std::uint16_t error = 0;
    EXPECT_TRUE(dos::Read(handle, buffer, sizeof buffer, done, error));
    return std::string(buffer, done);
  }
  void CloseOk(dos::Handle handle) {
    std::uint16_t error = 0;
    EXPECT_TRUE(dos::Close(handle, error));
    std::erase(open_, handle);
  }

  TempFolder folder;
  std::vector<dos::Handle> open_;
};

TEST_F(DosTest, NamesAreFoundInAnyCaseAndCreatedInTheCaseGiven) {
  CloseOk(CreateOk("Ace.Co1"));
  EXPECT_TRUE(folder.Has("Ace.Co1"));

  const dos::Handle write = OpenOk("ACE.CO1", dos::Access::kWrite);
  WriteOk(write, "line\r\n");
  CloseOk(write);
  EXPECT_EQ(folder.Get("Ace.Co1"), "line\r\n");

  // Creating the name in another case truncates that file instead of making a second one.
  CloseOk(CreateOk("ace.CO1"));
  EXPECT_EQ(folder.Get("Ace.Co1"), "");
  EXPECT_FALSE(folder.Has("ace.CO1"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(DosTest, AnExactMatchComesFirst) {
  folder.Put("data.txt", "lower");
  folder.Put("DATA.TXT", "upper");
  folder.Put("Data.Txt", "mixed");
  for (const auto& [name, bytes] :
       {std::pair{"data.txt", "lower"}, {"DATA.TXT", "upper"}, {"Data.Txt", "mixed"}}) {
    const dos::Handle handle = OpenOk(name, dos::Access::kRead);
    EXPECT_EQ(ReadAll(handle), bytes) << name;
    CloseOk(handle);
  }
}

TEST_F(DosTest, FoldersAreFoundInAnyCaseAndBothSeparatorsWork) {
  std::filesystem::create_directories(folder.path() + "/Setup/Disk1");
  folder.Put("Setup/Disk1/Install.Qza", "qza");
  for (const char* name :
       {"SETUP\\DISK1\\INSTALL.QZA", "setup/disk1/install.qza", "Setup\\Disk1/INSTALL.qza"}) {
    const dos::Handle handle = OpenOk(name, dos::Access::kRead);
    EXPECT_EQ(ReadAll(handle), "qza") << name;
    CloseOk(handle);
  }
}

// MS-DOS's name rules, so that the host writes the files a real DOS writes. Where DOSBox
// differs from MS-DOS the MS-DOS result is expected here: DOSBox strips every space ("A B"
// gives AB there), accepts '+', and refuses bytes above 127 (some with 3).
TEST_F(DosTest, NamesFollowMsDosRules) {
  std::filesystem::create_directory(folder.path() + "/Sub");
  struct Case {
    std::string name;
    std::uint16_t error;  // 0: created
    std::string file;     // the host file it made
  } cases[] = {
      {"A.B.CO1", 2, ""},  // a second dot
      {"A..CO1", 2, ""},
      {".AB.CO1", 2, ""},
      {"SUB\\X.Y.Z", 2, ""},
      {" AB.CO1", 2, ""},  // a space at the start
      {"A|B.CO1", 3, ""},
      {"A<B.CO1", 3, ""},
      {"A>B.CO1", 3, ""},
      {"A\"B.CO1", 3, ""},
      {"A=B.CO1", 3, ""},
      {"A;B.CO1", 3, ""},
      {"A,B.CO1", 3, ""},
      {"A+B.CO1", 3, ""},  // DOSBox accepts it
      {"A[B.CO1", 3, ""},
      {"A]B.CO1", 3, ""},
      {"AB.C|1", 3, ""},
      {"A\x01"
       "B.CO1",
       3, ""},
      {"A\x1F"
       "B.CO1",
       3, ""},
      {"A\x7F"
       "B.CO1",
       3, ""},
      {"A B.CO1", 0, "A B.CO1"},  // a space inside stays; DOSBox makes AB.CO1
      {"AB .CO1", 0, "AB.CO1"},   // spaces at the end of the base name go
      {"AB.C  ", 0, "AB.C"},      // and at the end of the extension
      {"A\x82"
       "B.CO1",
       0,
       "A\x82"
       "B.CO1"},                // bytes above 127 are name characters
      {"NOEXT. ", 0, "NOEXT"},  // a dot with nothing behind it
      {".CO1", 0, ".CO1"},      // one dot and nothing before it, as DOS takes it
      {"A*B.CO1", 0, "A*B.CO1"},
      {"Sub\\Plain.txt", 0, "Sub/Plain.txt"},
  };
  for (const Case& c : cases) {
    dos::Handle handle = 0;
    std::uint16_t error = 0;
    const bool created = dos::Create(c.name.c_str(), handle, error);
    if (created) {
      EXPECT_TRUE(dos::Close(handle, error)) << c.name;
    }
    EXPECT_EQ(created ? 0 : error, c.error) << c.name;
    if (c.error == 0) {
      EXPECT_TRUE(folder.Has(c.file)) << c.name;
    }
  }
  // Nothing else was made: every refused name left the folder alone.
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path())) {
    files += entry.is_regular_file() ? 1 : 0;
  }
  EXPECT_EQ(files, 8);
  // A name is the same file for every service: opened and erased as it was created.
  CloseOk(OpenOk("AB .CO1", dos::Access::kRead));
  std::uint16_t error = 0;
  EXPECT_TRUE(dos::Erase("AB .CO1", error));
  EXPECT_FALSE(folder.Has("AB.CO1"));
  EXPECT_FALSE(dos::Erase("A.B.CO1", error));
  EXPECT_EQ(error, 2);
}

// DOS's character devices stand in every folder under their names, with any extension: the
// layer refuses them as access denied, as it refuses host devices, so that nothing written to
// NUL or CON is lost silently and no read of one can go on forever.
TEST_F(DosTest, DosDeviceNamesAreRefused) {
  for (const char* name :
       {"NUL", "nul.cor", "CON.CO1", "Prn.Dst", "AUX", "COM1.SU1", "com4", "LPT1.X", "lpt3",
        "CLOCK$", "clock$.co1", "SUB\\NUL.TXT", "C:NUL", "NUL .CO1"}) {
    dos::Handle handle = 0;
    std::uint16_t error = 0;
    EXPECT_FALSE(dos::Create(name, handle, error)) << name;
    EXPECT_EQ(error, 5) << name;
    error = 0;
    EXPECT_EQ(OpenError(name, dos::Access::kRead), 5) << name;
  }
  // A device name with a second dot is no name at all: file not found, in both builds (whose
  // device check is this one), as DOS itself says.
  for (const char* name : {"CON.A.CO1", "NUL..CO1", "com1.x.y"}) {
    EXPECT_FALSE(dos::names::IsDeviceName(name, std::strlen(name))) << name;
    dos::Handle handle = 0;
    std::uint16_t error = 0;
    EXPECT_FALSE(dos::Create(name, handle, error)) << name;
    EXPECT_EQ(error, 2) << name;
  }
  // Names that only look like devices are files.
  for (const char* name : {"NULL", "CONS.CO1", "COM5", "LPT4", "COM0", "CLOCK", "XNUL"}) {
    CloseOk(CreateOk(name));
    EXPECT_TRUE(folder.Has(name)) << name;
  }
}

TEST_F(DosTest, OpenErrorCodes) {
  folder.Put("plain.txt", "x");
  folder.Put("locked.txt", "x");
  std::filesystem::create_directory(folder.path() + "/sub");
  ASSERT_EQ(::mkfifo((folder.path() + "/pipe").c_str(), 0644), 0);
  std::filesystem::permissions(
      folder.path() + "/locked.txt",
      std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  struct Case {
    const char* name;
    dos::Access access;
    std::uint16_t error;
  };
  const Case cases[] = {
      {"missing.txt", dos::Access::kRead, 2},
      {"nodir\\missing.txt", dos::Access::kRead, 3},
      {"plain.txt\\inside", dos::Access::kRead, 3},
      {"", dos::Access::kRead, 2},
      {"Q:\\X.TXT", dos::Access::kRead, 3},    // a drive without a folder
      {"sub", dos::Access::kRead, 5},          // a folder is not a file
      {"pipe", dos::Access::kRead, 5},         // nor is a pipe, which would block
      {"locked.txt", dos::Access::kWrite, 5},  // read-only, even for a superuser
      {"locked.txt", dos::Access::kReadWrite, 5},
      {"locked.txt", dos::Access::kRead, 0},
      {"plain.txt", dos::Access::kReadWrite, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OpenError(c.name, c.access), c.error) << c.name;
  }
  dos::Handle handle = 0;
  std::uint16_t error = 0;
  EXPECT_FALSE(dos::Create("locked.txt", handle, error));
  EXPECT_EQ(error, 5);
  EXPECT_EQ(folder.Get("locked.txt"), "x");
}

// In a folder that others can write to, a name may already hold something planted to be
// written into: Create empties only a plain file of the user's own with no second name.
TEST_F(DosTest, CreateRefusesWhatIsNotAPlainFileOfTheUsersOwn) {
  namespace fs = std::filesystem;
  const std::string base = folder.path();
  folder.Put("target", "keep");
  fs::create_symlink(base + "/target", base + "/link");
  fs::create_symlink(base + "/nowhere", base + "/dangling");
  fs::create_hard_link(base + "/target", base + "/twice");
  std::vector<std::pair<const char*, const char*>> refused = {
      {"link", "target"}, {"dangling", "nowhere"}, {"twice", "target"}};
  if (CanActAsAnotherUser()) {
    // A sticky folder open to everybody, as /tmp is, with a file another user put there.
    fs::permissions(base, fs::perms::owner_all | fs::perms::others_exec);
    fs::create_directory(base + "/shared");
    fs::permissions(base + "/shared", fs::perms::all | fs::perms::sticky_bit);
    ASSERT_TRUE(PlantAsNobody(base + "/shared/planted", "planted"));
    refused.emplace_back("shared\\planted", "shared/planted");
  }
  for (const auto& [name, kept] : refused) {
    dos::Handle handle = 0;
    std::uint16_t error = 0;
    EXPECT_FALSE(dos::Create(name, handle, error)) << name;
    EXPECT_EQ(error, 5) << name;
    if (std::string(kept) == "nowhere") {
      EXPECT_FALSE(folder.Has(kept)) << "nothing is created through a dangling link";
    } else {
      EXPECT_NE(folder.Get(kept), "") << name << ": left as it was";
    }
  }
  // The user's own file with one name is emptied as DOS empties it, and a new name is created.
  folder.Put("own", "old");
  CloseOk(CreateOk("own"));
  EXPECT_EQ(folder.Get("own"), "");
  CloseOk(CreateOk("new"));
  EXPECT_TRUE(folder.Has("new"));
}

TEST_F(DosTest, ThereAreFifteenFileHandles) {
  folder.Put("f", "");
  for (int i = 0; i < 15; ++i) OpenOk("f", dos::Access::kRead);
  EXPECT_EQ(OpenError("f", dos::Access::kRead), 4);
  dos::Handle handle = 0;
  std::uint16_t error = 0;
  EXPECT_FALSE(dos::Create("g", handle, error));
  EXPECT_EQ(error, 4);
  CloseOk(open_.back());
  EXPECT_EQ(OpenError("f", dos::Access::kRead), 0);
}

TEST_F(DosTest, HandleErrors) {
  const dos::Handle reading = OpenOk((CloseOk(CreateOk("r.txt")), "r.txt"), dos::Access::kRead);
  const dos::Handle writing = OpenOk("r.txt", dos::Access::kWrite);
  char byte = 'x';
  std::uint16_t done = 0;
  std::uint16_t error = 0;
  EXPECT_FALSE(dos::Write(reading, &byte, 1, done, error));
  EXPECT_EQ(error, 5);
  EXPECT_FALSE(dos::Read(writing, &byte, 1, done, error));
  EXPECT_EQ(error, 5);

  CloseOk(reading);
  std::uint32_t position = 0;
  for (const dos::Handle bad : {reading, dos::Handle{19}, dos::Handle{20}, dos::Handle{999}}) {
    error = 0;
    EXPECT_FALSE(dos::Read(bad, &byte, 1, done, error));
    EXPECT_EQ(error, 6) << bad;
    error = 0;
    EXPECT_FALSE(dos::Write(bad, &byte, 1, done, error));
    EXPECT_EQ(error, 6) << bad;
    error = 0;
    EXPECT_FALSE(dos::Seek(bad, 0, dos::Origin::kStart, position, error));
    EXPECT_EQ(error, 6) << bad;
    error = 0;
    EXPECT_FALSE(dos::Close(bad, error));
    EXPECT_EQ(error, 6) << bad;
  }
}

TEST_F(DosTest, ReadStopsShortOnlyAtTheEnd) {
  folder.Put("five", "12345");
  const dos::Handle handle = OpenOk("five", dos::Access::kRead);
  char buffer[8];
  std::uint16_t done = 0;
  std::uint16_t error = 0;
  ASSERT_TRUE(dos::Read(handle, buffer, 3, done, error));
  EXPECT_EQ(done, 3);
  ASSERT_TRUE(dos::Read(handle, buffer, 8, done, error));
  EXPECT_EQ(done, 2);
  EXPECT_EQ(std::string(buffer, 2), "45");
  ASSERT_TRUE(dos::Read(handle, buffer, 8, done, error));
  EXPECT_EQ(done, 0);
}

TEST_F(DosTest, SeekFromEachOrigin) {
  folder.Put("ten", "0123456789");
  const dos::Handle handle = OpenOk("ten", dos::Access::kReadWrite);
  struct Case {
    std::int32_t offset;
    dos::Origin origin;
    bool ok;
    std::uint32_t position;  // afterwards
  };
  const Case cases[] = {
      {4, dos::Origin::kStart, true, 4},   {2, dos::Origin::kCurrent, true, 6},
      {-1, dos::Origin::kEnd, true, 9},    {-10, dos::Origin::kCurrent, false, 9},
      {-1, dos::Origin::kStart, false, 9}, {-10, dos::Origin::kEnd, true, 0},
      {5, dos::Origin::kEnd, true, 15},  // past the end is allowed, as in DOS
  };
  for (const Case& c : cases) {
    std::uint32_t position = 12345;
    std::uint16_t error = 0;
    EXPECT_EQ(dos::Seek(handle, c.offset, c.origin, position, error), c.ok) << c.offset;
    if (!c.ok) {
      EXPECT_EQ(error, 1);
    }
    std::uint32_t now = 0;
    ASSERT_TRUE(dos::Seek(handle, 0, dos::Origin::kCurrent, now, error));
    EXPECT_EQ(now, c.position) << c.offset;
  }
}

TEST_F(DosTest, AWriteOfNoBytesSetsTheEndOfTheFile) {
  folder.Put("long", "0123456789");
  const dos::Handle handle = OpenOk("long", dos::Access::kWrite);
  std::uint32_t position = 0;
  std::uint16_t error = 0;
  std::uint16_t done = 0;
  ASSERT_TRUE(dos::Seek(handle, 4, dos::Origin::kStart, position, error));
  ASSERT_TRUE(dos::Write(handle, "", 0, done, error));
  EXPECT_EQ(done, 0);
  CloseOk(handle);
  EXPECT_EQ(folder.Get("long"), "0123");
}

TEST_F(DosTest, Erase) {
  folder.Put("gone", "x");
  folder.Put("kept", "x");
  std::filesystem::permissions(folder.path() + "/kept", std::filesystem::perms::owner_read);
  std::uint16_t error = 0;
  EXPECT_TRUE(dos::Erase("GONE", error));
  EXPECT_FALSE(folder.Has("gone"));
  EXPECT_FALSE(dos::Erase("gone", error));
  EXPECT_EQ(error, 2);
  EXPECT_FALSE(dos::Erase("nodir\\gone", error));
  EXPECT_EQ(error, 3);
  EXPECT_FALSE(dos::Erase("kept", error));
  EXPECT_EQ(error, 5);
  EXPECT_TRUE(folder.Has("kept"));
}

TEST_F(DosTest, SetDateTimeTakesDosWordsAsLocalTime) {
  const dos::Handle handle = CreateOk("stamp");
  // 1992-07-14 13:45:58: date (12 << 9) | (7 << 5) | 14, time (13 << 11) | (45 << 5) | 29.
  const std::uint16_t date = (12 << 9) | (7 << 5) | 14;
  const std::uint16_t time = (13 << 11) | (45 << 5) | 29;
  std::uint16_t error = 0;
  ASSERT_TRUE(dos::SetDateTime(handle, time, date, error));
  CloseOk(handle);
  std::tm expected{};
  expected.tm_year = 92;
  expected.tm_mon = 6;
  expected.tm_mday = 14;
  expected.tm_hour = 13;
  expected.tm_min = 45;
  expected.tm_sec = 58;
  expected.tm_isdst = -1;
  struct stat info {};
  ASSERT_EQ(::stat((folder.path() + "/stamp").c_str(), &info), 0);
  EXPECT_EQ(info.st_mtime, std::mktime(&expected));

  // As DOS writes the date at the close, a file whose close fails is not dated.
  const dos::Handle failing = CreateOk("undated");
  ASSERT_TRUE(dos::SetDateTime(failing, time, date, error));
  dos::faults::FailNth(dos::faults::Kind::kClose, 1);
  EXPECT_FALSE(dos::Close(failing, error));
  ASSERT_EQ(::stat((folder.path() + "/undated").c_str(), &info), 0);
  EXPECT_NE(info.st_mtime, std::mktime(&expected));
}

TEST_F(DosTest, EachFaultKindFailsItsNthOperation) {
  folder.Put("in", "abcdef");
  char buffer[8];
  std::uint16_t done = 0;
  std::uint32_t position = 0;
  dos::Handle handle = 0;
  using Kind = dos::faults::Kind;
  struct Case {
    Kind kind;
    std::function<bool(std::uint16_t&)> run;
  };
  const Case cases[] = {
      {Kind::kCreate,
       [&](std::uint16_t& e) {
         dos::Handle made = 0;
         return dos::Create("made", made, e) && dos::Close(made, e);
       }},
      {Kind::kOpen,
       [&](std::uint16_t& e) {
         dos::Handle opened = 0;
         return dos::Open("in", dos::Access::kRead, opened, e) && dos::Close(opened, e);
       }},
      {Kind::kRead, [&](std::uint16_t& e) { return dos::Read(handle, buffer, 2, done, e); }},
      {Kind::kWrite, [&](std::uint16_t& e) { return dos::Write(handle, "xy", 2, done, e); }},
      {Kind::kSeek,
       [&](std::uint16_t& e) { return dos::Seek(handle, 0, dos::Origin::kStart, position, e); }},
      {Kind::kErase,
       [&](std::uint16_t& e) {
         folder.Put("doomed", "");
         return dos::Erase("doomed", e);
       }},
  };
  for (const Case& c : cases) {
    dos::faults::Reset();
    std::uint16_t error = 0;
    ASSERT_TRUE(dos::Open("in", dos::Access::kReadWrite, handle, error));
    const int before = dos::faults::Count(c.kind);
    dos::faults::FailNth(c.kind, 2, 29);
    error = 0;
    EXPECT_TRUE(c.run(error)) << int(c.kind) << " error " << error;  // the first goes through
    error = 0;
    EXPECT_FALSE(c.run(error)) << int(c.kind);
    EXPECT_EQ(error, 29) << int(c.kind);
    EXPECT_EQ(dos::faults::Count(c.kind), before + 2) << int(c.kind);
    std::uint16_t ignored = 0;
    EXPECT_TRUE(dos::Close(handle, ignored)) << int(c.kind);
  }
}

TEST_F(DosTest, CloseFaultKeepsTheHandleOpen) {
  folder.Put("in", "abc");
  const dos::Handle handle = OpenOk("in", dos::Access::kRead);
  dos::faults::FailNth(dos::faults::Kind::kClose, 1);
  std::uint16_t error = 0;
  EXPECT_FALSE(dos::Close(handle, error));
  EXPECT_EQ(error, 5);
  EXPECT_EQ(ReadAll(handle), "abc");
  CloseOk(handle);
}

TEST_F(DosTest, AShortWriteWritesHalfAndReportsSuccess) {
  const dos::Handle handle = CreateOk("half");
  dos::faults::FailNth(dos::faults::Kind::kShortWrite, 2);
  WriteOk(handle, "ab");
  std::uint16_t done = 0;
  std::uint16_t error = 0;
  EXPECT_TRUE(dos::Write(handle, "12345", 5, done, error));
  EXPECT_EQ(done, 2);
  WriteOk(handle, "z");
  CloseOk(handle);
  EXPECT_EQ(folder.Get("half"), "ab12z");
  EXPECT_EQ(dos::faults::Count(dos::faults::Kind::kWrite), 3);
}

TEST_F(DosTest, AllocFaultRefusesTheNthBlock) {
  dos::faults::FailNth(dos::faults::Kind::kAlloc, 2);
  void* first = dos::Allocate(0);  // a block of its own even for 0 bytes
  void* second = dos::Allocate(16);
  void* third = dos::Allocate(16);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(second, nullptr);
  EXPECT_NE(third, nullptr);
  dos::Release(first);
  dos::Release(third);
  dos::Release(nullptr);
}

TEST_F(DosTest, FaultListsInTheFormOfOrvenFaults) {
  EXPECT_EQ(dos::faults::Arm("open:2,create:1:3,,bogus:1,read:0,write:x,seek:1:70000"), 2);
  folder.Put("in", "");
  EXPECT_EQ(OpenError("in", dos::Access::kRead), 0);
  EXPECT_EQ(OpenError("in", dos::Access::kRead), 5);
  dos::Handle handle = 0;
  std::uint16_t error = 0;
  EXPECT_FALSE(dos::Create("made", handle, error));
  EXPECT_EQ(error, 3);
  EXPECT_FALSE(folder.Has("made"));
}

TEST_F(DosTest, TheEnvironmentIsTheHosts) {
  ::setenv("ORVEN_TEST_VALUE", "C:\\TEMP", 1);
  ASSERT_NE(dos::GetEnvironment("ORVEN_TEST_VALUE"), nullptr);
  EXPECT_STREQ(dos::GetEnvironment("ORVEN_TEST_VALUE"), "C:\\TEMP");
  EXPECT_EQ(dos::GetEnvironment("ORVEN_TEST_UNSET_VALUE"), nullptr);
  ::unsetenv("ORVEN_TEST_VALUE");
}

}  // namespace
}  // namespace orven_test
