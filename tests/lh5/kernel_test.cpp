// The KERNEL part of the Windows layer: OpenFile styles and global memory.
#include "platform/win16/kernel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/dos/dos.h"
#include "platform/dos/faults.h"
#include "replay.h"

namespace fs = std::filesystem;

namespace {

class Kernel : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = orven::test::MakeTempDir("drive");
    setenv("ORVEN_DRIVE_D", root_.c_str(), 1);
    dos::faults::Reset();
  }
  void TearDown() override {
    dos::faults::Reset();
    unsetenv("ORVEN_DRIVE_D");
  }
  fs::path root_;
};

TEST_F(Kernel, OpenFileStyles) {
  orven::test::WriteFileBytes(root_ / "DATA.BIN", "hello");
  OFSTRUCT of;

  // OF_CREATE empties an existing file and opens it for writing.
  HFILE h = OpenFile("D:\\DATA.BIN", &of, OF_CREATE);
  ASSERT_NE(h, HFILE_ERROR);
  EXPECT_EQ(of.nErrCode, 0);
  EXPECT_EQ(of.cBytes, sizeof(OFSTRUCT));
  EXPECT_STREQ(of.szPathName, "D:\\DATA.BIN");
  std::uint16_t done = 0;
  std::uint16_t error = 0;
  ASSERT_TRUE(dos::Write(static_cast<dos::Handle>(h), "abc", 3, done, error));
  ASSERT_TRUE(dos::Close(static_cast<dos::Handle>(h), error));
  EXPECT_EQ(orven::test::ReadFileBytes(root_ / "DATA.BIN"), "abc");

  // OF_READ with a sharing mode reads it back.
  h = OpenFile("D:\\data.bin", &of, OF_READ | OF_SHARE_DENY_NONE);
  ASSERT_NE(h, HFILE_ERROR);
  char buffer[8] = {};
  ASSERT_TRUE(dos::Read(static_cast<dos::Handle>(h), buffer, sizeof buffer, done, error));
  EXPECT_EQ(done, 3);
  ASSERT_TRUE(dos::Close(static_cast<dos::Handle>(h), error));

  // OF_EXIST closes the file again: its handle is no longer open.
  h = OpenFile("D:\\DATA.BIN", &of, OF_EXIST);
  ASSERT_NE(h, HFILE_ERROR);
  EXPECT_FALSE(dos::Close(static_cast<dos::Handle>(h), error));
  EXPECT_EQ(error, dos::kErrorInvalidHandle);

  // OF_DELETE erases; a second time the file is not found.
  EXPECT_NE(OpenFile("D:\\DATA.BIN", &of, OF_DELETE), HFILE_ERROR);
  EXPECT_FALSE(fs::exists(root_ / "DATA.BIN"));
  EXPECT_EQ(OpenFile("D:\\DATA.BIN", &of, OF_DELETE), HFILE_ERROR);
  EXPECT_EQ(of.nErrCode, dos::kErrorFileNotFound);
  EXPECT_EQ(OpenFile("D:\\DATA.BIN", &of, OF_READ), HFILE_ERROR);
  EXPECT_EQ(of.nErrCode, dos::kErrorFileNotFound);
  EXPECT_EQ(OpenFile("D:\\NO\\DIR.BIN", &of, OF_CREATE), HFILE_ERROR);
  EXPECT_EQ(of.nErrCode, dos::kErrorPathNotFound);
}

TEST_F(Kernel, GlobalMemoryLocksAndFrees) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 100);
  ASSERT_NE(h, 0);
  auto* p = static_cast<unsigned char*>(GlobalLock(h));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[0], 0);
  EXPECT_EQ(p[99], 0);
  EXPECT_EQ(GlobalLock(h), p);
  EXPECT_EQ(GlobalUnlock(h), TRUE);   // still locked once
  EXPECT_EQ(GlobalUnlock(h), FALSE);  // now unlocked
  EXPECT_EQ(GlobalUnlock(h), FALSE);
  EXPECT_EQ(GlobalFree(h), 0);
  EXPECT_EQ(GlobalLock(h), nullptr);
  EXPECT_EQ(GlobalFree(h), h);
  EXPECT_EQ(GlobalFree(0), 0);

  dos::faults::FailNth(dos::faults::Kind::kAlloc, 1);
  EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 45218), 0);
  HGLOBAL again = GlobalAlloc(GMEM_MOVEABLE, 45218);
  EXPECT_NE(again, 0);
  EXPECT_EQ(GlobalFree(again), 0);
}

}  // namespace
