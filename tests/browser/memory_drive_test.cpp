// The web page's DOS drive: the file services' semantics and codes, on memory.
#include "platform/dos/browser/memory_drive.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using dos::Access;
using dos::Handle;
using dos::Origin;
using dos::browser::MemoryDrive;

// Each test starts with its own empty drive and takes it through DOS-style calls: creating or
// opening gives a handle, later calls pass it back, and a refusal is a false return with a DOS
// code in the error argument. Steps within a test build on one another, because file positions,
// open handles and stored files carry over. One helper looks past the handles at the stored bytes,
// by exact name, and tells an absent file from an empty one; the other accepts a write only if the
// whole text went in.
std::string Contents(const MemoryDrive& drive, const std::string& name) {
  for (std::size_t i = 0; i < drive.FileCount(); ++i) {
    const MemoryDrive::File& file = drive.FileAt(i);
    if (file.name == name) return std::string(file.bytes.begin(), file.bytes.end());
  }
  return "(missing)";
}

// The length is narrowed to 16 bits, so a text must stay below 65536 bytes. A write that stops
// short can still return true, hence the check of the count.
bool WriteText(MemoryDrive& drive, Handle handle, const std::string& text) {
  std::uint16_t done = 0;
  std::uint16_t error = 0;
  return drive.Write(handle, text.data(), static_cast<std::uint16_t>(text.size()), done, error) &&
         done == text.size();
}

TEST(MemoryDrive, FilesAreWrittenReadAndErasedAsDosDoes) {
  MemoryDrive drive;
  Handle handle = 0;
  std::uint16_t error = 0;
  ASSERT_TRUE(drive.Create("ace.co1", handle, error));
  EXPECT_EQ(handle, 5);
  ASSERT_TRUE(WriteText(drive, handle, "Hello, world"));
  std::uint32_t position = 0;
  // Five back from the end of 12 bytes is 7, so the truncation that follows keeps "Hello, ".
  ASSERT_TRUE(drive.Seek(handle, -5, Origin::kEnd, position, error));
  EXPECT_EQ(position, 7u);
  std::uint16_t done = 0;
  ASSERT_TRUE(drive.Write(handle, nullptr, 0, done, error));  // a write of 0 truncates
  ASSERT_TRUE(drive.Seek(handle, 10, Origin::kStart, position, error));
  ASSERT_TRUE(WriteText(drive, handle, "!"));  // behind the end: the gap is zeros
  EXPECT_TRUE(drive.Close(handle, error));
  // The length 11 is spelled out because the literal holds NULs: seven kept bytes, zeros at 7 to 9
  // and the mark at 10.
  EXPECT_EQ(Contents(drive, "ace.co1"), std::string("Hello, \0\0\0!", 11));
  EXPECT_EQ(drive.Generation(), 2u);  // the create and the close

  // Names are found in any case: putting, opening and creating one finds the file, which keeps
  // the name it was made with.
  ASSERT_TRUE(drive.Put("ACE.CO1", reinterpret_cast<const std::uint8_t*>("upper"), 5));
  ASSERT_TRUE(drive.Open("C:\\ACE.CO1", Access::kRead, handle, error));
  char buffer[16] = {};
  ASSERT_TRUE(drive.Read(handle, buffer, sizeof buffer, done, error));
  EXPECT_EQ(std::string(buffer, done), "upper");
  ASSERT_TRUE(drive.Read(handle, buffer, sizeof buffer, done, error));
  EXPECT_EQ(done, 0);  // the end of the file
  EXPECT_FALSE(drive.Write(handle, "x", 1, done, error));
  EXPECT_EQ(error, dos::kErrorAccessDenied);
  ASSERT_TRUE(drive.Close(handle, error));
  Handle created = 0;
  ASSERT_TRUE(drive.Create("Ace.Co1", created, error));
  // Creating over an existing file empties it. An empty text rather than "(missing)" also shows
  // that the name kept its first spelling, since the helper compares case.
  EXPECT_EQ(Contents(drive, "ace.co1"), "");
  ASSERT_TRUE(drive.Close(created, error));
  ASSERT_EQ(drive.FileCount(), 1u);

  ASSERT_TRUE(drive.Erase("\\ACE.co1", error));
  EXPECT_FALSE(drive.Erase("ace.co1", error));
  EXPECT_EQ(error, dos::kErrorFileNotFound);
  ASSERT_EQ(drive.FileCount(), 0u);
}

TEST(MemoryDrive, RefusalsGiveDosCodes) {
  MemoryDrive drive;
  Handle handle = 0;
  std::uint16_t error = 0;
  struct Case {
    const char* name;
    std::uint16_t code;
  };
  const Case refused[] = {
      {"MISSING.DAT", dos::kErrorFileNotFound},  {"D:\\ORV.DAT", dos::kErrorPathNotFound},
      {"SUB\\ORV.DAT", dos::kErrorPathNotFound}, {"A.B.C", dos::kErrorFileNotFound},
      {"NUL", dos::kErrorAccessDenied},          {nullptr, dos::kErrorFileNotFound},
  };
  for (const Case& c : refused) {
    EXPECT_FALSE(drive.Open(c.name, Access::kRead, handle, error)) << c.name;
    EXPECT_EQ(error, c.code) << (c.name != nullptr ? c.name : "(null)");
  }
  std::uint8_t byte = 0;
  std::uint16_t done = 0;
  EXPECT_FALSE(drive.Read(4, &byte, 1, done, error));  // a device handle is not the drive's
  EXPECT_EQ(error, dos::kErrorInvalidHandle);
  // File handles run from 5 to 19, so 19 is in range but not open yet.
  EXPECT_FALSE(drive.Close(19, error));
  EXPECT_EQ(error, dos::kErrorInvalidHandle);

  // Fifteen handles for files, as DOS leaves a program after the five standard ones.
  for (int i = 0; i < 15; ++i) ASSERT_TRUE(drive.Create("F.TXT", handle, error)) << i;
  // F.TXT exists, so the refusal comes from the lack of a free handle and not from the name.
  EXPECT_FALSE(drive.Open("F.TXT", Access::kRead, handle, error));
  EXPECT_EQ(error, dos::kErrorTooManyOpenFiles);
  std::uint32_t position = 0;
  EXPECT_FALSE(drive.Seek(5, -1, Origin::kStart, position, error));
  EXPECT_EQ(error, dos::kErrorInvalidFunction);
}

TEST(MemoryDrive, AFullDriveWritesShort) {
  MemoryDrive drive;
  Handle handle = 0;
  std::uint16_t error = 0;
  ASSERT_TRUE(drive.Create("BIG.DAT", handle, error));
  std::uint32_t position = 0;
  ASSERT_TRUE(drive.Seek(handle, static_cast<std::int32_t>(MemoryDrive::kMaxFileBytes - 2),
                         Origin::kStart, position, error));
  std::uint16_t done = 0;
  // Two bytes of room take "ab"; the call still succeeds, and the count alone tells that the rest
  // was dropped.
  ASSERT_TRUE(drive.Write(handle, "abcd", 4, done, error));
  EXPECT_EQ(done, 2);  // the rest would pass the largest file
  ASSERT_TRUE(drive.Write(handle, "ef", 2, done, error));
  EXPECT_EQ(done, 0);
  const std::vector<std::uint8_t> too_large(MemoryDrive::kMaxFileBytes + 1);
  EXPECT_FALSE(drive.Put("ORV.DAT", too_large.data(), too_large.size()));
}

}  // namespace
