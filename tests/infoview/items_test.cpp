/*
 * Checks the growing pointer array, the rows of screen cells and the list that holds such rows. An
 * array owns its items and a block of pointers, which grows by a fixed delta up to kMaxItems. Two
 * kinds of refusal are kept apart: a bad index or a full array at the limit just returns 0, while
 * a failed allocation also sets an error that lasts. Allocation faults are counted from the moment
 * they are armed, so items made earlier do not matter.
 */
#include "infoview/items.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/dos/faults.h"
#include "platform/dos/memory.h"

namespace {

using dos::faults::Kind;
using infoview::ItemArray;
using infoview::Row;
using infoview::RowList;

class Items : public ::testing::Test {
 protected:
  void SetUp() override { dos::faults::Reset(); }
  void TearDown() override { dos::faults::Reset(); }
};

void* NewItem(int value) {
  auto* item = static_cast<int*>(dos::Allocate(sizeof(int)));
  *item = value;
  return item;
}

TEST_F(Items, GrowsByDeltaWhenFull) {
  struct Case {
    std::int16_t capacity, delta;
    int adds;
    std::int16_t expected_capacity;
  };
  // Growth happens only when an add finds the array full: from 5, the 6th add makes it 7 and the
  // 8th makes it 9.
  const Case cases[] = {
      {5, 2, 5, 5},      // five fit without growing
      {5, 2, 6, 7},      // the 6th grows it to 7
      {5, 2, 8, 9},      // the 8th to 9
      {50, 10, 50, 50},  // a picture's 50 rows
      {50, 10, 51, 60},  // an article of 51 rows
      {0, 3, 1, 3},      // an empty array grows on the first add
  };
  for (const Case& c : cases) {
    ItemArray array(c.capacity, c.delta);
    for (int i = 0; i < c.adds; ++i) ASSERT_EQ(array.Add(NewItem(i)), 1);
    EXPECT_EQ(array.Capacity(), c.expected_capacity)
        << c.capacity << "/" << c.delta << " x" << c.adds;
    EXPECT_EQ(array.Count(), c.adds);
    for (int i = 0; i < c.adds; ++i)
      EXPECT_EQ(*static_cast<int*>(array.At(static_cast<std::int16_t>(i))), i);
  }
}

TEST_F(Items, ResizeKeepsCountAndStopsAtTheLimit) {
  ItemArray array(5, 2);
  for (int i = 0; i < 4; ++i) array.Add(NewItem(i));
  // Asking for less than the count shrinks only to the count, here 4, so no item is lost.
  array.Resize(2);
  EXPECT_EQ(array.Capacity(), 4);
  EXPECT_EQ(*static_cast<int*>(array.At(3)), 3);
  array.Resize(20000);
  EXPECT_EQ(array.Capacity(), infoview::kMaxItems);
  EXPECT_FALSE(array.Error());
}

TEST_F(Items, FullArrayAtTheLimitRefusesInsertion) {
  ItemArray array(infoview::kMaxItems, 2);
  ASSERT_EQ(array.Capacity(), 16380);
  // Null items need no memory of their own, so the pointer block is the only allocation in play.
  for (int i = 0; i < 16380; ++i) ASSERT_EQ(array.Add(nullptr), 1);
  EXPECT_EQ(array.Add(nullptr), 0);
  EXPECT_EQ(array.InsertAt(0, nullptr), 0);
  EXPECT_EQ(array.Count(), 16380);
  EXPECT_FALSE(array.Error());
}

TEST_F(Items, InsertAtMovesLaterItemsAndRefusesBadIndexes) {
  ItemArray array(2, 1);
  array.Add(NewItem(1));
  array.Add(NewItem(3));
  // The array is full at 2, so both insertions grow it by 1 as well as shifting: 1 3 becomes 1 2
  // 3, then 0 1 2 3.
  EXPECT_EQ(array.InsertAt(1, NewItem(2)), 1);
  EXPECT_EQ(array.InsertAt(0, NewItem(0)), 1);
  ASSERT_EQ(array.Count(), 4);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(*static_cast<int*>(array.At(static_cast<std::int16_t>(i))), i);
  EXPECT_EQ(array.InsertAt(-1, nullptr), 0);
  EXPECT_EQ(array.InsertAt(6, nullptr), 0);
  EXPECT_EQ(array.Count(), 4);
}

TEST_F(Items, FailedGrowthSetsErrorForEveryLaterInsertion) {
  ItemArray array(1, 1);
  ASSERT_EQ(array.Add(NewItem(0)), 1);
  // The null item allocates nothing, so the fault hits the growth from 1 to 2. It fires once only;
  // the later refusals come from the error that the array keeps.
  dos::faults::FailNth(Kind::kAlloc, 1);
  EXPECT_EQ(array.Add(nullptr), 0);
  EXPECT_TRUE(array.Error());
  EXPECT_EQ(array.Capacity(), 1);
  EXPECT_EQ(*static_cast<int*>(array.At(0)), 0);
  // Memory is back, but the array stays refused.
  EXPECT_EQ(array.Add(nullptr), 0);
  EXPECT_EQ(array.InsertAt(0, nullptr), 0);
  EXPECT_EQ(array.Count(), 1);
}

TEST_F(Items, CreationWithoutMemoryLeavesAnEmptyRefusingArray) {
  dos::faults::FailNth(Kind::kAlloc, 1);
  ItemArray array(5, 2);
  EXPECT_EQ(array.Capacity(), 0);
  EXPECT_TRUE(array.Error());
  EXPECT_EQ(array.Add(nullptr), 0);
}

TEST_F(Items, ClearReleasesItemsAndBlock) {
  ItemArray array(3, 1);
  array.Add(NewItem(1));
  array.Add(nullptr);  // absent items are skipped
  array.Clear();
  EXPECT_EQ(array.Count(), 0);
  EXPECT_EQ(array.Capacity(), 0);
  EXPECT_EQ(array.Add(NewItem(2)), 1);  // grows again by delta
  EXPECT_EQ(array.Capacity(), 1);
}

TEST_F(Items, RowsHoldHalfTheirSize) {
  std::uint8_t buffer[254];
  for (int i = 0; i < 254; ++i) buffer[i] = static_cast<std::uint8_t>(i);
  struct Case {
    std::uint8_t size;
    std::uint8_t cells;
  };
  // The size is in bytes, two to a cell, and an odd one rounds down: 7 gives 3 cells. The 7th byte
  // is stored all the same, as the check of the last byte shows. Size 0 still gets a cells
  // pointer.
  for (const Case c : {Case{160, 80}, Case{0, 0}, Case{7, 3}, Case{254, 127}}) {
    Row* row = infoview::CreateRow(buffer, c.size);
    ASSERT_NE(row, nullptr);
    ASSERT_NE(row->cells, nullptr) << "size " << int{c.size};
    EXPECT_EQ(row->n, c.cells);
    if (c.size > 0) {
      EXPECT_EQ(row->cells[c.size - 1], c.size - 1);
    }
    infoview::DestroyRow(row);
  }
}

TEST_F(Items, RowWithoutMemory) {
  const std::uint8_t buffer[4] = {'a', 7, 'b', 7};
  dos::faults::FailNth(Kind::kAlloc, 1);
  EXPECT_EQ(infoview::CreateRow(buffer, 4), nullptr);
  // The row itself is the first allocation and its cells the second. When only the second fails,
  // the row comes back with null cells, so a caller has to check both, and DestroyRow accepts it.
  dos::faults::FailNth(Kind::kAlloc, 2);
  Row* row = infoview::CreateRow(buffer, 4);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->cells, nullptr);
  infoview::DestroyRow(row);
}

