// Runs batch files in headless DOSBox instances, several at once, for the stub's tests.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orven::stubtest {

// A host folder mounted as a DOS drive.
struct Mount {
  char drive;           // 'A' to 'Z'
  std::string folder;   // below the run's folder
  bool floppy = false;  // mounted with -t floppy
};

// One DOSBox session: drives, the batch lines it runs from C:\RUN.BAT, and how it ended.
struct DosboxRun {
  std::filesystem::path dir;       // the run's folder; "C" below it is drive C:
  std::vector<Mount> mounts;       // C: is mounted from dir / "C" unless listed here
  std::vector<std::string> batch;  // commands of RUN.BAT, without the final "exit"
  bool finished = false;           // DOSBox ended by itself within the time limit
  int status = -1;                 // DOSBox's own exit status when finished
};

// The DOSBox program to run, or nullopt when none is on PATH.
std::optional<std::filesystem::path> FindDosbox();

// Writes each run's RUN.BAT (CRLF, ends with exit) and configuration, starts up to `parallel`
// DOSBox instances at a time and waits for all; a session still running after `limit` is killed
// and left with finished = false. Returns false if DOSBox could not be started at all.
bool RunAll(const std::filesystem::path& dosbox, std::vector<DosboxRun>& runs, unsigned parallel,
            std::chrono::milliseconds limit);

}  // namespace orven::stubtest
