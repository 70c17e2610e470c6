// The DOS services inside a Windows task: the file calls through int 21h, which Windows passes
// on for its tasks (DS:DX are the program's own near pointers), memory from the local heap of
// the data segment, and the end of the task.
#include "platform/dos/dos.h"

#include <cstddef>
#include <cstdint>

#include "platform/dos/dos16/file_calls.h"
#include "platform/dos/dos16/interrupt.h"
#include "platform/dos/memory.h"
#include "platform/win16/win16/far_call.h"

namespace dos {

// Devices are refused as in the DOS build: a member named NUL or CON would otherwise go into
// the device while the extraction reported success.
bool Create(const char* name, Handle& handle, std::uint16_t& error) {
  return dos16::files::Create(name, handle, error);
}

bool Open(const char* name, Access access, Handle& handle, std::uint16_t& error) {
  return dos16::files::Open(name, access, handle, error);
}

bool Read(Handle handle, void* buffer, std::uint16_t count, std::uint16_t& done,
          std::uint16_t& error) {
  return dos16::files::Transfer(0x3F, handle, buffer, count, done, error);
}

bool Write(Handle handle, const void* buffer, std::uint16_t count, std::uint16_t& done,
           std::uint16_t& error) {
  return dos16::files::Transfer(0x40, handle, buffer, count, done, error);
}

// As on the host: a position before the start of the file is refused.
bool Seek(Handle handle, std::int32_t offset, Origin origin, std::uint32_t& position,
          std::uint16_t& error) {
  return dos16::files::Seek(handle, offset, origin, position, error);
}

bool Close(Handle handle, std::uint16_t& error) {
  return dos16::files::Close(handle, error);
}

bool Erase(const char* name, std::uint16_t& error) {
  return dos16::files::Erase(name, error);
}

bool SetDateTime(Handle handle, std::uint16_t time, std::uint16_t date, std::uint16_t& error) {
  return dos16::files::SetDateTime(handle, time, date, error);
}

[[noreturn]] void Exit(std::uint8_t status) {
  dos16::Registers r;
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
