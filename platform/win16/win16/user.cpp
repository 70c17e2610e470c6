// The USER services of the layer, bound to the real USER of Windows 3.0: resources, windows,
// dialogs, message boxes and messages. The structures go out in their 16-bit form.
#include <cstddef>
#include <cstdint>

#include "platform/win16/win16/far_call.h"
#include "platform/win16/win16/task.h"
#include "platform/win16/windows.h"

using win16::Far;
using win16::PascalCall;

namespace {

// The window procedure of the program's class. USER calls the module's entry 1
// (win16_window_proc in task.asm), which comes here; the programs register one class.
WNDPROC g_window_procedure = nullptr;

// The loading box of the program, so that showing and destroying it can be logged by its
// template number, as on the host.
HWND g_dialog = 0;
// Holds a meaningful number only while g_dialog is not 0: CreateDialog sets the two together, and
// DestroyWindow clears only the handle.
unsigned g_dialog_id = 0;

// A resource name as USER takes it: a number as 0:number, a text as a far pointer.
std::uint32_t ResourceName(LPCSTR name) {
  // The number case must be caught first, because such a name is no address. IDC_ARROW, 32512,
  // goes out as 0x00007F00, and a null name, as for a class without a menu, goes out as 0.
  if (IS_INTRESOURCE(name))
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(name));
  return Far(name);
}

struct [[gnu::packed]] Rect16 {
  std::int16_t left, top, right, bottom;
};

// Packing keeps lParam at offset 6, directly after the three words; natural 4-byte alignment would
// move it to 8 and USER would read the wrong bytes. The fields add up to 2+2+2+4+4+2+2 = 18.
struct [[gnu::packed]] Msg16 {
  WORD hwnd;
  WORD message;
  WORD wParam;
  DWORD lParam;
  DWORD time;
  std::int16_t x, y;
};
static_assert(sizeof(Msg16) == 18);

// Narrows the program's MSG for USER. lParam keeps its 32 bits and only changes sign type; the
// point is cut to 16-bit signed values, so -1 stays -1 when GetMessage widens it again.
void ToMsg16(const MSG& in, Msg16& out) {
  out = Msg16{in.hwnd,
              in.message,
              in.wParam,
              static_cast<DWORD>(in.lParam),
              in.time,
              static_cast<std::int16_t>(in.pt.x),
              static_cast<std::int16_t>(in.pt.y)};
}

}  // namespace

// The path from USER back into the program. The arguments arrive widened to 32 bits and are cut to
// the 16-bit types the procedure declares, while lParam passes whole.
extern "C" std::int32_t win16_call_window_proc(std::uint32_t hwnd, std::uint32_t message,
                                               std::uint32_t wParam, std::int32_t lParam) {
  // No procedure is known before RegisterClass or after it failed, so such a message gets USER's
  // default handling instead of a call through null.
  if (g_window_procedure == nullptr) {
    return static_cast<std::int32_t>(PascalCall()
                                         .Word(hwnd)
                                         .Word(message)
                                         .Word(wParam)
                                         .Dword(static_cast<std::uint32_t>(lParam))
                                         .Call(win16_import_DefWindowProc));
  }
  return g_window_procedure(static_cast<HWND>(hwnd), static_cast<UINT>(message),
                            static_cast<WPARAM>(wParam), lParam);
}

int LoadString(HINSTANCE hInstance, UINT id, LPSTR buffer, int size) {
  // The result is a 16-bit int in the low word; the cast drops the upper half and keeps the sign
  // when it widens to int. GetSystemMetrics and MessageBox do the same.
  return static_cast<std::int16_t>(PascalCall()
                                       .Word(hInstance)
                                       .Word(id)
                                       .Pointer(buffer)
                                       .Word(static_cast<std::uint32_t>(size))
                                       .Call(win16_import_LoadString));
}

