// INSTALL.BIN, the sample product installer that the loader starts from the temporary directory,
// for both builds of the loader: a host program on the Windows layer, and a genuine Windows 3.0
// program. What differs between them (listing, copying, waiting) is in install_target.h.
//
// It shows the command line it was handed and the files beside it, copies the product's files
// (every member but itself) into the folder of its -o option, and posts VLM_INSTALL_COMPLETE to
// the loader's window. Options, in any order among the loader's own -l and -d:
//   -oDIR  install into DIR (a DOS path, on the host also a host path; created if missing);
//          without it nothing is copied
//   -r     ask the loader for a restart (wParam 1)
//   -wN    post wParam N instead
//   -c     first post WM_CLOSE to the loader, which must ignore it
//   -sMS   wait MS milliseconds before posting
//   -gFILE wait until FILE (a DOS path, on the host also a host path) exists before posting, at
//          most a minute: a test holds the installer so while it acts, and releases it by
//          creating the file
//   -n     post nothing
#include <cstddef>
#include <cstdint>

#include "examples/installer/install_target.h"
#include "platform/win16/windows.h"

namespace {

using install::Append;
using install::kPath;

struct Options {
  char target[kPath] = "";
  WPARAM wparam = 0;
  bool close_first = false;
  bool post = true;
  std::uint32_t wait_ms = 0;
  char go_file[kPath] = "";
};

// DOS names compare without regard to case.
bool SameName(const char* a, const char* b) {
  const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  for (; *a != '\0' && upper(*a) == upper(*b); ++a, ++b) {
  }
  return upper(*a) == upper(*b);
}

// The `length` characters at `value`, cut to fit `to`.
void CopyValue(char (&to)[kPath], const char* value, std::size_t length) {
  std::size_t n = 0;
  for (; n < length && n + 1 < kPath; ++n) to[n] = value[n];
  to[n] = '\0';
}

// The decimal number that starts the `length` characters at `value` (0 without one).
std::uint32_t NumberOf(const char* value, std::size_t length) {
  std::uint32_t number = 0;
  for (std::size_t i = 0; i < length && value[i] >= '0' && value[i] <= '9'; ++i) {
    number = number * 10 + static_cast<std::uint32_t>(value[i] - '0');
  }
  return number;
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
      case 'o':
        CopyValue(options.target, value, length);
        break;
      case 'r':
        options.wparam = 1;
        break;
      case 'w':
        options.wparam = static_cast<WPARAM>(NumberOf(value, length));
        break;
      case 'c':
        options.close_first = true;
        break;
      case 's':
        options.wait_ms = NumberOf(value, length);
        break;
      case 'n':
        options.post = false;
        break;
      case 'g':
        CopyValue(options.go_file, value, length);
        break;
      default:
        break;  // -l, -d and the user's own options
    }
  }
}

}  // namespace

int WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR lpCmdLine, int) {
  char caption[40];
  char done[128];
  LoadString(hInstance, 1, caption, sizeof caption);
  LoadString(hInstance, 2, done, sizeof done);
  Options options;
  ReadOptions(lpCmdLine, options);

  // The members beside this program.
  char folder[kPath];
  GetModuleFileName(hInstance, folder, sizeof folder);
  char* last = nullptr;
  for (char* at = folder; *at != '\0'; ++at) {
    if (*at == '\\') last = at;
  }
  if (last != nullptr) last[1] = '\0';
  static char listing[512];
  install::ListFiles(folder, listing, sizeof listing);
  static char text[768];
  text[0] = '\0';
  Append(text, sizeof text, "Command line: [");
  Append(text, sizeof text, lpCmdLine);
  Append(text, sizeof text, "]\nFiles: ");
  Append(text, sizeof text, listing);
  MessageBox(0, text, caption, MB_OK);

  if (options.target[0] != '\0') {
    install::MakeFolder(options.target);
    static char copied[512];
    copied[0] = '\0';
    for (const char* at = listing; *at != '\0';) {
      char name[kPath];
      std::size_t n = 0;
      while (*at != '\0' && *at != ' ') {
        if (n + 1 < sizeof name) name[n++] = *at;
        ++at;
      }
      name[n] = '\0';
      if (*at == ' ') ++at;
      if (SameName(name, "INSTALL.BIN")) continue;
      const bool ok = install::CopyMember(folder, name, options.target);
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
  if (options.wait_ms > 0) install::Wait(options.wait_ms);
  if (options.go_file[0] != '\0') {
    for (int waited_ms = 0; waited_ms < 60000 && !install::Exists(options.go_file);
         waited_ms += 10) {
      install::Wait(10);
    }
  }
  const HWND loader = FindWindow("InstallLoader", "Velmora Installer (loader)");
  const UINT complete = RegisterWindowMessage("VLM_INSTALL_COMPLETE");
  if (loader == 0 || complete == 0) {
    MessageBox(0, "The Velmora Installer loader could not be found.", caption, MB_OK);
    return 0;
  }
  if (options.close_first) {
    PostMessage(loader, WM_CLOSE, 0, 0);
    install::Wait(300);
    // The loader must still be there to take the completion message.
    if (FindWindow("InstallLoader", "Velmora Installer (loader)") != loader) {
      MessageBox(0, "The loader closed on WM_CLOSE.", caption, MB_OK);
      return 0;
    }
  }
  if (!PostMessage(loader, complete, options.wparam, 0)) {
    MessageBox(0, "The completion message could not be posted.", caption, MB_OK);
  }
  return 0;
}
