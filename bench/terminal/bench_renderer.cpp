// What a frame costs the terminal back end: an update that changes k cells should write O(k)
// bytes, whatever the rest of the screen holds. Reports bytes per frame and per changed cell,
// and what a pager's one-row scroll costs beside a repaint of the same screen.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>

#include "platform/host/terminal/renderer.h"

namespace {

using host::terminal::ColourMode;
using host::terminal::ScreenRenderer;

// A screen of varied text and attributes, as a picture in the viewer would show.
std::array<std::uint8_t, 4000> BusyScreen() {
  std::array<std::uint8_t, 4000> cells{};
  std::mt19937 random(7);
  for (std::size_t i = 0; i < cells.size(); i += 2) {
    cells[i] = static_cast<std::uint8_t>(32 + random() % 200);
    cells[i + 1] = static_cast<std::uint8_t>(random() % 128);
  }
  return cells;
}

// Frames that each change `k` cells of a busy screen at random places.
void ChangedCells(benchmark::State& state, ColourMode mode) {
  const int k = static_cast<int>(state.range(0));
  auto cells = BusyScreen();
  ScreenRenderer renderer(mode, false);
  std::string out;
  renderer.Render({cells.data(), 0, 0, false}, out);
  std::mt19937 random(11);
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (int i = 0; i < k; ++i) {
      const std::size_t cell = random() % 2000;
      cells[cell * 2] = static_cast<std::uint8_t>(cells[cell * 2] ^ 1);
      cells[cell * 2 + 1] = static_cast<std::uint8_t>((cells[cell * 2 + 1] + 1) & 0x7F);
    }
    out.clear();
    renderer.Render({cells.data(), 0, 0, false}, out);
    bytes += out.size();
    benchmark::DoNotOptimize(out.data());
  }
  const double frames = static_cast<double>(state.iterations());
  state.counters["bytes_per_frame"] = static_cast<double>(bytes) / frames;
  state.counters["bytes_per_cell"] = static_cast<double>(bytes) / frames / k;
}

// A whole new screen every frame, the most a frame can cost.
void FullRepaint(benchmark::State& state, ColourMode mode) {
  const auto cells = BusyScreen();
  ScreenRenderer renderer(mode, false);
  std::string out;
  std::size_t bytes = 0;
  for (auto _ : state) {
    renderer.Invalidate();
    out.clear();
    renderer.Render({cells.data(), 0, 0, false}, out);
    bytes += out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes_per_frame"] =
      static_cast<double>(bytes) / static_cast<double>(state.iterations());
}

// Line `line` of a text as the viewer's pager shows it: words on blue, some highlighted, the
// line's end padded with blanks.
void PagerLine(std::uint8_t* row, int line) {
  std::mt19937 random(static_cast<unsigned>(line) * 2654435761u);
  const int length = 30 + static_cast<int>(random() % 48);
  std::uint8_t attribute = 0x17;
  for (int column = 0; column < 80; ++column) {
    const bool text = column > 0 && column < length;
    const bool space = random() % 6 == 0;
    if (space && random() % 5 == 0) attribute = random() % 2 == 0 ? 0x17 : 0x1E;
    row[column * 2] = static_cast<std::uint8_t>(text && !space ? 'a' + random() % 26 : ' ');
    row[column * 2 + 1] = text ? attribute : 0x17;
  }
}

// The pager's screen with the text from line `first` on: a title row, a rule, 23 text rows.
std::array<std::uint8_t, 4000> PagerScreen(int first) {
  std::array<std::uint8_t, 4000> cells{};
  for (int column = 0; column < 80; ++column) {
    cells[column * 2] = static_cast<std::uint8_t>(column < 20 ? 'A' + column : ' ');
    cells[column * 2 + 1] = 0x3F;
    cells[160 + column * 2] = 0xC4;
    cells[160 + column * 2 + 1] = 0x1B;
  }
  for (int row = 2; row < 25; ++row) {
    PagerLine(cells.data() + row * 160, first + row - 2);
  }
  return cells;
}

// The pager moved down its text by one line, alternately forwards and back: reports the bytes
// of one such frame and that as a fraction of repainting the screen.
void PagerScroll(benchmark::State& state, ColourMode mode) {
  const auto top = PagerScreen(100);
  const auto next = PagerScreen(101);
  ScreenRenderer renderer(mode, false);
  std::string out;
  renderer.Invalidate();
  renderer.Render({next.data(), 0, 0, false}, out);
  const double repaint = static_cast<double>(out.size());
  std::size_t bytes = 0;
  bool forwards = false;
  for (auto _ : state) {
    out.clear();
    renderer.Render({forwards ? next.data() : top.data(), 0, 0, false}, out);
    forwards = !forwards;
    bytes += out.size();
    benchmark::DoNotOptimize(out.data());
  }
  const double per_frame = static_cast<double>(bytes) / static_cast<double>(state.iterations());
  state.counters["bytes_per_scroll"] = per_frame;
  state.counters["repaint_bytes"] = repaint;
  state.counters["of_repaint"] = per_frame / repaint;
}

BENCHMARK_CAPTURE(ChangedCells, truecolour, ColourMode::kTrueColour)
    ->RangeMultiplier(10)
    ->Range(1, 1000);
BENCHMARK_CAPTURE(ChangedCells, colours16, ColourMode::k16)->RangeMultiplier(10)->Range(1, 1000);
BENCHMARK_CAPTURE(FullRepaint, truecolour, ColourMode::kTrueColour);
BENCHMARK_CAPTURE(FullRepaint, colours16, ColourMode::k16);
BENCHMARK_CAPTURE(PagerScroll, truecolour, ColourMode::kTrueColour);
BENCHMARK_CAPTURE(PagerScroll, colours16, ColourMode::k16);

}  // namespace

BENCHMARK_MAIN();
