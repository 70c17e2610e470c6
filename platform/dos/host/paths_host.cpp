// DOS names on the host's file system: drive letters to folders, `\` to `/`, and the
// case-insensitive lookup of every existing component.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/host/folder_index.h"
#include "platform/dos/host_paths.h"

namespace dos::host_paths {
namespace {

char Fold(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

unsigned char DosFold(unsigned char c) {
  return static_cast<unsigned char>(Fold(static_cast<char>(c)));
}

bool NoLeadBytes(unsigned char) {
  return false;
}

NameRules& Rules() {
  static NameRules rules{DosFold, NoLeadBytes};
  return rules;
}

// A program confined to the folder it started in: that folder is the root of the current drive,
// and the other drives are only those ORVEN_DRIVE_X names.
struct Confinement {
  bool on = false;
  char letter = 'C';
  std::string root;
};

Confinement& Confined() {
  static Confinement* confinement = new Confinement();
  return *confinement;
}

// True when `a` and `b` are the same name ignoring case as the installed rules fold it. A
// double-byte character matches only itself: its second byte is no letter of its own.
bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  const NameRules& rules = Rules();
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (rules.is_lead_byte(x) && i + 1 < a.size()) {
      if (x != y || a[i + 1] != b[i + 1]) return false;
      ++i;
      continue;
    }
    if (rules.fold(x) != rules.fold(y)) return false;
  }
  return true;
}

// Turns every backslash into a slash, stepping over double-byte characters, whose second byte
// may have the value of a backslash without being one.
void SlashSeparators(std::string& name) {
  const NameRules& rules = Rules();
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (rules.is_lead_byte(static_cast<unsigned char>(name[i])) && i + 1 < name.size()) {
      ++i;
    } else if (name[i] == '\\') {
      name[i] = '/';
    }
  }
}

bool Exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsLink(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// The entry of `folder` that is `name` in another case, or empty. With several such entries
// the first in byte order is taken, so the answer does not depend on the directory's order.
std::string FindIgnoringCase(const std::string& folder, const std::string& name) {
  return folder_index::Find(folder, name, Rules().fold, SameIgnoringCase);
}

// The folder of drive `letter` (A to Z), without a trailing slash except for the root, or empty
// when the drive is not mapped.
std::string DriveFolder(char letter) {
  const Confinement& confined = Confined();
  if (confined.on && letter == confined.letter) return confined.root;
  const std::string variable = std::string("ORVEN_DRIVE_") + letter;
  const char* value = std::getenv(variable.c_str());
  std::string folder;
  if (value != nullptr && *value != '\0') {
    folder = value;
  } else if (letter == 'Z' && !confined.on) {
    folder = "/";
  } else {
    return {};
  }
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

std::string CurrentFolder() {
  char buffer[PATH_MAX];
  if (::getcwd(buffer, sizeof buffer) == nullptr) return ".";
  return buffer;
}

// A drive folder as an absolute path with symbolic links resolved, for prefix comparisons.
std::string Canonical(const std::string& folder) {
  std::string absolute = folder;
  if (absolute.empty() || absolute.front() != '/') absolute = Join(CurrentFolder(), absolute);
  char buffer[PATH_MAX];
  if (::realpath(absolute.c_str(), buffer) != nullptr) return buffer;
  return absolute;
}

// The drive whose folder holds the host's current folder, for names like "\NAME".
std::string CurrentDriveFolder() {
  if (Confined().on) return Confined().root;
  const std::string dos = ToDos(CurrentFolder());
  if (dos.size() >= 2 && dos[1] == ':') {
    const std::string folder = DriveFolder(dos[0]);
    if (!folder.empty()) return folder;
  }
  return "/";
}

}  // namespace

NameRules DosNameRules() {
  return NameRules{DosFold, NoLeadBytes};
}

const NameRules& CurrentNameRules() {
  return Rules();
}

void SetNameRules(const NameRules& rules) {
  Rules().fold = rules.fold != nullptr ? rules.fold : DosFold;
  Rules().is_lead_byte = rules.is_lead_byte != nullptr ? rules.is_lead_byte : NoLeadBytes;
}

void ConfineToStartFolder() {
  Confinement& confined = Confined();
  confined.root = CurrentFolder();
  // The letter of a drive that names this very folder, else C:.
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const std::string mapped = DriveFolder(letter);
    if (!mapped.empty() && Canonical(mapped) == Canonical(confined.root)) {
      confined.letter = letter;
      break;
    }
  }
  confined.on = true;
}

