// The file layer. Transfers go in pieces as a real-mode program must move them: at most
// 65,535 bytes, and never past the end of a 64 KB segment. The segments are counted from the
// start of the buffer, as in a global block that starts at offset 0, and not from host
// addresses: so the pieces, and with them the DOS call that an injected fault hits, are the
// same in every run.
#include "korvelin/file_layer.h"

#include <cstdint>

#include "platform/dos/dos.h"

namespace {

void Report(std::uint16_t* error, std::uint16_t code) {
  if (error != nullptr) {
    *error = code;
  }
}

// The next piece of a transfer that has moved `moved` bytes and has `rest` still to move.
std::uint16_t PieceSize(DWORD moved, DWORD rest) {
  DWORD to_segment_end = 0x10000u - (moved & 0xFFFFu);
  DWORD piece = rest < 0xFFFFu ? rest : 0xFFFFu;
  if (piece > to_segment_end) {
    piece = to_segment_end;
  }
  return static_cast<std::uint16_t>(piece);
}

}  // namespace

HFILE FileOpen(const char* path, UINT style, std::uint16_t* error) {
  OFSTRUCT of;
  HFILE file = OpenFile(path, &of, style);
  if (file == HFILE_ERROR) {
    Report(error, of.nErrCode);
    return -1;
  }
  return file;
}

LONG FileClose(HFILE file, std::uint16_t* error) {
  if (file == 0) {
    Report(error, dos::kErrorInvalidHandle);
    return -1;
  }
  std::uint16_t code = 0;
  if (!dos::Close(static_cast<dos::Handle>(file), code)) {
    Report(error, code);
    return -1;
  }
  return 0;
}

LONG FileSeek(HFILE file, LONG offset, std::uint16_t origin, std::uint16_t* error) {
  std::uint32_t position = 0;
  std::uint16_t code = 0;
  if (origin > 2) {
    Report(error, dos::kErrorInvalidFunction);
    return -1;
  }
  if (!dos::Seek(static_cast<dos::Handle>(file), offset, static_cast<dos::Origin>(origin), position,
                 code)) {
    Report(error, code);
    return -1;
  }
  return static_cast<LONG>(position);
}

namespace {

// Moves `count` bytes in pieces that never cross a 64 KB segment of the buffer, through `move`
// (dos::Read or dos::Write); stops at the first piece that moves fewer bytes than asked.
template <typename Bytes, typename Move>
LONG Transfer(HFILE file, Bytes p, DWORD count, std::uint16_t* error, Move move) {
  DWORD total = 0;
  while (total < count) {
    std::uint16_t piece = PieceSize(total, count - total);
    std::uint16_t done = 0;
    std::uint16_t code = 0;
    if (!move(static_cast<dos::Handle>(file), p, piece, done, code)) {
      Report(error, code);
      return -1;
    }
    total += done;
    p += done;
    if (done < piece) {
      break;
    }
  }
  return static_cast<LONG>(total);
}

}  // namespace

// The program's own buffers go the far way too, as their far addresses in DGROUP.
LONG FileRead(HFILE file, void* buffer, DWORD count, std::uint16_t* error) {
  return FileReadFar(file, win16::FarFromNear(static_cast<BYTE*>(buffer)), count, error);
}

LONG FileWrite(HFILE file, const void* buffer, DWORD count, std::uint16_t* error) {
  return FileWriteFar(file, win16::FarFromNear(static_cast<const BYTE*>(buffer)), count, error);
}

LONG FileReadFar(HFILE file, win16::FarPtr<BYTE> buffer, DWORD count, std::uint16_t* error) {
  return Transfer(file, buffer, count, error, win16::DosReadFar);
}

LONG FileWriteFar(HFILE file, win16::FarPtr<const BYTE> buffer, DWORD count, std::uint16_t* error) {
  return Transfer(file, buffer, count, error, win16::DosWriteFar);
}

void DosDateTimeWords(const std::uint8_t record[6], std::uint16_t& time, std::uint16_t& date) {
  const unsigned hour = record[0];
  const unsigned minute = record[1];
  const unsigned year = record[2] | (unsigned{record[3]} << 8);
  const unsigned month = record[4];
  const unsigned day = record[5];
  time = static_cast<std::uint16_t>(((hour & 0x1F) << 11) | ((minute & 0x3F) << 5));
  date = static_cast<std::uint16_t>((((year - 1980) & 0x7F) << 9) | ((month & 0x0F) << 5) |
                                    (day & 0x1F));
}

LONG FileSetDateTime(HFILE file, const std::uint8_t record[6], std::uint16_t* error) {
  std::uint16_t time = 0;
  std::uint16_t date = 0;
  DosDateTimeWords(record, time, date);
  std::uint16_t code = 0;
  if (!dos::SetDateTime(static_cast<dos::Handle>(file), time, date, code)) {
    Report(error, code);
    return -1;
  }
  return 0;
}
