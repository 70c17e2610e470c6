// Calls from the program's near 32-bit code out to the far Pascal services of KERNEL and USER.
//
// A call is a list of 16-bit words in the order Pascal pushes them (first argument first; a
// 32-bit value or a far pointer as its high word, then its low word) and the import slot of
// the service (task.asm). The service's DX:AX comes back as one 32-bit value.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {
// Pushes `count` words, far calls through the slot at CS:`slot`, returns DX:AX.
std::uint32_t win16_far_call(const std::uint16_t* words, std::uint32_t count, std::uint32_t slot);

// The import slots of task.asm, one per service (addresses in the code segment).
#define WIN16_IMPORT(name) extern const char win16_import_##name[];
WIN16_IMPORT(LocalAlloc)
WIN16_IMPORT(LocalFree)
WIN16_IMPORT(GlobalAlloc)
WIN16_IMPORT(GlobalFree)
WIN16_IMPORT(GlobalLock)
WIN16_IMPORT(GlobalUnlock)
WIN16_IMPORT(LoadModule)
WIN16_IMPORT(GetModuleFileName)
WIN16_IMPORT(OpenFile)
WIN16_IMPORT(lstrcpy)
WIN16_IMPORT(lstrcat)
WIN16_IMPORT(lstrlen)
WIN16_IMPORT(GetTempFileName)
WIN16_IMPORT(GetDOSEnvironment)
WIN16_IMPORT(MessageBox)
WIN16_IMPORT(PostQuitMessage)
WIN16_IMPORT(ExitWindows)
WIN16_IMPORT(GetWindowRect)
WIN16_IMPORT(CreateWindow)
WIN16_IMPORT(ShowWindow)
WIN16_IMPORT(FindWindow)
WIN16_IMPORT(DestroyWindow)
WIN16_IMPORT(MoveWindow)
WIN16_IMPORT(RegisterClass)
WIN16_IMPORT(SetCursor)
WIN16_IMPORT(CreateDialog)
WIN16_IMPORT(DefWindowProc)
WIN16_IMPORT(GetMessage)
WIN16_IMPORT(PostMessage)
WIN16_IMPORT(TranslateMessage)
WIN16_IMPORT(DispatchMessage)
WIN16_IMPORT(RegisterWindowMessage)
WIN16_IMPORT(UpdateWindow)
WIN16_IMPORT(LoadCursor)
WIN16_IMPORT(LoadString)
WIN16_IMPORT(GetSystemMetrics)
WIN16_IMPORT(wvsprintf)
WIN16_IMPORT(AnsiUpper)
WIN16_IMPORT(AnsiNext)
WIN16_IMPORT(AnsiPrev)
#undef WIN16_IMPORT

// The far address of the window procedure entry (entry 1), filled by the loader; its segment
// stays 0 in a module that exports no entry 1.
extern const char win16_window_entry[];
}

namespace win16 {

// The data segment: every near pointer of the program is an offset in it.
inline std::uint16_t DataSegment() {
  std::uint16_t segment;
  asm("mov %%ds, %0" : "=r"(segment));
  return segment;
}

// A 32-bit value read from the code segment (the far pointers the loader filled).
inline std::uint32_t CodeDword(const char* at) {
  std::uint32_t value;
  asm volatile("movl %%cs:(%1), %0" : "=r"(value) : "r"(at) : "memory");
  return value;
}

// The near offset of a pointer into the data segment.
inline std::uint16_t Near(const void* pointer) {
  return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(pointer) & 0xFFFF);
}

// A far pointer as segment:offset in one 32-bit value.
inline std::uint32_t Far(const void* pointer) {
  if (pointer == nullptr) return 0;
  return (std::uint32_t{DataSegment()} << 16) | Near(pointer);
}

// Builds the argument words of one Pascal call and makes it.
class PascalCall {
 public:
  PascalCall& Word(std::uint32_t value) {
    if (count_ < kMaxWords) words_[count_++] = static_cast<std::uint16_t>(value & 0xFFFF);
    return *this;
  }
  PascalCall& Dword(std::uint32_t value) { return Word(value >> 16).Word(value); }
  // A near pointer of the program handed over as DS:offset; null stays 0:0.
  PascalCall& Pointer(const void* pointer) { return Dword(Far(pointer)); }
  std::uint32_t Call(const char* slot) const {
    return win16_far_call(
        words_, count_,
        static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(slot) & 0xFFFF));
  }

 private:
  static constexpr std::uint32_t kMaxWords = 24;
  std::uint16_t words_[kMaxWords] = {};
  std::uint32_t count_ = 0;
};

}  // namespace win16
