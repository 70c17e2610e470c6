// The one opener of host files: what it refuses, checked on the descriptor, and that nothing it
// refuses blocks or is written.
#include "platform/host/host_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "temp_folder.h"
#include "tests/support/other_user.h"

namespace {

using orven::test::TempFolder;

// The kinds of thing a name can be, each made in the current folder.
enum class Kind { kLink, kDanglingLink, kFifo, kFolder, kSecondName, kNobodysFile };

// Makes `name` a thing of the given kind and tells whether that worked. The symbolic links hold a
// relative target, which is looked up beside the link itself, whereas link() looks up "victim" in
// the current folder. The test's folder must therefore be the current one, with "victim" already
// in it.
bool Make(Kind kind, const std::string& name) {
  switch (kind) {
    case Kind::kLink:
      return ::symlink("victim", name.c_str()) == 0;
    case Kind::kDanglingLink:
      return ::symlink("nowhere", name.c_str()) == 0;
    case Kind::kFifo:
      return ::mkfifo(name.c_str(), 0666) == 0;
    case Kind::kFolder:
      return ::mkdir(name.c_str(), 0777) == 0;
    case Kind::kSecondName:
      return ::link("victim", name.c_str()) == 0;
    case Kind::kNobodysFile:
      return orven_test::PlantAsNobody(name, "nobody's");
  }
  return false;
}

struct Case {
  const char* label;
  Kind kind;
  int read_errno;   // OpenExisting for reading (0: opens)
  int write_errno;  // OpenOwnForWriting and OpenExisting for writing
};

TEST(HostFileTest, RefusesWhatAPlantedNameCouldBe) {
  const Case cases[] = {
      {"link", Kind::kLink, ELOOP, ELOOP},
      {"dangling link", Kind::kDanglingLink, ELOOP, ELOOP},
      {"fifo", Kind::kFifo, EINVAL, EINVAL},
      {"folder", Kind::kFolder, EISDIR, EISDIR},
      {"second name", Kind::kSecondName, 0, EPERM},
      {"nobody's file", Kind::kNobodysFile, 0, EPERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.kind == Kind::kNobodysFile && !orven_test::CanActAsAnotherUser()) {
      std::fprintf(stderr, "skipped the case of another user's file: not run as root\n");
      continue;
    }
    // A new folder for each case, as every kind is made under the same name.
    TempFolder folder;
    // Open to everybody without the sticky bit, as a shared folder may be.
    ASSERT_EQ(::chmod(folder.path().c_str(), 0777), 0);
    folder.Put("victim", "victim");
    ASSERT_TRUE(Make(c.kind, folder.path() + "/name"));

    int fd = host_file::OpenExisting(AT_FDCWD, "name", O_RDONLY);
    // errno means something only after a failure, so a successful open counts as 0. A second name
    // and another user's file may be read; only writing to them is refused.
    EXPECT_EQ(fd >= 0 ? 0 : errno, c.read_errno);
    if (fd >= 0) ::close(fd);

    fd = host_file::OpenOwnForWriting(AT_FDCWD, "name", 0600, O_WRONLY, true);
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(errno, c.write_errno);
    // Asking to follow links does not help a writer: both kinds of link still give ELOOP, even the
    // dangling one.
    fd = host_file::OpenExisting(AT_FDCWD, "name", O_RDWR, host_file::Links::kFollow);
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(errno, c.write_errno);

    // Anything already under the name counts as existing, including a link that leads nowhere.
    fd = host_file::CreateNew(AT_FDCWD, "name", 0600);
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(errno, EEXIST);
    // The link and the second name both lead to this file, so a refusal that came after emptying
    // it would show here.
    EXPECT_EQ(folder.Get("victim"), "victim");
  }
}

TEST(HostFileTest, ReadsThroughALinkOnlyWhenAsked) {
  TempFolder folder;
  folder.Put("victim", "victim");
  ASSERT_EQ(::symlink("victim", "name"), 0);
  // Following has to be asked for: the same call without the last argument gives ELOOP for a link.
  const int fd = host_file::OpenExisting(AT_FDCWD, "name", O_RDONLY, host_file::Links::kFollow);
  ASSERT_GE(fd, 0);
  char byte = 0;
  EXPECT_EQ(::read(fd, &byte, 1), 1);  // blocking again, and the file's
  EXPECT_EQ(byte, 'v');
  ::close(fd);
}

TEST(HostFileTest, WritesANewOrOwnFileWithItsMode) {
  TempFolder folder;
  const int fd = host_file::OpenOwnForWriting(AT_FDCWD, "new", 0600, O_WRONLY, true);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(host_file::WriteAll(fd, "abc", 3));
  EXPECT_TRUE(host_file::Close(fd));
  struct stat info {};
  ASSERT_EQ(::stat("new", &info), 0);
  // st_mode holds the file type too, so only the permission bits are compared: 0100600 & 0777 is
  // 0600.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(folder.Get("new"), "abc");

  const int again = host_file::OpenOwnForWriting(AT_FDCWD, "new", 0600, O_WRONLY, true);
  ASSERT_GE(again, 0);
  EXPECT_TRUE(host_file::Close(again));
  // Nothing was written the second time, so the open alone removed the three bytes.
  EXPECT_EQ(folder.Get("new"), "");  // emptied
}

TEST(HostFileTest, SplitsAPathIntoFolderAndName) {
  TempFolder folder;
  ASSERT_EQ(::mkdir("sub", 0700), 0);
  std::string last;
  // The result is a descriptor of the folder "sub", which the caller must close, and `last`
  // receives the name to use relative to it.
  const int at = host_file::OpenParent(AT_FDCWD, "sub/file", last);
  ASSERT_GE(at, 0);
  EXPECT_EQ(last, "file");
  const int fd = host_file::CreateNew(at, last.c_str(), 0600);
  ASSERT_GE(fd, 0);
  ::close(fd);
  ::close(at);
  EXPECT_TRUE(folder.Has("sub/file"));
  // With nothing behind the slash there is no name to split off, so the call fails and leaves no
  // descriptor to close.
  EXPECT_EQ(host_file::OpenParent(AT_FDCWD, "sub/", last), -1);
}

}  // namespace
