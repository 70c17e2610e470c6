// Runs MS-DOS programs in DOSBox, headless. One boot of DOSBox takes most of a short run's time,
// so a session runs a list of cases one after another, each on drives of its own that are
// mounted for it and unmounted after it: every case starts on fresh drives with their roots
// current, as after a boot of its own, and leaves its results in its own folders.
//
// Two layers: sessions of cases (batch lines and drives, used as they are by the stub's tests),
// and runs of one program through the headless interface, whose dumps can be compared byte for
// byte with a host run's.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "replay.h"

namespace orven::test {

// ---- sessions ----

// A host folder mounted as a DOS drive for one case.
struct DosDrive {
  char letter;  // 'A' to 'X'; Y: holds the session's own batch file
  std::filesystem::path folder;
  bool floppy = false;  // mounted with -t floppy
};

// One case of a session: its drives, and batch lines run with C: current.
struct DosCase {
  std::vector<DosDrive> drives;
  std::vector<std::string> lines;
};

struct DosSession {
  std::filesystem::path dir;  // the session's own folder: configuration, batch drive, log
  std::vector<DosCase> cases;
  bool ems = false;           // DOSBox's expanded memory, which installs the device EMMXXXX0
  int timeout_seconds = 120;  // for the whole session
};

struct DosSessionResult {
  bool finished = false;            // DOSBox ended by itself within the time
  std::vector<bool> case_finished;  // each case ran to its last line
  std::string log;                  // what DOSBox itself wrote
};

// The DOSBox program found when the build was configured, or nullopt.
std::optional<std::filesystem::path> DosboxProgram();

// DOSBox's configuration for every session: sound, MIDI, serial ports and joystick off, the
// keyboard layout untouched, a fixed number of cycles so that runs are alike.
std::string DosboxConfig(bool ems);

// Batch lines that record the exit status of the program just run, as a number, in `file`.
// DOSBox applies a redirection even when an IF is false, so each value has a line of its own.
// RC is removed again, so that the next program sees the environment as it was.
std::vector<std::string> StatusLines(const std::string& file);

// The status that StatusLines wrote into `file`, or -1 when there is none.
int StatusIn(const std::filesystem::path& file);

// The batch file of lines: CR LF line ends, `exit` at the end.
std::string BatchText(const std::vector<std::string>& lines);

// Boots DOSBox once and runs the cases in order. Variables that a case sets stay set for the
// cases after it unless its own lines remove them (as StatusLines and RunAllInDosbox do). A
// case that DOSBox did not reach or finish within the time has case_finished false.
DosSessionResult RunSession(const DosSession& session);

// The sessions side by side, one DOSBox each.
std::vector<DosSessionResult> RunSessions(const std::vector<DosSession>& sessions);

// ---- programs through the headless interface ----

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
};

// Runs each program in turn in one DOSBox session (its folder `session_dir`), which may take a
// minute and five seconds more per run. Each runs from drive D: (a private folder beside its
// `workdir` that also holds the key script and the dumps) with C: current, standard output
// redirected to a file. `status` is the DOS exit status, or -1 when DOSBox did not finish the
// run; `err` is DOSBox's own log.
std::vector<RunResult> RunAllInDosbox(const std::vector<DosRunOptions>& runs,
                                      const std::filesystem::path& session_dir, bool ems = false);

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

// Runs `executable` once per case in a single DOSBox session, each run headless in a current
// folder of its own (below `workdir`) that starts with `files`.
std::vector<DosBatchResult> RunBatchInDosbox(const std::filesystem::path& executable,
                                             const std::map<std::string, std::string>& files,
                                             const std::vector<DosBatchCase>& cases,
                                             const std::filesystem::path& workdir);

}  // namespace orven::test
