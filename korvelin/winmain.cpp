// The loader's entry: one copy only, then the load sequence and the wait for the installer.
#include "korvelin/loader.h"

int WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int) {
  if (hPrevInstance != 0) {
    char caption[kCaptionSize];
    char text[255];
    LoadString(hInstance, kStringCaption, caption, static_cast<int>(sizeof caption));
    LoadString(hInstance, kStringAlreadyRunning, text, static_cast<int>(sizeof text));
    MessageBox(0, text, caption, MB_OK | MB_ICONEXCLAMATION);
    return 0;
  }
  // The hidden window is always shown normally, whatever show command the loader was given.
  if (!InitLoaderWindow(hInstance, hPrevInstance, SW_SHOWNORMAL)) return 0;
  if (!LoadAndStartInstaller(hInstance, lpCmdLine)) return 0;
  return RunMessageLoop();
}
