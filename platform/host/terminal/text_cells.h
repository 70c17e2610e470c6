// What a PC text cell looks like on a modern display: the sixteen colours of the VGA palette and
// the glyphs of code page 437 as Unicode. Shared by the terminal renderer, the PNG renderer and
// the test harness, so that all three agree to the last bit.
#pragma once

#include <array>
#include <cstdint>

namespace textcell {

// One colour as 8-bit red, green and blue.
struct Rgb {
  std::uint8_t red;
  std::uint8_t green;
  std::uint8_t blue;
  friend constexpr bool operator==(const Rgb&, const Rgb&) = default;
};

// The default VGA palette in PC colour order (0 black ... 15 white). The DAC holds 6-bit values
// 0, 21 and 42/63; scaled to 8 bits they become 0x00, 0x55, 0xAA and 0xFF. Colour 6 is brown,
// not dark yellow: the VGA halves its green.
inline constexpr std::array<Rgb, 16> kVgaPalette = {{
    {0x00, 0x00, 0x00},
    {0x00, 0x00, 0xAA},
    {0x00, 0xAA, 0x00},
    {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00},
    {0xAA, 0x00, 0xAA},
    {0xAA, 0x55, 0x00},
    {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55},
    {0x55, 0x55, 0xFF},
    {0x55, 0xFF, 0x55},
    {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55},
    {0xFF, 0x55, 0xFF},
    {0xFF, 0xFF, 0x55},
    {0xFF, 0xFF, 0xFF},
}};

// The VGA colour whose value is exactly `rgb`, or -1 when none is.
int VgaColourOf(Rgb rgb);

// The Unicode code point shown for CP437 character `character`. Every one of the 256 codes has
// its own code point (0 is a figure space, 255 a no-break space), so the mapping can be reversed.
char32_t Cp437ToUnicode(std::uint8_t character);

// The CP437 character shown as `code_point`; false (and `character` untouched) when no
// character of the code page maps to it. The plain space maps to 32.
bool UnicodeToCp437(char32_t code_point, std::uint8_t& character);

// Appends the UTF-8 form of `code_point` (at most 4 bytes) to `out` and returns the number of
// bytes written. Surrogates and code points above U+10FFFF are written as U+FFFD.
int EncodeUtf8(char32_t code_point, char* out);

// How the monochrome adapter (video mode 7) shows an attribute: black, normal, intense,
// underlined or reverse, each possibly blinking, all in the one colour of its display.
struct MonochromeLook {
  std::uint8_t colour_attribute;  // the same look as a colour attribute (grey, white, black)
  bool underline;
};
MonochromeLook MonochromeAttribute(std::uint8_t attribute);

}  // namespace textcell
