// The Windows side of the install loader: the single-copy rule, the hidden window that waits for
// the installer's completion message, the loading box, the load sequence and its messages, and
// the walk over the command line that finds the archive.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win16/windows.h"

// The sizes of the loader's working texts, zero included.
inline constexpr std::size_t kPathSize = 128;     // paths and the installer command line
inline constexpr std::size_t kMessageSize = 512;  // message texts, strings 3 and 4
inline constexpr std::size_t kCaptionSize = 40;

// The string table and dialog identifiers of the module's resources.
inline constexpr UINT kStringTitle = 1;
inline constexpr UINT kStringCaption = 2;
inline constexpr UINT kStringArchiveName = 3;
inline constexpr UINT kStringInstallerName = 4;
inline constexpr UINT kStringDiskFull = 20;
inline constexpr UINT kStringMissing = 21;
inline constexpr UINT kStringDiskError = 22;
inline constexpr UINT kStringCannotLoad = 23;
inline constexpr UINT kStringSystemError = 24;
inline constexpr UINT kStringAlreadyRunning = 25;
inline constexpr UINT kLoadingDialog = 11;

// The loader's own load error, beside the extraction's (korvelin/archive.h): Windows named no
// temporary directory that a path could be built in. It is shown with string 24.
inline constexpr std::uint16_t kLoadErrorNoTemporary = 1;

// ---- the command line and the archive ------------------------------------------------------

// The next token of `text` (or, for null, of the text of the call before) parted by the bytes
// of `separators`. The separator that ends a token is overwritten with a zero. Null when only
// separators or nothing are left.
char* NextToken(char* text, const char* separators);

// Walks the command line (altered in place; null for none): options (leading "-" or "/", the
// slash made a minus) are appended with a blank to `installer_command_line`; the first directory
// that holds `archive_name` gives `archive_path` and ends the walk; else the archive is beside
// the loader. The archive path ends upper-cased. Both buffers hold kPathSize bytes; an option
// that would not fit is skipped and a directory that would not fit is taken as not holding it.
void LocateArchive(HINSTANCE hInstance, char* command_line, const char* archive_name,
                   char* archive_path, char* installer_command_line);

// Cuts `path` after its last backslash (stepping by characters); no backslash leaves "".
void CutAfterLastBackslash(char* path);

// TRUE when OpenFile finds the file (OF_EXIST).
BOOL FileExists(const char* path);

// ---- start-up and completion ---------------------------------------------------------------

// Loads the title, registers the class (first copy only), creates the hidden window, registers
// the completion message and shows the window with `show_command`. FALSE if any step fails.
BOOL InitLoaderWindow(HINSTANCE hInstance, HINSTANCE hPrevInstance, int show_command);

// Registers the window class InstallLoader; its atom or 0.
ATOM RegisterLoaderClass(HINSTANCE hInstance);

// The load sequence: hourglass and loading box, archive located and extracted into the
// temporary directory, INSTALL.BIN started. FALSE after showing the message of a load error.
BOOL LoadAndStartInstaller(HINSTANCE hInstance, char* command_line);

// Moves the dialog to the middle of the screen, x on a multiple of 8 and one cursor height
// above the centre.
void CenterLoadingDialog(HWND dialog);

// Dispatches messages until WM_QUIT and returns its wParam.
int RunMessageLoop();

// The hidden window's procedure: the completion message, WM_DESTROY, WM_CLOSE (ignored).
LRESULT MAIN_WINDOW_PROC(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Deletes INSTALL.BIN from the temporary directory; OpenFile's result.
HFILE DeleteInstallerFile();

// The message shown for a load error code: its string table identifier.
UINT MessageForLoadError(std::uint16_t load_error);
