// The title screen as a packed screen image, drawn at column 1, row 1 with its full length.
// Its bytes are made from title/title.txt and title/colours.txt by the packtitle tool.
#pragma once

#include <cstdint>

namespace joinform {

inline constexpr std::uint16_t kTitleImageLength = 1078;

extern const std::uint8_t kTitleImage[kTitleImageLength];

}  // namespace joinform
