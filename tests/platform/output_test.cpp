// Standard output while a back end owns the screen: held back, then written after it.
#include "platform/host/output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/dos/dos.h"
#include "script_backend.h"
#include "temp_folder.h"

namespace orven_test {
namespace {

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

}  // namespace
}  // namespace orven_test
