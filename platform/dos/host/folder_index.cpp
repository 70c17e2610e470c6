// The folders the path layer has read, by their upper-cased names.
#include "platform/dos/host/folder_index.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace dos::host_paths::folder_index {
namespace {

// A program that wanders through more folders than this starts the indexes over.
constexpr std::size_t kMaxFolders = 64;

struct Times {
  timespec changed{};
  timespec modified{};
  bool operator==(const Times& o) const {
    return changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec &&
           modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
  }
};

struct Folder {
  Times times;
  // Upper-cased name -> the entries with that upper case.
  std::unordered_map<std::string, std::vector<std::string>> names;
};

struct State {
  std::mutex lock;
  unsigned char (*fold)(unsigned char) = nullptr;
  // By device and inode, so that the same folder reached by another path (or from another
  // current folder) is the same index.
  std::map<std::pair<dev_t, ino_t>, Folder> folders;
  // The folder Find last found up to date: a name created after that lookup is entered in it.
  std::pair<dev_t, ino_t> last_checked{};
};

State& Indexes() {
  static State* state = new State();
  return *state;
}

std::string Folded(const std::string& name, unsigned char (*fold)(unsigned char)) {
  std::string key = name;
  for (char& c : key) c = static_cast<char>(fold(static_cast<unsigned char>(c)));
  return key;
}

Times TimesOf(const struct stat& info) {
  return Times{info.st_ctim, info.st_mtim};
}

bool Read(const std::string& folder, Folder& index, unsigned char (*fold)(unsigned char)) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return false;
  index.names.clear();
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    index.names[Folded(name, fold)].push_back(name);
  }
  ::closedir(dir);
  return true;
}

// The folder part of `path` ("" for a bare name) and its last component.
std::pair<std::string, std::string> Split(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {std::string(), path};
  return {slash == 0 ? std::string("/") : path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace

std::string Find(const std::string& folder, const std::string& name,
                 unsigned char (*fold)(unsigned char),
                 bool (*same)(const std::string&, const std::string&)) {
  State& state = Indexes();
  std::lock_guard<std::mutex> hold(state.lock);
  if (state.fold != fold) {
    state.folders.clear();
    state.fold = fold;
  }
  struct stat info {};
  if (::stat(folder.empty() ? "." : folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return {};
  }
  const std::pair<dev_t, ino_t> id{info.st_dev, info.st_ino};
  auto it = state.folders.find(id);
  if (it == state.folders.end() || !(it->second.times == TimesOf(info))) {
    if (it == state.folders.end() && state.folders.size() >= kMaxFolders) state.folders.clear();
    Folder& index = state.folders[id];
    if (!Read(folder, index, fold)) {
      state.folders.erase(id);
      return {};
    }
    index.times = TimesOf(info);
    it = state.folders.find(id);
  }
  state.last_checked = id;
  const auto found = it->second.names.find(Folded(name, fold));
  if (found == it->second.names.end()) return {};
  std::string best;
  for (const std::string& candidate : found->second) {
    if (same(candidate, name) && (best.empty() || candidate < best)) best = candidate;
  }
  return best;
}

void NoteCreated(const std::string& path) {
  State& state = Indexes();
  std::lock_guard<std::mutex> hold(state.lock);
  if (state.fold == nullptr) return;
  const auto [folder, name] = Split(path);
  struct stat info {};
  if (::stat(folder.empty() ? "." : folder.c_str(), &info) != 0) return;
  const std::pair<dev_t, ino_t> id{info.st_dev, info.st_ino};
  const auto it = state.folders.find(id);
  if (it == state.folders.end()) return;
  if (id != state.last_checked) {
    // Not looked at just before: what else changed is not known.
    state.folders.erase(it);
    return;
  }
  std::vector<std::string>& alike = it->second.names[Folded(name, state.fold)];
  if (std::find(alike.begin(), alike.end(), name) == alike.end()) alike.push_back(name);
  it->second.times = TimesOf(info);
}

void NoteRemoved(const std::string& path) {
  State& state = Indexes();
  std::lock_guard<std::mutex> hold(state.lock);
  struct stat info {};
  const std::string folder = Split(path).first;
  if (::stat(folder.empty() ? "." : folder.c_str(), &info) == 0) {
    state.folders.erase({info.st_dev, info.st_ino});
  }
}

}  // namespace dos::host_paths::folder_index
