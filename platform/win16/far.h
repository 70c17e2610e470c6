// Far data: the bytes of a global block, as a Windows 3.0 program of the small model reaches
// them. The program's own data lies in DGROUP and is reached through DS; a global block is a
// segment of its own, named by a selector, and its bytes are read and written with FS loaded
// from that selector. On a host a far pointer is an ordinary pointer, and everything here
// compiles to plain loads and stores. Freestanding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace win16 {

#ifndef ORVEN_WIN16

// On a host far memory is plain memory.
template <class T>
using FarPtr = T*;

// A far pointer to the same place, as a pointer to U.
template <class U, class T>
inline FarPtr<U> FarCast(FarPtr<T> pointer) {
  return static_cast<U*>(
      static_cast<std::conditional_t<std::is_const_v<T>, const void*, void*>>(pointer));
}

// Sets `count` bytes from `to` on to `value`.
inline void FarFill(FarPtr<std::uint8_t> to, std::uint8_t value, std::uint32_t count) {
  __builtin_memset(to, value, count);
}

// The far address of an object of the program's own data.
template <class T>
inline FarPtr<T> FarFromNear(T* object) {
  return object;
}

#else

// Every access is inlined: the compiler, asked for small code, would otherwise make each a call,
// which costs more than the access itself.
//
// Loads and stores through FS name this variable as their memory, so that the compiler keeps
// them in order with each other and with calls (which may read or write far memory through
// DOS), without forgetting everything it holds in registers at every far byte.
inline char far_memory_order = 0;

// Each access loads FS only when it holds another selector: reading FS is cheap, while loading
// it makes the processor fetch the segment's descriptor, which costs many times a byte's load.
#define ORVEN_WIN16_REACH(sel) \
  "movw %%fs, %w[seen]\n\tcmpw %w[seen], %w[" sel "]\n\tje 1f\n\tmovw %w[" sel "], %%fs\n1:\n\t"

// The value at selector:offset; T is a byte, a word or a double word.
template <class T>
[[gnu::always_inline]] inline T FarLoad(std::uint16_t selector, std::uint16_t offset) {
  const std::uint32_t at = offset;
  T value;
  std::uint16_t seen;
  if constexpr (sizeof(T) == 1) {
    asm volatile(ORVEN_WIN16_REACH("sel") "movb %%fs:(%[at]), %[value]"
                 : [value] "=q"(value), [seen] "=&r"(seen)
                 : [sel] "r"(selector), [at] "r"(at), "m"(far_memory_order)
                 : "cc");
  } else if constexpr (sizeof(T) == 2) {
    asm volatile(ORVEN_WIN16_REACH("sel") "movw %%fs:(%[at]), %w[value]"
                 : [value] "=r"(value), [seen] "=&r"(seen)
                 : [sel] "r"(selector), [at] "r"(at), "m"(far_memory_order)
                 : "cc");
  } else {
    static_assert(sizeof(T) == 4);
    asm volatile(ORVEN_WIN16_REACH("sel") "movl %%fs:(%[at]), %[value]"
                 : [value] "=r"(value), [seen] "=&r"(seen)
                 : [sel] "r"(selector), [at] "r"(at), "m"(far_memory_order)
                 : "cc");
  }
  return value;
}

template <class T>
[[gnu::always_inline]] inline void FarStore(std::uint16_t selector, std::uint16_t offset, T value) {
  const std::uint32_t at = offset;
  std::uint16_t seen;
  if constexpr (sizeof(T) == 1) {
    asm volatile(ORVEN_WIN16_REACH("sel") "movb %[value], %%fs:(%[at])"
                 : "+m"(far_memory_order), [seen] "=&r"(seen)
                 : [sel] "r"(selector), [at] "r"(at), [value] "q"(value)
                 : "cc");
  } else if constexpr (sizeof(T) == 2) {
    asm volatile(ORVEN_WIN16_REACH("sel") "movw %w[value], %%fs:(%[at])"
                 : "+m"(far_memory_order), [seen] "=&r"(seen)
                 : [sel] "r"(selector), [at] "r"(at), [value] "r"(value)
                 : "cc");
  } else {
    static_assert(sizeof(T) == 4);
    asm volatile(ORVEN_WIN16_REACH("sel") "movl %[value], %%fs:(%[at])"
                 : "+m"(far_memory_order), [seen] "=&r"(seen)
                 : [sel] "r"(selector), [at] "r"(at), [value] "r"(value)
                 : "cc");
  }
}

