// The DOS services of a web page: files on the in-memory drive, the standard devices, exit
// through the platform's one exit path, and the page's side of the drive (put a file in, look
// at what the program left).
#include <emscripten.h>

#include <cstdint>

#include "platform/dos/browser/memory_drive.h"
#include "platform/dos/dos.h"
#include "platform/host/backend.h"
#include "platform/host/output.h"

namespace dos {
namespace {

browser::MemoryDrive& Drive() {
  static browser::MemoryDrive* drive = new browser::MemoryDrive();
  return *drive;
}

constexpr Handle kDeviceCount = 5;

// Tells the page that the drive's folder has changed (Module.orvenDriveChanged in the glue).
EM_JS(void, JsDriveChanged, (), {
  if (Module.orvenDriveChanged) Module.orvenDriveChanged();
});

void AfterChange(std::uint32_t generation_before) {
  if (Drive().Generation() != generation_before) JsDriveChanged();
}

}  // namespace

bool Create(const char* name, Handle& handle, std::uint16_t& error) {
  const std::uint32_t before = Drive().Generation();
  const bool created = Drive().Create(name, handle, error);
  AfterChange(before);
  return created;
}

bool Open(const char* name, Access access, Handle& handle, std::uint16_t& error) {
  return Drive().Open(name, access, handle, error);
}

bool Read(Handle handle, void* buffer, std::uint16_t count, std::uint16_t& done,
          std::uint16_t& error) {
  // The page has no standard input: the devices read as empty.
  if (handle < kDeviceCount) {
    done = 0;
    return true;
  }
  return Drive().Read(handle, buffer, count, done, error);
}

bool Write(Handle handle, const void* buffer, std::uint16_t count, std::uint16_t& done,
           std::uint16_t& error) {
  if (handle < kDeviceCount) {
    // Standard output and error go to the page's console; AUX and PRN keep nothing.
    done = (handle == kStdout || handle == kStderr)
               ? static_cast<std::uint16_t>(host::WriteOutput(handle, buffer, count))
               : count;
    return true;
  }
  return Drive().Write(handle, buffer, count, done, error);
}

bool Seek(Handle handle, std::int32_t offset, Origin origin, std::uint32_t& position,
          std::uint16_t& error) {
  if (handle < kDeviceCount) {
    position = 0;
    return true;
  }
  return Drive().Seek(handle, offset, origin, position, error);
}

bool Close(Handle handle, std::uint16_t& error) {
  if (handle < kDeviceCount) return true;
  const std::uint32_t before = Drive().Generation();
  const bool closed = Drive().Close(handle, error);
  AfterChange(before);
  return closed;
}

bool Erase(const char* name, std::uint16_t& error) {
  const std::uint32_t before = Drive().Generation();
  const bool erased = Drive().Erase(name, error);
  AfterChange(before);
  return erased;
}

bool SetDateTime(Handle handle, std::uint16_t, std::uint16_t, std::uint16_t& error) {
  // The drive keeps no dates; a valid handle is all that is checked.
  if (handle < kDeviceCount) return true;
  std::uint32_t position = 0;
  return Drive().Seek(handle, 0, Origin::kCurrent, position, error);
}

void Exit(std::uint8_t status) {
  host::Shutdown(status);
}

// A page has no environment to hand on.
const char* GetEnvironment(const char*) {
  return nullptr;
}

const char* ProgramPath() {
  return "C:\\PROGRAM.EXE";
}

}  // namespace dos

// The page's side of the drive, called from the glue (web/orven.js).
extern "C" {

EMSCRIPTEN_KEEPALIVE int orven_drive_put(const char* name, const std::uint8_t* bytes,
                                         std::uint32_t size) {
  return dos::Drive().Put(name, bytes, size) ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE std::uint32_t orven_drive_count() {
  return static_cast<std::uint32_t>(dos::Drive().FileCount());
}

EMSCRIPTEN_KEEPALIVE const char* orven_drive_name(std::uint32_t index) {
  if (index >= dos::Drive().FileCount()) return "";
  return dos::Drive().FileAt(index).name.c_str();
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* orven_drive_data(std::uint32_t index) {
  if (index >= dos::Drive().FileCount()) return nullptr;
  return dos::Drive().FileAt(index).bytes.data();
}

EMSCRIPTEN_KEEPALIVE std::uint32_t orven_drive_size(std::uint32_t index) {
  if (index >= dos::Drive().FileCount()) return 0;
  return static_cast<std::uint32_t>(dos::Drive().FileAt(index).bytes.size());
}

}  // extern "C"
