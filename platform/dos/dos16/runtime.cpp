// The pieces of the C and C++ run-time that the compiler calls by name: memory and string
// helpers, 64-bit division (libgcc cannot be linked into 16-bit code), pure virtual calls,
// static initialisation and the operators new and delete over the DOS heap.
//
// Built with -fno-builtin and -fno-tree-loop-distribute-patterns, or the loops below would be
// turned back into calls of the very functions they implement.
#include <cstddef>
#include <cstdint>
#include <new>

#include "platform/dos/dos.h"
#include "platform/dos/memory.h"

extern "C" {

void* memcpy(void* destination, const void* source, std::size_t n) {
  auto* d = static_cast<unsigned char*>(destination);
  auto* s = static_cast<const unsigned char*>(source);
  while (n-- != 0) *d++ = *s++;
  return destination;
}

void* memmove(void* destination, const void* source, std::size_t n) {
  auto* d = static_cast<unsigned char*>(destination);
  auto* s = static_cast<const unsigned char*>(source);
  if (d < s) {
    while (n-- != 0) *d++ = *s++;
  } else if (d > s) {
    while (n-- != 0) d[n] = s[n];
  }
  return destination;
}

void* memset(void* destination, int value, std::size_t n) {
  auto* d = static_cast<unsigned char*>(destination);
  while (n-- != 0) *d++ = static_cast<unsigned char>(value);
  return destination;
}

int memcmp(const void* a, const void* b, std::size_t n) {
  auto* x = static_cast<const unsigned char*>(a);
  auto* y = static_cast<const unsigned char*>(b);
  for (; n != 0; --n, ++x, ++y) {
    if (*x != *y) return *x < *y ? -1 : 1;
  }
  return 0;
}

void* memchr(const void* s, int c, std::size_t n) {
  auto* p = static_cast<const unsigned char*>(s);
  for (; n != 0; --n, ++p) {
    if (*p == static_cast<unsigned char>(c)) return const_cast<unsigned char*>(p);
  }
  return nullptr;
}

std::size_t strlen(const char* s) {
  std::size_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

int strcmp(const char* a, const char* b) {
  while (*a != 0 && *a == *b) ++a, ++b;
  return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
}

// Unsigned 64-bit division by shift and subtract; a divisor and dividend that both fit in 32
// bits take the processor's own division. A divisor of 0 gives all ones, as no caller divides
// by 0 on purpose and a trap would end the program without a word.
std::uint64_t __udivmoddi4(std::uint64_t n, std::uint64_t d, std::uint64_t* remainder) {
  if (d == 0) {
    if (remainder != nullptr) *remainder = n;
    return ~static_cast<std::uint64_t>(0);
  }
  if ((n >> 32) == 0 && (d >> 32) == 0) {
    auto n32 = static_cast<std::uint32_t>(n);
    auto d32 = static_cast<std::uint32_t>(d);
    if (remainder != nullptr) *remainder = n32 % d32;
    return n32 / d32;
  }
  std::uint64_t quotient = 0;
  std::uint64_t rest = 0;
  for (int bit = 63; bit >= 0; --bit) {
    rest = (rest << 1) | ((n >> bit) & 1);
    if (rest >= d) {
      rest -= d;
      quotient |= static_cast<std::uint64_t>(1) << bit;
    }
  }
  if (remainder != nullptr) *remainder = rest;
  return quotient;
}

std::uint64_t __udivdi3(std::uint64_t n, std::uint64_t d) {
  return __udivmoddi4(n, d, nullptr);
}

std::uint64_t __umoddi3(std::uint64_t n, std::uint64_t d) {
  std::uint64_t r;
  __udivmoddi4(n, d, &r);
  return r;
}

// Signed division truncates toward zero; the remainder takes the sign of the dividend.
std::int64_t __divmoddi4(std::int64_t n, std::int64_t d, std::int64_t* remainder) {
  bool negative_n = n < 0;
  bool negative_d = d < 0;
  std::uint64_t un = negative_n ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  std::uint64_t ud = negative_d ? 0 - static_cast<std::uint64_t>(d) : static_cast<std::uint64_t>(d);
  std::uint64_t ur;
  std::uint64_t uq = __udivmoddi4(un, ud, &ur);
  if (remainder != nullptr) {
    *remainder = static_cast<std::int64_t>(negative_n ? 0 - ur : ur);
  }
  return static_cast<std::int64_t>(negative_n != negative_d ? 0 - uq : uq);
}

std::int64_t __divdi3(std::int64_t n, std::int64_t d) {
  return __divmoddi4(n, d, nullptr);
}

std::int64_t __moddi3(std::int64_t n, std::int64_t d) {
  std::int64_t r;
  __divmoddi4(n, d, &r);
  return r;
}

// A pure virtual function called during construction or destruction: a program fault.
[[noreturn]] void __cxa_pure_virtual() {
  dos::Exit(255);
}

// The programs have no static destructors; registrations are accepted and never run.
void* __dso_handle = nullptr;
int __cxa_atexit(void (*)(void*), void*, void*) {
  return 0;
}

}  // extern "C"

// The tag object of the nothrow forms of new, which the C++ run-time library would define.
namespace std {
const nothrow_t nothrow{};
}  // namespace std

// A plain new that finds no memory cannot return null to code that assumes it never does, so
// it ends the program. The programs' own allocations use the nothrow form and test the result.
void* operator new(std::size_t bytes) {
  void* block = dos::Allocate(static_cast<std::uint32_t>(bytes));
  if (block == nullptr) dos::Exit(255);
  return block;
}
void* operator new[](std::size_t bytes) {
  return operator new(bytes);
}
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
  return dos::Allocate(static_cast<std::uint32_t>(bytes));
}
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
  return dos::Allocate(static_cast<std::uint32_t>(bytes));
}
void operator delete(void* block) noexcept {
  dos::Release(block);
}
void operator delete[](void* block) noexcept {
  dos::Release(block);
}
void operator delete(void* block, std::size_t) noexcept {
  dos::Release(block);
}
void operator delete[](void* block, std::size_t) noexcept {
  dos::Release(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
  dos::Release(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  dos::Release(block);
}
