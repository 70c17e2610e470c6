// The KERNEL services of the layer, bound to the real KERNEL of Windows 3.0: files, memory,
// modules and strings. Near pointers of the program go out as DS:offset.
#include "platform/win16/kernel.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "platform/dos/dos16/device.h"
#include "platform/dos/memory.h"
#include "platform/win16/win16/far_call.h"
#include "platform/win16/win16/task.h"
#include "platform/win16/windows.h"

using win16::Far;
using win16::Near;
using win16::PascalCall;

namespace {

// A far pointer that a service returned, as a near pointer of the program: the same offset when
// it lies in the data segment, else null (the program cannot reach other segments).
LPSTR NearResult(std::uint32_t far_pointer) {
  if ((far_pointer >> 16) != win16::DataSegment()) return nullptr;
  return reinterpret_cast<LPSTR>(static_cast<std::uintptr_t>(far_pointer & 0xFFFF));
}

}  // namespace

// A name or handle of a DOS device is refused with access denied, as the layer does on a host
// and in the DOS build: a member named NUL or CON would otherwise go into the device while the
// extraction reported success. Windows' file handles are DOS handles, so DOS is asked about the
// handle (function 4400h).
HFILE OpenFile(LPCSTR lpFileName, OFSTRUCT* lpReOpenBuff, UINT wStyle) {
  if ((wStyle & OF_DELETE) == 0 && dos16::NamesDevice(lpFileName)) {
    lpReOpenBuff->nErrCode = dos::kErrorAccessDenied;
    return HFILE_ERROR;
  }
  const auto file = static_cast<HFILE>(PascalCall()
                                           .Pointer(lpFileName)
                                           .Pointer(lpReOpenBuff)
                                           .Word(wStyle)
                                           .Call(win16_import_OpenFile));
  std::uint16_t error = 0;
  if (file != HFILE_ERROR && (wStyle & (OF_EXIST | OF_DELETE)) == 0 &&
      dos16::RefuseDevice(static_cast<dos::Handle>(file), error)) {
    lpReOpenBuff->nErrCode = error;
    return HFILE_ERROR;
  }
  return file;
}

// Global memory is KERNEL's: a block is a segment of its own outside DGROUP, and a locked
// block's far address is its selector with offset 0, reached through FS (platform/win16/far.h).
// A block is held to one segment, as the program's far pointers move only the offset.
HGLOBAL GlobalAlloc(UINT wFlags, DWORD dwBytes) {
  if (dwBytes == 0 || dwBytes > 0x10000) return 0;
  return static_cast<HGLOBAL>(
      PascalCall().Word(wFlags).Dword(dwBytes).Call(win16_import_GlobalAlloc) & 0xFFFF);
}

win16::FarPtr<void> GlobalLock(HGLOBAL hMem) {
  if (hMem == 0) return nullptr;
  const std::uint32_t address = PascalCall().Word(hMem).Call(win16_import_GlobalLock);
  return win16::FarPtr<void>(static_cast<std::uint16_t>(address >> 16),
                             static_cast<std::uint16_t>(address & 0xFFFF));
}

BOOL GlobalUnlock(HGLOBAL hMem) {
  if (hMem == 0) return FALSE;
  return static_cast<BOOL>(PascalCall().Word(hMem).Call(win16_import_GlobalUnlock) & 0xFFFF);
}

HGLOBAL GlobalFree(HGLOBAL hMem) {
  if (hMem == 0) return 0;
  return static_cast<HGLOBAL>(PascalCall().Word(hMem).Call(win16_import_GlobalFree) & 0xFFFF);
}

namespace {

// Int 21h function `function` (3Fh or 40h) on `handle` with DS:DX = `buffer`; DS is the
// program's again before anything else runs.
bool FarTransfer(std::uint32_t function, std::uint16_t handle, std::uint16_t selector,
                 std::uint16_t offset, std::uint16_t count, std::uint16_t& done,
                 std::uint16_t& error) {
  std::uint32_t ax = function << 8;
  std::uint32_t bx = handle;
  std::uint32_t cx = count;
  std::uint32_t dx = offset;
  std::uint32_t si = selector;
  bool carry = false;
  asm volatile(
      "pushw %%ds\n\t"
      "movw %%si, %%ds\n\t"
      "pushl %%ebp\n\t"
      "int $0x21\n\t"
      "popl %%ebp\n\t"
      "popw %%ds"
      : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx), "+S"(si), "=@ccc"(carry),
        "+m"(win16::far_memory_order)
      :
      : "memory");
  done = 0;
  if (carry) {
    error = static_cast<std::uint16_t>(ax & 0xFFFF);
    return false;
  }
  done = static_cast<std::uint16_t>(ax & 0xFFFF);
  return true;
}

}  // namespace

bool win16::DosReadFar(std::uint16_t handle, FarPtr<BYTE> buffer, std::uint16_t count,
                       std::uint16_t& done, std::uint16_t& error) {
  return FarTransfer(0x3F, handle, buffer.selector(), buffer.offset(), count, done, error);
}

bool win16::DosWriteFar(std::uint16_t handle, FarPtr<const BYTE> buffer, std::uint16_t count,
                        std::uint16_t& done, std::uint16_t& error) {
  return FarTransfer(0x40, handle, buffer.selector(), buffer.offset(), count, done, error);
}

int GetModuleFileName(HINSTANCE hInstance, LPSTR buffer, int size) {
  return static_cast<std::int16_t>(PascalCall()
                                       .Word(hInstance)
                                       .Pointer(buffer)
                                       .Word(static_cast<std::uint32_t>(size))
                                       .Call(win16_import_GetModuleFileName));
}

