// The host side: standard output while a back end owns the screen, and the events file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/dos/dos.h"
#include "platform/host/backend.h"
#include "platform/host/output.h"
#include "platform/pc/pc.h"
#include "script_backend.h"
#include "temp_folder.h"

namespace orven_test {
namespace {

using orven::test::TempFolder;

// Points standard output at a file for the length of a test.
class CapturedStdout {
 public:
  explicit CapturedStdout(const std::string& path) {
    saved_ = ::dup(1);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, 1);
    ::close(fd);
  }
  ~CapturedStdout() {
    ::dup2(saved_, 1);
    ::close(saved_);
  }
  CapturedStdout(const CapturedStdout&) = delete;
  CapturedStdout& operator=(const CapturedStdout&) = delete;

 private:
  int saved_;
};

TEST(Output, IsHeldBackWhileABackEndOwnsTheScreen) {
  TempFolder folder;
  ScriptBackend screen_owner;
  host::ResetForTesting();
  host::SetBackendForTesting(&screen_owner, /*headless=*/false);
  {
    CapturedStdout capture(folder.path() + "/out");
    std::uint16_t done = 0;
    std::uint16_t error = 0;
    ASSERT_TRUE(dos::Write(dos::kStdout, "Runtime error ", 14, done, error));
    EXPECT_EQ(done, 14);
    ASSERT_TRUE(dos::Write(dos::kStdout, "002\r\n", 5, done, error));
    EXPECT_EQ(folder.Get("out"), "");
    host::FlushHeldOutput();
    EXPECT_EQ(folder.Get("out"), "Runtime error 002\r\n");
  }
  // A headless run writes at once.
  host::SetBackendForTesting(&screen_owner, /*headless=*/true);
  {
    CapturedStdout capture(folder.path() + "/out");
    std::uint16_t done = 0;
    std::uint16_t error = 0;
    ASSERT_TRUE(dos::Write(dos::kStdout, "now", 3, done, error));
    EXPECT_EQ(folder.Get("out"), "now");
  }
  host::SetBackendForTesting(nullptr);
  host::ResetForTesting();
}

TEST(Events, OneLinePerEventAndAFreshFileForEachRun) {
  TempFolder folder;
  const std::string path = folder.path() + "/events";
  folder.Put("events", "left over from before\n");
  ::setenv("ORVEN_EVENTS", path.c_str(), 1);
  host::ResetForTesting();
  pc::SetCursorType(0x20, 0);
  host::LogEvent("messagebox Caption\tfirst\nsecond");
  EXPECT_EQ(folder.Get("events"), "cursor-shape 32 0\nmessagebox Caption\tfirst\\nsecond\n");

  // A program started from this one (the mark is inherited) adds to the same file.
  host::ResetForTesting();
  ::setenv("ORVEN_EVENTS_STARTED", path.c_str(), 1);
  host::LogEvent("child");
  EXPECT_EQ(folder.Get("events"), "cursor-shape 32 0\nmessagebox Caption\tfirst\\nsecond\nchild\n");
  ::unsetenv("ORVEN_EVENTS");
  host::ResetForTesting();
}

}  // namespace
}  // namespace orven_test