ATOM RegisterClass(const WNDCLASS* window_class) {
  if (window_class == nullptr) return 0;
  // USER is given the module's own entry, not lpfnWndProc. The program's procedure stays in
  // g_window_procedure, where win16_call_window_proc finds it.
  const std::uint32_t entry = win16::CodeDword(win16_window_entry);
  if ((entry >> 16) == 0) return 0;  // a module without the window procedure entry
  // The 16-bit WNDCLASS, packed so that the procedure's DWORD sits at offset 2: 2+4+2+2+8+4+4 = 26
  // bytes.
  struct [[gnu::packed]] WndClass16 {
    WORD style;
    DWORD procedure;
    std::int16_t class_extra, window_extra;
    WORD instance, icon, cursor, background;
    DWORD menu_name, class_name;
  };
  static_assert(sizeof(WndClass16) == 26);
  const WndClass16 block{window_class->style,
                         entry,
                         static_cast<std::int16_t>(window_class->cbClsExtra),
                         static_cast<std::int16_t>(window_class->cbWndExtra),
                         window_class->hInstance,
                         window_class->hIcon,
                         window_class->hCursor,
                         window_class->hbrBackground,
                         ResourceName(window_class->lpszMenuName),
                         Far(window_class->lpszClassName)};
  // Stored before USER hears of the class, so a message for it always finds its procedure; a
  // refused registration, atom 0, takes it back.
  g_window_procedure = window_class->lpfnWndProc;
  const auto atom =
      static_cast<ATOM>(PascalCall().Pointer(&block).Call(win16_import_RegisterClass));
  if (atom == 0) g_window_procedure = nullptr;
  return atom;
}

HWND CreateWindow(LPCSTR class_name, LPCSTR title, DWORD style, int x, int y, int width, int height,
                  HWND parent, HMENU menu, HINSTANCE instance, void* param) {
  // The arguments follow the order of the declaration. Positions and sizes travel as words:
  // CW_USEDEFAULT, -32768, becomes 0xFFFF8000, whose low word 0x8000 is the value Windows expects.
  return static_cast<HWND>(PascalCall()
                               .Pointer(class_name)
                               .Pointer(title)
                               .Dword(style)
                               .Word(static_cast<std::uint32_t>(x))
                               .Word(static_cast<std::uint32_t>(y))
                               .Word(static_cast<std::uint32_t>(width))
                               .Word(static_cast<std::uint32_t>(height))
                               .Word(parent)
                               .Word(menu)
                               .Word(instance)
                               .Pointer(param)
                               .Call(win16_import_CreateWindow));
}

HWND CreateDialog(HINSTANCE hInstance, LPCSTR name, HWND parent, DLGPROC procedure) {
  // The loading box needs no procedure of its own: USER's default dialog handling serves it.
  (void)procedure;
  const auto dialog = static_cast<HWND>(PascalCall()
                                            .Word(hInstance)
                                            .Dword(ResourceName(name))
                                            .Word(parent)
                                            .Dword(0)
                                            .Call(win16_import_CreateDialog));
  // Only a dialog named by number is remembered, since the log identifies it by that number. A
  // later numbered dialog replaces the record; one named by text, or a failed creation, leaves it
  // as it was.
  if (dialog != 0 && IS_INTRESOURCE(name)) {
    g_dialog = dialog;
    g_dialog_id = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(name));
  }
  return dialog;
}

BOOL ShowWindow(HWND window, int command) {
  const auto result = static_cast<BOOL>(PascalCall()
                                            .Word(window)
                                            .Word(static_cast<std::uint32_t>(command))
                                            .Call(win16_import_ShowWindow));
  // The test against 0 matters because g_dialog is 0 while no dialog is recorded. Hiding the box
  // logs nothing.
  if (window != 0 && window == g_dialog && command != SW_HIDE) {
    RECT rect{};
    // Read after USER has shown the window, so the log gets its actual place. Template 100 at
    // 120,90 gives "dialog-show 100 120 90".
    GetWindowRect(window, &rect);
    win16::EventLine()
        .Text("dialog-show ")
        .Number(static_cast<std::int32_t>(g_dialog_id))
        .Text(" ")
        .Number(rect.left)
        .Text(" ")
        .Number(rect.top)
        .Log();
  }
  return result;
}

void UpdateWindow(HWND window) {
  PascalCall().Word(window).Call(win16_import_UpdateWindow);
}

void MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) {
  PascalCall()
      .Word(window)
      .Word(static_cast<std::uint32_t>(x))
      .Word(static_cast<std::uint32_t>(y))
      .Word(static_cast<std::uint32_t>(width))
      .Word(static_cast<std::uint32_t>(height))
      .Word(static_cast<std::uint32_t>(repaint))
      .Call(win16_import_MoveWindow);
}

void GetWindowRect(HWND window, RECT* rect) {
  if (rect == nullptr) return;
  // Starts as zeros, so the caller gets an empty rectangle when USER fills nothing in.
  Rect16 r{};
  PascalCall().Word(window).Pointer(&r).Call(win16_import_GetWindowRect);
  *rect = RECT{r.left, r.top, r.right, r.bottom};
}

