// The PC keys of the headless key scripts that the replays of both programs type: a character
// is its byte, an extended key the 0 byte and its scan code.
#pragma once

#include <string>

#include "replay.h"

namespace orven::test::keys {

inline const std::string kEnter = "\r";
inline const std::string kEsc = "\x1B";
inline const std::string kHome = ExtendedKey(71);
inline const std::string kUp = ExtendedKey(72);
inline const std::string kPgUp = ExtendedKey(73);
inline const std::string kLeft = ExtendedKey(75);
inline const std::string kRight = ExtendedKey(77);
inline const std::string kEnd = ExtendedKey(79);
inline const std::string kDown = ExtendedKey(80);
inline const std::string kPgDn = ExtendedKey(81);
inline const std::string kF1 = ExtendedKey(59);

}  // namespace orven::test::keys
