// The DOS drive of a web page: one folder of files held in memory, with the handles, name rules
// and error codes of the DOS file services (dos.h). A page has no file system of its own; the
// page puts files in (the sample ORV.DAT, a file the visitor chooses) and takes the programs'
// files out (joinform's application file, offered for download). Plain C++, tested on the host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos/dos.h"

namespace dos::browser {

class MemoryDrive {
 public:
  // The drive's letter; it is the current drive, and its root the current folder.
  static constexpr char kLetter = 'C';
  // Bounds of what the drive holds: a write that would pass them is short (a full disk).
  static constexpr std::size_t kMaxFileBytes = std::size_t{16} << 20;
  static constexpr std::size_t kMaxDriveBytes = std::size_t{64} << 20;
  static constexpr std::size_t kMaxFiles = 256;

  // One file of the folder. Open handles share it, so a file erased while open stays readable
  // through them, as its clusters stay until DOS reuses them.
  struct File {
    std::string name;
    std::vector<std::uint8_t> bytes;
  };

  MemoryDrive();

  // The DOS file services, with the semantics and error codes of dos.h. Handles 0 to 4 are the
  // standard devices, which this drive does not serve (their calls give 6); files get 5 to 19.
  // A name may carry the drive (C:) and the root (\); any other drive or a folder gives 3, as a
  // path that is not found, and the name rules of names.h apply to the last component.
  bool Create(const char* name, Handle& handle, std::uint16_t& error);
  bool Open(const char* name, Access access, Handle& handle, std::uint16_t& error);
  bool Read(Handle handle, void* buffer, std::uint16_t count, std::uint16_t& done,
            std::uint16_t& error);
  bool Write(Handle handle, const void* buffer, std::uint16_t count, std::uint16_t& done,
             std::uint16_t& error);
  bool Seek(Handle handle, std::int32_t offset, Origin origin, std::uint32_t& position,
            std::uint16_t& error);
  bool Close(Handle handle, std::uint16_t& error);
  bool Erase(const char* name, std::uint16_t& error);

  // The page's side. Put stores `bytes` under `name` (replacing a file of that name in any
  // case); false when the name breaks the name rules or the file would pass the bounds.
  bool Put(const char* name, const std::uint8_t* bytes, std::size_t size);
  // The files of the folder in the order they were first made.
  std::size_t FileCount() const { return files_.size(); }
  const File& FileAt(std::size_t index) const { return *files_[index]; }
  // Counts every change of the folder's names or contents: a create, the close of a handle
  // that wrote, an erase or a put, so that the page knows when to look again (the contents
  // written through a handle show once it is closed, as DOS writes them out).
  std::uint32_t Generation() const { return generation_; }

 private:
  static constexpr std::size_t kHandleCount = 20;
  static constexpr Handle kFirstFileHandle = 5;

  struct OpenFile {
    std::shared_ptr<File> file;
    Access access = Access::kRead;
    std::uint32_t position = 0;
    bool written = false;
  };

  // The file name `name` comes to once the drive, the root and the name rules are applied;
  // false with DOS's code when it names nothing this drive can hold.
  static bool FileName(const char* name, std::string& file_name, std::uint16_t& error);
  // The file of that name: an exact match first, else one that differs only in case.
  std::shared_ptr<File> Find(const std::string& name) const;
  std::size_t DriveBytes() const;
  OpenFile* Lookup(Handle handle);
  bool FreeHandle(Handle& handle) const;

  std::vector<std::shared_ptr<File>> files_;
  std::vector<OpenFile> handles_;
  std::uint32_t generation_ = 0;
};

}  // namespace dos::browser
