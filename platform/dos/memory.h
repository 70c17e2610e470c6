// Memory from DOS for the programs: near blocks in the program's own data segment, and far
// blocks anywhere in DOS memory, reached through a segment. Freestanding-ready.
//
// On a real DOS the near heap is a few dozen KB inside the 64 KB data segment, while far blocks
// come from the whole of conventional memory (int 21h functions 48h and 49h). On a host both
// are plain memory, and a far pointer is an ordinary pointer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dos {

// A near block of `bytes` bytes, or null when memory is exhausted. A request of 0 bytes gives a
// valid block of its own.
void* Allocate(std::uint32_t bytes);

// Gives a near block back; null is ignored.
void Release(void* block);

// --- Far memory ------------------------------------------------------------------------------

// The address of a byte in far memory: a segment and an offset under DOS, a plain address on a
// host. Null is the absent block. Only the platform looks inside.
class FarPointer {
 public:
  constexpr FarPointer() = default;
  constexpr FarPointer(std::nullptr_t) {}  // NOLINT: null converts, as for a pointer

  bool IsNull() const { return bits_ == 0; }

  // The address `bytes` further on inside the same block (a block never spans more than one
  // segment, so the offset stays below 64 KB).
  FarPointer Plus(std::uint32_t bytes) const { return FromBits(bits_ + bytes); }

  friend bool operator==(FarPointer a, FarPointer b) { return a.bits_ == b.bits_; }

  // The platform's own representation (segment in the high word under DOS).
  static FarPointer FromBits(std::uintptr_t bits) {
    FarPointer p;
    p.bits_ = bits;
    return p;
  }
  std::uintptr_t Bits() const { return bits_; }

#ifndef ORVEN_DOS16
  // On a host far memory is plain memory: a far pointer is an ordinary pointer both ways.
  FarPointer(const void* address)  // NOLINT: implicit on the host only
      : bits_(reinterpret_cast<std::uintptr_t>(address)) {}
  template <class T>
  explicit operator T*() const {
    return reinterpret_cast<T*>(bits_);
  }
#endif

 private:
  std::uintptr_t bits_ = 0;
};

// The largest far block under DOS: 65,520 bytes, so that every block lies inside one segment.
inline constexpr std::uint32_t kMaxFarBlock = 65520;

// A far block of `bytes` bytes, or null when memory is exhausted. Under DOS a request larger
// than kMaxFarBlock is refused too (on a host, whose pointers are wider, it is not). A request
// of 0 bytes gives a valid block of its own. Counts as an allocation for the alloc fault.
FarPointer FarAllocate(std::uint32_t bytes);

// A far block of `bytes` bytes that holds the first `kept` bytes of `block` (a far block from
// FarAllocate), which it replaces; `kept` is at most the smaller of the two sizes. Null when
// memory is exhausted, and `block` then stays as it was. The block may grow or shrink where it
// lies, so that a growing list never needs its old and its new block at once. Counts as one
// allocation for the alloc fault.
FarPointer FarReallocate(FarPointer block, std::uint32_t kept, std::uint32_t bytes);

// Gives a far block back, or a near block seen through FarFromNear; null is ignored.
void FarRelease(FarPointer block);

// Copies `count` bytes out of far memory, or into it. The caller keeps the range inside its
// block.
void FarRead(FarPointer from, void* to, std::uint16_t count);
void FarWrite(FarPointer to, const void* from, std::uint16_t count);

// Copies `count` bytes between two far places; the ranges may overlap (inside one block).
void FarMove(FarPointer to, FarPointer from, std::uint16_t count);

// The far address of a near object, and the near object at a far address that came from
// FarFromNear (null for any other far address).
FarPointer FarFromNear(void* object);
void* NearFromFar(FarPointer address);

// A far pointer to objects of type T (trivially copyable), read and written by copy, as a
// program of the small model reaches far data.
template <class T>
class FarPtr {
 public:
  constexpr FarPtr() = default;
  constexpr FarPtr(std::nullptr_t) {}  // NOLINT: null converts, as for a pointer
  explicit FarPtr(FarPointer address) : address_(address) {}

  FarPointer Address() const { return address_; }
  bool IsNull() const { return address_.IsNull(); }

  // The object `index` places further on in the same block.
  FarPtr At(std::uint32_t index) const {
    return FarPtr(address_.Plus(index * static_cast<std::uint32_t>(sizeof(T))));
  }

  // A copy of the object, and the object overwritten.
  T Load() const {
    T value;
    FarRead(address_, &value, sizeof(T));
    return value;
  }
  void Store(const T& value) const { FarWrite(address_, &value, sizeof(T)); }

#ifdef ORVEN_DOS16
  friend bool operator==(FarPtr a, FarPtr b) {
    return a.address_ == b.address_;
  }
#else
  // On a host the far pointer is an ordinary pointer, so host code (tools, tests) may use it as
  // one; program code keeps to the operations above, which the DOS build also has.
  FarPtr(T* object) : address_(object) {}  // NOLINT: implicit on the host only
  operator T*() const {
    return static_cast<T*>(address_);
  }  // NOLINT
  T* operator->() const {
    return static_cast<T*>(address_);
  }
#endif

 private:
  FarPointer address_;
};

}  // namespace dos
