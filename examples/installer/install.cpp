// INSTALL.BIN, the sample product installer that the loader starts from the temporary directory.
//
// It shows the command line it was handed and the files beside it, copies the product's files
// (every member but itself) into the folder of its -o option, and posts VLM_INSTALL_COMPLETE to
// the loader's window. Options, in any order among the loader's own -l and -d:
//   -oDIR  install into DIR (a DOS or host path; created if missing); without it nothing is copied
//   -r     ask the loader for a restart (wParam 1)
//   -wN    post wParam N instead
//   -c     first post WM_CLOSE to the loader, which must ignore it
//   -sMS   wait MS milliseconds before posting
//   -gFILE wait until FILE (a DOS or host path) exists before posting, at most a minute: a test
//          holds the installer so while it acts, and releases it by creating the file
//   -n     post nothing
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/dos/host_paths.h"
#include "platform/win16/windows.h"

namespace {

namespace fs = std::filesystem;

std::string HostPath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  std::string host;
  unsigned error = 0;
  return dos::host_paths::ToHost(path.c_str(), host, error) ? host : std::string();
}

struct Options {
  std::string target;
  WPARAM wparam = 0;
  bool close_first = false;
  bool post = true;
  int wait_ms = 0;
  std::string go_file;
};

Options ReadOptions(const std::string& tail) {
  Options options;
  std::size_t at = 0;
  while (at < tail.size()) {
    const auto end = std::min(tail.find_first_of(" \t", at), tail.size());
    const std::string token = tail.substr(at, end - at);
    at = end + 1;
    if (token.size() < 2 || token[0] != '-') continue;
    const std::string value = token.substr(2);
    switch (token[1]) {
      case 'o':
        options.target = value;
        break;
      case 'r':
        options.wparam = 1;
        break;
      case 'w':
        options.wparam = static_cast<WPARAM>(std::strtoul(value.c_str(), nullptr, 10));
        break;
      case 'c':
        options.close_first = true;
        break;
      case 's':
        options.wait_ms = std::atoi(value.c_str());
        break;
      case 'n':
        options.post = false;
        break;
      case 'g':
        options.go_file = value;
        break;
      default:
        break;  // -l, -d and the user's own options
    }
  }
  return options;
}

}  // namespace

int WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR lpCmdLine, int) {
  char caption[40];
  char done[128];
  LoadString(hInstance, 1, caption, sizeof caption);
  LoadString(hInstance, 2, done, sizeof done);
  const std::string tail = lpCmdLine;
  const Options options = ReadOptions(tail);

  // The members beside this program, in name order.
  char self[128];
  GetModuleFileName(hInstance, self, sizeof self);
  std::string folder = self;
  folder.erase(folder.find_last_of('\\') + 1);
  const fs::path host_folder = HostPath(folder);
  std::vector<std::string> members;
  std::error_code error;
  for (const auto& item : fs::directory_iterator(host_folder, error)) {
    if (item.is_regular_file(error)) members.push_back(item.path().filename().string());
  }
  std::sort(members.begin(), members.end());
  std::string listing;
  for (const auto& name : members) listing += (listing.empty() ? "" : " ") + name;
  MessageBox(0, ("Command line: [" + tail + "]\nFiles: " + listing).c_str(), caption, MB_OK);

  if (!options.target.empty()) {
    const fs::path target = HostPath(options.target);
    fs::create_directories(target, error);
    std::string copied;
    for (const auto& name : members) {
      std::string upper = name;
      std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
      if (upper == "INSTALL.BIN") continue;
      fs::copy_file(host_folder / name, target / name, fs::copy_options::overwrite_existing, error);
      copied += (copied.empty() ? "" : " ") + name + (error ? " (failed)" : "");
    }
    MessageBox(0, (std::string(done) + "\nInstalled: " + copied).c_str(), caption, MB_OK);
  }

  if (!options.post) return 0;
  if (options.wait_ms > 0) usleep(static_cast<useconds_t>(options.wait_ms) * 1000);
  if (!options.go_file.empty()) {
    const std::string go = HostPath(options.go_file);
    struct stat info {};
    for (int waited_ms = 0; waited_ms < 60000 && stat(go.c_str(), &info) != 0; waited_ms += 10) {
      usleep(10 * 1000);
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
    usleep(300 * 1000);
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
