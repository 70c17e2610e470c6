// The owner's picture of the desktop: the clients, their windows in z-order, and the packets
// that change them, each read with bounds on every count and size.
#include <algorithm>
#include <cstring>

#include "desktop.h"
#include "platform/host/little_endian.h"

namespace win16::detail {
namespace {

// The lowest byte goes first: 0x0102 with size 2 is written as 02 01. Bits above `size` bytes are
// dropped.
void PutNumber(std::string& out, std::uint32_t value, int size) {
  for (int i = 0; i < size; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A reader that refuses to run past the end of its bytes.
struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  bool ok = true;

  // Reads a number stored low byte first. One short read clears `ok` for good, and each later read
  // then gives 0, so callers can read several fields and test `ok` once. `at` never passes `size`,
  // which keeps `size - at` from wrapping.
  std::uint32_t Number(int width) {
    if (!ok || static_cast<std::size_t>(width) > size - at) {
      ok = false;
      return 0;
    }
    std::uint32_t value = 0;
    for (int i = 0; i < width; ++i) value |= std::uint32_t{data[at + i]} << (8 * i);
    at += static_cast<std::size_t>(width);
    return value;
  }
  // Two's complement, so 0xFFFF reads as -1 and a window can start left of or above the desktop.
  int Signed16() { return static_cast<std::int16_t>(Number(2)); }
  bool AtEnd() const { return ok && at == size; }
};

// A task's name as the end-task box shows it: printable ASCII only, at most 32 characters.
std::string CleanName(const std::uint8_t* bytes, std::size_t size) {
  std::string name;
  for (std::size_t i = 0; i < size && name.size() < desk::kMostNameBytes; ++i) {
    // Replacement goes byte by byte, so a two-byte UTF-8 character shows as two question marks.
    name.push_back(bytes[i] >= 0x20 && bytes[i] < 0x7F ? static_cast<char>(bytes[i]) : '?');
  }
  return name;
}

}  // namespace

Geometry GeometryForRows(int terminal_rows) {
  return terminal_rows >= kVgaGeometry.rows ? kVgaGeometry : kEgaGeometry;
}

std::vector<std::uint8_t> ComposeDesktop(const std::vector<const Cells*>& windows, int rows) {
  rows = std::clamp(rows, 1, kDesktopRows);
  std::vector<std::uint8_t> cells(static_cast<std::size_t>(kDesktopColumns * rows * 2));
  for (std::size_t i = 0; i < cells.size(); i += 2) {
    cells[i] = ' ';
    cells[i + 1] = kDesktopAttribute;
  }
  for (const Cells* window : windows) {
    if (window == nullptr) continue;
    const std::size_t needed =
        static_cast<std::size_t>(std::max(0, window->width)) * std::max(0, window->height) * 2;
    // A picture with fewer cells than its size claims is skipped whole, since the loops below
    // would read past its end.
    if (window->cells.size() < needed) continue;
    for (int r = 0; r < window->height; ++r) {
      const int row = window->row + r;
      if (row < 0 || row >= rows) continue;
      for (int c = 0; c < window->width; ++c) {
        const int column = window->column + c;
        // Clipped cell by cell: with the window at column -2, cells 0 and 1 are skipped and cell 2
        // lands in column 0.
        if (column < 0 || column >= kDesktopColumns) continue;
        const std::size_t from = static_cast<std::size_t>(r * window->width + c) * 2;
        const std::size_t to = static_cast<std::size_t>(row * kDesktopColumns + column) * 2;
        // Later windows overwrite earlier ones, so the last in the list is on top.
        cells[to] = window->cells[from];
        cells[to + 1] = window->cells[from + 1];
      }
    }
  }
  return cells;
}

// The packet is 1 + 1 + 2 + 2 + 4 + 4 = 14 bytes. Greet accepts exactly that length and reads the
// rows at offset 2 and the ids at 6 and 10, so both sides must change together.
std::string WelcomePacket(const Geometry& geometry, bool showing, long owner_pid, long owner_pgrp) {
  std::string packet(1, static_cast<char>(desk::kWelcome));
  PutNumber(packet, showing ? 1 : 0, 1);
  PutNumber(packet, static_cast<std::uint32_t>(geometry.rows), 2);
  PutNumber(packet, static_cast<std::uint32_t>(geometry.cell_height), 2);
  PutNumber(packet, static_cast<std::uint32_t>(owner_pid), 4);
  PutNumber(packet, static_cast<std::uint32_t>(owner_pgrp), 4);
  return packet;
}

void Desk::Connect(int client, long pid) {
  Client entry;
  entry.id = client;
  entry.pid = pid;
  clients_.push_back(entry);
}

// The pointer goes into `clients_`, so it must not be kept across Connect or Disconnect.
Desk::Client* Desk::Find(int client) {
  for (Client& entry : clients_) {
    if (entry.id == client) return &entry;
  }
  return nullptr;
}

// Returns false for a packet it refuses, and no window changes then. `reply` is set for a hello
// and a leave alone, and some packets leave `changed` untouched, so the caller must initialise
// both.
bool Desk::Take(int client, const std::uint8_t* bytes, std::size_t size, bool showing,
                std::string& reply, bool& changed) {
  Client* entry = Find(client);
  if (entry == nullptr || size < 1 || size > desk::kMostPacketBytes) return false;
  Reader in{bytes, size, 1};
  const std::uint8_t kind = bytes[0];
  // Nothing but a hello comes first.
  if (!entry->hello && kind != desk::kHello) return false;
  // Handles are numbered by each task, so two clients can both have a window 1; the client is part
  // of the key.
  const auto window_of = [&](std::uint32_t handle) {
    return std::find_if(windows_.begin(), windows_.end(), [&](const Window& window) {
      return window.client == client && window.handle == handle;
    });
  };
  switch (kind) {
    case desk::kHello: {
      if (entry->hello) return false;
      entry->pgrp = static_cast<long>(in.Number(4));
      if (!in.ok || size - in.at > desk::kMostNameBytes) return false;
      entry->name = CleanName(bytes + in.at, size - in.at);
      entry->hello = true;
      reply = WelcomePacket(geometry_, showing, owner_pid_, owner_pgrp_);
      return true;
    }
    case desk::kAdd: {
      Window window;
      window.client = client;
      window.handle = in.Number(4);
      window.picture.column = in.Signed16();
      window.picture.row = in.Signed16();
      window.picture.width = static_cast<int>(in.Number(2));
      window.picture.height = static_cast<int>(in.Number(2));
      // Width and height are bounded before they are multiplied, so the product stays small. The
      // cells must fill the rest exactly: a 10 by 3 window needs 60 bytes after the 13 of the
      // header. The limit of 1024 windows is shared by all clients.
      if (!in.ok || window.handle == 0 || window.picture.width < 1 ||
          window.picture.width > kDesktopColumns || window.picture.height < 1 ||
          window.picture.height > kDesktopRows ||
          size - in.at !=
              static_cast<std::size_t>(window.picture.width * window.picture.height * 2) ||
          window_of(window.handle) != windows_.end() || windows_.size() >= 1024) {
        return false;
      }
      window.picture.cells.assign(bytes + in.at, bytes + size);
      // The end of `windows_` is the top of the z-order, so a new window also takes the focus.
      windows_.push_back(std::move(window));
      changed = true;
      return true;
    }
    case desk::kMove: {
      const std::uint32_t handle = in.Number(4);
      const int column = in.Signed16();
      const int row = in.Signed16();
      const auto it = window_of(handle);
      if (!in.AtEnd() || it == windows_.end()) return false;
      // A window is at most as wide as the desktop, so either limit already puts it wholly out of
      // view. Its place in the z-order stays the same.
      it->picture.column = std::clamp(column, -kDesktopColumns, kDesktopColumns);
      it->picture.row = std::clamp(row, -kDesktopRows, kDesktopRows);
      changed = true;
      return true;
    }
    case desk::kRemove: {
      const std::uint32_t handle = in.Number(4);
      const auto it = window_of(handle);
      if (!in.AtEnd() || it == windows_.end()) return false;
      windows_.erase(it);
      changed = true;
      return true;
    }
    case desk::kLeave:
      if (!in.AtEnd()) return false;
      // The client stays known, with no windows, until its connection closes.
      changed = std::erase_if(windows_,
                              [&](const Window& window) { return window.client == client; }) != 0;
      entry->leaving = true;
      entry->waiting = false;
      reply = std::string(1, static_cast<char>(desk::kLeft));
      return true;
    case desk::kWaiting:
      if (!in.AtEnd()) return false;
      entry->waiting = true;
      return true;
    default:
      return false;
  }
}

// Returns whether the picture changed: false for a client that had no windows left, for example
// after a leave.
bool Desk::Disconnect(int client) {
  const std::size_t before = windows_.size();
  std::erase_if(windows_, [&](const Window& window) { return window.client == client; });
  std::erase_if(clients_, [&](const Client& entry) { return entry.id == client; });
  return windows_.size() != before;
}

// The client of the topmost window, or -1 without windows. The owner's own box doesn't count.
int Desk::Focus() const {
  return windows_.empty() ? -1 : windows_.back().client;
}

// The box is copied, so the caller needn't keep it. Null just hides it.
void Desk::SetOwnBox(const Cells* box) {
  has_own_box_ = box != nullptr;
  if (box != nullptr) own_box_ = *box;
}

std::vector<std::uint8_t> Desk::Compose() const {
  std::vector<const Cells*> pictures;
  for (const Window& window : windows_) pictures.push_back(&window.picture);
  // Added last, so the owner's box covers every task's window.
  if (has_own_box_) pictures.push_back(&own_box_);
  return ComposeDesktop(pictures, geometry_.rows);
}

}  // namespace win16::detail
