// The snapshot of the screen that SIGUSR1 asks for: the cells as they are (a .bin dump of
// character and attribute bytes) and as they look (a .png picture).
#pragma once

#include <cstdint>
#include <string>

namespace host::terminal {

// Writes NAME.bin (`dump_cells`) and NAME.png (`picture_cells`), 80 x `rows` cells each, where
// NAME is `name` in the folder the program was started in, or in ORVEN_SNAPSHOT_DIR (taken
// from that folder when relative). Both files are new (an existing name, even a link or a pipe,
// is refused and left as it is) and private to the user (0600). Returns the lines that say
// what was written, naming the files by their absolute paths; when either file cannot be
// written whole, neither is left and the lines say why.
std::string WriteSnapshot(const std::uint8_t* dump_cells, const std::uint8_t* picture_cells,
                          int rows, const std::string& name);

}  // namespace host::terminal
