// A small program over the platform seams that the DOS tests run in DOSBox: it draws cells,
// reads keys, writes a file, exercises the runtime (static constructors, virtual calls, the
// heap, 64-bit division, the DOS error codes) and exits with a status made from what it saw.
#include <cstdint>
#include <cstring>
#include <new>

#include "platform/dos/dos.h"
#include "platform/dos/dos16/interrupt.h"
#include "platform/dos/memory.h"
#include "platform/pc/pc.h"

int ProgramMain();

namespace {

// A static constructor must have run before ProgramMain.
struct Marker {
  Marker() : value(0x5A) {}
  std::uint8_t value;
};
Marker marker;

struct Shape {
  virtual ~Shape() = default;
  virtual std::uint32_t Area() const = 0;
};
struct Rectangle : Shape {
  Rectangle(std::uint32_t w, std::uint32_t h) : w_(w), h_(h) {}
  std::uint32_t Area() const override { return w_ * h_; }
  std::uint32_t w_, h_;
};

// The report written to PROBE.OUT: one line per check, "name value".
char report[1024];
std::uint16_t report_length = 0;

void Put(const char* text) {
  while (*text != 0 && report_length < sizeof(report)) report[report_length++] = *text++;
}

void PutNumber(std::uint64_t value) {
  char digits[20];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0 && report_length < sizeof(report)) report[report_length++] = digits[--n];
}

void Line(const char* name, std::uint64_t value) {
  Put(name);
  Put(" ");
  PutNumber(value);
  Put("\n");
}

void LineSigned(const char* name, std::int64_t value) {
  Put(name);
  Put(value < 0 ? " -" : " ");
  PutNumber(value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value));
  Put("\n");
}

}  // namespace