TEST_F(Items, DestroyAllKeepsTheBlock) {
  RowList rows(50, 10);
  const std::uint8_t cells[2] = {'x', 7};
  for (int i = 0; i < 55; ++i) ASSERT_EQ(rows.AddRow(infoview::CreateRow(cells, 2)), 1);
  EXPECT_EQ(rows.Capacity(), 60);
  // Unlike Clear, which drops the capacity to 0, this keeps the room for 60 that the 51st add
  // made.
  rows.DestroyAll();
  EXPECT_EQ(rows.Count(), 0);
  EXPECT_EQ(rows.Capacity(), 60);
  EXPECT_EQ(rows.AddRow(infoview::CreateRow(cells, 2)), 1);
}

// The virtual operations work through a base pointer, in the order the list family offers them.
TEST_F(Items, RowListOperationsThroughTheBase) {
  RowList rows(1, 1);
  ItemArray& base = rows;
  const std::uint8_t cells[2] = {'x', 7};
  EXPECT_EQ(base.Add(infoview::CreateRow(cells, 2).Address()), 1);
  base.Resize(5);
  EXPECT_EQ(rows.Capacity(), 5);
  // A row has a cell block besides itself, so the rows go through DestroyAll before Clear gives up
  // the array's own block.
  rows.DestroyAll();
  base.Clear();
  EXPECT_EQ(rows.Capacity(), 0);
}

}  // namespace
