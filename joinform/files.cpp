/*
 * Provides text files over DOS handles, where a failed call ends the program instead of returning
 * an error. Assign stores a name, Rewrite or Reset opens it, and WriteLn, or AtEnd with ReadLn,
 * work until Close; the name remains for a later reopening or Erase. Lines are written straight to
 * DOS, while reading goes through the buffer that Refill loads. Calls that reach DOS take a
 * CodeLocation, which RuntimeError prints with the error number.
 */
#include "files.h"

namespace joinform {

namespace {

char HexDigit(unsigned value) {
  return static_cast<char>(value < 10 ? '0' + value : 'A' + (value - 10));
}

void AppendHex4(PString& text, std::uint16_t value) {
  for (int shift = 12; shift >= 0; shift -= 4) AppendChar(text, HexDigit((value >> shift) & 0xF));
}

// Fills the read-ahead when it is used up; sets at_end when the file has no byte left.
void Refill(TextFile& file, CodeLocation where) {
  // Once the end has been seen, at_end stays set and DOS is not asked again until the file is
  // reopened.
  if (file.next < file.filled || file.at_end) return;
  std::uint16_t done = 0;
  std::uint16_t error = 0;
  if (!dos::Read(file.handle, file.buffer, sizeof file.buffer, done, error)) {
    RuntimeError(error, where);
  }
  file.next = 0;
  file.filled = done;
  if (done == 0) file.at_end = true;
}

void NameOf(const TextFile& file, char (&buffer)[256]) {
  ToZeroTerminated(file.name, buffer);
}

}  // namespace

PString RuntimeErrorText(std::uint16_t error, CodeLocation where) {
  PString text = MakePString("Runtime error ");
  // Keeps three digits, with leading zeros: error 5 prints as 005.
  const unsigned number = error % 1000u;
  AppendChar(text, static_cast<char>('0' + number / 100));
  AppendChar(text, static_cast<char>('0' + number / 10 % 10));
  AppendChar(text, static_cast<char>('0' + number % 10));
  Append(text, " at ");
  AppendHex4(text, where.segment);
  AppendChar(text, ':');
  AppendHex4(text, where.offset);
  AppendChar(text, '.');
  return text;
}

// Ends in dos::Exit, and callers rely on that: none of them handles the error after this call.
void RuntimeError(std::uint16_t error, CodeLocation where) {
  PString text = RuntimeErrorText(error, where);
  Append(text, "\r\n");
  std::uint16_t done = 0;
  std::uint16_t ignored = 0;
  // Console output reports no errors.
  static_cast<void>(dos::Write(dos::kStdout, text.text, text.length, done, ignored));
  dos::Exit(static_cast<std::uint8_t>(error));
}

void Assign(TextFile& file, const PString& name) {
  file.name = name;
  file.open = false;
}

void Rewrite(TextFile& file, CodeLocation where) {
  char name[256];
  NameOf(file, name);
  std::uint16_t error = 0;
  if (!dos::Create(name, file.handle, error)) RuntimeError(error, where);
  file.open = true;
  file.next = file.filled = 0;
  file.at_end = false;
}

void Reset(TextFile& file, CodeLocation where) {
  char name[256];
  NameOf(file, name);
  std::uint16_t error = 0;
  if (!dos::Open(name, dos::Access::kRead, file.handle, error)) RuntimeError(error, where);
  file.open = true;
  file.next = file.filled = 0;
  file.at_end = false;
}

void WriteLn(TextFile& file, const PString& line, CodeLocation where) {
  // Two bytes more than the longest line, for the CR and LF.
  char bytes[PString::kCapacity + 2];
  for (std::uint16_t i = 0; i < line.length; ++i) bytes[i] = line.text[i];
  bytes[line.length] = '\r';
  bytes[line.length + 1] = '\n';
  const std::uint16_t count = static_cast<std::uint16_t>(line.length + 2);
  std::uint16_t done = 0;
  std::uint16_t error = 0;
  if (!dos::Write(file.handle, bytes, count, done, error)) RuntimeError(error, where);
  // DOS reports a full disk as a successful write with a short count, so the count needs its own
  // check.
  if (done != count) RuntimeError(kErrorDiskFull, where);
}

bool AtEnd(TextFile& file, CodeLocation where) {
  // The end shows only when a read returns nothing, so this may load the buffer; no byte is
  // consumed.
  Refill(file, where);
  return file.at_end;
}

PString ReadLn(TextFile& file, CodeLocation where) {
  PString line;
  for (;;) {
    Refill(file, where);
    if (file.at_end) return line;
    const std::uint8_t byte = file.buffer[file.next++];
    if (byte == '\n') return line;
    if (byte == '\r') {
      // The CR may be the last byte in the buffer, so the next block is loaded before looking for
      // its LF. Without this, a pair split across two blocks would give an extra empty line.
      Refill(file, where);
      if (!file.at_end && file.buffer[file.next] == '\n') ++file.next;
      return line;
    }
    AppendChar(line, static_cast<char>(byte));
  }
}

void Close(TextFile& file, CodeLocation where) {
  std::uint16_t error = 0;
  if (!dos::Close(file.handle, error)) RuntimeError(error, where);
  file.open = false;
}

void Erase(TextFile& file, CodeLocation where) {
  char name[256];
  NameOf(file, name);
  std::uint16_t error = 0;
  if (!dos::Erase(name, error)) RuntimeError(error, where);
}

}  // namespace joinform
