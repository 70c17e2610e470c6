// What a frame costs the terminal back end: an update that changes k cells should write O(k)
// bytes, whatever the rest of the screen holds. Reports bytes per frame and per changed cell.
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

BENCHMARK_CAPTURE(ChangedCells, truecolour, ColourMode::kTrueColour)
    ->RangeMultiplier(10)
    ->Range(1, 1000);
BENCHMARK_CAPTURE(ChangedCells, colours16, ColourMode::k16)->RangeMultiplier(10)->Range(1, 1000);
BENCHMARK_CAPTURE(FullRepaint, truecolour, ColourMode::kTrueColour);
BENCHMARK_CAPTURE(FullRepaint, colours16, ColourMode::k16);

}  // namespace

BENCHMARK_MAIN();
