#include "infoview/stream.h"

namespace infoview {

bool FileStream::Open(const char* name, dos::Access access) {
  Close();
  std::uint16_t error = 0;
  open_ = dos::Open(name, access, handle_, error);
  good_ = open_;
  position_ = 0;
  next_ = 0;
  filled_ = 0;
  return open_;
}

bool FileStream::Seek(std::uint32_t position) {
  if (!open_ || !good_) return good_ = false;
  std::uint16_t error = 0;
  std::uint32_t reached = 0;
  if (!dos::Seek(handle_, static_cast<std::int32_t>(position), dos::Origin::kStart, reached,
                 error)) {
    return good_ = false;
  }
  position_ = reached;
  next_ = 0;
  filled_ = 0;
  return true;
}

bool FileStream::ReadByte(std::uint8_t& byte) {
  if (!open_ || !good_) return false;
  if (next_ == filled_) {
    std::uint16_t error = 0;
    std::uint16_t done = 0;
    if (!dos::Read(handle_, buffer_, kBufferBytes, done, error) || done == 0) {
      return good_ = false;
    }
    next_ = 0;
    filled_ = done;
  }
  byte = buffer_[next_++];
  ++position_;
  return true;
}

void FileStream::Close() {
  if (!open_) return;
  std::uint16_t error = 0;
  dos::Close(handle_, error);
  open_ = false;
  good_ = false;
}

}  // namespace infoview