// With a nonzero unique number Windows 3.0 only builds the name, from TEMP, whether or not that
// folder exists; Wine's KERNEL answers 0 for a folder that does not. The name is then built as
// Windows 3.0 builds it ("~", the first three characters of the prefix, the number in four
// hexadecimal digits, ".TMP"), so that a missing folder shows where it shows under Windows 3.0:
// when the first file is created in it. The name is held to 128 bytes with its zero.
UINT GetTempFileName(BYTE drive, LPCSTR prefix, UINT unique, LPSTR buffer) {
  const auto result =
      static_cast<UINT>(PascalCall().Word(drive).Pointer(prefix).Word(unique).Pointer(buffer).Call(
          win16_import_GetTempFileName));
  if (result != 0 || unique == 0 || drive != 0 || buffer == nullptr) return result;
  char name[128];
  win16::CopyVariable("TEMP", name, sizeof name);
  std::size_t n = 0;
  while (name[n] != '\0') ++n;
  if (n == 0) return 0;
  const auto put = [&](char c) {
    if (n + 1 < sizeof name) name[n] = c;
    ++n;
  };
  const char* last = AnsiPrev(name, name + n);
  if (last == nullptr || *last != '\\') put('\\');
  put('~');
  for (std::size_t i = 0; prefix != nullptr && i < 3 && prefix[i] != '\0'; ++i) put(prefix[i]);
  for (int shift = 12; shift >= 0; shift -= 4) put("0123456789ABCDEF"[(unique >> shift) & 0xF]);
  for (const char* at = ".TMP"; *at != '\0'; ++at) put(*at);
  if (n + 1 > sizeof name) return 0;
  name[n] = '\0';
  for (std::size_t i = 0; i <= n; ++i) buffer[i] = name[i];
  return unique;
}

HINSTANCE LoadModule(LPCSTR path, const LOADPARMS* params) {
  // The block as KERNEL reads it: the environment segment, then three far pointers. The command
  // line goes as DOS keeps a command tail: a length byte, the text and a carriage return.
  struct [[gnu::packed]] Block {
    WORD environment;
    DWORD command_line;
    DWORD show;
    DWORD reserved;
  };
  static_assert(sizeof(Block) == 14);
  char tail[130];
  std::size_t n = 0;
  const char* text = params != nullptr && params->lpszCmdLine != nullptr ? params->lpszCmdLine : "";
  for (; text[n] != '\0' && n < 126; ++n) tail[n + 1] = text[n];
  tail[0] = static_cast<char>(n);
  tail[n + 1] = '\r';
  tail[n + 2] = '\0';
  Block block{params != nullptr ? params->segEnv : WORD{0}, Far(tail),
              params != nullptr ? Far(params->lpShow) : 0, 0};
  const auto result = static_cast<HINSTANCE>(
      PascalCall().Pointer(path).Pointer(&block).Call(win16_import_LoadModule) & 0xFFFF);
  win16::EventLine()
      .Text("loadmodule ")
      .Text(path)
      .Text("\t")
      .Text(text)
      .Text("\t")
      .Number(result)
      .Log();
  return result;
}

LPSTR lstrcpy(LPSTR to, LPCSTR from) {
  if (to == nullptr || from == nullptr) return nullptr;
  return NearResult(PascalCall().Pointer(to).Pointer(from).Call(win16_import_lstrcpy));
}

LPSTR lstrcat(LPSTR to, LPCSTR from) {
  if (to == nullptr || from == nullptr) return nullptr;
  return NearResult(PascalCall().Pointer(to).Pointer(from).Call(win16_import_lstrcat));
}

int lstrlen(LPCSTR text) {
  if (text == nullptr) return 0;
  return static_cast<std::int16_t>(PascalCall().Pointer(text).Call(win16_import_lstrlen));
}

LPSTR AnsiNext(LPCSTR current) {
  return NearResult(PascalCall().Pointer(current).Call(win16_import_AnsiNext));
}

LPSTR AnsiPrev(LPCSTR start, LPCSTR current) {
  return NearResult(PascalCall().Pointer(start).Pointer(current).Call(win16_import_AnsiPrev));
}

LPSTR AnsiUpper(LPSTR text) {
  return NearResult(PascalCall().Pointer(text).Call(win16_import_AnsiUpper));
}

// The arguments go to wvsprintf as the words a 16-bit caller would push: %s as a far pointer,
// the l forms as 32 bits, everything else as one word.
int wsprintf(LPSTR out, LPCSTR format, ...) {
  WORD words[32];
  std::size_t n = 0;
  va_list arguments;
  va_start(arguments, format);
  for (const char* at = format; *at != '\0' && n + 2 <= 32; ++at) {
    if (*at != '%') continue;
    ++at;
    while (*at == '-' || *at == '#' || *at == '0' || (*at >= '1' && *at <= '9')) ++at;
    const bool wide = *at == 'l';
    if (wide) ++at;
    if (*at == '%' || *at == '\0') {
      if (*at == '\0') break;
      continue;
    }
    std::uint32_t value;
    if (*at == 's') {
      value = Far(va_arg(arguments, const char*));
      words[n++] = static_cast<WORD>(value & 0xFFFF);
      words[n++] = static_cast<WORD>(value >> 16);
    } else if (wide) {
      value = va_arg(arguments, std::uint32_t);
      words[n++] = static_cast<WORD>(value & 0xFFFF);
      words[n++] = static_cast<WORD>(value >> 16);
    } else {
      words[n++] = static_cast<WORD>(va_arg(arguments, unsigned) & 0xFFFF);
    }
  }
  va_end(arguments);
  return static_cast<std::int16_t>(
      PascalCall().Pointer(out).Pointer(format).Pointer(words).Call(win16_import_wvsprintf));
}
