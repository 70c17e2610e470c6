// Shared pieces of the viewer's unit tests: a private current folder holding an ORV.DAT, and
// the fault switch of the DOS layer reset around every test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "orvdat.h"
#include "platform/dos/faults.h"
#include "temp_folder.h"

namespace infoview_test {

// Each test runs in a fresh folder of its own, since the viewer reads "ORV.DAT" from the
// current folder.
class InFolder : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes `bytes` as ORV.DAT in the test's folder.
  void WriteDat(const std::string& bytes) const;
  // Encodes `content` with the build's mask and writes it as ORV.DAT.
  void WriteDat(const orvdat::Content& content) const;

  std::optional<orven::test::TempFolder> in_folder_;  // the current folder during the test
  std::filesystem::path folder_;
};

// An article entry from plain stored text (lines with '\n'), the end byte appended as the
// builder does.
orvdat::Entry Article(const std::string& name, std::uint8_t category, const std::string& text);

// A picture entry from raw ANSI bytes, the end byte appended.
orvdat::Entry Picture(const std::string& name, std::uint8_t category, const std::string& ansi);

}  // namespace infoview_test
