// A small buffered byte stream over a DOS file handle, for the readers of ORV.DAT. Bytes arrive
// exactly as stored. Once a call fails (open, seek, or a read at the end of the file), the
// stream is no longer good, and it stays so until the next Open.
#pragma once

#include <cstdint>

#include "platform/dos/dos.h"

namespace infoview {

class FileStream {
 public:
  FileStream() = default;
  ~FileStream() { Close(); }

  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;

  // Opens an existing file with `access`; false (and not good) when DOS refuses.
  bool Open(const char* name, dos::Access access);

  // Moves to the absolute `position` (unsigned, up to 4 GB - 1; past the end of the file the
  // next read finds the end); false (and not good) when DOS refuses.
  bool Seek(std::uint32_t position);

  // Reads one byte; false (and not good) at the end of the file or on a read error.
  bool ReadByte(std::uint8_t& byte);

  // The position of the next byte to be read, as counted from the start of the file.
  std::uint32_t Position() const { return position_; }

  bool Good() const { return good_; }

  // Closes the handle if one is open; safe to call twice.
  void Close();

 private:
  static constexpr std::uint16_t kBufferBytes = 128;

  dos::Handle handle_ = 0;
  bool open_ = false;
  bool good_ = false;
  std::uint32_t position_ = 0;
  std::uint16_t next_ = 0;
  std::uint16_t filled_ = 0;
  std::uint8_t buffer_[kBufferBytes] = {};
};

}  // namespace infoview
