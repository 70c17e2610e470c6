#include "infoview/items.h"

namespace infoview {
namespace {

using Slot = dos::FarPointer;

// Moves `n` item slots from `from` to `to` (the ranges may overlap), in pieces that a far move
// can take on every build.
void MoveSlots(dos::FarPtr<Slot> to, dos::FarPtr<Slot> from, std::int16_t n) {
  constexpr std::int16_t kPiece = 4096;
  const bool backwards = n > 0 && to.Address().Bits() > from.Address().Bits();
  std::int16_t done = 0;
  while (done < n) {
    const std::int16_t piece = n - done < kPiece ? static_cast<std::int16_t>(n - done) : kPiece;
    const auto at = static_cast<std::uint16_t>(backwards ? n - done - piece : done);
    dos::FarMove(to.At(at).Address(), from.At(at).Address(),
                 static_cast<std::uint16_t>(piece * sizeof(Slot)));
    done = static_cast<std::int16_t>(done + piece);
  }
}

}  // namespace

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

int ItemArray::Add(dos::FarPointer item) {
  return InsertAt(count_, item);
}

void ItemArray::Resize(std::int16_t capacity) {
  std::int16_t m = capacity;
  if (m < count_) m = count_;
  if (m > kMaxItems) m = kMaxItems;
  if (m == capacity_) return;
  dos::FarPtr<Slot> block;
  if (m > 0) {
    // The new block holds the count items of the old one, which it replaces; DOS may grow or
    // shrink a large block where it lies. A refusal leaves the array as it was.
    const auto bytes = static_cast<std::uint32_t>(m) * static_cast<std::uint32_t>(sizeof(Slot));
    const auto kept = static_cast<std::uint32_t>(count_) * static_cast<std::uint32_t>(sizeof(Slot));
    block = dos::FarPtr<Slot>(items_.IsNull() ? dos::FarAllocate(bytes)
                                              : dos::FarReallocate(items_.Address(), kept, bytes));
    if (block.IsNull()) {
      error_ = 1;
      return;
    }
  } else {
    dos::FarRelease(items_.Address());
  }
  items_ = block;
  capacity_ = m;
}

int ItemArray::InsertAt(std::int16_t index, dos::FarPointer item) {
  if (index < 0) return 0;
  if (count_ == capacity_) Resize(static_cast<std::int16_t>(count_ + delta_));
  if (error_ != 0) return 0;
  // At 16,380 entries Resize cannot grow the block and reports nothing: the insertion is
  // refused rather than written past the end. An index past the count is refused as well.
  if (count_ >= capacity_ || index > count_) return 0;
  const auto at = static_cast<std::uint16_t>(index);
  MoveSlots(items_.At(static_cast<std::uint16_t>(at + 1)), items_.At(at),
            static_cast<std::int16_t>(count_ - index));
  ++count_;
  items_.At(at).Store(item);
  return 1;
}

void ItemArray::FreeAll() {
  for (std::int16_t i = 0; i < count_; ++i) dos::FarRelease(FarAt(i));
  count_ = 0;
}

dos::FarPtr<Row> CreateRow(const std::uint8_t* buffer, std::uint8_t size) {
  const dos::FarPtr<Row> row(dos::FarAllocate(sizeof(Row)));
  if (row.IsNull()) return row;
  Row value{nullptr, static_cast<std::uint8_t>(size / 2)};
  const dos::FarPointer cells = dos::FarAllocate(size);
  if (!cells.IsNull()) {
    dos::FarWrite(cells, buffer, size);
    value.cells = dos::FarPtr<std::uint8_t>(cells);
  }
  row.Store(value);
  return row;
}

bool RowComplete(dos::FarPtr<Row> row) {
  return !row.IsNull() && !row.Load().cells.IsNull();
}

void DestroyRow(dos::FarPtr<Row> row) {
  if (row.IsNull()) return;
  dos::FarRelease(row.Load().cells.Address());
  dos::FarRelease(row.Address());
}

RowList::~RowList() {
  RowList::DestroyAll();
}

int RowList::AddRow(dos::FarPtr<Row> row) {
  return InsertAt(count_, row.Address());
}

void RowList::DestroyItem(dos::FarPtr<Row> row) {
  DestroyRow(row);
}

void RowList::DestroyAll() {
  for (std::int16_t i = 0; i < count_; ++i) DestroyItem(RowAt(i));
  count_ = 0;
}

}  // namespace infoview
