// INSTALL.BIN for the genuine Windows 3.0 build of the loader: the sample installer's behaviour
// (install.cpp) as a 16-bit Windows program on the Windows side of platform/win16, which has no
// standard library, streams or file system helpers: the files beside it are listed and copied
// through the DOS services.
//
// It shows the command line it was handed and the files beside it, copies every member but
// itself into the folder of its -o option, and posts VLM_INSTALL_COMPLETE to the loader's
// window. Options, in any order among the loader's own -l and -d:
//   -oDIR  install into DIR (a DOS path; created if missing); without it nothing is copied
//   -r     ask the loader for a restart (wParam 1)
//   -wN    post wParam N instead
//   -c     first post WM_CLOSE to the loader, which must ignore it
//   -n     post nothing
#include <cstddef>
#include <cstdint>

#include "platform/dos/dos.h"
#include "platform/dos/dos16/interrupt.h"
#include "platform/win16/windows.h"

namespace {

constexpr std::size_t kPath = 128;

struct Options {
  char target[kPath] = "";
  WPARAM wparam = 0;
  bool close_first = false;
  bool post = true;
};

void Append(char* to, std::size_t capacity, const char* text) {
  std::size_t n = 0;
  while (to[n] != '\0') ++n;
  while (*text != '\0' && n + 1 < capacity) to[n++] = *text++;
  to[n] = '\0';
}

// DOS names compare without regard to case.
bool SameName(const char* a, const char* b) {
  const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  for (; *a != '\0' && upper(*a) == upper(*b); ++a, ++b) {
  }
  return upper(*a) == upper(*b);
}

void ReadOptions(const char* tail, Options& options) {
  for (const char* at = tail; *at != '\0';) {
    while (*at == ' ' || *at == '\t') ++at;
    const char* start = at;
    while (*at != '\0' && *at != ' ' && *at != '\t') ++at;
    if (at - start < 2 || start[0] != '-') continue;
    const char* value = start + 2;
    const std::size_t length = static_cast<std::size_t>(at - value);
    switch (start[1]) {
      case 'o': {
        std::size_t n = 0;
        for (; n < length && n + 1 < kPath; ++n) options.target[n] = value[n];
        options.target[n] = '\0';
        break;
      }
      case 'r':
        options.wparam = 1;
        break;
      case 'w': {
        unsigned number = 0;
        for (std::size_t i = 0; i < length && value[i] >= '0' && value[i] <= '9'; ++i) {
          number = number * 10 + static_cast<unsigned>(value[i] - '0');
        }
        options.wparam = static_cast<WPARAM>(number);
        break;
      }
      case 'c':
        options.close_first = true;
        break;
      case 'n':
        options.post = false;
        break;
      default:
        break;  // -l, -d and the user's own options
    }
  }
}

// The names of the plain files in `folder` (which ends in a backslash), in the order DOS finds
// them, parted by blanks: find first and find next (4Eh, 4Fh) over "*.*" with the DTA here.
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

}  // namespace

int WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR lpCmdLine, int) {
  char caption[40];
  char done[128];
  LoadString(hInstance, 1, caption, sizeof caption);
  LoadString(hInstance, 2, done, sizeof done);
  Options options;
  ReadOptions(lpCmdLine, options);

  char folder[kPath];
  GetModuleFileName(hInstance, folder, sizeof folder);
  char* last = nullptr;
  for (char* at = folder; *at != '\0'; ++at) {
    if (*at == '\\') last = at;
  }
  if (last != nullptr) last[1] = '\0';
  static char listing[512];
  ListFiles(folder, listing, sizeof listing);
  static char text[768];
  text[0] = '\0';
  Append(text, sizeof text, "Command line: [");
  Append(text, sizeof text, lpCmdLine);
  Append(text, sizeof text, "]\nFiles: ");
  Append(text, sizeof text, listing);
  MessageBox(0, text, caption, MB_OK);

  if (options.target[0] != '\0') {
    dos16::Registers r;
    r.ax = 0x3900;  // make the folder; an existing one is fine
    r.dx = dos16::Offset(options.target);
    dos16::Interrupt<0x21>(r);
    static char copied[512];
    copied[0] = '\0';
    for (const char* at = listing; *at != '\0';) {
      char name[14];
      std::size_t n = 0;
      while (*at != '\0' && *at != ' ') {
        if (n + 1 < sizeof name) name[n++] = *at;
        ++at;
      }
      name[n] = '\0';
      if (*at == ' ') ++at;
      if (SameName(name, "INSTALL.BIN")) continue;
      char from[kPath] = "";
      char to[kPath] = "";
      Append(from, sizeof from, folder);
      Append(from, sizeof from, name);
      Append(to, sizeof to, options.target);
      Append(to, sizeof to, "\\");
      Append(to, sizeof to, name);
      const bool ok = CopyFile(from, to);
      if (copied[0] != '\0') Append(copied, sizeof copied, " ");
      Append(copied, sizeof copied, name);
      if (!ok) Append(copied, sizeof copied, " (failed)");
    }
    text[0] = '\0';
    Append(text, sizeof text, done);
    Append(text, sizeof text, "\nInstalled: ");
    Append(text, sizeof text, copied);
    MessageBox(0, text, caption, MB_OK);
  }

  if (!options.post) return 0;
  const HWND loader = FindWindow("InstallLoader", "Velmora Installer (loader)");
  const UINT complete = RegisterWindowMessage("VLM_INSTALL_COMPLETE");
  if (loader == 0 || complete == 0) {
    MessageBox(0, "The Velmora Installer loader could not be found.", caption, MB_OK);
    return 0;
  }
  // The loader must ignore WM_CLOSE: it is posted first, so a loader that closed on it would be
  // gone when the completion message arrives, and INSTALL.BIN would stay.
  if (options.close_first) PostMessage(loader, WM_CLOSE, 0, 0);
  if (!PostMessage(loader, complete, options.wparam, 0)) {
    MessageBox(0, "The completion message could not be posted.", caption, MB_OK);
  }
  return 0;
}
