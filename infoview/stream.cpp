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
  // The position is unsigned 32-bit, while the DOS layer moves by signed 32-bit steps: a
  // position of 2 GB or more is reached from the start in steps that each fit.
  constexpr std::uint32_t kLargestStep = 0x7FFFFFFF;
  std::uint32_t left = position;
  dos::Origin origin = dos::Origin::kStart;
  std::uint32_t reached = 0;
  do {
    const std::uint32_t step = left < kLargestStep ? left : kLargestStep;
    std::uint16_t error = 0;
    if (!dos::Seek(handle_, static_cast<std::int32_t>(step), origin, reached, error)) {
      return good_ = false;
    }
    left -= step;
    origin = dos::Origin::kCurrent;
  } while (left != 0);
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
  // A file opened for reading has nothing to lose at its close.
  static_cast<void>(dos::Close(handle_, error));
  open_ = false;
  good_ = false;
}

}  // namespace infoview
