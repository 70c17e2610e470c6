// The loader's start-up, its load sequence with the loading box and the error messages, and the
// wait for the installer's completion message.
#include "korvelin/loader.h"

#include "korvelin/archive.h"

namespace {

constexpr char kClassName[] = "InstallLoader";

// Program-wide state of this copy.
UINT completionMessage = 0;
char installerPath[kPathSize] = "";

}  // namespace

UINT MessageForLoadError(std::uint16_t load_error) {
  switch (load_error) {
    case kLoadErrorDisk:
      return kStringDiskError;
    case kLoadErrorNoArchive:
      return kStringMissing;
    case kLoadErrorMember:
      return kStringCannotLoad;
    case kLoadErrorWrite:
      return kStringDiskFull;
    default:
      return kStringSystemError;
  }
}

ATOM RegisterLoaderClass(HINSTANCE hInstance) {
  WNDCLASS window_class{};
  window_class.style = 0;
  window_class.lpfnWndProc = MAIN_WINDOW_PROC;
  window_class.cbClsExtra = 0;
  window_class.cbWndExtra = 0;
  window_class.hInstance = hInstance;
  window_class.hIcon = 0;  // the icons in the resources are for Program Manager only
  window_class.hCursor = 0;
  window_class.hbrBackground = static_cast<HBRUSH>(COLOR_WINDOW + 1);
  window_class.lpszMenuName = nullptr;
  window_class.lpszClassName = kClassName;
  return RegisterClass(&window_class);
}

BOOL InitLoaderWindow(HINSTANCE hInstance, HINSTANCE hPrevInstance, int show_command) {
  char title[kCaptionSize];
  LoadString(hInstance, kStringTitle, title, static_cast<int>(sizeof title));
  if (hPrevInstance == 0 && RegisterLoaderClass(hInstance) == 0) return FALSE;
  // A popup takes the default position and size as zero: the window has no visible area and
  // exists only to receive the completion message.
  const HWND window = CreateWindow(kClassName, title, WS_POPUP | WS_MINIMIZE, CW_USEDEFAULT, 0,
                                   CW_USEDEFAULT, 0, 0, 0, hInstance, nullptr);
  completionMessage = RegisterWindowMessage("VLM_INSTALL_COMPLETE");
  if (window == 0 || completionMessage == 0) return FALSE;
  ShowWindow(window, show_command);
  return TRUE;
}

void CenterLoadingDialog(HWND dialog) {
  RECT rect{};
  GetWindowRect(dialog, &rect);
  const int w = rect.right - rect.left;
  const int h = rect.bottom - rect.top;
  // To the nearest multiple of 8, a remainder of exactly 4 going up.
  int x = (GetSystemMetrics(SM_CXSCREEN) - w) / 2;
  x = (x + 4) & ~7;
  // One cursor height above the centre.
  const int y = (GetSystemMetrics(SM_CYSCREEN) - h) / 2 - GetSystemMetrics(SM_CYCURSOR);
  MoveWindow(dialog, x, y, w, h, FALSE);
}

BOOL LoadAndStartInstaller(HINSTANCE hInstance, char* command_line) {
  const HCURSOR remembered = SetCursor(LoadCursor(0, IDC_WAIT));
  const HWND dialog = CreateDialog(hInstance, MAKEINTRESOURCE(kLoadingDialog), 0, nullptr);
  CenterLoadingDialog(dialog);
  ShowWindow(dialog, SW_SHOW);
  UpdateWindow(dialog);

  char archive_path[kPathSize] = "";
  char temporary_directory[kPathSize] = "";
  char installer_command_line[kPathSize] = " -l -d ";
  char message[kMessageSize] = "";
  char format[kMessageSize] = "";
  char caption[kCaptionSize] = "";

  LoadString(hInstance, kStringArchiveName, message, static_cast<int>(sizeof message));
  LocateArchive(hInstance, command_line, message, archive_path, installer_command_line);

  // A non-zero unique number only builds the name; drive 0 lets Windows choose the directory.
  GetTempFileName(0, "", 1, temporary_directory);
  CutAfterLastBackslash(temporary_directory);

  std::uint16_t load_error = 0;
  if (temporary_directory[0] == '\0') {
    // Without a directory the members would land in the root of the current drive.
    load_error = kLoadErrorNoTemporary;
  } else if (ExtractArchive(archive_path, temporary_directory, load_error)) {
    LoadString(hInstance, kStringInstallerName, message, static_cast<int>(sizeof message));
    const bool path_fits =
        lstrlen(temporary_directory) + lstrlen(message) + 1 <= static_cast<int>(kPathSize);
    if (path_fits) {
      lstrcpy(installerPath, temporary_directory);
      lstrcat(installerPath, message);
    }
    CutAfterLastBackslash(archive_path);  // now the source directory
    const bool line_fits =
        lstrlen(installer_command_line) + lstrlen(archive_path) + 1 <= static_cast<int>(kPathSize);
    if (!path_fits || !line_fits) {
      // A cut path would start another program or hand it the wrong directory.
      load_error = kLoadErrorMember;
    } else {
      lstrcat(installer_command_line, archive_path);
      WORD show[2] = {2, SW_SHOWNORMAL};
      LOADPARMS parameters{0, installer_command_line, show, nullptr};
      if (LoadModule(installerPath, &parameters) < 32) load_error = kLoadErrorMember;
    }
  }

  const BOOL result = load_error == 0 ? TRUE : FALSE;
  if (!result) {
    const UINT text = MessageForLoadError(load_error);
    LoadString(hInstance, kStringCaption, caption, static_cast<int>(sizeof caption));
    LoadString(hInstance, text, message, static_cast<int>(sizeof message));
    if (text == kStringMissing) {
      lstrcpy(format, message);
      wsprintf(message, format, archive_path);
    }
    MessageBox(0, message, caption, MB_OK | MB_ICONEXCLAMATION);
  }
  SetCursor(remembered);
  DestroyWindow(dialog);
  return result;
}

int RunMessageLoop() {
  MSG message{};
  while (GetMessage(&message, 0, 0, 0)) {
    TranslateMessage(&message);
    DispatchMessage(&message);
  }
  return message.wParam;
}

HFILE DeleteInstallerFile() {
  OFSTRUCT scratch{};
  return OpenFile(installerPath, &scratch, OF_DELETE);
}

LRESULT MAIN_WINDOW_PROC(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // The completion message is looked at first: its number is only known at run time.
  if (message == completionMessage) {
    DeleteInstallerFile();
    if (wParam == 1) {
      ExitWindows(EW_RESTARTWINDOWS, 0);
    } else {
      PostQuitMessage(0);
    }
    return 0;
  }
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  if (message == WM_CLOSE) return 0;  // not even the Task List can close the loader
  return DefWindowProc(hwnd, message, wParam, lParam);
}
