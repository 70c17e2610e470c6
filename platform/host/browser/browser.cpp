#include "platform/host/browser/browser.h"

#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/host/browser/keymap.h"
#include "platform/host/machine.h"
#include "platform/host/terminal/cell_raster.h"
#include "platform/host/terminal/text_cells.h"

namespace host::browser {
namespace {

// The page's side (Module.orven* in web/orven.js).
EM_JS(void, JsPresent,
      (const std::uint8_t* lit, const std::uint8_t* dark, int width, int height, int cursor_x,
       int cursor_y, int cursor_width, int cursor_height, int cursor_rgb),
      {
        Module.orvenPresent(lit, dark, width, height, cursor_x, cursor_y, cursor_width,
                            cursor_height, cursor_rgb);
      });
// Waits for the next keydown event; writes its `key` and `code` as UTF-8 and returns its
// modifiers (bit 0 Shift, bit 1 Ctrl, bit 2 Alt).
EM_ASYNC_JS(int, JsNextKey, (char* key, int key_size, char* code, int code_size),
            { return await Module.orvenNextKey(key, key_size, code, code_size); });
EM_ASYNC_JS(void, JsPause, (int pause_ms), { await Module.orvenPause(pause_ms); });
EM_JS(void, JsTone, (int frequency_hz), { Module.orvenTone(frequency_hz); });
EM_JS(void, JsSilence, (), { Module.orvenSilence(); });
EM_JS(void, JsBell, (), { Module.orvenBell(); });

constexpr int kCellWidth = 9;

class BrowserBackend final : public Backend {
 public:
  BrowserBackend() {
    std::string error;
    if (!textcell::ParsePsf1(kFontData, kFontSize, font_, error)) std::abort();
  }

  void Present(const Frame& frame) override {
    const int rows = frame.rows < 1 || frame.rows > kMaxFrameRows ? 25 : frame.rows;
    const int width = 80 * kCellWidth;
    const int height = rows * font_.height;
    const std::size_t bytes = static_cast<std::size_t>(width) * height * 4;
    int cursor_y = 0;
    int cursor_height = 0;
    int cursor_rgb = 0;
    if (frame.cursor_visible) CursorLines(frame, cursor_y, cursor_height, cursor_rgb);
    // The platform presents before every wait; a screen that has not changed is not sent again.
    const Shown shown{frame.cursor_column,
                      frame.cursor_row * font_.height + cursor_y,
                      cursor_height,
                      cursor_rgb,
                      rows,
                      frame.monochrome};
    const std::size_t cell_bytes = static_cast<std::size_t>(160) * rows;
    if (have_shown_ && shown == shown_ && cells_.size() == cell_bytes &&
        std::equal(cells_.begin(), cells_.end(), frame.cells)) {
      return;
    }
    have_shown_ = true;
    shown_ = shown;
    cells_.assign(frame.cells, frame.cells + cell_bytes);
    lit_.resize(bytes);
    textcell::RasterOptions options;
    options.cell_width = kCellWidth;
    options.monochrome = frame.monochrome;
    textcell::RasterCells(frame.cells, 80, rows, font_, options, lit_.data(), 4);
    // The other half of the blink is drawn only when a cell blinks.
    bool blinks = false;
    for (int i = 1; i < 160 * rows; i += 2) blinks = blinks || (frame.cells[i] & 0x80) != 0;
    if (blinks) {
      dark_.resize(bytes);
      options.blink_visible = false;
      textcell::RasterCells(frame.cells, 80, rows, font_, options, dark_.data(), 4);
    }
    JsPresent(lit_.data(), blinks ? dark_.data() : nullptr, width, height,
              frame.cursor_column * kCellWidth, frame.cursor_row * font_.height + cursor_y,
              kCellWidth, cursor_height, cursor_rgb);
  }

  bool ReadKey(Key& key) override {
    // Keys that are no PC keystroke (a modifier on its own) are passed over; a page never runs
    // out of keys.
    for (;;) {
      char name[32] = {};
      char code[32] = {};
      const int modifiers = JsNextKey(name, sizeof name, code, sizeof code);
      name[sizeof name - 1] = '\0';
      code[sizeof code - 1] = '\0';
      const Modifiers held{(modifiers & 1) != 0, (modifiers & 2) != 0, (modifiers & 4) != 0};
      if (PcKeyFromEvent(name, code, held, key)) return true;
    }
  }

  void Tone(std::uint16_t frequency_hz) override { JsTone(frequency_hz); }
  void Silence() override { JsSilence(); }
  void Bell() override { JsBell(); }
  void Pause(std::uint16_t pause_ms) override { JsPause(pause_ms); }
  void Restore() override { JsSilence(); }

 private:
  // The cursor's scan lines in the cell, and its colour: the foreground of the cell under it.
  // The BIOS counts the lines of a colour mode in an 8-line cell and those of mode 7 in a
  // 14-line cell; the VGA draws them scaled to its 16-line cell.
  void CursorLines(const Frame& frame, int& top, int& height, int& rgb) const {
    const Machine& machine = TheMachine();
    const int cell_lines = frame.monochrome ? 14 : 8;
    const int first = (machine.cursor_top & 0x1F) * font_.height / cell_lines;
    int last = ((machine.cursor_bottom & 0x1F) + 1) * font_.height / cell_lines - 1;
    if (last >= font_.height) last = font_.height - 1;
    if (first > last) return;
    std::uint8_t attribute = frame.cells[(frame.cursor_row * 80 + frame.cursor_column) * 2 + 1];
    if (frame.monochrome) attribute = textcell::MonochromeAttribute(attribute).colour_attribute;
    const textcell::Rgb colour = textcell::kVgaPalette[attribute & 0x0F];
    top = first;
    height = last - first + 1;
    rgb = (colour.red << 16) | (colour.green << 8) | colour.blue;
  }

  // What the page shows: the cells, and the cursor as drawn.
  struct Shown {
    int cursor_column;
    int cursor_y;
    int cursor_height;
    int cursor_rgb;
    int rows;
    bool monochrome;
    friend bool operator==(const Shown&, const Shown&) = default;
  };

  textcell::Font font_;
  bool have_shown_ = false;
  Shown shown_{};
  std::vector<std::uint8_t> cells_;
  std::vector<std::uint8_t> lit_;
  std::vector<std::uint8_t> dark_;
};

}  // namespace

std::unique_ptr<Backend> MakeBrowserBackend() {
  return std::make_unique<BrowserBackend>();
}

}  // namespace host::browser
