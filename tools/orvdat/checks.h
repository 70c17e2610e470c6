// The builder's checks of a picture: the places where the viewer's own interpreter shows a picture
// otherwise than common ANSI-art viewers do, each as a warning that says what both show and why.
// `orvdat build` gives them for every picture not marked as written in the viewer's dialect.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvdat {

// One warning: the place in the picture file it points at and what it says.
struct Warning {
  int line = 0, column = 0;  // 1-based, in the picture file; the column counts bytes
  std::string text;
};

// Reads a picture (the bytes the viewer is fed) both ways and returns a warning for each place
// that shows differently in the viewer than in common viewers: a colour sequence, or text, that
// gives other colours (once per difference, with the reasons read off the viewer's colour table);
// sequences the viewer ends early or reads otherwise (ESC and a byte other than '[', a final
// letter common viewers do not know, ESC[2J); cursor moves past an edge; text past column 80
// and a line end right behind a full row; TAB; Ctrl-Z, with the bytes behind it; rows past 50.
// CR, BS and BEL read alike in both. `ice_colours` chooses the common reading of ESC[5m (bright
// background, or blink).
std::vector<Warning> CheckPicture(std::string_view picture, bool ice_colours);

}  // namespace orvdat