int GetSystemMetrics(int index) {
  // The value comes from the running display through USER, so it need not match the 640 x 480
  // screen model.
  return static_cast<std::int16_t>(
      PascalCall().Word(static_cast<std::uint32_t>(index)).Call(win16_import_GetSystemMetrics));
}

BOOL DestroyWindow(HWND window) {
  // Decided before the call, while the record still stands; the event is written afterwards and so
  // follows anything logged while the window is being destroyed.
  const bool dialog = window != 0 && window == g_dialog;
  const auto result = static_cast<BOOL>(PascalCall().Word(window).Call(win16_import_DestroyWindow));
  if (dialog) {
    win16::EventLine().Text("dialog-destroy ").Number(static_cast<std::int32_t>(g_dialog_id)).Log();
    g_dialog = 0;
  }
  return result;
}

HWND FindWindow(LPCSTR class_name, LPCSTR title) {
  return static_cast<HWND>(
      PascalCall().Pointer(class_name).Pointer(title).Call(win16_import_FindWindow));
}

HCURSOR LoadCursor(HINSTANCE hInstance, LPCSTR name) {
  return static_cast<HCURSOR>(
      PascalCall().Word(hInstance).Dword(ResourceName(name)).Call(win16_import_LoadCursor));
}

HCURSOR SetCursor(HCURSOR cursor) {
  return static_cast<HCURSOR>(PascalCall().Word(cursor).Call(win16_import_SetCursor));
}

int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT style) {
  // Logged before the call, which returns only once the user has answered. The tab separates
  // caption from text, in that order, although USER takes the text first.
  win16::EventLine().Text("messagebox ").Text(caption).Text("\t").Text(text).Log();
  return static_cast<std::int16_t>(
      PascalCall().Word(owner).Pointer(text).Pointer(caption).Word(style).Call(
          win16_import_MessageBox));
}

UINT RegisterWindowMessage(LPCSTR name) {
  return static_cast<UINT>(PascalCall().Pointer(name).Call(win16_import_RegisterWindowMessage));
}

BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return static_cast<BOOL>(PascalCall()
                               .Word(window)
                               .Word(message)
                               .Word(wParam)
                               .Dword(static_cast<std::uint32_t>(lParam))
                               .Call(win16_import_PostMessage));
}

BOOL GetMessage(MSG* message, HWND window, UINT first, UINT last) {
  // USER fills this 16-bit copy, which is then widened field by field, so the program's MSG may
  // have another layout. A null `message` still removes a message from the queue.
  Msg16 m{};
  const auto result = static_cast<BOOL>(
      PascalCall().Pointer(&m).Word(window).Word(first).Word(last).Call(win16_import_GetMessage));
  // Copied even when the result is FALSE, so that after WM_QUIT the caller can read the exit code
  // from wParam.
  if (message != nullptr) {
    *message =
        MSG{m.hwnd, m.message, m.wParam, static_cast<LPARAM>(m.lParam), m.time, POINT{m.x, m.y}};
  }
  return result;
}

BOOL TranslateMessage(const MSG* message) {
  Msg16 m{};
  ToMsg16(*message, m);
  return static_cast<BOOL>(PascalCall().Pointer(&m).Call(win16_import_TranslateMessage));
}

// USER finds the window's procedure itself; for the program's class that leads through the module
// entry to win16_call_window_proc and on to g_window_procedure. `message` must not be null, as in
// TranslateMessage.
LRESULT DispatchMessage(const MSG* message) {
  Msg16 m{};
  ToMsg16(*message, m);
  return static_cast<LRESULT>(PascalCall().Pointer(&m).Call(win16_import_DispatchMessage));
}

LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return static_cast<LRESULT>(PascalCall()
                                  .Word(window)
                                  .Word(message)
                                  .Word(wParam)
                                  .Dword(static_cast<std::uint32_t>(lParam))
                                  .Call(win16_import_DefWindowProc));
}

// The low word of the exit code comes back as wParam of the WM_QUIT that makes GetMessage return
// FALSE.
void PostQuitMessage(int exit_code) {
  PascalCall().Word(static_cast<std::uint32_t>(exit_code)).Call(win16_import_PostQuitMessage);
}

BOOL ExitWindows(DWORD flags, UINT reserved) {
  // Must come before the call: when Windows agrees to end the session, control does not come back
  // here to log it.
  win16::EventLine().Text("exitwindows ").Hex(flags).Log();
  return static_cast<BOOL>(PascalCall().Dword(flags).Word(reserved).Call(win16_import_ExitWindows));
}
