// DOS devices in the genuine builds (DOS and Windows 3.0): a name or a handle that stands for a
// character device rather than a file is refused as access denied, since the programs work on
// files and a device would swallow their data or, as NUL does in some emulators, never end a
// read. Freestanding, int 21h.
#pragma once

#include <cstddef>

#include "platform/dos/dos.h"
#include "platform/dos/dos16/interrupt.h"
#include "platform/dos/names.h"

namespace dos16 {

// True when the last component of `name` is one of MS-DOS's device names; they are refused
// before DOS is asked, since an emulator may lack some of the devices.
inline bool NamesDevice(const char* name) {
  const char* last = name + dos::names::LastComponent(name);
  std::size_t length = 0;
  while (last[length] != 0) ++length;
  return dos::names::IsDeviceName(last, length);
}

// A handle that DOS opened on a device (function 4400h, bit 7 of the device information) is
// closed again: true, with access denied in `error`.
inline bool RefuseDevice(dos::Handle handle, std::uint16_t& error) {
  Registers r;
  r.ax = 0x4400;
  r.bx = handle;
  Interrupt<0x21>(r);
  if (r.carry || (r.dx & 0x80) == 0) return false;
  Registers close;
  close.ax = 0x3E00;
  close.bx = handle;
  Interrupt<0x21>(close);
  error = dos::kErrorAccessDenied;
  return true;
}

}  // namespace dos16
