// Temporary folders for tests that clean up after themselves. Every folder lives under the
// test's temporary folder (TEST_TMPDIR or /tmp), in one folder per test process, and is removed
// with everything in it when the test that made it ends; folders made outside a test go when the
// process ends. With ORVEN_KEEP_TEMP=1 set nothing is removed and each kept folder is named on
// standard error, for looking at what a failing test left.
#pragma once

#include <filesystem>
#include <string>

namespace orven::test {

// A fresh, empty folder named after the running test and `name`. Asking twice for the same name
// in one test empties the folder again.
std::filesystem::path MakeTempDir(const std::string& name = "run");

// A fresh, empty folder that lives until the process ends, for state that every test of one
// program shares.
std::filesystem::path MakeProcessTempDir(const std::string& name);

// A MakeTempDir folder that is the current folder while the object lives, with small whole-file
// helpers for names relative to it. The previous current folder comes back on destruction.
class TempFolder {
 public:
  explicit TempFolder(const std::string& name = "folder");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // The folder's absolute path, without symbolic links.
  const std::string& path() const { return path_; }

  // Writes `bytes` as the file `name`, replacing it.
  void Put(const std::string& name, const std::string& bytes) const;
  // The bytes of the file `name`; empty when it cannot be read.
  std::string Get(const std::string& name) const;
  // Whether `name` exists; a link counts when what it names exists.
  bool Has(const std::string& name) const;

 private:
  std::string path_;
  std::filesystem::path previous_;
};

}  // namespace orven::test
