// The Windows 3.0 KERNEL and USER services that korvelin and the sample installer call, with
// the arguments and results Windows gives them. Types keep their 16-bit widths; handles are
// 16-bit numbers. On a host the windows, classes and messages are shared between the programs
// of one user through a private folder, and the boxes are drawn in the terminal or, headless,
// written to the event log.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel.h"

using WPARAM = std::uint16_t;
using LPARAM = std::int32_t;
using LRESULT = std::int32_t;
using ATOM = std::uint16_t;

using HWND = std::uint16_t;
using HINSTANCE = std::uint16_t;
using HCURSOR = std::uint16_t;
using HICON = std::uint16_t;
using HBRUSH = std::uint16_t;
using HMENU = std::uint16_t;

// A resource named by number rather than by text, as Windows' MAKEINTRESOURCE gives it.
inline LPCSTR MAKEINTRESOURCE(unsigned id) {
  return reinterpret_cast<LPCSTR>(static_cast<std::uintptr_t>(id & 0xFFFF));
}
inline bool IS_INTRESOURCE(LPCSTR name) {
  return (reinterpret_cast<std::uintptr_t>(name) >> 16) == 0;
}

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using DLGPROC = BOOL (*)(HWND, UINT, WPARAM, LPARAM);

struct WNDCLASS {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
};

struct POINT {
  int x;
  int y;
};

struct RECT {
  int left;
  int top;
  int right;
  int bottom;
};

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};

// The parameter block of LoadModule, in Windows' order.
struct LOADPARMS {
  WORD segEnv;        // 0: the program gets the default environment
  LPSTR lpszCmdLine;  // the command tail, zero-terminated
  WORD* lpShow;       // two words: 2, then the show command
  void* lpReserved;   // null
};

// Messages.
inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUIT = 0x0012;

// Window styles.
inline constexpr DWORD WS_POPUP = 0x80000000u;
inline constexpr DWORD WS_CHILD = 0x40000000u;
inline constexpr DWORD WS_MINIMIZE = 0x20000000u;
inline constexpr DWORD WS_VISIBLE = 0x10000000u;
inline constexpr DWORD WS_CAPTION = 0x00C00000u;
inline constexpr DWORD WS_GROUP = 0x00020000u;
inline constexpr DWORD DS_MODALFRAME = 0x00000080u;
inline constexpr DWORD SS_CENTER = 0x00000001u;
inline constexpr int CW_USEDEFAULT = -32768;
inline constexpr int COLOR_WINDOW = 5;

// Show commands.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_SHOW = 5;

// System metrics of the screen model: a 640 x 480 VGA screen, a 32 x 32 cursor.
inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;
inline constexpr int SM_CYCAPTION = 4;
inline constexpr int SM_CXDLGFRAME = 7;
inline constexpr int SM_CYDLGFRAME = 8;
inline constexpr int SM_CXCURSOR = 13;
inline constexpr int SM_CYCURSOR = 14;

// Message boxes.
inline constexpr UINT MB_OK = 0x0000;
inline constexpr UINT MB_ICONEXCLAMATION = 0x0030;
inline constexpr int IDOK = 1;

// Cursors and ExitWindows.
inline const LPCSTR IDC_ARROW = MAKEINTRESOURCE(32512);
inline const LPCSTR IDC_WAIT = MAKEINTRESOURCE(32514);
inline constexpr DWORD EW_RESTARTWINDOWS = 0x42;

// The program's entry, called by the layer with the command tail after the program name.
// hPrevInstance is non-zero while another copy of the same program runs for this user.
int WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow);

// ---- KERNEL: modules -------------------------------------------------------------------------

// Copies the DOS path of the running program into `buffer` (at most `size` bytes with the zero)
// and returns its length; 0 when it does not fit or hInstance is not this program's.
int GetModuleFileName(HINSTANCE hInstance, LPSTR buffer, int size);

// Builds a temporary file name "DIR\~PREUUUU.TMP" in the temporary directory (TEMP, a DOS or
// host path, else a private folder of the user). A non-zero `unique` only builds the name; 0
// picks a free number and creates the file. Writes at most 128 bytes; returns the number used,
// or 0 (with an empty buffer) when the name does not fit or no folder is usable.
UINT GetTempFileName(BYTE drive, LPCSTR prefix, UINT unique, LPSTR buffer);

// Starts the program at DOS path `path` with the command tail of `params`. Returns a value of
// 32 or more on success; below 32 on failure (2 not found, 3 bad path, 5 access, 11 not a
// program, 0 out of resources).
HINSTANCE LoadModule(LPCSTR path, const LOADPARMS* params);

