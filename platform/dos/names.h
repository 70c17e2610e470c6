// MS-DOS's rules for the name of a file, the last component of a path, as the file services
// apply them (int 21h functions 3Ch, 3Dh, 41h). Freestanding: the host layer applies them
// itself, so that a host build writes the files a DOS build writes, and the DOS build uses the
// device names to refuse devices that an emulator may lack.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dos::names {

// Whether `name` (the last component of a path, `length` bytes) names one of MS-DOS's
// character devices: CON, AUX, PRN, NUL, COM1 to COM4, LPT1 to LPT3, CLOCK$, in any case and
// with any extension ("nul.cor" is NUL), as DOS finds them in every directory. A name with a
// second dot ("CON.A.CO1", "NUL..CO1") is none: DOS refuses it as file not found, and so do
// both builds.
bool IsDeviceName(const char* name, std::size_t length);

// The first byte of a double-byte character in the running program's character set, for the
// rules below: its second byte is part of the character, never a separator or a refused byte.
// Null: a single-byte set, as DOS's own.
using LeadBytePredicate = bool (*)(unsigned char c);

// Where the last component of `path` starts (behind its last `\`, `/` or drive colon).
std::size_t LastComponent(const char* path, LeadBytePredicate is_lead_byte = nullptr);

// Applies MS-DOS's rules to the last component of `path` and writes the path as DOS would
// take it into `out` (`capacity` bytes, zero-terminated):
// - a second dot in the name (A.B.CO1, A..CO1): refused with 2, file not found;
// - a control byte (1 to 31), DEL (127) or one of " + , : ; < = > [ ] | : refused with 3,
//   path not found;
// - a space at the start of the name: refused with 2; spaces at the end of the base name or
//   of the extension are dropped ("AB .CO1" is AB.CO1); spaces inside are kept (A B.CO1);
// - a dot with no extension behind it is dropped ("AB." is AB);
// - a device name (IsDeviceName): refused with 5, access denied, since the programs work on
//   files and a device would swallow or never end their data.
// Bytes above 127 are taken as they are, as MS-DOS takes them. A path that does not fit `out`
// is refused with 3. Returns false with the code in `error`.
bool ApplyNameRules(const char* path, char* out, std::size_t capacity, std::uint16_t& error,
                    LeadBytePredicate is_lead_byte = nullptr);

}  // namespace dos::names
