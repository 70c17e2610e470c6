// The seam between the PC platform on a host and the thing that shows its screen and supplies
// its keys: the user's terminal, or the headless back end driven by ORVEN_KEYS. Host-side code
// (ordinary C++); program code never sees it.
#pragma once

#include <cstdint>
#include <memory>

namespace host {

// What a back end shows: 80 columns of cells (the PC's 25 rows, or the 30 rows of the Windows
// layer's desktop) and the cursor.
struct Frame {
  const std::uint8_t* cells;  // 160 bytes a row: character, attribute, row by row
  int cursor_column;          // 0-based
  int cursor_row;             // 0-based
  bool cursor_visible;        // false for a hidden cursor shape
  int rows = 25;              // 25 for the PC text screen, 30 for the desktop
  bool monochrome = false;    // video mode 7: attributes as the monochrome adapter shows them
};

// The largest number of rows a frame may have.
inline constexpr int kMaxFrameRows = 30;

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

  // For a screen shared by several processes (the Windows layer's desktop). The defaults do
  // nothing, as a headless back end needs.
  //
  // Takes `shown` as what the terminal shows now (another process drew it), so that the next
  // Present writes only what differs from it; null means unknown (the next frame is drawn whole).
  virtual void Assume(const Frame* shown) { (void)shown; }
  // Stops using the terminal without giving it back: another process still shows on it. After
  // this, Present and ReadKey do nothing and Restore changes nothing.
  virtual void Detach() {}
  // Handles what signals asked for (a resize, a continue after a stop, a snapshot) without
  // waiting; ReadKey, Present and Pause do it themselves.
  virtual void Service() {}
  // From now on a full repaint (after a resize or a continue) calls `repaint`, which presents
  // the whole screen itself, instead of drawing the last frame again. Null goes back to that.
  virtual void SetRepaint(void (*repaint)()) { (void)repaint; }
};

// The back end of this process, chosen at the first use: the door's when the program runs as a
// door (door/door.h), else headless when ORVEN_KEYS is set, else the terminal when standard input and output are terminals. Otherwise the program is told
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
