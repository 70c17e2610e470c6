/*
 * Keeps files as byte vectors in memory and serves them through a fixed table of handle slots.
 * Calls that take a name reduce it with FileName and look it up with Find; calls that take a
 * handle reach their slot through Lookup, and the slot holds the file, the access and a position
 * of its own. The folder list and the open slots share ownership of a file, so bytes written
 * through one handle show at once through another. A call that fails leaves files, slots and the
 * change counter as they were.
 */
#include "platform/dos/browser/memory_drive.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/dos/names.h"

namespace dos::browser {
namespace {

bool Fail(std::uint16_t code, std::uint16_t& error) {
  error = code;
  return false;
}

// Only a to z are folded, so a byte above 127 matches nothing but itself.
char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

}  // namespace

// The table gets its full size here and is not resized later, so the pointers Lookup returns stay
// valid.
MemoryDrive::MemoryDrive() : handles_(kHandleCount) {}

bool MemoryDrive::FileName(const char* name, std::string& file_name, std::uint16_t& error) {
  if (name == nullptr) return Fail(kErrorFileNotFound, error);
  std::string checked(std::strlen(name) + 1, '\0');
  if (!names::ApplyNameRules(name, checked.data(), checked.size(), error)) return false;
  const char* rest = checked.c_str();
  if (rest[0] != '\0' && rest[1] == ':') {
    if (Upper(rest[0]) != kLetter) return Fail(kErrorPathNotFound, error);
    rest += 2;
  }
  // Only one separator is skipped: "C:\ORV.DAT" comes to "ORV.DAT", while a second separator is
  // still there for the folder test below and gives 3.
  if (*rest == '\\' || *rest == '/') ++rest;
  // The drive has its root folder only.
  if (std::strpbrk(rest, "\\/") != nullptr) return Fail(kErrorPathNotFound, error);
  // What is left names the folder itself, as "C:\" does, and a folder cannot be opened or erased
  // as a file.
  if (*rest == '\0' || std::strcmp(rest, ".") == 0 || std::strcmp(rest, "..") == 0) {
    return Fail(kErrorAccessDenied, error);
  }
  file_name = rest;
  return true;
}

std::shared_ptr<MemoryDrive::File> MemoryDrive::Find(const std::string& name) const {
  for (const auto& file : files_) {
    if (file->name == name) return file;
  }
  for (const auto& file : files_) {
    if (SameIgnoringCase(file->name, name)) return file;
  }
  return nullptr;
}

std::size_t MemoryDrive::DriveBytes() const {
  std::size_t total = 0;
  for (const auto& file : files_) total += file->bytes.size();
  return total;
}

// A slot is open exactly while its file pointer is set; callers turn null into error 6.
MemoryDrive::OpenFile* MemoryDrive::Lookup(Handle handle) {
  if (handle < kFirstFileHandle || handle >= kHandleCount) return nullptr;
  OpenFile& entry = handles_[handle];
  return entry.file ? &entry : nullptr;
}

// Finds the lowest free number but does not reserve it; the caller has to fill the slot.
bool MemoryDrive::FreeHandle(Handle& handle) const {
  for (Handle h = kFirstFileHandle; h < kHandleCount; ++h) {
    if (!handles_[h].file) {
      handle = h;
      return true;
    }
  }
  return false;
}

bool MemoryDrive::Create(const char* name, Handle& handle, std::uint16_t& error) {
  std::string file_name;
  if (!FileName(name, file_name, error)) return false;
  Handle free_handle = 0;
  // The handle is secured before the file is touched, so a full table gives 4 without emptying an
  // existing file.
  if (!FreeHandle(free_handle)) return Fail(kErrorTooManyOpenFiles, error);
  std::shared_ptr<File> file = Find(file_name);
  if (file) {
    file->bytes.clear();
  } else {
    // A full directory refuses a new entry with 5, as a full root directory does under DOS.
    if (files_.size() >= kMaxFiles) return Fail(kErrorAccessDenied, error);
    file = std::make_shared<File>();
    file->name = file_name;
    files_.push_back(file);
  }
  ++generation_;
  // The slot starts as written, so closing it counts as a change even if no Write follows.
  handles_[free_handle] = OpenFile{file, Access::kReadWrite, 0, true};
  handle = free_handle;
  return true;
}

bool MemoryDrive::Open(const char* name, Access access, Handle& handle, std::uint16_t& error) {
  if (access != Access::kRead && access != Access::kWrite && access != Access::kReadWrite) {
    return Fail(kErrorInvalidAccess, error);
  }
  std::string file_name;
  if (!FileName(name, file_name, error)) return false;
  std::shared_ptr<File> file = Find(file_name);
  // The name is looked up before a handle is sought, so a missing file gives 2 even when the table
  // is full.
  if (!file) return Fail(kErrorFileNotFound, error);
  Handle free_handle = 0;
  if (!FreeHandle(free_handle)) return Fail(kErrorTooManyOpenFiles, error);
  handles_[free_handle] = OpenFile{file, access, 0, false};
  handle = free_handle;
  return true;
}

bool MemoryDrive::Read(Handle handle, void* buffer, std::uint16_t count, std::uint16_t& done,
                       std::uint16_t& error) {
  done = 0;
  OpenFile* entry = Lookup(handle);
  if (entry == nullptr) return Fail(kErrorInvalidHandle, error);
  if (entry->access == Access::kWrite) return Fail(kErrorAccessDenied, error);
  const std::vector<std::uint8_t>& bytes = entry->file->bytes;
  // A position at or behind the end reads 0 bytes and still succeeds, which is how the end of the
  // file shows.
  if (entry->position < bytes.size()) {
    const std::size_t left = bytes.size() - entry->position;
    done = static_cast<std::uint16_t>(std::min<std::size_t>(count, left));
    std::memcpy(buffer, bytes.data() + entry->position, done);
    entry->position += done;
  }
  return true;
}

bool MemoryDrive::Write(Handle handle, const void* buffer, std::uint16_t count, std::uint16_t& done,
                        std::uint16_t& error) {
  done = 0;
  OpenFile* entry = Lookup(handle);
  if (entry == nullptr) return Fail(kErrorInvalidHandle, error);
  if (entry->access == Access::kRead) return Fail(kErrorAccessDenied, error);
  std::vector<std::uint8_t>& bytes = entry->file->bytes;
  entry->written = true;
  if (count == 0) {
    // A write of no bytes sets the end of the file at the current position.
    if (entry->position > kMaxFileBytes) return true;
    if (entry->position > bytes.size() &&
        DriveBytes() + (entry->position - bytes.size()) > kMaxDriveBytes) {
      return true;
    }
    bytes.resize(entry->position);
    return true;
  }
  // A write behind the end fills the gap with zeros; what passes the bounds is not written, and
  // the short count says that the disk is full.
  const std::size_t end = static_cast<std::size_t>(entry->position) + count;
  const std::size_t grows = end > bytes.size() ? end - bytes.size() : 0;
  // The minimum keeps the unsigned subtraction from wrapping.
  const std::size_t room_drive = kMaxDriveBytes - std::min(DriveBytes(), kMaxDriveBytes);
  std::size_t allowed_end = std::min(end, kMaxFileBytes);
  // With a file of 100 bytes, position 100, count 50 and 20 bytes of room, end is 150 and grows is
  // 50, so allowed_end becomes 120 and done 20.
  if (grows > room_drive) allowed_end = std::min(allowed_end, bytes.size() + room_drive);
  // Nothing fits at this position, so the gap is not filled either; without this return the
  // subtraction for done would wrap.
  if (allowed_end <= entry->position) return true;
  if (allowed_end > bytes.size()) bytes.resize(allowed_end, 0);
  done = static_cast<std::uint16_t>(allowed_end - entry->position);
  std::memcpy(bytes.data() + entry->position, buffer, done);
  entry->position += done;
  return true;
}

bool MemoryDrive::Seek(Handle handle, std::int32_t offset, Origin origin, std::uint32_t& position,
                       std::uint16_t& error) {
  OpenFile* entry = Lookup(handle);
  if (entry == nullptr) return Fail(kErrorInvalidHandle, error);
  long long base = 0;
  if (origin == Origin::kCurrent) {
    base = entry->position;
  } else if (origin == Origin::kEnd) {
    base = static_cast<long long>(entry->file->bytes.size());
  } else if (origin != Origin::kStart) {
    return Fail(kErrorInvalidFunction, error);
  }
  // The sum is made in a signed type wider than 32 bits, so position 10 with offset -20 gives -10
  // and is refused instead of wrapping. A target behind the end is accepted, and the file grows
  // only when something is written there.
  const long long target = base + offset;
  // The DOS file pointer is 32 bits wide and cannot stand before the start.
  if (target < 0 || target > static_cast<long long>(std::numeric_limits<std::uint32_t>::max())) {
    return Fail(kErrorInvalidFunction, error);
  }
  entry->position = static_cast<std::uint32_t>(target);
  position = entry->position;
  return true;
}

bool MemoryDrive::Close(Handle handle, std::uint16_t& error) {
  OpenFile* entry = Lookup(handle);
  if (entry == nullptr) return Fail(kErrorInvalidHandle, error);
  // Clearing the slot below also drops its share of the file, so the bytes of an erased file go
  // with its last handle.
  if (entry->written) ++generation_;
  *entry = OpenFile{};
  return true;
}

bool MemoryDrive::Erase(const char* name, std::uint16_t& error) {
  std::string file_name;
  if (!FileName(name, file_name, error)) return false;
  const std::shared_ptr<File> file = Find(file_name);
  if (!file) return Fail(kErrorFileNotFound, error);
  // The search compares pointers, and Find took this one from the same list, so it is always
  // found.
  files_.erase(std::find(files_.begin(), files_.end(), file));
  ++generation_;
  return true;
}

bool MemoryDrive::Put(const char* name, const std::uint8_t* bytes, std::size_t size) {
  std::string file_name;
  std::uint16_t error = 0;
  if (!FileName(name, file_name, error) || size > kMaxFileBytes) return false;
  std::shared_ptr<File> file = Find(file_name);
  // The bytes being replaced do not count: on a drive holding 60 MB, a 10 MB file can be replaced
  // by one of 14 MB, since 50 + 14 just reaches the bound of 64.
  const std::size_t others = DriveBytes() - (file ? file->bytes.size() : 0);
  if (others + size > kMaxDriveBytes) return false;
  if (!file) {
    if (files_.size() >= kMaxFiles) return false;
    file = std::make_shared<File>();
    file->name = file_name;
    files_.push_back(file);
  }
  // The same File object is refilled, so handles already open on it see the new bytes and keep
  // their positions.
  file->bytes.assign(bytes, bytes + size);
  ++generation_;
  return true;
}

}  // namespace dos::browser
