// The terminal renderer: turns frames of PC text cells into the escape sequences that show them
// on a modern terminal. A pure class (no terminal needed): it remembers what the terminal shows
// and writes only the cells that changed, so a frame that changes k cells costs O(k) bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/host/backend.h"
#include "platform/host/terminal/text_cells.h"

namespace host::terminal {

// How colours are written.
enum class ColourMode {
  kTrueColour,  // 24-bit SGR with the exact VGA palette
  k256,         // the nearest colours of the xterm 256-colour cube and grey ramp
  k16,          // the 8 ANSI colours, bright foregrounds as 90-97
};

// The mode a terminal supports: true colour when COLORTERM is "truecolor" or "24bit", 256 colours
// when TERM contains "256", else 16. Either argument may be null.
ColourMode ChooseColourMode(const char* term, const char* colorterm);

// The private OSC sequences written with ORVEN_FRAME_MARK=1: after every frame, and when the
// keyboard starts waiting for a key with none left to read. Real terminals ignore them.
inline constexpr std::string_view kFrameMark = "\x1b]7777;frame\x07";
inline constexpr std::string_view kWaitMark = "\x1b]7777;wait\x07";

// Written once when the back end takes the terminal: the alternate screen, autowrap off (so the
// bottom-right cell cannot scroll the screen), the cursor hidden until a frame shows it.
inline constexpr std::string_view kEnterSequence = "\x1b[?1049h\x1b[?7l\x1b[?25l\x1b[0m\x1b[2J";
// Undoes kEnterSequence: the normal screen back first, then, on it, colours reset, the cursor
// shown and autowrap on (some terminals keep these modes per screen).
inline constexpr std::string_view kLeaveSequence = "\x1b[?1049l\x1b[0m\x1b[?25h\x1b[?7h";

// How the monochrome adapter shows an attribute (text_cells.h; the picture renderers use it too).
using textcell::MonochromeAttribute;
using textcell::MonochromeLook;

class ScreenRenderer {
 public:
  // The fewest rows a viewport is shown in.
  static constexpr int kMinViewRows = 10;
  // The marker cells of a viewport, at the right end of its first row while rows are hidden
  // above it and of its last row while rows are hidden below: in the column after the screen
  // when the terminal has one, else over the screen's last column (white on red).
  static constexpr std::uint8_t kMarkerAbove = 0x1E;  // a triangle pointing up
  static constexpr std::uint8_t kMarkerBelow = 0x1F;  // a triangle pointing down
  static constexpr std::uint8_t kMarkerAttribute = 0x4F;

  // `centre`: a terminal larger than the screen shows it in its middle instead of its top left.
  ScreenRenderer(ColourMode mode, bool frame_mark, bool centre = false)
      : mode_(mode), frame_mark_(frame_mark), centre_(centre) {}

  // The terminal's size in cells. A change forces the next frame to be drawn in full. With
  // fewer rows than the frame (but at least kMinViewRows) the terminal shows a window onto the
  // screen, a viewport; below 80 columns or kMinViewRows a notice is drawn instead.
  void Resize(int columns, int rows);

  // Forgets what the terminal shows, so the next frame is drawn in full.
  void Invalidate();

  // Takes `frame`'s cells as what the terminal shows now (drawn by someone else), with the
  // terminal's colour state and cursor unknown.
  void Assume(const Frame& frame);

  // Appends to `out` what brings the terminal from the last frame to `frame` (and the frame mark
  // when enabled). A cursor position outside the screen is shown as a hidden cursor.
  void Render(const Frame& frame, std::string& out);

  // True while the terminal is too small even for a viewport (the notice shows).
  bool too_small() const { return term_columns_ < kColumns || term_rows_ < kMinViewRows; }

  // True while the terminal shows a viewport onto the last frame: some of its rows are hidden.
  bool viewport() const { return !too_small() && term_rows_ < rows_; }
  // The first frame row (0-based) the viewport shows and how many it shows; 0 and the frame's
  // rows when the whole screen shows.
  int view_top() const { return viewport() ? view_top_ : 0; }
  int view_rows() const { return viewport() ? term_rows_ : rows_; }

  // The SGR sequence for a PC attribute in this renderer's colour mode; `monochrome` draws it as
  // the monochrome adapter shows it.
  void AppendAttribute(std::uint8_t attribute, std::string& out, bool monochrome = false) const;

 private:
  static constexpr int kColumns = 80;

  void AppendMove(int column, int row, std::string& out);
  void AppendCell(std::uint8_t character, std::uint8_t attribute, std::string& out);
  void RenderNotice(std::string& out);
  // The first row the viewport shows for `frame`: it follows a shown cursor, else the rows that
  // changed since the last frame; a new screen that does not fit is shown from the highest window
  // with most of its non-blank rows.
  int ChooseViewTop(const Frame& frame, int rows) const;
  // Whether the viewport's marker cells lie beside the screen rather than over its last column.
  bool MarkersBeside() const { return origin_column_ + kColumns < term_columns_; }
  // Writes the cells of rows `top` to `top + visible` that differ from what the terminal shows
  // (every cell of a row marked stale), with the viewport's markers put in.
  void AppendChanges(const Frame& frame, int top, int visible, int markers, std::string& out);
  // When `frame` is what the terminal shows with a band of rows moved up or down, appends what
  // moves them on the terminal (a scroll region) and updates shown_ to match; false when no band
  // of rows moved.
  bool AppendScroll(const Frame& frame, int rows, std::string& out);

  ColourMode mode_;
  bool frame_mark_;
  bool centre_;
  int term_columns_ = kColumns;
  int term_rows_ = 25;
  int rows_ = 25;            // the rows of the last frame
  bool monochrome_ = false;  // the last frame was drawn as mode 7
  int origin_column_ = 0;    // where the screen's top-left cell lies on the terminal
  int origin_row_ = 0;
  bool screen_valid_ = false;  // shown_ holds what the terminal shows
  bool notice_shown_ = false;  // the too-small notice is on the terminal
  // What the terminal shows, by frame row (rows outside the viewport are not on it).
  std::array<std::uint8_t, kColumns * 2 * kMaxFrameRows> shown_{};
  // The last frame rendered, all of its rows: what a viewport compares the next frame with.
  std::array<std::uint8_t, kColumns * 2 * kMaxFrameRows> last_{};
  bool have_last_ = false;
  // Rows of shown_ the terminal does not show as recorded (uncovered by a scroll): written whole.
  std::array<bool, kMaxFrameRows> stale_{};
  int view_top_ = 0;        // the first frame row of the viewport
  int attribute_ = -1;      // the SGR state of the terminal, -1 unknown
  int cursor_column_ = -1;  // where the terminal's cursor is, -1 unknown
  int cursor_row_ = -1;
  int cursor_visible_ = -1;  // 0 hidden, 1 shown, -1 unknown
};

}  // namespace host::terminal
