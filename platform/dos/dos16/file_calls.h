// The int 21h file services as both 16-bit builds make them (DOS, and a Windows 3.0 task, which
// Windows passes them on for): DS:DX are the program's own near pointers, a set carry flag
// means failure with the DOS error code in AX. Each build's DOS layer puts its own work around
// them (the DOS build counts faults and holds console output). Freestanding.
#pragma once

#include <cstdint>

#include "platform/dos/dos.h"
#include "platform/dos/dos16/device.h"
#include "platform/dos/dos16/interrupt.h"

namespace dos16::files {

using dos::Handle;

// One call of int 21h; false with DOS's code in `error` when the carry flag is set.
inline bool Call(Registers& r, std::uint16_t& error) {
  Interrupt<0x21>(r);
  if (r.carry) {
    error = static_cast<std::uint16_t>(r.ax & 0xFFFF);
    return false;
  }
  return true;
}

// Create (3Ch, normal attributes) or open (3Dh) `name`; a DOS device is refused with access
// denied, by name or by what DOS says of the handle.
inline bool Create(const char* name, Handle& handle, std::uint16_t& error) {
  if (NamesDevice(name)) {
    error = dos::kErrorAccessDenied;
    return false;
  }
  Registers r;
  r.ax = 0x3C00;
  r.cx = 0;
  r.dx = Offset(name);
  if (!Call(r, error)) return false;
  if (RefuseDevice(static_cast<Handle>(r.ax), error)) return false;
  handle = static_cast<Handle>(r.ax);
  return true;
}

inline bool Open(const char* name, dos::Access access, Handle& handle, std::uint16_t& error) {
  if (NamesDevice(name)) {
    error = dos::kErrorAccessDenied;
    return false;
  }
  Registers r;
  r.ax = 0x3D00 | static_cast<std::uint32_t>(access);
  r.dx = Offset(name);
  if (!Call(r, error)) return false;
  if (RefuseDevice(static_cast<Handle>(r.ax), error)) return false;
  handle = static_cast<Handle>(r.ax);
  return true;
}

// Read (3Fh) or write (40h) up to `count` bytes; `done` is how many were moved.
inline bool Transfer(std::uint32_t function, Handle handle, const void* buffer, std::uint16_t count,
                     std::uint16_t& done, std::uint16_t& error) {
  Registers r;
  r.ax = function << 8;
  r.bx = handle;
  r.cx = count;
  r.dx = Offset(buffer);
  done = 0;
  if (!Call(r, error)) return false;
  done = static_cast<std::uint16_t>(r.ax);
  return true;
}

// Move the file pointer (42h) as DOS does, before the start of the file included.
inline bool RawSeek(Handle handle, std::int32_t offset, dos::Origin origin, std::uint32_t& position,
                    std::uint16_t& error) {
  const auto value = static_cast<std::uint32_t>(offset);
  Registers r;
  r.ax = 0x4200 | static_cast<std::uint32_t>(origin);
  r.bx = handle;
  r.cx = value >> 16;
  r.dx = value & 0xFFFF;
  if (!Call(r, error)) return false;
  position = ((r.dx & 0xFFFF) << 16) | (r.ax & 0xFFFF);
  return true;
}

// The platform's seek: a move that would land before the start of the file is refused (invalid
// function) and leaves the pointer where it was.
inline bool Seek(Handle handle, std::int32_t offset, dos::Origin origin, std::uint32_t& position,
                 std::uint16_t& error) {
  if (offset >= 0) return RawSeek(handle, offset, origin, position, error);
  if (origin == dos::Origin::kStart) {
    error = dos::kErrorInvalidFunction;
    return false;
  }
  std::uint32_t here = 0;
  if (!RawSeek(handle, 0, dos::Origin::kCurrent, here, error)) return false;
  std::uint32_t base = here;
  if (origin == dos::Origin::kEnd && !RawSeek(handle, 0, dos::Origin::kEnd, base, error)) {
    return false;
  }
  const std::uint32_t back = 0 - static_cast<std::uint32_t>(offset);
  if (back > base) {
    if (origin == dos::Origin::kEnd) {
      RawSeek(handle, static_cast<std::int32_t>(here), dos::Origin::kStart, here, error);
    }
    error = dos::kErrorInvalidFunction;
    return false;
  }
  return RawSeek(handle, static_cast<std::int32_t>(base - back), dos::Origin::kStart, position,
                 error);
}

inline bool Close(Handle handle, std::uint16_t& error) {
  Registers r;
  r.ax = 0x3E00;
  r.bx = handle;
  return Call(r, error);
}

inline bool Erase(const char* name, std::uint16_t& error) {
  Registers r;
  r.ax = 0x4100;
  r.dx = Offset(name);
  return Call(r, error);
}

// Date and time of an open file (5701h).
inline bool SetDateTime(Handle handle, std::uint16_t time, std::uint16_t date,
                        std::uint16_t& error) {
  Registers r;
  r.ax = 0x5701;
  r.bx = handle;
  r.cx = time;
  r.dx = date;
  return Call(r, error);
}

}  // namespace dos16::files
