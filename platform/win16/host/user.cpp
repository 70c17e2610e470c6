// USER: window classes, windows and dialogs, the message queue, metrics and cursors.
//
// Screen model: the screen of the desktop's adapter (desktop.h), VGA 640 x 480 or EGA 640 x 350,
// a 32 x 32 mouse cursor, and the system font as one cell: base units of 8 x 16 pixels on VGA,
// so a dialog unit is 8 / 4 = 2 pixels across and 16 / 8 = 2 down, and 8 x 14 on EGA (1.75
// down). A dialog with a caption and a modal frame gets 5 pixels of frame at the left and the
// right and a caption bar of the font's height and 4 pixels on top (its upper edge is the
// frame's), so the 160 x 40 unit loading box measures 330 x 100 pixels on VGA, 330 x 88 on EGA.
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "host.h"
#include "ipc.h"
#include "platform/win16/ne_format.h"
#include "platform/win16/windows.h"
#include "resources.h"
#include "screen.h"

namespace win16::detail {
namespace {

constexpr int kCursorSize = 32;
constexpr int kFrameWidth = 5;

int CaptionHeight() {
  return DesktopGeometry().cell_height + 4;
}

struct ClassInfo {
  ATOM atom;
  WNDPROC procedure;
};

struct Window {
  std::string class_name;
  std::string title;
  WNDPROC procedure = nullptr;
  DWORD style = 0;
  RECT rect{};
  bool visible = false;
  bool shown_once = false;
  unsigned desktop_handle = 0;  // the dialog's picture on the desktop, 0 while not drawn
  bool published = false;
  unsigned dialog_id = 0;  // non-zero for a dialog from the resources
  std::vector<std::string> texts;
};

struct CaseLess {
  bool operator()(const std::string& a, const std::string& b) const {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
  }
};

std::map<std::string, ClassInfo, CaseLess> g_classes;
std::map<HWND, Window> g_windows;
std::deque<MSG> g_queue;
HWND g_next_local = 0xF000;  // dialogs are known only in their own task
ATOM g_next_atom = 0xC000;
HCURSOR g_cursor = 1;

// The wait of a headless run ends when nothing is left that could post a message for this long
// (ORVEN_WIN16_IDLE_MS, default 2 seconds).
constexpr int kIdlePollMs = 100;
constexpr int kDefaultIdleLimitMs = 2000;

int IdleLimitMs() {
  static const int limit = [] {
    const char* text = std::getenv("ORVEN_WIN16_IDLE_MS");
    if (text == nullptr || *text == '\0') return kDefaultIdleLimitMs;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (*end != '\0' || value < 0 || value > 24L * 3600 * 1000) return kDefaultIdleLimitMs;
    return static_cast<int>(value);
  }();
  return limit;
}

Window* Find(HWND hwnd) {
  const auto it = g_windows.find(hwnd);
  return it == g_windows.end() ? nullptr : &it->second;
}

// A reader over a dialog template that refuses to run past its end.
struct TemplateReader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  bool ok = true;

  unsigned Byte() {
    if (at >= size) {
      ok = false;
      return 0;
    }
    return data[at++];
  }
  unsigned Word() { return Byte() | (Byte() << 8); }
  std::uint32_t Dword() { return Word() | (static_cast<std::uint32_t>(Word()) << 16); }
  std::string Text() {
    std::string text;
    for (unsigned c = Byte(); ok && c != 0; c = Byte()) text += static_cast<char>(c);
    return text;
  }
  // A menu or class name: empty, 0xFF and an ordinal, or a text.
  void NameOrOrdinal() {
    if (at < size && data[at] == 0xFF) {
      Byte();
      Word();
    } else {
      Text();
    }
  }
};

}  // namespace
}  // namespace win16::detail

using win16::detail::Find;
using win16::detail::g_windows;

ATOM RegisterClass(const WNDCLASS* window_class) {
  using namespace win16::detail;
  if (window_class == nullptr || window_class->lpszClassName == nullptr ||
      IS_INTRESOURCE(window_class->lpszClassName) || *window_class->lpszClassName == '\0' ||
      window_class->lpfnWndProc == nullptr) {
    return 0;
  }
  if (g_classes.count(window_class->lpszClassName) != 0) return 0;
  const ATOM atom = g_next_atom++;
  g_classes[window_class->lpszClassName] = ClassInfo{atom, window_class->lpfnWndProc};
  return atom;
}

HWND CreateWindow(LPCSTR class_name, LPCSTR title, DWORD style, int x, int y, int width, int height,
                  HWND, HMENU, HINSTANCE, void*) {
  using namespace win16::detail;
  if (class_name == nullptr || IS_INTRESOURCE(class_name)) return 0;
  const auto found = g_classes.find(class_name);
  if (found == g_classes.end()) return 0;
  Window window;
  window.class_name = found->first;
  window.title = title == nullptr ? "" : title;
  window.procedure = found->second.procedure;
  window.style = style;
  // A popup window takes CW_USEDEFAULT as 0.
  if (x == CW_USEDEFAULT) x = 0;
  if (y == CW_USEDEFAULT) y = 0;
  if (width == CW_USEDEFAULT) width = 0;
  if (height == CW_USEDEFAULT) height = 0;
  window.rect = RECT{x, y, x + width, y + height};
  const HWND hwnd = PublishWindow(window.class_name.c_str(), window.title.c_str());
  if (hwnd == 0) return 0;
  window.published = true;
  window.visible = (style & WS_VISIBLE) != 0;
  g_windows[hwnd] = window;
  return hwnd;
}

