// The Windows layer's desktop in one process, against a back end that keeps the frames it is
// given: windows stack in the order they are drawn, and moving or removing one shows what lies
// under it.
#include "platform/win16/host/desktop.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/host/testing.h"

namespace {

namespace fs = std::filesystem;
using win16::detail::Cells;

class KeepingBackend final : public host::Backend {
 public:
  void Present(const host::Frame& frame) override {
    last.assign(frame.cells, frame.cells + 160 * frame.rows);
    ++presents;
  }
  bool ReadKey(host::Key&) override { return false; }
  void Tone(std::uint16_t) override {}
  void Silence() override {}
  void Bell() override {}
  void Pause(std::uint16_t) override {}
  void Restore() override { ++restores; }
  void Detach() override { ++detaches; }

  std::vector<std::uint8_t> last;
  int presents = 0;
  int restores = 0;
  int detaches = 0;
};

Cells Filled(int column, int row, int width, int height, char character, std::uint8_t attribute) {
  Cells box{column, row, width, height, {}};
  for (int i = 0; i < width * height; ++i) {
    box.cells.push_back(static_cast<std::uint8_t>(character));
    box.cells.push_back(attribute);
  }
  return box;
}

// The desktop as a picture drawn by hand: teal, then each box in turn.
std::vector<std::uint8_t> Expected(const std::vector<Cells>& boxes) {
  std::vector<std::uint8_t> cells;
  for (int i = 0; i < 80 * 30; ++i) {
    cells.push_back(' ');
    cells.push_back(0x30);
  }
  for (const Cells& box : boxes) {
    for (int r = 0; r < box.height; ++r) {
      for (int c = 0; c < box.width; ++c) {
        const int column = box.column + c, row = box.row + r;
        if (column < 0 || column >= 80 || row < 0 || row >= 30) continue;
        const std::size_t to = static_cast<std::size_t>(row * 80 + column) * 2;
        const std::size_t from = static_cast<std::size_t>(r * box.width + c) * 2;
        cells[to] = box.cells[from];
        cells[to + 1] = box.cells[from + 1];
      }
    }
  }
  return cells;
}

// The stack file of this process's terminal (standard output's device; 0 for a pipe or file).
fs::path StackFile(const fs::path& folder) {
  struct stat info {};
  fstat(1, &info);
  char name[32];
  std::snprintf(name, sizeof name, "desk-%llx", static_cast<unsigned long long>(info.st_rdev));
  return folder / name;
}

fs::path PrivateFolder() {
  const fs::path folder = fs::temp_directory_path() / ("desktop-" + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::owner_all);
  setenv("ORVEN_WIN16_DIR", folder.c_str(), 1);
  return folder;
}

void PutNumber(std::string& out, std::uint64_t value, int size) {
  for (int i = 0; i < size; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

TEST(Desktop, ATaskWhoseIdWasTakenByAnotherProcessIsNotOnTheDesktop) {
  // The stack of a session that crashed names a task whose id now belongs to a live process
  // (this test's parent) with another start time. The next task is the first on the terminal:
  // it sets the terminal up and gives it back at the end.
  EXPECT_EXIT(
      {
        const fs::path folder = PrivateFolder();
        std::string stack = "ODK1";
        PutNumber(stack, sizeof(termios), 4);
        stack.append(sizeof(termios), '\0');
        stack.push_back('\0');
        stack.append(160 * 30, '\0');
        PutNumber(stack, 1, 4);
        PutNumber(stack, 1, 2);
        PutNumber(stack, static_cast<std::uint32_t>(getppid()), 4);
        PutNumber(stack, 1, 8);  // started one tick after boot: not the live process
        PutNumber(stack, 0, 2);
        std::ofstream(StackFile(folder), std::ios::binary) << stack;
        KeepingBackend backend;
        host::SetBackendForTesting(&backend, false);
        const unsigned handle = win16::detail::AddToDesktop(Filled(1, 1, 3, 3, 'X', 0x1F));
        win16::detail::LeaveDesktop();
        fs::remove_all(folder);
        _exit(handle != 0 && backend.restores == 1 && backend.detaches == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(Desktop, WindowsStackAndUncoverWhatLiesUnderThem) {
  const fs::path folder = PrivateFolder();
  // A stack file that does not read as one counts as an empty desktop.
  std::ofstream(StackFile(folder), std::ios::binary) << std::string("ODK1\xff\xff\xff\xff", 8);
  KeepingBackend backend;
  host::SetBackendForTesting(&backend, false);

  const Cells a = Filled(10, 5, 20, 6, 'A', 0x1F);
  Cells b = Filled(20, 8, 30, 5, 'B', 0x4E);
  const Cells edge = Filled(70, 27, 20, 6, 'E', 0x2F);  // partly off the desktop
  const unsigned ha = win16::detail::AddToDesktop(a);
  ASSERT_NE(ha, 0u);
  EXPECT_EQ(backend.last, Expected({a}));
  const unsigned hb = win16::detail::AddToDesktop(b);
  ASSERT_NE(hb, 0u);
  EXPECT_EQ(backend.last, Expected({a, b})) << "drawn later, on top";
  const unsigned he = win16::detail::AddToDesktop(edge);
  EXPECT_EQ(backend.last, Expected({a, b, edge}));

  win16::detail::MoveOnDesktop(hb, 40, 20);
  b.column = 40;
  b.row = 20;
  EXPECT_EQ(backend.last, Expected({a, b, edge})) << "the moved box uncovers A";
  win16::detail::RemoveFromDesktop(ha);
  EXPECT_EQ(backend.last, Expected({b, edge}));
  win16::detail::RemoveFromDesktop(he);
  win16::detail::RemoveFromDesktop(hb);
  EXPECT_EQ(backend.last, Expected({})) << "the bare desktop";

  // A handle already gone changes nothing; a picture wider than the desktop is refused.
  const int presents = backend.presents;
  win16::detail::RemoveFromDesktop(ha);
  EXPECT_EQ(backend.last, Expected({}));
  EXPECT_EQ(win16::detail::AddToDesktop(Filled(0, 0, 81, 1, 'X', 0x07)), 0u);
  EXPECT_EQ(backend.presents, presents + 1);

  // The only task on the desktop gives the terminal back when it leaves.
  win16::detail::LeaveDesktop();
  EXPECT_EQ(backend.restores, 1);
  EXPECT_EQ(backend.detaches, 0);
  host::SetBackendForTesting(nullptr);
  fs::remove_all(folder);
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
