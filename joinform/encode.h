// The application file: every character of every plain line combined with the key byte by
// exclusive or, line ends left as they are.
#pragma once

#include <cstdint>

#include "files.h"
#include "pstring.h"

namespace joinform {

#ifndef JOINFORM_KEY
#error "JOINFORM_KEY (1 to 31) is a build setting"
#endif

// The key byte shared with the group's reader. Keys below 32 never turn a character into a
// line end, so the encoded lines keep their CR LF structure.
inline constexpr std::uint8_t kApplicationKey = JOINFORM_KEY;
static_assert(kApplicationKey >= 1 && kApplicationKey <= 31, "JOINFORM_KEY must be 1 to 31");

// The line with every character exclusive-or the key; the same length. Applying it twice gives
// the line back.
PString EncodeLine(const PString& line);

// Writes abbreviation + "." + `extension` from the closed plain answers file `plain`, line by
// line, then empties and erases the plain file. `abbreviation` is the handle abbreviation that
// named both files. Any failing step ends the program with its run-time error.
void EncodeFile(TextFile& plain, const PString& abbreviation, const PString& extension);

}  // namespace joinform
