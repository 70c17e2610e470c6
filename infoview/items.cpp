#include "infoview/items.h"

#include <new>

#include "platform/dos/memory.h"

namespace infoview {

ItemArray::ItemArray(std::int16_t capacity, std::int16_t delta) : delta_(delta) {
  Resize(capacity);
}

ItemArray::~ItemArray() {
  ItemArray::Clear();
}

void ItemArray::Clear() {
  if (owns_ != 0) FreeAll();
  ItemArray::Resize(0);
}

int ItemArray::Add(void* item) {
  return InsertAt(count_, item);
}

void ItemArray::Resize(std::int16_t capacity) {
  std::int16_t m = capacity;
  if (m < count_) m = count_;
  if (m > kMaxItems) m = kMaxItems;
  if (m == capacity_) return;
  void** block = nullptr;
  if (m > 0) {
    block = static_cast<void**>(
        dos::Allocate(static_cast<std::uint32_t>(m) * static_cast<std::uint32_t>(sizeof(void*))));
    if (block == nullptr) {
      error_ = 1;
      return;
    }
    for (std::int16_t i = 0; i < count_; ++i) block[i] = items_[i];
  }
  dos::Release(items_);
  items_ = block;
  capacity_ = m;
}

int ItemArray::InsertAt(std::int16_t index, void* item) {
  if (index < 0) return 0;
  if (count_ == capacity_) Resize(static_cast<std::int16_t>(count_ + delta_));
  if (error_ != 0) return 0;
  // At 16,380 entries Resize cannot grow the block and reports nothing: the insertion is
  // refused rather than written past the end. An index past the count is refused as well.
  if (count_ >= capacity_ || index > count_) return 0;
  for (std::int16_t i = count_; i > index; --i) items_[i] = items_[i - 1];
  ++count_;
  items_[index] = item;
  return 1;
}

void ItemArray::FreeAll() {
  for (std::int16_t i = 0; i < count_; ++i) {
    if (items_[i] != nullptr) dos::Release(items_[i]);
  }
  count_ = 0;
}

Row* CreateRow(const std::uint8_t* buffer, std::uint8_t size) {
  void* place = dos::Allocate(sizeof(Row));
  if (place == nullptr) return nullptr;
  Row* row = new (place) Row{nullptr, static_cast<std::uint8_t>(size / 2)};
  auto* cells = static_cast<std::uint8_t*>(dos::Allocate(size));
  if (cells == nullptr) return row;
  for (std::uint8_t i = 0; i < size; ++i) cells[i] = buffer[i];
  row->cells = cells;
  return row;
}

void DestroyRow(Row* row) {
  if (row == nullptr) return;
  dos::Release(row->cells);
  dos::Release(row);
}

RowList::~RowList() {
  RowList::DestroyAll();
}

int RowList::AddRow(Row* row) {
  return InsertAt(count_, row);
}

void RowList::DestroyItem(Row* row) {
  DestroyRow(row);
}

void RowList::DestroyAll() {
  for (std::int16_t i = 0; i < count_; ++i) DestroyItem(RowAt(i));
  count_ = 0;
}

}  // namespace infoview
