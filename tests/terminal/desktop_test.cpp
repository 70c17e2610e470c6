// The owner's picture of the desktop, driven by the packets of its clients: windows stack in the
// order they are drawn, moving or removing one shows what lies under it, keys go to the task of
// the top window, and a packet that does not read as one drops its client.
#include "platform/win16/host/desktop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win16/host/screen.h"

namespace {

using win16::detail::Cells;
using win16::detail::Desk;
namespace desk = win16::detail::desk;

Cells Filled(int column, int row, int width, int height, char character, std::uint8_t attribute) {
  Cells box{column, row, width, height, {}};
  for (int i = 0; i < width * height; ++i) {
    box.cells.push_back(static_cast<std::uint8_t>(character));
    box.cells.push_back(attribute);
  }
  return box;
}

// The desktop as a picture drawn by hand: teal, then each box in turn.
std::vector<std::uint8_t> Expected(const std::vector<Cells>& boxes, int rows = 30) {
  std::vector<std::uint8_t> cells;
  for (int i = 0; i < 80 * rows; ++i) {
    cells.push_back(' ');
    cells.push_back(0x30);
  }
  for (const Cells& box : boxes) {
    for (int r = 0; r < box.height; ++r) {
      for (int c = 0; c < box.width; ++c) {
        const int column = box.column + c, row = box.row + r;
        if (column < 0 || column >= 80 || row < 0 || row >= rows) continue;
        const std::size_t to = static_cast<std::size_t>(row * 80 + column) * 2;
        const std::size_t from = static_cast<std::size_t>(r * box.width + c) * 2;
        cells[to] = box.cells[from];
        cells[to + 1] = box.cells[from + 1];
      }
    }
  }
  return cells;
}

void Put(std::string& out, std::uint32_t value, int size) {
  for (int i = 0; i < size; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::string Hello(const std::string& name = "TASK") {
  std::string packet(1, static_cast<char>(desk::kHello));
  Put(packet, 77, 4);
  return packet + name;
}
std::string Add(std::uint32_t handle, const Cells& box) {
  std::string packet(1, static_cast<char>(desk::kAdd));
  Put(packet, handle, 4);
  Put(packet, static_cast<std::uint16_t>(box.column), 2);
  Put(packet, static_cast<std::uint16_t>(box.row), 2);
  Put(packet, static_cast<std::uint32_t>(box.width), 2);
  Put(packet, static_cast<std::uint32_t>(box.height), 2);
  return packet + std::string(box.cells.begin(), box.cells.end());
}
std::string Move(std::uint32_t handle, int column, int row) {
  std::string packet(1, static_cast<char>(desk::kMove));
  Put(packet, handle, 4);
  Put(packet, static_cast<std::uint16_t>(column), 2);
  Put(packet, static_cast<std::uint16_t>(row), 2);
  return packet;
}
std::string Remove(std::uint32_t handle) {
  std::string packet(1, static_cast<char>(desk::kRemove));
  Put(packet, handle, 4);
  return packet;
}

bool Take(Desk& d, int client, const std::string& packet, std::string* reply = nullptr) {
  std::string answer;
  bool changed = false;
  const bool ok = d.Take(client, reinterpret_cast<const std::uint8_t*>(packet.data()),
                         packet.size(), true, answer, changed);
  if (reply != nullptr) *reply = answer;
  return ok;
}

TEST(Desk, WindowsStackAndUncoverWhatLiesUnderThem) {
  Desk d(win16::detail::kVgaGeometry);
  d.Connect(1, 100);
  d.Connect(2, 200);
  std::string welcome;
  ASSERT_TRUE(Take(d, 1, Hello(), &welcome));
  EXPECT_EQ(welcome, win16::detail::WelcomePacket(win16::detail::kVgaGeometry, true, 0, 0));
  ASSERT_TRUE(Take(d, 2, Hello()));

  const Cells a = Filled(10, 5, 20, 6, 'A', 0x1F);
  Cells b = Filled(20, 8, 30, 5, 'B', 0x4E);
  const Cells edge = Filled(70, 27, 20, 6, 'E', 0x2F);  // partly off the desktop
  ASSERT_TRUE(Take(d, 1, Add(1, a)));
  EXPECT_EQ(d.Compose(), Expected({a}));
  EXPECT_EQ(d.Focus(), 1);
  ASSERT_TRUE(Take(d, 2, Add(1, b)));  // each client has its own handles
  EXPECT_EQ(d.Compose(), Expected({a, b})) << "drawn later, on top";
  EXPECT_EQ(d.Focus(), 2) << "keys go to the task of the top window";
  ASSERT_TRUE(Take(d, 1, Add(2, edge)));
  EXPECT_EQ(d.Compose(), Expected({a, b, edge}));

  ASSERT_TRUE(Take(d, 2, Move(1, 40, 20)));
  b.column = 40;
  b.row = 20;
  EXPECT_EQ(d.Compose(), Expected({a, b, edge})) << "the moved box uncovers A";
  ASSERT_TRUE(Take(d, 1, Remove(2)));
  EXPECT_EQ(d.Focus(), 2);

  // A client that ends takes its windows with it, and the focus goes to the one beneath.
  EXPECT_TRUE(d.Disconnect(2));
  EXPECT_EQ(d.Compose(), Expected({a}));
  EXPECT_EQ(d.Focus(), 1);

  // The owner's own box lies over every task's.
  const Cells own = Filled(0, 0, 5, 2, 'O', 0x70);
  d.SetOwnBox(&own);
  EXPECT_EQ(d.Compose(), Expected({a, own}));
  d.SetOwnBox(nullptr);

  std::string left;
  ASSERT_TRUE(Take(d, 1, std::string(1, static_cast<char>(desk::kLeave)), &left));
  EXPECT_EQ(left, std::string(1, static_cast<char>(desk::kLeft)));
  EXPECT_EQ(d.Compose(), Expected({})) << "the bare desktop";
  EXPECT_EQ(d.Focus(), -1);
}

TEST(Desk, GarbageIsRefused) {
  const Cells box = Filled(0, 0, 2, 2, 'X', 0x07);
  std::string short_cells = Add(1, box);
  short_cells.pop_back();
  std::string wide = Add(1, Filled(0, 0, 81, 1, 'X', 0x07));
  const struct {
    const char* what;
    std::vector<std::string> packets;  // all but the last are taken
  } cases[] = {
      {"a window before the hello", {Add(1, box)}},
      {"an empty packet", {Hello(), std::string()}},
      {"an unknown kind", {Hello(), std::string(1, '\x7f')}},
      {"a second hello", {Hello(), Hello()}},
      {"a name past 32 bytes", {Hello(std::string(33, 'N'))}},
      {"a hello cut short", {std::string(1, static_cast<char>(desk::kHello)) + "ab"}},
      {"cells one byte short", {Hello(), short_cells}},
      {"cells one byte long", {Hello(), Add(1, box) + "x"}},
      {"a window wider than the desktop", {Hello(), wide}},
      {"a window of no height", {Hello(), Add(1, Filled(0, 0, 2, 0, 'X', 0x07))}},
      {"handle 0", {Hello(), Add(0, box)}},
      {"a handle used twice", {Hello(), Add(1, box), Add(1, box)}},
      {"a move of a window it does not have", {Hello(), Move(9, 1, 1)}},
      {"a remove of a window it does not have", {Hello(), Remove(9)}},
      {"a move with bytes after it", {Hello(), Add(1, box), Move(1, 1, 1) + "x"}},
      {"a leave with bytes after it",
       {Hello(), std::string(1, static_cast<char>(desk::kLeave)) + "x"}},
      {"a packet larger than any window",
       {Hello(), std::string(desk::kMostPacketBytes + 1, static_cast<char>(desk::kAdd))}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Desk d(win16::detail::kVgaGeometry);
    d.Connect(1, 100);
    for (std::size_t i = 0; i + 1 < c.packets.size(); ++i) ASSERT_TRUE(Take(d, 1, c.packets[i]));
    EXPECT_FALSE(Take(d, 1, c.packets.back()));
  }
  // A client the desk does not know sends nothing it takes.
  Desk d(win16::detail::kVgaGeometry);
  EXPECT_FALSE(Take(d, 5, Hello()));
}

TEST(Desk, TheTerminalsRowsChooseTheAdapter) {
  const struct {
    int rows;
    int desktop_rows;
    int cell_height;
    int screen_height;
  } cases[] = {{24, 25, 14, 350}, {25, 25, 14, 350}, {29, 25, 14, 350},
               {30, 30, 16, 480}, {31, 30, 16, 480}, {60, 30, 16, 480}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rows);
    const win16::detail::Geometry g = win16::detail::GeometryForRows(c.rows);
    EXPECT_EQ(g.rows, c.desktop_rows);
    EXPECT_EQ(g.cell_height, c.cell_height);
    EXPECT_EQ(g.screen_height, c.screen_height);
  }
  // An EGA desktop composes 25 rows, and a message box is centred on them.
  Desk d(win16::detail::kEgaGeometry);
  EXPECT_EQ(d.Compose(), Expected({}, 25));
  const Cells box = win16::detail::MessageBoxCells("Caption", "One line", true, 25);
  EXPECT_EQ(box.row, (25 - box.height) / 2);
  EXPECT_EQ(box.column, (80 - box.width) / 2);
}

// Boxes that lie partly off the left and the top edge show only their cells on the desktop, in
// their places; nothing of them wraps onto the row above or the other edge. The expected cells
// are named one by one here, not drawn by a second copy of the composition.
TEST(Desktop, BoxesOffTheLeftAndTopEdgesAreClipped) {
  // Left: 5 x 3 cells at column -3, row 1, lettered a to o row by row.
  Cells left{-3, 1, 5, 3, {}};
  for (int i = 0; i < 15; ++i) {
    left.cells.push_back(static_cast<std::uint8_t>('a' + i));
    left.cells.push_back(0x1F);
  }
  // Top: 3 x 3 cells at column 10, row -2, lettered A to I.
  Cells top{10, -2, 3, 3, {}};
  for (int i = 0; i < 9; ++i) {
    top.cells.push_back(static_cast<std::uint8_t>('A' + i));
    top.cells.push_back(0x4E);
  }
  const std::vector<std::uint8_t> shown = win16::detail::ComposeDesktop({&left, &top});
  ASSERT_EQ(shown.size(), 80u * 30u * 2u);
  struct Cell {
    int column;
    int row;
    char character;
    std::uint8_t attribute;
  };
  const Cell expected[] = {
      {0, 1, 'd', 0x1F},  {1, 1, 'e', 0x1F},  // the last two columns of each row
      {0, 2, 'i', 0x1F},  {1, 2, 'j', 0x1F},  {0, 3, 'n', 0x1F},
      {1, 3, 'o', 0x1F},  {10, 0, 'G', 0x4E},  // the bottom row
      {11, 0, 'H', 0x4E}, {12, 0, 'I', 0x4E},
  };
  std::vector<std::uint8_t> picture(80 * 30 * 2);
  for (std::size_t i = 0; i < picture.size(); i += 2) {
    picture[i] = ' ';
    picture[i + 1] = 0x30;  // the teal desktop
  }
  for (const Cell& cell : expected) {
    const std::size_t at = static_cast<std::size_t>(cell.row * 80 + cell.column) * 2;
    picture[at] = static_cast<std::uint8_t>(cell.character);
    picture[at + 1] = cell.attribute;
  }
  for (int row = 0; row < 30; ++row) {
    for (int column = 0; column < 80; ++column) {
      const std::size_t at = static_cast<std::size_t>(row * 80 + column) * 2;
      EXPECT_EQ(shown[at], picture[at]) << "column " << column << ", row " << row;
      EXPECT_EQ(shown[at + 1], picture[at + 1]) << "column " << column << ", row " << row;
    }
  }
}

}  // namespace
