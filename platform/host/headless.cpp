/*
 * Plays keystrokes from a script in memory: LoadScript fetches the bytes, the constructor takes
 * them over, and ReadKey moves next_ through them until they run out. The output calls do nothing.
 */
#include "platform/host/headless.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>

namespace host {

HeadlessBackend::HeadlessBackend(std::vector<std::uint8_t> script) : script_(std::move(script)) {}

bool HeadlessBackend::LoadScript(const std::string& path, std::vector<std::uint8_t>& script,
                                 std::string& error) {
  struct stat info {};
  // Opening a folder for reading can succeed on Linux and fail only at the first read, so it is
  // caught here. A failed stat is left for the open to report.
  if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    error = "it is a folder";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = std::strerror(errno);
    return false;
  }
  script.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    error = "read error";
    return false;
  }
  return true;
}

void HeadlessBackend::Present(const Frame&) {}

bool HeadlessBackend::ReadKey(Key& key) {
  if (next_ >= script_.size()) return false;
  const std::uint8_t byte = script_[next_];
  if (byte != 0) {
    key = Key{byte, 0};
    ++next_;
    return true;
  }
  // An extended key needs its scan code byte; a lone 0 at the end is no keystroke.
  if (next_ + 1 >= script_.size()) {
    next_ = script_.size();
    return false;
  }
  // The script 65, 0, 72 gives Key{65, 0}, then Key{0, 72}.
  key = Key{0, script_[next_ + 1]};
  next_ += 2;
  return true;
}

void HeadlessBackend::Tone(std::uint16_t) {}
void HeadlessBackend::Silence() {}
void HeadlessBackend::Bell() {}
void HeadlessBackend::Pause(std::uint16_t) {}
void HeadlessBackend::Restore() {}

}  // namespace host
