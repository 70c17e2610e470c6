/*
 * Gives each test its own current folder and writes ORV.DAT there, either byte for byte or encoded
 * from a description. Faults are reset on both sides of a test, so none carries over.
 */
#include "fixture.h"

#include <fstream>

#include "infoview/datafile.h"

namespace infoview_test {

void InFolder::SetUp() {
  in_folder_.emplace("viewer");
  folder_ = in_folder_->path();
  dos::faults::Reset();
}

void InFolder::TearDown() {
  dos::faults::Reset();
  in_folder_.reset();
}

void InFolder::WriteDat(const std::string& bytes) const {
  // The stream closes when the function returns, so the bytes are in the file before a reader
  // opens it.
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