#undef ORVEN_WIN16_REACH

template <class T>
class FarPtr;

// One object in far memory: read by conversion to T, written by assignment.
template <class T>
class FarRef {
 public:
  using Value = std::remove_const_t<T>;
  FarRef(std::uint16_t selector, std::uint16_t offset) : selector_(selector), offset_(offset) {}
  FarRef(const FarRef&) = default;
  [[gnu::always_inline]] operator Value() const {
    return FarLoad<Value>(selector_, offset_);
  }  // NOLINT
  [[gnu::always_inline]] const FarRef& operator=(Value value) const {
    FarStore<Value>(selector_, offset_, value);
    return *this;
  }
  [[gnu::always_inline]] const FarRef& operator=(const FarRef& other) const {
    return *this = static_cast<Value>(other);
  }
  FarPtr<T> operator&() const { return FarPtr<T>(selector_, offset_); }

 private:
  std::uint16_t selector_;
  std::uint16_t offset_;
};

// A far pointer: selector and offset. Arithmetic moves the offset only, since a block never
// spans more than one segment.
template <class T>
class FarPtr {
 public:
  FarPtr() = default;
  FarPtr(std::nullptr_t) {}  // NOLINT: null converts, as for a pointer
  FarPtr(std::uint16_t selector, std::uint16_t offset) : selector_(selector), offset_(offset) {}
  template <class U>
  requires(std::is_same_v<const U, T>)
      FarPtr(FarPtr<U> other)  // NOLINT: to a pointer to const, as for a pointer
      : selector_(other.selector()), offset_(other.offset()) {}

  std::uint16_t selector() const { return selector_; }
  std::uint16_t offset() const { return offset_; }

  FarRef<T> operator*() const { return FarRef<T>(selector_, offset_); }
  // Indexes and distances of any integer type, as for a pointer; only the low 16 bits of the
  // offset they give count.
  template <class I>
  FarRef<T> operator[](I index) const {
    return *(*this + index);
  }
  template <class I>
  FarPtr operator+(I n) const {
    return FarPtr(selector_,
                  static_cast<std::uint16_t>(offset_ + static_cast<std::uint32_t>(n) * Size()));
  }
  template <class I>
  FarPtr operator-(I n) const {
    return FarPtr(selector_,
                  static_cast<std::uint16_t>(offset_ - static_cast<std::uint32_t>(n) * Size()));
  }
  FarPtr& operator+=(std::uint32_t n) { return *this = *this + n; }
  FarPtr& operator++() { return *this += 1; }
  FarPtr operator++(int) {
    const FarPtr before = *this;
    *this += 1;
    return before;
  }
  friend std::int32_t operator-(FarPtr a, FarPtr b) {
    return (static_cast<std::int32_t>(a.offset_) - b.offset_) / static_cast<std::int32_t>(Size());
  }
  friend bool operator==(FarPtr a, FarPtr b) {
    return a.selector_ == b.selector_ && a.offset_ == b.offset_;
  }
  friend bool operator==(FarPtr a, std::nullptr_t) { return a.selector_ == 0 && a.offset_ == 0; }

 private:
  static constexpr std::uint32_t Size() {
    if constexpr (std::is_void_v<T>) {
      return 1;
    } else {
      return sizeof(T);
    }
  }

  std::uint16_t selector_ = 0;
  std::uint16_t offset_ = 0;
};

template <class U, class T>
inline FarPtr<U> FarCast(FarPtr<T> pointer) {
  return FarPtr<U>(pointer.selector(), pointer.offset());
}

// The far address of an object of the program's own data: DGROUP's selector and its offset.
template <class T>
inline FarPtr<T> FarFromNear(T* object) {
  std::uint16_t selector;
  asm("movw %%ds, %0" : "=r"(selector));
  return FarPtr<T>(selector,
                   static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(object) & 0xFFFF));
}

inline void FarFill(FarPtr<std::uint8_t> to, std::uint8_t value, std::uint32_t count) {
  std::uint32_t at = to.offset();
  asm volatile(
      "pushw %%es\n\t"
      "movw %w[sel], %%es\n\t"
      "cld\n\t"
      "addr32 rep stosb\n\t"
      "popw %%es"
      : "+D"(at), "+c"(count), "+m"(far_memory_order)
      : [sel] "r"(to.selector()), "a"(value));
}

#endif

}  // namespace win16
