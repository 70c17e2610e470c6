// The builder's checks of a picture: the places where the viewer's own interpreter shows a picture
// otherwise than common ANSI-art viewers do, each as a warning that says what both show and why.
// `orvdat build` gives them for every picture not marked as written in the viewer's dialect.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvdat {

struct Warning {
  int line = 0, column = 0;  // 1-based, in the picture file; the column counts bytes
  std::string text;
};

// Reads a picture (the bytes the viewer is fed) both ways and returns a warning for each place
// that shows differently in the viewer than in common viewers: colour sequences, sequences the
// viewer ends early, cursor moves past an edge, text past column 80, a CR without LF, TAB, BS
// and BEL, a Ctrl-Z with bytes behind it, rows past 50. `ice_colours` chooses the common reading
// of ESC[5m (bright background, or blink).
std::vector<Warning> CheckPicture(std::string_view picture, bool ice_colours);

}  // namespace orvdat
