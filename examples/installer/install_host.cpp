// The sample installer's target side on the host: the files beside it through the host's file
// system, paths in DOS form (or already host paths) mapped as the DOS layer maps them.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "examples/installer/install_target.h"
#include "platform/dos/host_paths.h"

namespace install {
namespace {

namespace fs = std::filesystem;

std::string HostPath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  std::string host;
  unsigned error = 0;
  return dos::host_paths::ToHost(path.c_str(), host, error) ? host : std::string();
}

}  // namespace

void ListFiles(const char* folder, char* names, std::size_t capacity) {
  std::vector<std::string> members;
  std::error_code error;
  for (const auto& item : fs::directory_iterator(HostPath(folder), error)) {
    if (item.is_regular_file(error)) members.push_back(item.path().filename().string());
  }
  std::sort(members.begin(), members.end());
  std::string listing;
  for (const auto& name : members) listing += (listing.empty() ? "" : " ") + name;
  const std::size_t n = std::min(listing.size(), capacity - 1);
  listing.copy(names, n);
  names[n] = '\0';
}

void MakeFolder(const char* folder) {
  std::error_code error;
  fs::create_directories(HostPath(folder), error);
}

bool CopyMember(const char* folder, const char* name, const char* target) {
  std::error_code error;
  fs::copy_file(fs::path(HostPath(folder)) / name, fs::path(HostPath(target)) / name,
                fs::copy_options::overwrite_existing, error);
  return !error;
}

bool Exists(const char* path) {
  struct stat info {};
  return stat(HostPath(path).c_str(), &info) == 0;
}

void Wait(std::uint32_t ms) {
  usleep(static_cast<useconds_t>(ms) * 1000);
}

}  // namespace install
