#include "fixture.h"

#include <unistd.h>

#include <fstream>

#include "infoview/datafile.h"

namespace infoview_test {

void InFolder::SetUp() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "_" + info->name();
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  folder_ = std::filesystem::temp_directory_path() /
            ("infoview_unit_" + std::to_string(::getpid()) + "_" + name);
  std::filesystem::remove_all(folder_);
  std::filesystem::create_directories(folder_);
  previous_ = std::filesystem::current_path();
  std::filesystem::current_path(folder_);
  dos::faults::Reset();
}

void InFolder::TearDown() {
  dos::faults::Reset();
  std::filesystem::current_path(previous_);
  std::error_code ignored;
  std::filesystem::permissions(folder_ / "ORV.DAT", std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(folder_, ignored);
}

void InFolder::WriteDat(const std::string& bytes) const {
  std::ofstream out(folder_ / "ORV.DAT", std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void InFolder::WriteDat(const orvdat::Content& content) const {
  WriteDat(orvdat::Encode(content, infoview::kScrambleMask));
}

orvdat::Entry Article(const std::string& name, std::uint8_t category, const std::string& text) {
  return orvdat::Entry{name, category, 0, text + std::string(1, orvdat::kEndByte)};
}

orvdat::Entry Picture(const std::string& name, std::uint8_t category, const std::string& ansi) {
  return orvdat::Entry{name, category, 1, ansi + std::string(1, orvdat::kEndByte)};
}

}  // namespace infoview_test
