// A back end for in-process tests: keys from a queue, and a record of what the platform asked
// of the speaker, the timer and the screen.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/host/backend.h"
#include "platform/host/machine.h"
#include "platform/host/testing.h"

namespace orven_test {

class ScriptBackend final : public host::Backend {
 public:
  // Queues characters; "\0H" style pairs are written with Extended().
  void Type(const std::string& text) {
    for (const char c : text) keys.push_back({static_cast<std::uint8_t>(c), 0});
  }
  void Extended(std::uint8_t scan) { keys.push_back({0, scan}); }

  void Present(const host::Frame&) override { ++presents; }
  bool ReadKey(host::Key& key) override {
    if (keys.empty()) {
      // Ending the program here would end the test run; a missing key is the test's fault.
      ADD_FAILURE() << "the test ran out of keys";
      key = {13, 0};
      return true;
    }
    key = keys.front();
    keys.pop_front();
    return true;
  }
  void Tone(std::uint16_t frequency_hz) override { tones.push_back(frequency_hz); }
  void Silence() override { ++silences; }
  void Bell() override { ++bells; }
  void Pause(std::uint16_t pause_ms) override { pauses.push_back(pause_ms); }
  void Restore() override {}

  std::deque<host::Key> keys;
  int presents = 0;
  std::vector<std::uint16_t> tones;
  int silences = 0;
  int bells = 0;
  std::vector<std::uint16_t> pauses;
};

// Installs a ScriptBackend on a machine in its start state, and takes it away afterwards.
class PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::ResetForTesting();
    host::SetBackendForTesting(&backend);
  }
  void TearDown() override {
    host::SetBackendForTesting(nullptr);
    host::ResetForTesting();
  }

  // The characters of screen row `row` (1-based) of a buffer, trailing spaces removed.
  static std::string RowText(const std::uint8_t* buffer, int row) {
    std::string text;
    for (int x = 0; x < 80; ++x) text.push_back(static_cast<char>(buffer[(row - 1) * 160 + x * 2]));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }
  static std::string ColourRow(int row) {
    return RowText(host::TheMachine().colour_buffer.data(), row);
  }
  static std::uint8_t ColourChar(int x, int y) {
    return host::TheMachine().colour_buffer[(y - 1) * 160 + (x - 1) * 2];
  }
  static std::uint8_t ColourAttr(int x, int y) {
    return host::TheMachine().colour_buffer[(y - 1) * 160 + (x - 1) * 2 + 1];
  }

  ScriptBackend backend;
};

}  // namespace orven_test