HWND CreateDialog(HINSTANCE hInstance, LPCSTR name, HWND, DLGPROC) {
  using namespace win16::detail;
  if (hInstance != win16::ThisInstance() || name == nullptr) return 0;
  const std::uint16_t id =
      IS_INTRESOURCE(name)
          ? static_cast<std::uint16_t>(0x8000 | reinterpret_cast<std::uintptr_t>(name))
          : NamedId(ne::kTypeDialog, name);
  Bytes resource;
  if (id == 0 || !FindResource(ne::kTypeDialog, id, resource)) return 0;
  TemplateReader in{resource.data, resource.size};
  Window window;
  window.style = in.Dword();
  const unsigned count = in.Byte();
  const int x = static_cast<std::int16_t>(in.Word());
  const int y = static_cast<std::int16_t>(in.Word());
  const int cx = static_cast<std::int16_t>(in.Word());
  const int cy = static_cast<std::int16_t>(in.Word());
  in.NameOrOrdinal();  // menu
  in.NameOrOrdinal();  // class
  window.title = in.Text();
  if ((window.style & 0x40u) != 0) {  // DS_SETFONT: point size and face name
    in.Word();
    in.Text();
  }
  for (unsigned i = 0; i < count && in.ok; ++i) {
    for (int k = 0; k < 5; ++k) in.Word();  // x, y, cx, cy, id
    in.Dword();
    if (in.at < in.size && (in.data[in.at] & 0x80) != 0) {
      in.Byte();
    } else {
      in.Text();
    }
    if (in.at < in.size && in.data[in.at] == 0xFF) {
      in.Byte();
      in.Word();
    } else {
      window.texts.push_back(in.Text());
    }
    const unsigned extra = in.Byte();
    in.at += extra;
  }
  if (!in.ok || in.at > in.size) return 0;
  // Dialog units to pixels with the system font's base units, plus the frame.
  const int base_height = DesktopGeometry().cell_height;
  const auto down = [&](int units) { return units * base_height / 8; };
  int width = cx * 2, height = down(cy);
  if ((window.style & WS_CAPTION) == WS_CAPTION) {
    width += 2 * kFrameWidth;
    height += CaptionHeight();
  }
  window.rect = RECT{x * 2, down(y), x * 2 + width, down(y) + height};
  window.dialog_id = id & 0x7FFF;
  window.class_name = "#32770";
  window.procedure = nullptr;
  window.visible = false;
  const HWND hwnd = g_next_local++;
  if (hwnd < 0xF000) return 0;
  g_windows[hwnd] = window;
  return hwnd;
}

BOOL ShowWindow(HWND hwnd, int command) {
  using namespace win16::detail;
  Window* window = Find(hwnd);
  if (window == nullptr) return FALSE;
  const BOOL before = window->visible ? TRUE : FALSE;
  window->visible = command != SW_HIDE;
  if (window->dialog_id != 0 && window->visible && !before) {
    const RECT& r = window->rect;
    window->desktop_handle = ShowDialogBox(window->dialog_id, r.left, r.top, r.right - r.left,
                                           r.bottom - r.top, window->title, window->texts);
    window->shown_once = true;
  } else if (window->dialog_id != 0 && !window->visible && window->desktop_handle != 0) {
    // A hidden box leaves the desktop; what lay under it shows again.
    RemoveFromDesktop(window->desktop_handle);
    window->desktop_handle = 0;
  }
  return before;
}

void UpdateWindow(HWND) {
  // Boxes are drawn completely when they are shown, so nothing is left to paint.
}

void MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL) {
  using namespace win16::detail;
  Window* window = Find(hwnd);
  if (window == nullptr) return;
  const RECT before = window->rect;
  window->rect = RECT{x, y, x + width, y + height};
  if (window->desktop_handle == 0) return;
  // A drawn box moves on the desktop; one that changes its size is drawn anew, on top.
  if (before.right - before.left == width && before.bottom - before.top == height) {
    MoveDialogBox(window->desktop_handle, x, y);
  } else {
    RemoveFromDesktop(window->desktop_handle);
    window->desktop_handle = AddToDesktop(DialogBoxCells(
        x, y, width, height, window->title, window->texts, DesktopGeometry().cell_height));
  }
}

void GetWindowRect(HWND hwnd, RECT* rect) {
  if (rect == nullptr) return;
  if (auto* window = Find(hwnd)) {
    *rect = window->rect;
  } else {
    *rect = RECT{0, 0, 0, 0};
  }
}

