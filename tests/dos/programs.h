// One scenario run twice, through the host build and in DOSBox through the DOS build, and the
// two runs compared: exit status, screen dump, events, standard output and every file left in
// the current folder.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "dosbox.h"
#include "replay.h"

namespace orven::test {

struct Scenario {
  std::string name;                          // also the golden file's name
  std::string host_executable;               // the Linux build
  std::string dos_executable;                // the .EXE
  std::string keys;                          // the key script
  std::map<std::string, std::string> files;  // put in the current folder first (8.3 names)
  std::vector<std::pair<std::string, std::string>> env;  // more variables for both runs
  // When set, the DOS run has no key script: these keystrokes (character, scan code pairs)
  // wait in the BIOS keyboard buffer instead, and the video mode is set from
  // ORVEN_VIDEO_MODE (3 unless `env` says otherwise), so both runs start on a blank screen.
  std::string typed;
  // False for data that others change (the sample ORV.DAT): the runs are still compared with
  // each other, but not with a golden file.
  bool golden = true;
  // Scenarios of the same number share one DOSBox session; the sessions run side by side.
  int session = 0;
  // DOSBox's expanded memory (the device EMMXXXX0): a setting of the machine, so such
  // scenarios share sessions only with each other.
  bool ems = false;
};

// What one run left, with the files of its current folder.
struct Outcome {
  RunResult run;
  std::map<std::string, std::string> files;
};

struct BothRuns {
  Outcome host;
  Outcome dos;
};

// Runs every scenario through the host build and through the DOS build in DOSBox, one session
// for each `session` number below `dir`, the sessions side by side. Nothing is compared yet:
// the outcomes by scenario name.
std::map<std::string, BothRuns> RunScenarios(const std::vector<Scenario>& scenarios,
                                             const std::filesystem::path& dir);

// Expects the two runs of the scenario to end alike (non-fatal failures that name it) and
// compares the DOS run with its readable golden file (unless `golden` is false).
void ExpectSameOutcome(const Scenario& scenario, const BothRuns& both);

// Runs every case on the host (the host build, one run each) and in DOSBox (the DOS build, all
// in one session, RunBatchInDosbox), each in a fresh folder holding `files`, and expects each
// pair to end alike (as non-fatal failures, traced by `label` and the case's number). The
// host outcomes and the DOS outcomes, case by case.
std::vector<BothRuns> RunBatchBothAndCompare(const std::string& host_executable,
                                             const std::string& dos_executable,
                                             const std::map<std::string, std::string>& files,
                                             const std::vector<DosBatchCase>& cases,
                                             const std::string& label);

// Whether two outcomes are the same in everything compared.
bool SameOutcome(const Outcome& a, const Outcome& b);

// The files of a folder by name, contents as bytes.
std::map<std::string, std::string> FilesIn(const std::filesystem::path& folder);

}  // namespace orven::test
