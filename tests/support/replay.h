// Whole-program replays through the headless interface: run a real binary with a key script in
// a folder of its own, collect its screen dump, events, output and exit status, and compare
// what it showed with golden files that a person can read.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "temp_folder.h"

namespace orven::test {

// One run of a program.
struct RunOptions {
  std::string executable;                                // absolute path of the binary
  std::string keys;                                      // the ORVEN_KEYS script bytes
  std::filesystem::path workdir;                         // current folder of the run
  std::vector<std::string> args;                         // command-line arguments
  std::vector<std::pair<std::string, std::string>> env;  // extra environment variables
  int timeout_seconds = 30;                              // the run is killed after this
  std::optional<uid_t> user;  // run as this user, group alike (a root test's other user)
};

// What the run left.
struct RunResult {
  int status = -1;                   // exit status; -1 when killed by a signal or the timeout
  std::vector<std::uint8_t> screen;  // the ORVEN_SCREEN dump (4,000 bytes), empty if none
  std::string events;                // the ORVEN_EVENTS file
  std::string out;                   // standard output
  std::string err;                   // standard error
};

// Runs the program headless: ORVEN_KEYS, ORVEN_SCREEN and ORVEN_EVENTS point at files in a
// private folder beside `workdir`; standard input is /dev/null. The environment is the test's
// own with TERM, COLORTERM and every ORVEN_ variable removed, then `env` added.
RunResult RunProgram(const RunOptions& options);

// An extended key of the headless script: the 0 byte and the scan code.
std::string ExtendedKey(std::uint8_t scan);

// The screen as readable text: the characters of every row (code page 437 shown as Unicode,
// framed by `|`), then, row by row, the attributes as runs such as "0F*7 3F*61 0F*12".
std::string ScreenToText(const std::uint8_t* cells, int columns = 80, int rows = 25);
std::string ScreenToText(const std::vector<std::uint8_t>& cells, int columns = 80, int rows = 25);

// The Unicode text (UTF-8) of one code page 437 byte, as the terminal shows it.
std::string Cp437ToUtf8(std::uint8_t byte);

// Compares `actual` with the golden file; with ORVEN_UPDATE_GOLDEN=1 set it writes the file
// instead (and the check passes). A missing golden file fails and says how to make it.
::testing::AssertionResult MatchesGolden(const std::filesystem::path& golden,
                                         const std::string& actual);

// Whole-file helpers for fixtures.
std::string ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes);

}  // namespace orven::test
