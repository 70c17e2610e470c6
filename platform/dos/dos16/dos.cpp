// The DOS services of platform/dos/dos.h and memory.h over int 21h, and the start of the
// program: environment, heap, static constructors, the run hooks, ProgramMain, exit.
#include "platform/dos/dos.h"

#include <cstddef>
#include <cstdint>

#include "platform/dos/dos16/environment.h"
#include "platform/dos/dos16/far_memory.h"
#include "platform/dos/dos16/file_calls.h"
#include "platform/dos/dos16/heap.h"
#include "platform/dos/dos16/interrupt.h"
#include "platform/dos/dos16/run_hooks.h"
#include "platform/dos/fault_check.h"
#include "platform/dos/memory.h"
#include "platform/dos/names.h"

// The program itself.
int ProgramMain();

// Laid out by the linker script.
extern "C" {
extern unsigned char __heap_start[];
extern unsigned char __heap_end[];
using Constructor = void (*)();
extern Constructor __init_array_start[];
extern Constructor __init_array_end[];
}

namespace dos16 {
namespace {

// A copy of the environment block: DOS keeps it in a segment of its own. A block larger than
// this keeps its first bytes; variables cut off at the end are not found.
constexpr std::size_t kEnvironmentBytes = 2048;
char environment[kEnvironmentBytes];
std::size_t environment_size = 0;

std::uint16_t psp_segment = 0;
Heap heap;

void CopyEnvironment() {
  std::uint16_t segment = FarReadWord(psp_segment, 0x2C);
  if (segment == 0) return;
  // The block is at most 32 KB; keep what fits, always zero-terminated twice.
  FarCopyFrom(segment, 0, environment, kEnvironmentBytes - 2);
  environment[kEnvironmentBytes - 2] = 0;
  environment[kEnvironmentBytes - 1] = 0;
  environment_size = kEnvironmentBytes;
}

void WriteStderr(const char* text, std::uint32_t count) {
  Registers r;
  r.ax = 0x4000;
  r.bx = dos::kStderr;
  r.cx = count;
  r.dx = Offset(text);
  Interrupt<0x21>(r);
}

// A malformed ORVEN_FAULTS item, on standard error before the screen is set up.
void ComplainAboutFault(const char* item, std::uint16_t length) {
  static const char kStart[] = "ORVEN_FAULTS: ignoring \"";
  static const char kEnd[] = "\" (expected KIND:N[:CODE])\r\n";
  WriteStderr(kStart, sizeof kStart - 1);
  WriteStderr(item, length);
  WriteStderr(kEnd, sizeof kEnd - 1);
}

// Operations on the standard handles are not counted, as on a host.
bool Counted(dos::Handle handle) {
  return handle > 4;
}

// The registered hooks, newest first.
RunHook* run_hooks = nullptr;

// The starts of `hook` and the hooks registered before it, oldest first.
void StartHooks(RunHook* hook) {
  if (hook == nullptr) return;
  StartHooks(hook->next);
  if (hook->start != nullptr) hook->start();
}

void EndHooks(std::uint8_t status) {
  while (run_hooks != nullptr) {
    RunHook* hook = run_hooks;
    run_hooks = hook->next;
    if (hook->end != nullptr) hook->end(status);
  }
}

bool HeldByAHook(const void* buffer, std::uint16_t count) {
  for (RunHook* hook = run_hooks; hook != nullptr; hook = hook->next) {
    if (hook->hold_output != nullptr && hook->hold_output(buffer, count)) return true;
  }
  return false;
}

}  // namespace

void AddRunHook(RunHook& hook) {
  hook.next = run_hooks;
  run_hooks = &hook;
}

std::uint16_t PspSegment() {
  return psp_segment;
}

}  // namespace dos16

void dos::faults::LoadFaultsOfTheEnvironment() {
  Arm(dos::GetEnvironment("ORVEN_FAULTS"), dos16::ComplainAboutFault);
}

extern "C" [[noreturn]] void dos16_start(std::uint32_t psp) {
  dos16::psp_segment = static_cast<std::uint16_t>(psp);
  dos16::CopyEnvironment();
  dos16::ShrinkProgramBlock(dos16::psp_segment);
  dos16::heap.Init(__heap_start, static_cast<std::size_t>(__heap_end - __heap_start));
  for (Constructor* c = __init_array_start; c != __init_array_end; ++c) (*c)();
  dos16::StartHooks(dos16::run_hooks);
  int status = ProgramMain();
  dos::Exit(static_cast<std::uint8_t>(status & 0xFF));
}

namespace dos {

using dos::faults::Outcome;
using dos16::Offset;
using dos16::Registers;
using Fault = dos::faults::Kind;

using dos::faults::Trip;

bool Create(const char* name, Handle& handle, std::uint16_t& error) {
  if (Trip(Fault::kCreate, error)) return false;
  return dos16::files::Create(name, handle, error);
}

bool Open(const char* name, Access access, Handle& handle, std::uint16_t& error) {
  if (Trip(Fault::kOpen, error)) return false;
  return dos16::files::Open(name, access, handle, error);
}

bool Read(Handle handle, void* buffer, std::uint16_t count, std::uint16_t& done,
          std::uint16_t& error) {
  done = 0;
  if (dos16::Counted(handle) && Trip(Fault::kRead, error)) return false;
  return dos16::files::Transfer(0x3F, handle, buffer, count, done, error);
}

bool Write(Handle handle, const void* buffer, std::uint16_t count, std::uint16_t& done,
           std::uint16_t& error) {
  done = 0;
  if (handle == kStdout && dos16::HeldByAHook(buffer, count)) {
    done = count;
    return true;
  }
  if (dos16::Counted(handle)) {
    // A full disk shows as a short count; the shortwrite fault stands for one.
    const Outcome outcome = dos::faults::Check(Fault::kWrite, error);
    if (outcome == Outcome::kFail) return false;
    if (outcome == Outcome::kShort) count = static_cast<std::uint16_t>(count / 2);
  }
  return dos16::files::Transfer(0x40, handle, buffer, count, done, error);
}

bool Seek(Handle handle, std::int32_t offset, Origin origin, std::uint32_t& position,
          std::uint16_t& error) {
  if (dos16::Counted(handle) && Trip(Fault::kSeek, error)) return false;
  return dos16::files::Seek(handle, offset, origin, position, error);
}

bool Close(Handle handle, std::uint16_t& error) {
  if (dos16::Counted(handle) && Trip(Fault::kClose, error)) return false;
  return dos16::files::Close(handle, error);
}

bool Erase(const char* name, std::uint16_t& error) {
  if (Trip(Fault::kErase, error)) return false;
  return dos16::files::Erase(name, error);
}

bool SetDateTime(Handle handle, std::uint16_t time, std::uint16_t date, std::uint16_t& error) {
  return dos16::files::SetDateTime(handle, time, date, error);
}

[[noreturn]] void Exit(std::uint8_t status) {
  dos16::EndHooks(status);
  Registers r;
  r.ax = 0x4C00 | status;
  dos16::Interrupt<0x21>(r);
  for (;;) {
  }
}

const char* GetEnvironment(const char* name) {
  return dos16::FindVariable(dos16::environment, dos16::environment_size, name);
}

const char* ProgramPath() {
  const char* path = dos16::FindProgramPath(dos16::environment, dos16::environment_size);
  return path != nullptr ? path : "";
}

void* Allocate(std::uint32_t bytes) {
  if (dos::faults::Trip(Fault::kAlloc)) return nullptr;
  return dos16::heap.Allocate(bytes);
}

void Release(void* block) {
  dos16::heap.Release(block);
}

}  // namespace dos
