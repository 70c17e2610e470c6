// The desktop of a terminal, as USER keeps it in Windows 3.0: one owner draws every window of
// every task on the terminal and gives each keystroke to the task of the top window.
//
// The owner is a small process of the layer, started by the first task that shows a window on a
// terminal. It alone sets the terminal up, draws, reads keys, follows resizes, stops and
// continues, takes snapshots (SIGUSR1) and gives the terminal back. Tasks are its clients over a
// Unix socket in the private per-user folder ("desk-" with the terminal's device number and the
// owner's process group in hex): they send their windows' pictures and receive the keys meant
// for them. A client's end is seen at once, when its connection closes; the desktop ends when
// the task that started it leaves, and the tasks of its job end with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/backend.h"

namespace win16::detail {

inline constexpr int kDesktopColumns = 80;
// The most rows a desktop has (the VGA desktop).
inline constexpr int kDesktopRows = 30;
// The teal of the Windows 3.0 desktop: black on cyan.
inline constexpr std::uint8_t kDesktopAttribute = 0x30;

// The screen the desktop stands for, as Windows 3.0 takes it from the display adapter: the VGA
// screen of 640 x 480 in cells of 8 x 16 pixels (80 x 30), or the EGA screen of 640 x 350 in
// cells of 8 x 14 (80 x 25).
struct Geometry {
  int rows = 30;
  int cell_height = 16;
  int screen_height = 480;
};
inline constexpr int kCellWidth = 8;
inline constexpr int kScreenWidth = 640;
inline constexpr Geometry kVgaGeometry{30, 16, 480};
inline constexpr Geometry kEgaGeometry{25, 14, 350};

// The geometry for a terminal of `terminal_rows` rows: 30 or more give the VGA desktop, fewer
// the EGA one (below 25 rows the terminal shows its too-small notice instead).
Geometry GeometryForRows(int terminal_rows);

// The geometry of this task's desktop: the owner's (joining it, which starts it when there is
// none), or the VGA one headless and when no desktop can be reached.
Geometry DesktopGeometry();

// A window's picture: `width` x `height` cells (character, attribute) at (column, row) of the
// desktop; it may stand partly outside, and only what lies inside is shown.
struct Cells {
  int column = 0;
  int row = 0;
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> cells;  // width * height * 2 bytes
};

// Puts `window` on top of the desktop and shows it; returns its handle in this task (never 0),
// or 0 when the desktop cannot be shown (no terminal, no owner). The first call joins the
// desktop.
unsigned AddToDesktop(const Cells& window);

// Moves a window of this task; what it uncovers shows what lies under it.
void MoveOnDesktop(unsigned handle, int column, int row);

// Takes a window of this task off the desktop; what lay under it shows again.
void RemoveFromDesktop(unsigned handle);

// Waits for a keystroke meant for this task (its window is on top); false when none can come
// (the desktop has ended: a task that did not start it may join a desktop again with its next
// window, where its windows of the ended desktop are gone).
bool ReadDesktopKey(host::Key& key);

// Takes what the owner sent without waiting (keys that no box of this task waits for are
// dropped) and sees whether the desktop still stands.
void ServiceDesktop();

// Leaves the desktop: this task's windows go. The task that started the desktop waits until the
// owner has given the terminal back. Safe to call more than once, and when never joined.
void LeaveDesktop();

// Before the first window: a snapshot asked of this task (SIGUSR1) is passed to the owner, so the
// signal never ends a task.
void PrepareTaskSignals();

// Composes `windows` (bottom first) onto the bare desktop of `rows` rows: 80 x rows cells.
std::vector<std::uint8_t> ComposeDesktop(const std::vector<const Cells*>& windows,
                                         int rows = kDesktopRows);

// The messages between a task and the owner, one a packet (little-endian):
//   task to owner                 owner to task
//   1 hello: u32 pgrp, name       0x81 welcome: u8 showing, u16 rows, u16 cell height,
//   2 add: u32 handle, i16 col,        u32 owner pid, u32 owner pgrp
//     i16 row, u16 w, u16 h, cells  0x82 key: u8 character, u8 scan
//   3 move: u32 handle, i16 col,   0x83 left (the task may end now)
//     i16 row
//   4 remove: u32 handle
//   5 leave
//   6 waiting (for a key)
// A packet that does not read as one of these, or names a window the task does not have, is
// garbage: the owner drops the task.
namespace desk {
enum : std::uint8_t {
  kHello = 1,
  kAdd = 2,
  kMove = 3,
  kRemove = 4,
  kLeave = 5,
  kWaiting = 6,
  kWelcome = 0x81,
  kKey = 0x82,
  kLeft = 0x83,
};
inline constexpr std::size_t kMostPacketBytes = 16 + kDesktopColumns * kDesktopRows * 2;
inline constexpr std::size_t kMostNameBytes = 32;
}  // namespace desk

// The owner's picture of the desktop, kept apart from the terminal and the sockets so that it
// can be driven directly: the clients with their windows in z-order, and whose window is on top.
class Desk {
 public:
  // `owner_pid` and `owner_pgrp` are told to every client in its welcome.
  explicit Desk(Geometry geometry, long owner_pid = 0, long owner_pgrp = 0)
      : geometry_(geometry), owner_pid_(owner_pid), owner_pgrp_(owner_pgrp) {}

  // A client connected; `pid` is what the kernel vouches for.
  void Connect(int client, long pid);

  // Takes one packet of `client`. False when it is garbage (the caller drops the client).
  // `changed` is set when the picture changed; a hello or leave leaves its answer in `reply`.
  bool Take(int client, const std::uint8_t* bytes, std::size_t size, bool showing,
            std::string& reply, bool& changed);

  // The client is gone: its windows vanish. True when it had any.
  bool Disconnect(int client);

  // The client whose window is on top, or -1 when the desktop is bare.
  int Focus() const;

  std::vector<std::uint8_t> Compose() const;

  // The owner's own box (the end-task confirmation), drawn above every task's; null hides it.
  void SetOwnBox(const Cells* box);
  bool HasOwnBox() const { return has_own_box_; }

  struct Client {
    int id = -1;
    long pid = 0;
    long pgrp = 0;
    bool hello = false;
    bool waiting = false;  // it waits for a key
    bool leaving = false;
    std::string name;
  };
  Client* Find(int client);
  const std::vector<Client>& clients() const { return clients_; }
  const Geometry& geometry() const { return geometry_; }

 private:
  struct Window {
    int client = -1;
    std::uint32_t handle = 0;
    Cells picture;
  };
  Geometry geometry_;
  long owner_pid_;
  long owner_pgrp_;
  std::vector<Client> clients_;
  std::vector<Window> windows_;  // bottom first
  bool has_own_box_ = false;
  Cells own_box_;
};

// The welcome packet the owner sends.
std::string WelcomePacket(const Geometry& geometry, bool showing, long owner_pid, long owner_pgrp);

// Runs the owner on the terminal of standard input and output, with `listener` (may be -1) for
// new clients and `starter` the connection of the task that started it. Never returns.
[[noreturn]] void RunOwner(int listener, int starter, const std::string& socket_path);

}  // namespace win16::detail
