// The sample installer's target side in the genuine Windows 3.0 build, which has no standard
// library or file system helpers: the files beside it are listed, copied and looked for through
// the DOS services, and waits are measured by the DOS clock.
#include <cstddef>
#include <cstdint>

#include "examples/installer/install_target.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos16/interrupt.h"

namespace install {
namespace {

bool CopyFile(const char* from, const char* to) {
  std::uint16_t error = 0;
  dos::Handle in = 0;
  dos::Handle out = 0;
  if (!dos::Open(from, dos::Access::kRead, in, error)) return false;
  if (!dos::Create(to, out, error)) {
    static_cast<void>(dos::Close(in, error));
    return false;
  }
  static char buffer[4096];
  bool ok = true;
  for (;;) {
    std::uint16_t got = 0;
    std::uint16_t put = 0;
    if (!dos::Read(in, buffer, sizeof buffer, got, error)) ok = false;
    if (!ok || got == 0) break;
    if (!dos::Write(out, buffer, got, put, error) || put != got) {
      ok = false;
      break;
    }
  }
  static_cast<void>(dos::Close(in, error));
  // The copy is whole only once its close has written everything out.
  return dos::Close(out, error) && ok;
}

// The time of day by the DOS clock (function 2Ch), in hundredths of a second.
std::uint32_t Hundredths() {
  dos16::Registers r;
  r.ax = 0x2C00;
  dos16::Interrupt<0x21>(r);
  const std::uint32_t hours = (r.cx >> 8) & 0xFF, minutes = r.cx & 0xFF;
  const std::uint32_t seconds = (r.dx >> 8) & 0xFF, hundredths = r.dx & 0xFF;
  return ((hours * 60 + minutes) * 60 + seconds) * 100 + hundredths;
}

}  // namespace

// Find first and find next (4Eh, 4Fh) over "*.*" with the DTA here.
void ListFiles(const char* folder, char* names, std::size_t capacity) {
  struct [[gnu::packed]] FindData {
    std::uint8_t reserved[21];
    std::uint8_t attributes;
    std::uint16_t time, date;
    std::uint32_t size;
    char name[13];
  } found{};
  char pattern[kPath] = "";
  Append(pattern, sizeof pattern, folder);
  Append(pattern, sizeof pattern, "*.*");
  dos16::Registers r;
  r.ax = 0x1A00;
  r.dx = dos16::Offset(&found);
  dos16::Interrupt<0x21>(r);
  r = dos16::Registers{};
  r.ax = 0x4E00;
  r.cx = 0;  // plain files only
  r.dx = dos16::Offset(pattern);
  names[0] = '\0';
  for (dos16::Interrupt<0x21>(r); !r.carry; dos16::Interrupt<0x21>(r)) {
    if (names[0] != '\0') Append(names, capacity, " ");
    Append(names, capacity, found.name);
    r = dos16::Registers{};
    r.ax = 0x4F00;
  }
}

// Function 39h makes one folder; a folder that exists already makes it fail, which is fine.
void MakeFolder(const char* folder) {
  dos16::Registers r;
  r.ax = 0x3900;
  r.dx = dos16::Offset(folder);
  dos16::Interrupt<0x21>(r);
}

bool CopyMember(const char* folder, const char* name, const char* target) {
  char from[kPath] = "";
  char to[kPath] = "";
  Append(from, sizeof from, folder);
  Append(from, sizeof from, name);
  Append(to, sizeof to, target);
  Append(to, sizeof to, "\\");
  Append(to, sizeof to, name);
  return CopyFile(from, to);
}

// Function 4300h gives the attributes of what is there.
bool Exists(const char* path) {
  dos16::Registers r;
  r.ax = 0x4300;
  r.dx = dos16::Offset(path);
  dos16::Interrupt<0x21>(r);
  return !r.carry;
}

// The DOS clock runs in steps of about 55 ms and starts again at midnight.
void Wait(std::uint32_t ms) {
  constexpr std::uint32_t kDay = 24u * 60 * 60 * 100;
  const std::uint32_t hundredths = (ms + 9) / 10;
  const std::uint32_t start = Hundredths();
  while ((Hundredths() + kDay - start) % kDay < hundredths) {
  }
}

}  // namespace install
