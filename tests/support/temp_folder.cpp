#include "temp_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <system_error>
#include <vector>

namespace orven::test {
namespace fs = std::filesystem;

namespace {

bool KeepTemp() {
  const char* value = std::getenv("ORVEN_KEEP_TEMP");
  return value != nullptr && std::string(value) == "1";
}

// Removes `folder` and all below it. Tests leave read-only files and folders behind, so the
// owner gets every right back first; symbolic links are removed, never followed.
void RemoveFolder(const fs::path& folder) {
  std::error_code error;
  if (!fs::is_directory(fs::symlink_status(folder, error))) return;
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, error);
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    std::error_code ignored;
    if (it->is_symlink(ignored)) continue;
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(folder, error);
}

// What this process made. Never destroyed, so that it is still there for the exit handler.
struct Registry {
  pid_t owner = ::getpid();  // a forked child that exits normally leaves the folders alone
  fs::path root;             // one folder per process that holds all the others
  std::vector<fs::path> of_running_test;  // removed when the running test ends
  bool listening = false;
};

Registry& Folders() {
  static auto* registry = new Registry;
  return *registry;
}

// Removes the folders of the test that ended, with whatever was made beside them (the replay
// runner keeps its key script and dumps next to the run's folder).
void RemoveTestFolders() {
  Registry& registry = Folders();
  for (const fs::path& folder : registry.of_running_test) {
    if (KeepTemp()) {
      std::cerr << "ORVEN_KEEP_TEMP: kept " << folder.string() << "\n";
    } else {
      RemoveFolder(folder);
    }
  }
  registry.of_running_test.clear();
}

void RemoveRoot() {
  const Registry& registry = Folders();
  if (::getpid() != registry.owner) return;
  if (KeepTemp()) {
    std::cerr << "ORVEN_KEEP_TEMP: kept " << registry.root.string() << "\n";
    return;
  }
  RemoveFolder(registry.root);
}

class RemoveAtTestEnd : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo&) override {
    if (::getpid() == Folders().owner) RemoveTestFolders();
  }
};

const fs::path& Root() {
  Registry& registry = Folders();
  if (registry.root.empty()) {
    registry.root = fs::path(::testing::TempDir()) / ("orven-" + std::to_string(::getpid()));
    std::atexit(RemoveRoot);
  }
  return registry.root;
}

fs::path FreshFolder(const fs::path& folder) {
  RemoveFolder(folder);
  fs::create_directories(folder);
  return folder;
}

}  // namespace

fs::path MakeTempDir(const std::string& name) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  if (info == nullptr) return MakeProcessTempDir(name);
  std::string leaf = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : leaf) {
    if (c == '/') c = '_';
  }
  Registry& registry = Folders();
  const fs::path test_folder = Root() / leaf;
  if (!registry.listening) {
    // Appended while a test runs, so it hears the end of this test and of every later one.
    ::testing::UnitTest::GetInstance()->listeners().Append(new RemoveAtTestEnd);
    registry.listening = true;
  }
  if (std::find(registry.of_running_test.begin(), registry.of_running_test.end(), test_folder) ==
      registry.of_running_test.end()) {
    registry.of_running_test.push_back(test_folder);
  }
  return FreshFolder(test_folder / name);
}

fs::path MakeProcessTempDir(const std::string& name) {
  // Test folders are named "Suite.Test", so this one never meets them.
  return FreshFolder(Root() / "process" / name);
}

TempFolder::TempFolder(const std::string& name) {
  static int made = 0;
  path_ = fs::canonical(MakeTempDir(name + std::to_string(++made))).string();
  previous_ = fs::current_path();
  fs::current_path(path_);
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  fs::current_path(previous_, ignored);
}

void TempFolder::Put(const std::string& name, const std::string& bytes) const {
  std::ofstream(path_ + "/" + name, std::ios::binary) << bytes;
}

std::string TempFolder::Get(const std::string& name) const {
  std::ifstream in(path_ + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool TempFolder::Has(const std::string& name) const {
  return fs::exists(path_ + "/" + name);
}

}  // namespace orven::test
