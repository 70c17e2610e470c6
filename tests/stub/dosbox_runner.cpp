/*
 * Runs a list of DOSBox sessions as child processes and records in each DosboxRun how it ended.
 * For each run, RunAll has WriteConfig put the configuration and batch file on disk, then has
 * Start spawn the program, and polls the children until they exit or pass their deadline. A single
 * thread does all this, so the run list needs no locking. Files are kept apart by run folder, so
 * runs going at the same time need different folders.
 */
#include "dosbox_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace orven::stubtest {
namespace {

// Everything that makes noise or waits is off; a fixed number of cycles keeps runs alike.
constexpr const char* kConfig = R"([sdl]
fullscreen=false
output=surface
[dosbox]
machine=svga_s3
memsize=16
[cpu]
core=normal
cycles=fixed 200000
[mixer]
nosound=true
[midi]
mpu401=none
mididevice=none
[sblaster]
sbtype=none
[gus]
gus=false
[speaker]
pcspeaker=false
tandy=off
disney=false
[joystick]
joysticktype=none
[serial]
serial1=disabled
serial2=disabled
serial3=disabled
serial4=disabled
[dos]
xms=true
ems=false
umb=true
keyboardlayout=none
[ipx]
ipx=false
)";

// The run folder and its "C" folder must already exist, since opening a stream creates no folders.
// RUN.BAT goes to dir / "C" even when C: is listed in the mounts, so such a mount has to lead
// there.
bool WriteConfig(const DosboxRun& run) {
  std::ofstream conf(run.dir / "dosbox.conf", std::ios::binary);
  conf << kConfig << "[autoexec]\n";
  bool has_c = false;
  for (const Mount& mount : run.mounts) {
    has_c = has_c || mount.drive == 'C';
    conf << "mount " << mount.drive << " \"" << (run.dir / mount.folder).string() << "\""
         << (mount.floppy ? " -t floppy" : "") << "\n";
  }
  if (!has_c) conf << "mount C \"" << (run.dir / "C").string() << "\"\n";
  conf << "C:\nRUN.BAT\nexit\n";

  std::ofstream bat(run.dir / "C" / "RUN.BAT", std::ios::binary);
  for (const std::string& line : run.batch) bat << line << "\r\n";
  // A batch file started without CALL does not return to its caller in DOS, so RUN.BAT needs an
  // exit of its own.
  bat << "exit\r\n";
  return static_cast<bool>(conf) && static_cast<bool>(bat);
}

// Starts DOSBox for one run with its output in dosbox.log; returns its process id or -1.
pid_t Start(const std::filesystem::path& dosbox, const DosboxRun& run) {
  const std::string program = dosbox.string();
  const std::string conf = (run.dir / "dosbox.conf").string();
  const std::string log = (run.dir / "dosbox.log").string();
  std::vector<std::string> args = {program, "-conf", conf, "-noconsole"};
  // These pointers refer to the strings in `args`, which must stay unchanged until the spawn call
  // is over.
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  // DOSBox keeps its own settings under HOME; each run gets its folder for that.
  std::vector<std::string> env_strings = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy",
                                          "HOME=" + run.dir.string()};
  // Copies the inherited environment except for the names set above, which would otherwise appear
  // twice, and DISPLAY.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    if (text.starts_with("SDL_VIDEODRIVER=") || text.starts_with("SDL_AUDIODRIVER=") ||
        text.starts_with("HOME=") || text.starts_with("DISPLAY=")) {
      continue;
    }
    env_strings.emplace_back(text);
  }
  std::vector<char*> envp;
  for (std::string& entry : env_strings) envp.push_back(entry.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Must follow the opening of descriptor 1, so that error output lands in the same log.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : -1;
}

}  // namespace

std::optional<std::filesystem::path> FindDosbox() {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  std::stringstream folders(path);
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    // An empty PATH entry, which a shell takes as the current folder, is skipped.
    if (folder.empty()) continue;
    const std::filesystem::path candidate = std::filesystem::path(folder) / "dosbox";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

// An empty list also gives false, as nothing was started.
bool RunAll(const std::filesystem::path& dosbox, std::vector<DosboxRun>& runs, unsigned parallel,
            std::chrono::milliseconds limit) {
  struct Active {
    pid_t pid;
    std::size_t index;
    std::chrono::steady_clock::time_point deadline;
  };
  std::vector<Active> active;
  std::size_t next = 0;
  bool started_any = false;
  while (next < runs.size() || !active.empty()) {
    // Tops up the free places on every pass; a `parallel` of 0 counts as 1. With five runs and
    // `parallel` 2, runs 0 and 1 start first, and run 2 follows once either has ended.
    while (next < runs.size() && active.size() < std::max(parallel, 1u)) {
      DosboxRun& run = runs[next];
      run.finished = false;
      if (WriteConfig(run)) {
        const pid_t pid = Start(dosbox, run);
        if (pid > 0) {
          started_any = true;
          active.push_back({pid, next, std::chrono::steady_clock::now() + limit});
        }
      }
      // Moves on even when the start failed; that run keeps finished = false.
      ++next;
    }
    for (auto it = active.begin(); it != active.end();) {
      int status = 0;
      // Polls without blocking. The exit is checked before the deadline, so a session that has
      // already ended counts as finished even if the poll comes late.
      const pid_t done = waitpid(it->pid, &status, WNOHANG);
      if (done == it->pid) {
        // Death by a signal is not a finish: the status is then -1.
        runs[it->index].finished = WIFEXITED(status);
        runs[it->index].status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        it = active.erase(it);
      } else if (std::chrono::steady_clock::now() > it->deadline) {
        kill(it->pid, SIGKILL);
        // Collects the killed child so that no zombie process remains.
        waitpid(it->pid, &status, 0);
        it = active.erase(it);
      } else {
        ++it;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return started_any;
}

}  // namespace orven::stubtest