// ---- KERNEL: strings -------------------------------------------------------------------------

// The byte-string services; null pointers are refused (result null or 0) instead of faulting.
LPSTR lstrcpy(LPSTR to, LPCSTR from);
LPSTR lstrcat(LPSTR to, LPCSTR from);
int lstrlen(LPCSTR text);

// One character forward or back in a text that may hold double-byte characters. AnsiNext stays
// on the terminating zero; AnsiPrev stays on `start`.
LPSTR AnsiNext(LPCSTR current);
LPSTR AnsiPrev(LPCSTR start, LPCSTR current);

// Upper-cases `text` in place (the trail bytes of double-byte characters untouched), returns it.
LPSTR AnsiUpper(LPSTR text);

// Formats into `out` with %s, %c, %d, %u, %x, %X, %ld, %lu, %lx and %%, as Windows does: at most
// 1024 bytes including the zero. %d, %u and %x take 16-bit values, the l forms 32-bit ones.
// Returns the length written.
int wsprintf(LPSTR out, LPCSTR format, ...);

// ---- USER: resources -------------------------------------------------------------------------

// Copies string `id` of the module's string table into `buffer`, cut to `size` - 1 bytes, and
// returns its length; 0 (with an empty buffer) when the string does not exist.
int LoadString(HINSTANCE hInstance, UINT id, LPSTR buffer, int size);

// ---- USER: windows ---------------------------------------------------------------------------

// Registers a window class of this program; 0 when the name is taken or missing.
ATOM RegisterClass(const WNDCLASS* window_class);

// Creates a top-level window of a registered class; 0 on failure. The window is known by class
// and title to every program of the user (FindWindow).
HWND CreateWindow(LPCSTR class_name, LPCSTR title, DWORD style, int x, int y, int width, int height,
                  HWND parent, HMENU menu, HINSTANCE instance, void* param);

// Creates the modeless dialog `name` of the module's resources, not yet visible; 0 if the
// template is missing or damaged. A null procedure gives the dialog default handling.
HWND CreateDialog(HINSTANCE hInstance, LPCSTR name, HWND parent, DLGPROC procedure);

// Shows or hides a window; returns whether it was visible before.
BOOL ShowWindow(HWND window, int command);
// Paints what is still to be painted; boxes are drawn whole when shown, so nothing is left.
void UpdateWindow(HWND window);

// Places a window in screen pixels; an unknown window is ignored.
void MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);

// The window's rectangle in screen pixels; all zero for an unknown window.
void GetWindowRect(HWND window, RECT* rect);

// A metric of the screen model (640 x 480, 32-pixel cursor, 20-pixel caption, 5-pixel dialog
// frame at the sides); 0 for an index it does not have.
int GetSystemMetrics(int index);

// Destroys a window of this program, sending it WM_DESTROY first; FALSE for an unknown window.
BOOL DestroyWindow(HWND window);

// The top-level window of any program of this user with that class and title (either may be
// null for any), or 0.
HWND FindWindow(LPCSTR class_name, LPCSTR title);

// One of the system cursors (IDC_ARROW, IDC_WAIT) for a null instance; 0 for anything else.
HCURSOR LoadCursor(HINSTANCE hInstance, LPCSTR name);
// Makes `cursor` current and returns the one before.
HCURSOR SetCursor(HCURSOR cursor);

// Shows a message box and returns the button chosen (IDOK). Headless it is logged and answered
// at once.
int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT style);

// ---- USER: messages --------------------------------------------------------------------------

// The number, 0xC000 or above, that every program of this user gets for `name` (compared
// without regard to case); 0 on failure.
UINT RegisterWindowMessage(LPCSTR name);

// Queues a message for a window of any program of this user; FALSE when there is no such
// window or it cannot be reached.
BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Waits for the next message of this program; FALSE for WM_QUIT, TRUE otherwise.
BOOL GetMessage(MSG* message, HWND window, UINT first, UINT last);
// No keyboard messages reach these windows, so there is nothing to translate: FALSE.
BOOL TranslateMessage(const MSG* message);

// Calls the procedure of the message's window (0 for an unknown window) and returns its result.
LRESULT DispatchMessage(const MSG* message);

// The default handling: WM_CLOSE destroys the window; every other message gives 0.
LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Queues WM_QUIT with `exit_code` as its wParam.
void PostQuitMessage(int exit_code);

// Asks Windows to end the session. EW_RESTARTWINDOWS on a host tells the user that the session
// must be restarted to finish the installation and ends the calling task (it does not return).
BOOL ExitWindows(DWORD flags, UINT reserved);
