// Host only: the headless back end of ORVEN_KEYS. It touches no terminal: keys come from a
// script of PC keystroke bytes, frames are not shown (the screen is dumped at exit), the speaker
// and the timer only leave their events (which the pc layer writes), pauses do not wait.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/backend.h"

namespace host {

class HeadlessBackend final : public Backend {
 public:
  // `script` is the keystroke stream: a byte is a character code; a 0 byte and the byte after it
  // are one extended key (that byte is its scan code). A 0 as the very last byte is no key.
  explicit HeadlessBackend(std::vector<std::uint8_t> script);

  // Reads the script from `path`; false (with a reason in `error`) when it cannot be read.
  static bool LoadScript(const std::string& path, std::vector<std::uint8_t>& script,
                         std::string& error);

  void Present(const Frame& frame) override;
  bool ReadKey(Key& key) override;
  void Tone(std::uint16_t frequency_hz) override;
  void Silence() override;
  void Bell() override;
  void Pause(std::uint16_t pause_ms) override;
  void Restore() override;

 private:
  std::vector<std::uint8_t> script_;
  std::size_t next_ = 0;
};

}  // namespace host