int GetSystemMetrics(int index) {
  using namespace win16::detail;
  switch (index) {
    case SM_CXSCREEN:
      return kScreenWidth;
    case SM_CYSCREEN:
      return DesktopGeometry().screen_height;
    case SM_CYCAPTION:
      return CaptionHeight();
    case SM_CXDLGFRAME:
      return kFrameWidth;
    case SM_CYDLGFRAME:
      return 0;
    case SM_CXCURSOR:
    case SM_CYCURSOR:
      return kCursorSize;
    default:
      return 0;
  }
}

BOOL DestroyWindow(HWND hwnd) {
  using namespace win16::detail;
  Window* window = Find(hwnd);
  if (window == nullptr) return FALSE;
  if (window->procedure != nullptr) window->procedure(hwnd, WM_DESTROY, 0, 0);
  window = Find(hwnd);  // the procedure may have destroyed it already
  if (window == nullptr) return TRUE;
  if (window->dialog_id != 0) HideDialogBox(window->dialog_id, window->desktop_handle);
  if (window->published) WithdrawWindow(hwnd);
  g_windows.erase(hwnd);
  return TRUE;
}

HWND FindWindow(LPCSTR class_name, LPCSTR title) {
  long pid = 0;
  if (class_name != nullptr && IS_INTRESOURCE(class_name)) return 0;
  return win16::detail::LookUpWindow(class_name, title, pid);
}

HCURSOR LoadCursor(HINSTANCE hInstance, LPCSTR name) {
  if (hInstance != 0 || !IS_INTRESOURCE(name)) return 0;
  if (name == IDC_ARROW) return 1;
  if (name == IDC_WAIT) return 2;
  return 0;
}

HCURSOR SetCursor(HCURSOR cursor) {
  const HCURSOR before = win16::detail::g_cursor;
  win16::detail::g_cursor = cursor;
  return before;
}

int MessageBox(HWND, LPCSTR text, LPCSTR caption, UINT style) {
  win16::detail::ShowMessageBox(caption, text, (style & 0x00F0) == MB_ICONEXCLAMATION);
  return IDOK;
}

UINT RegisterWindowMessage(LPCSTR name) {
  if (name == nullptr || IS_INTRESOURCE(name)) return 0;
  return win16::detail::RegisterName(name);
}

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  using namespace win16::detail;
  if (Find(hwnd) != nullptr) {
    g_queue.push_back(MSG{hwnd, message, wParam, lParam, 0, POINT{0, 0}});
    return TRUE;
  }
  const long pid = OwnerOf(hwnd);
  if (pid == 0) return FALSE;
  return SendToTask(pid, Posted{hwnd, message, wParam, lParam}) ? TRUE : FALSE;
}

BOOL GetMessage(MSG* message, HWND, UINT, UINT) {
  using namespace win16::detail;
  if (message == nullptr) return FALSE;
  int idle_ms = 0;
  while (g_queue.empty()) {
    Posted posted{};
    // A message for a window that is gone (or was never this task's) is dropped.
    if (!win16::RunsUnattended()) {
      // The desktop is seen to between waits, and every program this task started that has
      // ended is reaped.
      ServiceDesktop();
      ChildrenRunning();
      if (ReceiveFromTasks(posted, kIdlePollMs)) {
        if (Find(posted.hwnd) != nullptr) {
          g_queue.push_back(MSG{posted.hwnd, posted.message, posted.wparam, posted.lparam, 0, {}});
        }
        continue;
      }
      if (CanReceive()) continue;
      // Without a socket nothing can ever arrive.
      std::fprintf(stderr, "win16: no message can reach this program; it ends.\n");
      win16::EndTask(0);
    }
    if (ReceiveFromTasks(posted, kIdlePollMs)) {
      idle_ms = 0;
      if (Find(posted.hwnd) != nullptr) {
        g_queue.push_back(MSG{posted.hwnd, posted.message, posted.wparam, posted.lparam, 0, {}});
      }
      continue;
    }
    if (ChildrenRunning()) {
      idle_ms = 0;
      continue;
    }
    idle_ms += kIdlePollMs;
    if (idle_ms >= IdleLimitMs()) {
      // Headless runs never wait for a person: with no program left that could post, the
      // wait would never end.
      std::fprintf(stderr, "win16: no program is left to post a message; the task ends.\n");
      win16::EndTask(0);
    }
  }
  *message = g_queue.front();
  g_queue.pop_front();
  return message->message == WM_QUIT ? FALSE : TRUE;
}

BOOL TranslateMessage(const MSG*) {
  return FALSE;
}

LRESULT DispatchMessage(const MSG* message) {
  if (message == nullptr) return 0;
  win16::detail::Window* window = Find(message->hwnd);
  if (window == nullptr) return 0;
  if (window->procedure == nullptr) {
    return DefWindowProc(message->hwnd, message->message, message->wParam, message->lParam);
  }
  return window->procedure(message->hwnd, message->message, message->wParam, message->lParam);
}

LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM, LPARAM) {
  if (message == WM_CLOSE) DestroyWindow(hwnd);
  return 0;
}

void PostQuitMessage(int exit_code) {
  win16::detail::g_queue.push_back(
      MSG{0, WM_QUIT, static_cast<WPARAM>(exit_code), 0, 0, POINT{0, 0}});
}
