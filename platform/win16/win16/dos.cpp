// The DOS services inside a Windows task: the file calls through int 21h, which Windows passes
// on for its tasks (DS:DX are the program's own near pointers), memory from the local heap of
// the data segment, and the end of the task.
#include "platform/dos/dos.h"

#include <cstddef>
#include <cstdint>

#include "platform/dos/dos16/device.h"
#include "platform/dos/dos16/interrupt.h"
#include "platform/dos/memory.h"
#include "platform/win16/win16/far_call.h"

namespace dos {
namespace {

using dos16::Offset;
using dos16::Registers;

bool Call(Registers& r, std::uint16_t& error) {
  dos16::Interrupt<0x21>(r);
  if (r.carry) {
    error = static_cast<std::uint16_t>(r.ax & 0xFFFF);
    return false;
  }
  return true;
}

bool RawSeek(Handle handle, std::int32_t offset, Origin origin, std::uint32_t& position,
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

}  // namespace

// Devices are refused as in the DOS build: a member named NUL or CON would otherwise go into
// the device while the extraction reported success.
bool Create(const char* name, Handle& handle, std::uint16_t& error) {
  if (dos16::NamesDevice(name)) {
    error = kErrorAccessDenied;
    return false;
  }
  Registers r;
  r.ax = 0x3C00;
  r.dx = Offset(name);
  if (!Call(r, error)) return false;
  if (dos16::RefuseDevice(static_cast<Handle>(r.ax), error)) return false;
  handle = static_cast<Handle>(r.ax);
  return true;
}

bool Open(const char* name, Access access, Handle& handle, std::uint16_t& error) {
  if (dos16::NamesDevice(name)) {
    error = kErrorAccessDenied;
    return false;
  }
  Registers r;
  r.ax = 0x3D00 | static_cast<std::uint32_t>(access);
  r.dx = Offset(name);
  if (!Call(r, error)) return false;
  if (dos16::RefuseDevice(static_cast<Handle>(r.ax), error)) return false;
  handle = static_cast<Handle>(r.ax);
  return true;
}

bool Read(Handle handle, void* buffer, std::uint16_t count, std::uint16_t& done,
          std::uint16_t& error) {
  Registers r;
  r.ax = 0x3F00;
  r.bx = handle;
  r.cx = count;
  r.dx = Offset(buffer);
  done = 0;
  if (!Call(r, error)) return false;
  done = static_cast<std::uint16_t>(r.ax);
  return true;
}

bool Write(Handle handle, const void* buffer, std::uint16_t count, std::uint16_t& done,
           std::uint16_t& error) {
  Registers r;
  r.ax = 0x4000;
  r.bx = handle;
  r.cx = count;
  r.dx = Offset(buffer);
  done = 0;
  if (!Call(r, error)) return false;
  done = static_cast<std::uint16_t>(r.ax);
  return true;
}

// As on the host: a position before the start of the file is refused.
bool Seek(Handle handle, std::int32_t offset, Origin origin, std::uint32_t& position,
          std::uint16_t& error) {
  if (offset < 0 && origin == Origin::kStart) {
    error = kErrorInvalidFunction;
    return false;
  }
  if (offset < 0) {
    std::uint32_t here = 0;
    if (!RawSeek(handle, 0, Origin::kCurrent, here, error)) return false;
    std::uint32_t base = here;
    if (origin == Origin::kEnd && !RawSeek(handle, 0, Origin::kEnd, base, error)) return false;
    const std::uint32_t back = 0 - static_cast<std::uint32_t>(offset);
    if (back > base) {
      RawSeek(handle, static_cast<std::int32_t>(here), Origin::kStart, here, error);
      error = kErrorInvalidFunction;
      return false;
    }
    return RawSeek(handle, static_cast<std::int32_t>(base - back), Origin::kStart, position, error);
  }
  return RawSeek(handle, offset, origin, position, error);
}

bool Close(Handle handle, std::uint16_t& error) {
  Registers r;
  r.ax = 0x3E00;
  r.bx = handle;
  return Call(r, error);
}

bool Erase(const char* name, std::uint16_t& error) {
  Registers r;
  r.ax = 0x4100;
  r.dx = Offset(name);
  return Call(r, error);
}

bool SetDateTime(Handle handle, std::uint16_t time, std::uint16_t date, std::uint16_t& error) {
  Registers r;
  r.ax = 0x5701;
  r.bx = handle;
  r.cx = time;
  r.dx = date;
  return Call(r, error);
}

[[noreturn]] void Exit(std::uint8_t status) {
  Registers r;
  r.ax = 0x4C00 | status;
  dos16::Interrupt<0x21>(r);
  for (;;) {
  }
}

// A Windows program reads its settings through the layer's own start-up (task.cpp); the DOS
// environment is not searched by the programs themselves.
const char* GetEnvironment(const char*) {
  return nullptr;
}

const char* ProgramPath() {
  return "";
}

// Blocks of the local heap (LocalAlloc, fixed), which Windows grows inside the data segment.
void* Allocate(std::uint32_t bytes) {
  if (bytes == 0 || bytes > 0xFFF0) return nullptr;
  const std::uint32_t handle =
      win16::PascalCall().Word(0x0000).Word(bytes).Call(win16_import_LocalAlloc);
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(handle & 0xFFFF));
}

void Release(void* block) {
  if (block != nullptr) win16::PascalCall().Word(win16::Near(block)).Call(win16_import_LocalFree);
}

}  // namespace dos
