// Runs an MS-DOS program in DOSBox, headless, and collects what it left: the same dumps as a
// host run through the headless interface, so the two can be compared byte for byte.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "replay.h"

namespace orven::test {

struct DosRunOptions {
  std::filesystem::path executable;  // the .EXE on the host; run under its own (8.3) name
  std::string keys;                  // the ORVEN_KEYS script bytes
  bool headless = true;              // false: no ORVEN_KEYS at all
  std::filesystem::path workdir;     // mounted as C: and the current directory of the run
  std::vector<std::pair<std::string, std::string>> env;  // more SET lines (DOS names)
  // Without ORVEN_KEYS: keystrokes (character, scan code pairs, at most 15) put into the BIOS
  // keyboard buffer by this program just before the run, so they arrive through int 16h.
  std::filesystem::path keystuff_executable;
  std::string typed;
  int timeout_seconds = 60;
  // DOSBox's expanded memory, which installs the device EMMXXXX0 (off by default here).
  bool ems = false;
};

// Runs the program from drive D: (a private folder beside `workdir` that also holds the key
// script and the dumps) with C: current, standard output redirected to a file. `status` is
// the DOS exit status, or -1 when DOSBox did not finish.
RunResult RunInDosbox(const DosRunOptions& options);

// One run of a batch: its key script and its own SET lines (DOS names).
struct DosBatchCase {
  std::string keys;
  std::vector<std::pair<std::string, std::string>> env;
};

// What one run of a batch left, with the files of its current folder.
struct DosBatchResult {
  RunResult run;
  std::map<std::string, std::string> files;
};

// Runs `executable` once per case in a single DOSBox session (a boot takes most of a run's
// time), each run headless in a current folder of its own that starts with `files`. A run
// that DOSBox did not reach or finish has status -1.
std::vector<DosBatchResult> RunBatchInDosbox(const std::filesystem::path& executable,
                                             const std::map<std::string, std::string>& files,
                                             const std::vector<DosBatchCase>& cases,
                                             const std::filesystem::path& workdir,
                                             int timeout_seconds = 120);

}  // namespace orven::test
