// A fresh temporary folder that is the current folder for the length of a test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace orven_test {

// The current folder belongs to the whole process, so objects of this class must be nested: each
// destructor goes back to the folder its own constructor found. Tests can then use relative names
// or build full ones from path().
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orven-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    // Resolves symbolic links, so path_ compares equal to canonical paths of the same folder.
    path_ = std::filesystem::canonical(pattern).string();
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    // Leaves the folder before it is deleted. The error-code overloads keep a failed cleanup from
    // throwing out of the destructor.
    std::filesystem::current_path(previous_, ignored);
    // Make read-only files and folders removable again.
    for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }

  // Replaces an existing file; a folder within `name` must already exist.
  void Put(const std::string& name, const std::string& bytes) const {
    std::ofstream(path_ + "/" + name, std::ios::binary) << bytes;
  }
  // A missing file reads as "", just like an empty one; Has() tells them apart.
  std::string Get(const std::string& name) const {
    std::ifstream in(path_ + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool Has(const std::string& name) const { return std::filesystem::exists(path_ + "/" + name); }

 private:
  std::string path_;
  std::filesystem::path previous_;
};

}  // namespace orven_test