int ProgramMain() {
  // Cells: "DOS" in three colours at row 2, column 5.
  const std::uint8_t cells[] = {'D', 0x1F, 'O', 0x2E, 'S', 0x4F};
  pc::VideoWrite(pc::kColourSegment, 160 + 8, cells, sizeof(cells));
  // Past the end of the buffer nothing is written.
  pc::VideoWrite(pc::kColourSegment, 3998, cells, sizeof(cells));
  pc::SetCursorType(14, 0);
  pc::SetCursorPosition(9, 4);
  pc::SpeakerOn(440);
  pc::Pause(250);
  pc::SpeakerOff();
  pc::Bell();

  Line("constructed", marker.value);
  dos16::Registers get_break;
  get_break.ax = 0x3300;
  dos16::Interrupt<0x21>(get_break);
  Line("break", dos16::Low(get_break.dx));
  Line("mode", pc::GetVideoMode());
  std::uint8_t column = 0;
  std::uint8_t row = 0;
  pc::GetCursorPosition(column, row);
  Line("cursor", column * 100u + row);

  pc::Keystroke first = pc::WaitKey();
  pc::Keystroke second = pc::WaitKey();
  Line("key1", first.character * 256u + first.scan);
  Line("key2", second.character * 256u + second.scan);

  volatile std::uint64_t big = 0x123456789ABCDEF0ull;
  volatile std::uint64_t divisor = 1000000007ull;
  volatile std::int64_t negative = -1234567890123ll;
  volatile std::int64_t seven = 7;
  Line("udiv", big / divisor);
  Line("umod", big % divisor);
  LineSigned("sdiv", negative / seven);
  LineSigned("smod", negative % seven);

  // Division by a divisor of more than 32 bits, and 32-bit operands on the fast path.
  volatile std::uint64_t wide = 0x500000000ull;
  Line("udiv-wide", big / wide);
  Line("umod-wide", big % wide);
  volatile std::uint64_t small = 1000;
  Line("udiv-small", small / seven);

  // The memory helpers, called for real (sizes the compiler cannot see).
  volatile std::size_t n4 = 4, n6 = 6;
  char buffer[12] = "abcdefghij";
  std::memmove(buffer + 2, buffer, n6);  // overlapping, forwards: "ababcdefij"
  std::memmove(buffer, buffer + 4, n4);  // overlapping, backwards: "cdefcdefij"
  Put("memmove ");
  Put(buffer);
  Put("\n");
  std::memset(buffer, 'z', n4);
  Line("memset", static_cast<std::uint64_t>(std::strlen(buffer)) * 1000 + (buffer[3] == 'z'));
  Line("memcmp", static_cast<std::uint64_t>(std::memcmp("abc", "abd", n4 - 1) < 0) * 10 +
                     static_cast<std::uint64_t>(std::memcmp("\xff", "a", n4 - 3) > 0));
  const void* found = std::memchr(buffer, 'i', n6 + 4);
  Line("memchr", found != nullptr ? static_cast<const char*>(found) - buffer : 99);
  Put("path ");
  Put(dos::ProgramPath());
  Put("\n");

  Shape* shape = new (std::nothrow) Rectangle(12, 34);
  Line("virtual", shape != nullptr ? shape->Area() : 0);
  delete shape;

  // The heap: what was given back can be had again in one piece.
  void* a = dos::Allocate(8000);
  void* b = dos::Allocate(8000);
  dos::Release(a);
  dos::Release(b);
  void* c = dos::Allocate(16000);
  Line("heap-merged", c != nullptr && c == a ? 1 : 0);
  dos::Release(c);
  Line("heap-too-big", dos::Allocate(70000) == nullptr ? 1 : 0);

  dos::Handle handle;
  std::uint16_t error = 0;
  Line("open-missing", dos::Open("NOSUCH.TXT", dos::Access::kRead, handle, error) ? 0 : error);
  Line("open-no-path", dos::Open("NODIR\\X.TXT", dos::Access::kRead, handle, error) ? 0 : error);
  Line("close-bad", dos::Close(77, error) ? 0 : error);
  const char* env = dos::GetEnvironment("PROBE_VALUE");
  Put("env ");
  Put(env != nullptr ? env : "(none)");
  Put("\n");

  // A file written, sought, read back, truncated and erased.
  std::uint16_t done = 0;
  std::uint32_t position = 0;
  bool ok = dos::Create("SCRATCH.TMP", handle, error) &&
            dos::Write(handle, "0123456789", 10, done, error) &&
            dos::Seek(handle, -4, dos::Origin::kEnd, position, error);
  Line("seek-end", ok ? position : 999);
  char back[4] = {};
  ok = ok && dos::Read(handle, back, 4, done, error);
  Line("read-back", ok && done == 4 && back[0] == '6' && back[3] == '9' ? 1 : 0);
  Line("seek-before-start",
       ok && !dos::Seek(handle, -20, dos::Origin::kCurrent, position, error) ? error : 0);
  ok = ok && dos::Seek(handle, 0, dos::Origin::kCurrent, position, error);
  Line("position-kept", ok ? position : 999);
  ok = ok && dos::Seek(handle, 3, dos::Origin::kStart, position, error) &&
       dos::Write(handle, "", 0, done, error) &&
       dos::Seek(handle, 0, dos::Origin::kEnd, position, error);
  Line("truncated", ok ? position : 999);
  ok = ok && dos::Close(handle, error) && dos::Erase("SCRATCH.TMP", error);
  Line("erased", ok && !dos::Open("SCRATCH.TMP", dos::Access::kRead, handle, error) ? error : 0);

  if (dos::Create("PROBE.OUT", handle, error)) {
    // The test compares the whole report, so a short write shows there.
    static_cast<void>(dos::Write(handle, report, report_length, done, error));
    static_cast<void>(dos::Close(handle, error));
  }
  const char text[] = "probe done\r\n";
  static_cast<void>(dos::Write(dos::kStdout, text, sizeof(text) - 1, done, error));
  return 40 + (first.character == 'y' ? 2 : 0);
}
