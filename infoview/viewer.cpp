/*
 * Browses a data file through two nested selection windows and a pager. Browse reads the
 * categories, then loops: SelectFromList yields a category, its entries fill a second list, and
 * the chosen entry's rows go to PageRows. MoveInList and MoveInPage do the arithmetic on the
 * window numbers, and the key loops redraw when these return true. One list of ListPosition blocks
 * remembers where Enter was last pressed, slot 0 for the categories and slot category + 1 for the
 * entries of each category.
 */
#include "infoview/viewer.h"

#include <new>

#include "infoview/datafile.h"
#include "platform/dos/memory.h"
#include "platform/pc/console.h"
#include "platform/pc/pc.h"

namespace infoview {
namespace {

std::int16_t Max16(int a, int b) {
  return static_cast<std::int16_t>(a > b ? a : b);
}
std::int16_t Min16(int a, int b) {
  return static_cast<std::int16_t>(a < b ? a : b);
}

void HideCursor() {
  // Bit 5 of the start line (0x20) is the BIOS way to switch the text cursor off.
  pc::SetCursorType(0x20, 0);
}

// The normal cursor of the adapter: lines 6-7 of a colour cell, 12-13 of a monochrome one.
void ShowNormalCursor() {
  if (pc::GetVideoMode() == pc::kModeMonoText) {
    pc::SetCursorType(12, 13);
  } else {
    pc::SetCursorType(6, 7);
  }
}

}  // namespace

bool MoveInList(std::uint8_t key, std::int16_t count, std::int16_t& top, std::int16_t& row) {
  switch (key) {
    case kKeyHome:
      top = 0;
      row = 0;
      return true;
    case kKeyUp:
      if (row > 0) {
        --row;
      } else if (top > 0) {
        --top;
      }
      return true;
    case kKeyDown:
      if (row < count - 1 && row < kWindowRows - 1) {
        // The highlight moves down first, and the list scrolls only once it is on the last row.
        // With fewer items than rows, count - kWindowRows is negative, so top stays 0.
        ++row;
      } else if (top < count - kWindowRows) {
        ++top;
      }
      return true;
    case kKeyPgUp:
      top = static_cast<std::int16_t>(top - 5);
      // The highlight jumps to the first row only when the step overshoots: top 3 gives -2 and
      // then 0 with row 0, while top 5 lands on 0 and keeps its row.
      if (top < 0) {
        top = 0;
        row = 0;
      }
      return true;
    case kKeyPgDn:
      top = static_cast<std::int16_t>(top + 5);
      // Reaching the last window also moves the highlight to the last item: with 10 items and six
      // rows, top 0 becomes 5, is cut to 4, and row 5 selects item 9. An empty list gives row -1,
      // which SelectFromList turns away on Enter.
      if (top >= count - kWindowRows) {
        top = Max16(0, count - kWindowRows);
        row = Min16(kWindowRows - 1, count - 1);
      }
      return true;
    case kKeyEnd:
      top = Max16(0, count - kWindowRows);
      row = Min16(kWindowRows - 1, count - 1);
      return true;
    default:
      return false;
  }
}

bool MoveInPage(std::uint8_t key, std::int16_t last, std::int16_t& top) {
  switch (key) {
    case kKeyHome:
      top = 0;
      return true;
    case kKeyUp:
      if (top <= 0) return false;
      --top;
      return true;
    case kKeyDown:
      if (top >= last) return false;
      ++top;
      return true;
    case kKeyPgUp:
      top = Max16(0, top - (kPageLines - 1));
      return true;
    case kKeyPgDn:
      // Pages move by 22 rows, so one row of the old page stays in view.
      top = Min16(last, top + (kPageLines - 1));
      return true;
    case kKeyEnd:
      top = last;
      return true;
    default:
      return false;
  }
}

std::uint8_t ReadKey() {
  // The extended prefix is not kept: only the scan code behind it is compared.
  std::uint8_t key = console::ReadKeystroke();
  if (key == 0) key = console::ReadKeystroke();
  return key;
}

std::int16_t SelectFromList(Painter& painter, const ItemArray& list, ListPosition& position) {
  // The keys move copies, so leaving with Esc keeps the stored place as it was.
  std::int16_t top = position.top;
  std::int16_t row = position.row;
  painter.DrawListWindow(row, top, list);
  for (;;) {
    const std::uint8_t key = ReadKey();
    if (key == kKeyEsc) return -1;
    if (key == kKeyEnter) {
      const int chosen = top + row;
      // A window row without an item (a category without entries) offers nothing to choose.
      if (chosen < 0 || chosen >= list.Count()) continue;
      position.top = top;
      position.row = row;
      return static_cast<std::int16_t>(chosen);
    }
    if (MoveInList(key, list.Count(), top, row)) painter.DrawListWindow(row, top, list);
  }
}

void PageRows(Painter& painter, const RowList& rows) {
  // The empty text over the loading label removes it.
  painter.DrawText(30, 25, 50, 0x3F, "");
  std::int16_t top = 0;
  // The top of the last full page, or 0 when all rows fit on one page.
  const std::int16_t last = Max16(0, rows.Count() - kPageLines);
  painter.ShowPage(top, rows);
  for (;;) {
    const std::uint8_t key = ReadKey();
    if (key == kKeyEsc) return;
    if (MoveInPage(key, last, top)) painter.ShowPage(top, rows);
  }
}

namespace {

// The lists of the whole run. Their destructors release every item and block.
struct ViewerLists {
  ItemArray names{5, 2};
  ItemArray entries{5, 2};
  RowList rows{50, 10};
  ItemArray positions{5, 2};
};

// Every failure ends here: no message, the screen as it was, the cursor shown again.
int EndOnFailure() {
  ShowNormalCursor();
  return 0;
}

ListPosition* PositionAt(const ItemArray& positions, int index) {
  // The cast holds because Browse puts nothing but ListPosition blocks into this list.
  return static_cast<ListPosition*>(positions.At(static_cast<std::int16_t>(index)));
}

// Returns 0 when Esc leaves the category window and -1 when reading or memory fails.
int Browse(DataFile& file, ViewerLists& lists, Painter& painter) {
  if (ReadCategories(file, lists.names) < 1) return -1;
  const int categories = file.category_count;
  // Runs one past the count because slot 0 belongs to the category window: three categories need
  // four slots.
  for (int i = 0; i <= categories; ++i) {
    void* place = dos::Allocate(sizeof(ListPosition));
    if (place == nullptr) return -1;
    auto* position = new (place) ListPosition{0, 0};
    if (lists.positions.Add(dos::FarFromNear(position)) == 0) {
      // The list did not take the block, so it is released here.
      dos::Release(position);
      return -1;
    }
  }
  painter.DrawStartScreen();
  for (;;) {
    const std::int16_t category =
        SelectFromList(painter, lists.names, *PositionAt(lists.positions, 0));
    if (category == -1) return 0;
    // The same list serves every category, so the previous entries go first.
    lists.entries.FreeAll();
    if (ReadCategoryEntries(file, lists.entries, static_cast<std::uint8_t>(category & 0xFF)) < 1) {
      return -1;
    }
    for (;;) {
      const std::int16_t chosen =
          SelectFromList(painter, lists.entries, *PositionAt(lists.positions, category + 1));
      if (chosen == -1) break;
      const auto* entry = static_cast<const EntryInfo*>(lists.entries.At(chosen));
      painter.DrawLoadingScreen(entry->kind);
      if (LoadEntry(file, *entry, lists.rows) < 1) return -1;
      PageRows(painter, lists.rows);
      lists.rows.DestroyAll();
      // Paging has used the screen, and SelectFromList draws only its list window.
      painter.DrawStartScreen();
    }
  }
}

}  // namespace

int RunViewer() {
  HideCursor();
  DataFile file;
  ViewerLists lists;
  ConsoleScreen screen;
  Painter painter(screen);
  if (Browse(file, lists, painter) != 0) return EndOnFailure();
  console::SetTextAttribute(15);
  console::ClearScreen();
  console::GotoXY(1, 24);
  ShowNormalCursor();
  return 0;
}

}  // namespace infoview
