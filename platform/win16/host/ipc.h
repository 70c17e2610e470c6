// What the programs of one user share on a host: the private folder with the window list, the
// registered names, the single-copy locks and one message socket per task.
//
// Folder layout (all entries owned by the user, never followed through a symlink):
//   atoms          registered names, one a line; line n (from 0) is message 0xC000 + n
//   lock-MODULE    held with flock while a copy of MODULE runs
//   wXXXX          one top-level window: "PID\nCLASS\nTITLE\n", XXXX its handle in hex
//   qPID           the datagram socket on which task PID receives posted messages
//   desk-DEV       the window stack of the desktop on terminal DEV (desktop.h)
#pragma once

#include <cstdint>
#include <string>

namespace win16::detail {

// A posted message as it travels between tasks.
struct Posted {
  std::uint16_t hwnd;
  std::uint16_t message;
  std::uint16_t wparam;
  std::int32_t lparam;
};

// The folder, checked once per task; false when it cannot be used (the reason is printed once).
bool SharedFolder(std::string& folder);

// Opens `path` (inside the folder) with `flags` (O_CREAT makes it mode 0600) without following
// a symlink; -1 unless it is a regular file of this user.
int OpenEntry(const std::string& path, int flags);

// Registers `name` and returns its number (0xC000 + index), or 0.
std::uint16_t RegisterName(const char* name);

// Takes the single-copy lock of `module`; false when another copy holds it.
bool TakeModuleLock(const char* module);

// Publishes a new top-level window and returns its handle, unique among the user's tasks; 0 on
// failure.
std::uint16_t PublishWindow(const char* class_name, const char* title);

// Removes a published window.
void WithdrawWindow(std::uint16_t hwnd);

// The published window of a live task with that class and title (null matches any), or 0.
// `pid` receives its task.
std::uint16_t LookUpWindow(const char* class_name, const char* title, long& pid);

// The task of a published window, or 0.
long OwnerOf(std::uint16_t hwnd);

// Sends `message` to task `pid`'s socket; false when it cannot be delivered.
bool SendToTask(long pid, const Posted& message);

// Waits up to `timeout_ms` (-1 for ever) for a message from a task of the same user; messages
// from other users are dropped. False on timeout.
bool ReceiveFromTasks(Posted& message, int timeout_ms);

// True when this task has (or can open) its message socket, so that messages can arrive.
bool CanReceive();

// Removes everything this task published (windows, socket).
void WithdrawAll();

}  // namespace win16::detail
