/*
 * Keeps one scratch folder per tag in a process-wide map, filled on first request and walked at
 * normal exit to delete the folders.
 */
#include "common.h"

#include <unistd.h>

#include <fstream>
#include <map>
#include <system_error>

namespace fuzz {

namespace {

std::map<std::string, std::filesystem::path>& Folders() {
  // Never deleted, so the map still exists when the exit handler walks it.
  static auto* folders = new std::map<std::string, std::filesystem::path>;
  return *folders;
}

void RemoveFolders() {
  std::error_code ignored;
  for (const auto& [tag, folder] : Folders()) std::filesystem::remove_all(folder, ignored);
}

}  // namespace

std::filesystem::path ScratchFolder(const char* tag) {
  auto& folders = Folders();
  const auto found = folders.find(tag);
  if (found != folders.end()) return found->second;
  // The map is empty only before the first tag, so the handler is registered once.
  if (folders.empty()) std::atexit(RemoveFolders);
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() /
      ("orven-fuzz-" + std::string(tag) + "-" + std::to_string(getpid()));
  std::error_code ignored;
  // An aborted run skips the exit handler, so leftovers under a reused process id are cleared
  // here.
  std::filesystem::remove_all(folder, ignored);
  std::filesystem::create_directories(folder);
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  folders.emplace(tag, folder);
  return folder;
}

bool WriteFile(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(out);
}

void EmptyFolder(const std::filesystem::path& folder) {
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  // A removal error is dropped above, but failing to create the folder throws.
  std::filesystem::create_directories(folder);
}

}  // namespace fuzz