bool ToHost(const char* dos_path, std::string& host_path, unsigned& error) {
  if (dos_path == nullptr || *dos_path == '\0') {
    error = kErrorFileNotFound;
    return false;
  }
  std::string rest(dos_path);
  SlashSeparators(rest);

  std::string folder;  // where the components are looked up
  if (rest.size() >= 2 && rest[1] == ':') {
    const char letter = Fold(rest[0]);
    if (letter < 'A' || letter > 'Z') {
      error = kErrorPathNotFound;
      return false;
    }
    folder = DriveFolder(letter);
    if (folder.empty()) {
      error = kErrorPathNotFound;
      return false;
    }
    rest.erase(0, 2);
    // "X:NAME" and "X:\NAME" both start in the drive's folder.
  } else if (!rest.empty() && rest.front() == '/') {
    folder = CurrentDriveFolder();
  }
  // A relative name resolves in the host's current folder (folder stays empty).

  // In a name that starts at a drive's root, "." stays and ".." goes up one folder but never
  // above the root, as DOS has it; so such a name cannot leave its drive's folder.
  // A confined program's relative names are from its root as well: the current folder is it.
  const bool from_root = !folder.empty() || Confined().on;
  std::vector<std::string> components;
  std::size_t start = 0;
  while (start <= rest.size()) {
    const std::size_t slash = rest.find('/', start);
    const std::size_t end = slash == std::string::npos ? rest.size() : slash;
    if (end > start) {
      std::string name = rest.substr(start, end - start);
      if (from_root && name == ".") {
        // nothing to add
      } else if (from_root && name == "..") {
        if (!components.empty()) components.pop_back();
      } else {
        components.push_back(std::move(name));
      }
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  if (components.empty()) {
    // Only a drive or a root: the folder itself.
    host_path = folder.empty() ? "." : folder;
    return true;
  }

  std::string path = folder;
  for (std::size_t i = 0; i < components.size(); ++i) {
    const std::string& name = components[i];
    const bool last = i + 1 == components.size();
    std::string candidate = Join(path, name);
    if (!Exists(candidate)) {
      const std::string match = FindIgnoringCase(path, name);
      if (!match.empty()) {
        candidate = Join(path, match);
      } else if (!last) {
        error = kErrorPathNotFound;
        return false;
      }
    }
    // DOS has no links: a confined program never follows one out of its folder.
    if (!last && (!IsDirectory(candidate) || (Confined().on && IsLink(candidate)))) {
      error = kErrorPathNotFound;
      return false;
    }
    path = candidate;
  }
  host_path = path;
  return true;
}

std::string ToDos(const std::string& host_path) {
  std::string best_folder;
  char best_letter = 0;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const std::string mapped = DriveFolder(letter);
    if (mapped.empty()) continue;
    const std::string folder = Canonical(mapped);
    const bool root = folder == "/";
    const bool prefix =
        root || host_path == folder ||
        (host_path.size() > folder.size() && host_path.compare(0, folder.size(), folder) == 0 &&
         host_path[folder.size()] == '/');
    // The longest folder wins; among equals the first letter.
    if (prefix && (best_letter == 0 || folder.size() > best_folder.size())) {
      best_folder = folder;
      best_letter = letter;
    }
  }
  if (best_letter == 0) return host_path;
  std::string rest = best_folder == "/" ? host_path : host_path.substr(best_folder.size());
  while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
  std::replace(rest.begin(), rest.end(), '/', '\\');
  return std::string(1, best_letter) + ":\\" + rest;
}

}  // namespace dos::host_paths
