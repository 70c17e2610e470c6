// The viewer's containers: a growable array of far item pointers (ItemArray), a derived array
// that owns content rows (RowList), and the content row itself (Row). The block of an array,
// the Rows and their cells are far blocks (dos::FarAllocate), so that an article's rows have the
// whole of DOS memory; the items of the other lists are near blocks seen through far pointers.
// A refused allocation takes the same path as exhausted DOS memory.
#pragma once

#include <cstdint>

#include "platform/dos/memory.h"

namespace infoview {

// The largest capacity of an ItemArray: 16,380 entries, so that a block of 4-byte far pointers
// stays at 65,520 bytes on the original machine.
inline constexpr std::int16_t kMaxItems = 16380;

// A growable array of far item pointers. Items are owned: clearing the array releases each of
// them with dos::FarRelease. Insertions return 1 or 0; once a resize has failed to allocate, the
// error flag stays set and every later insertion is refused.
class ItemArray {
 public:
  // Creates an empty array and resizes it to `capacity` (through the virtual Resize). A refused
  // allocation leaves the capacity at 0 with the error flag set.
  ItemArray(std::int16_t capacity, std::int16_t delta);

  // Clears the array through ItemArray's own operations (items released, block released).
  ~ItemArray();

  ItemArray(const ItemArray&) = delete;
  ItemArray& operator=(const ItemArray&) = delete;

  // Releases every item if the array owns them, then shrinks the block to nothing.
  virtual void Clear();

  // Appends `item`; 1 when appended, 0 when refused (error flag set, or full at 16,380).
  virtual int Add(dos::FarPointer item);

  // Gives the array room for `capacity` entries, at least `Count()` and at most 16,380. A
  // refused allocation sets the error flag and leaves the array unchanged.
  virtual void Resize(std::int16_t capacity);

  // Inserts `item` at `index` (0 to Count()), moving later items up; 1 or 0. A negative or too
  // large index, a set error flag or a full array refuse the insertion.
  int InsertAt(std::int16_t index, dos::FarPointer item);

  // The item at `index`. Callers keep 0 <= index < Count(); no check is made.
  dos::FarPointer FarAt(std::int16_t index) const {
    return items_.At(static_cast<std::uint16_t>(index)).Load();
  }

  // The item at `index` of an array of near items (added through dos::FarFromNear).
  void* At(std::int16_t index) const { return dos::NearFromFar(FarAt(index)); }

  std::int16_t Count() const { return count_; }
  std::int16_t Capacity() const { return capacity_; }
  std::int16_t Delta() const { return delta_; }
  bool Error() const { return error_ != 0; }

  // Releases every present item with dos::FarRelease; the count becomes 0, the block stays.
  void FreeAll();

 protected:
  dos::FarPtr<dos::FarPointer> items_;
  std::int16_t count_ = 0;
  std::int16_t capacity_ = 0;
  std::int16_t delta_;
  std::uint16_t owns_ = 1;
  std::uint16_t error_ = 0;
};

// A counted run of text cells: a character byte then an attribute byte for each cell. Rows
// live in far memory and are read and written by copy.
struct Row {
  dos::FarPtr<std::uint8_t> cells;  // 2 * n bytes; null when its allocation failed
  std::uint8_t n;                   // number of cells
};

// Makes a Row holding a copy of the first `size` bytes of `buffer` (size / 2 cells, so at most
// 127). Returns null when the Row itself cannot be allocated; a Row whose cells could not be
// allocated comes back with null cells, and its creator reports that as exhausted memory.
dos::FarPtr<Row> CreateRow(const std::uint8_t* buffer, std::uint8_t size);

// Whether `row` is present and has its cells.
bool RowComplete(dos::FarPtr<Row> row);

// Releases the cells of `row`, then the Row. Null is ignored.
void DestroyRow(dos::FarPtr<Row> row);

// An ItemArray of Rows that destroys its Rows itself.
class RowList : public ItemArray {
 public:
  RowList(std::int16_t capacity, std::int16_t delta) : ItemArray(capacity, delta) {}

  // Destroys every Row, then clears as an ItemArray.
  ~RowList();

  // Appends a Row, exactly as Add does; 1 or 0.
  virtual int AddRow(dos::FarPtr<Row> row);

  // Destroys `row` (cells, then the Row); null is ignored.
  virtual void DestroyItem(dos::FarPtr<Row> row);

  // Destroys every Row; the count becomes 0 and the block stays for the next entry.
  virtual void DestroyAll();

  // The Row at `index`; callers keep 0 <= index < Count().
  dos::FarPtr<Row> RowAt(std::int16_t index) const { return dos::FarPtr<Row>(FarAt(index)); }
};

}  // namespace infoview
