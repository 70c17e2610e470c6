// The seam between the PC platform on a host and the thing that shows its screen and supplies
// its keys: the user's terminal, or the headless back end driven by ORVEN_KEYS. Host-side code
// (ordinary C++); program code never sees it.
#pragma once

#include <cstdint>
#include <memory>

namespace host {

// What a back end shows: the 80 x 25 cells of the current text buffer and the cursor.
struct Frame {
  const std::uint8_t* cells;  // 4,000 bytes: character, attribute, row by row
  int cursor_column;          // 0-based
  int cursor_row;             // 0-based
  bool cursor_visible;        // false for a hidden cursor shape
};

// A keystroke as the keyboard BIOS gives it.
struct Key {
  std::uint8_t character;  // 0 for an extended key
  std::uint8_t scan;
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Shows `frame`. Called before every wait for a key, before every pause and at exit; a back
  // end writes only what changed since the last frame.
  virtual void Present(const Frame& frame) = 0;

  // Waits for the next keystroke. Returns false when no key will ever come (the headless key
  // script has run out); the platform then ends the program with status 250.
  virtual bool ReadKey(Key& key) = 0;

  // The speaker and the timer.
  virtual void Tone(std::uint16_t frequency_hz) = 0;
  virtual void Silence() = 0;
  virtual void Bell() = 0;
  virtual void Pause(std::uint16_t pause_ms) = 0;

  // Gives the terminal back as it was found. Called once at exit; safe to call twice.
  virtual void Restore() = 0;
};

// The back end of this process, chosen at the first use: headless when ORVEN_KEYS is set,
// else the terminal when standard input and output are terminals. Otherwise the program is told
// that it needs a terminal and ends (status 1) without writing escape sequences.
Backend& CurrentBackend();

// True once the back end in use is the headless one; before any back end is in use, true when
// ORVEN_KEYS is set (the headless one will be chosen).
bool IsHeadless();

// Appends one line to the ORVEN_EVENTS file, if it is set ("tone 150", "exit 0"). The first
// event of a run empties the file; programs started by it add to the same file. A line feed
// inside `line` is written as the two characters \n.
void LogEvent(const char* line);

// Ends the process with `status` by the one exit path: the last frame is shown, ORVEN_SCREEN
// gets the text buffer of the current video mode, ORVEN_EVENTS gets "cursor COL ROW" (1-based)
// and "exit STATUS", the terminal is restored, and text held back for standard output is
// written. Program code reaches it through dos::Exit.
[[noreturn]] void Shutdown(int status);

// Registers an action to run in Shutdown before the dumps are written (the Windows layer
// closes its boxes this way).
void AtShutdown(void (*action)());

}  // namespace host
