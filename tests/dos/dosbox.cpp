/*
 * Runs DOS programs under DOSBox and hands back their exit codes, output and files. Many cases
 * share one start of the emulator: their mounts and lines are joined into a single batch file, and
 * host folders mounted as drives carry data both ways. RunBatchInDosbox lays out a folder for each
 * case, RunAllInDosbox adds a second drive for inputs and captured output, and RunSession writes
 * the configuration, starts DOSBox and looks for the end markers. Results are read from the host
 * folders only after RunSession has returned.
 */
#include "dosbox.h"

#include <cctype>
#include <future>

namespace orven::test {
namespace fs = std::filesystem;

namespace {

// DosboxConfig searches this text for "ems=false", and RunSession appends an [autoexec] section,
// so that setting must stay spelled this way and the text must end in a newline.
constexpr const char* kConfig =
    "[sdl]\nfullscreen=false\noutput=surface\n"
    "[dosbox]\nmachine=svga_s3\nmemsize=16\n"
    "[cpu]\ncore=normal\ncycles=fixed 200000\n"
    "[mixer]\nnosound=true\n"
    "[midi]\nmpu401=none\nmididevice=none\n"
    "[sblaster]\nsbtype=none\n"
    "[gus]\ngus=false\n"
    "[speaker]\npcspeaker=false\ntandy=off\ndisney=false\n"
    "[joystick]\njoysticktype=none\n"
    "[serial]\nserial1=disabled\nserial2=disabled\nserial3=disabled\nserial4=disabled\n"
    "[dos]\nxms=true\nems=false\numb=false\nkeyboardlayout=none\n"
    "[ipx]\nipx=false\n";

// The drive of the session's batch file, which no case mounts.
constexpr char kBatchDrive = 'Y';

std::string Upper(std::string text) {
  // toupper is undefined for negative values other than EOF, hence the cast to unsigned char.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string ReadIfThere(const fs::path& path) {
  return fs::exists(path) ? ReadFileBytes(path) : std::string();
}

// The marker that case `n` wrote on the batch drive once its lines were done.
std::string EndMarker(std::size_t n) {
  return "END" + std::to_string(n) + ".TXT";
}

// Mounts the case's drives, runs its lines from C:, goes back to the batch drive, unmounts
// them again and leaves the marker.
void AddCase(std::vector<std::string>& bat, const DosCase& c, std::size_t n) {
  for (const DosDrive& drive : c.drives) {
    bat.push_back(std::string("mount ") + drive.letter + " \"" + drive.folder.string() + "\"" +
                  (drive.floppy ? " -t floppy" : ""));
  }
  bat.push_back("c:");
  bat.insert(bat.end(), c.lines.begin(), c.lines.end());
  // The case's lines may end on any drive, so this leaves it before the unmounts below.
  bat.push_back(std::string(1, kBatchDrive) + ":");
  for (const DosDrive& drive : c.drives) bat.push_back(std::string("mount -u ") + drive.letter);
  // Written last, so a case that hangs or ends the session early leaves no marker.
  bat.push_back(std::string("echo end>") + kBatchDrive + ":\\" + EndMarker(n));
}

// The batch lines of one program run (see RunAllInDosbox).
std::vector<std::string> ProgramLines(const DosRunOptions& options, const std::string& program) {
  std::vector<std::pair<std::string, std::string>> env;
  if (options.headless) env.push_back({"ORVEN_KEYS", "D:\\KEYS.BIN"});
  env.push_back({"ORVEN_SCREEN", "D:\\SCREEN.BIN"});
  env.push_back({"ORVEN_EVENTS", "D:\\EVENTS.TXT"});
  // The caller's variables come after the defaults, so a SET of the same name overrides the
  // default.
  env.insert(env.end(), options.env.begin(), options.env.end());
  std::vector<std::string> lines;
  for (const auto& [name, value] : env) lines.push_back("SET " + name + "=" + value);
  if (!options.typed.empty()) {
    // STUFF_KEYS is cleared before the program starts, so only KEYSTUFF.EXE sees it.
    lines.insert(lines.end(),
                 {"SET STUFF_KEYS=D:\\STUFF.BIN", "D:\\KEYSTUFF.EXE", "SET STUFF_KEYS="});
  }
  lines.push_back("D:\\" + program + " > D:\\OUT.TXT");
  // Must directly follow the program, before another command can change the errorlevel.
  for (const std::string& line : StatusLines("D:\\RC.TXT")) lines.push_back(line);
  // Removed again, so that the next run of the session starts from the same environment.
  for (const auto& variable : env) lines.push_back("SET " + variable.first + "=");
  return lines;
}

// A sibling of the work folder: "a/W0" gives "a/W0.d". This keeps the files of D: out of the
// listing of C: in RunBatchInDosbox. The path must not end in a slash, or the folder would land
// inside the work folder.
fs::path PrivateDrive(const fs::path& workdir) {
  return workdir.parent_path() / (workdir.filename().string() + ".d");
}

}  // namespace

std::optional<fs::path> DosboxProgram() {
  const fs::path program = ORVEN_DOSBOX_PATH;
  if (program.empty() || !fs::exists(program)) return std::nullopt;
  return program;
}

std::string DosboxConfig(bool ems) {
  std::string config = kConfig;
  // The 9 is the length of "ems=false"; if the text were not found, replace would throw.
  if (ems) config.replace(config.find("ems=false"), 9, "ems=true");
  return config;
}

// "if errorlevel n" holds for every code of n or more, so each line also rules out n + 1. With
// code 3 the first test passes for 0 to 3, but only n = 3 passes both, and RC becomes 3.
std::vector<std::string> StatusLines(const std::string& file) {
  std::vector<std::string> lines = {"set RC="};
  for (int n = 0; n < 256; ++n) {
    lines.push_back("if errorlevel " + std::to_string(n) + " if not errorlevel " +
                    std::to_string(n + 1) + " set RC=" + std::to_string(n));
  }
  lines.push_back("echo %RC%>" + file);
  lines.push_back("set RC=");
  return lines;
}

// Turns "7\r\n" into 7. A missing or empty file, or one with anything but digits, gives -1, and
// the limit of three digits keeps stoi from overflowing.
int StatusIn(const fs::path& file) {
  std::string rc = ReadIfThere(file);
  while (!rc.empty() && (rc.back() == '\n' || rc.back() == '\r' || rc.back() == ' ')) rc.pop_back();
  return !rc.empty() && rc.size() <= 3 && rc.find_first_not_of("0123456789") == std::string::npos
             ? std::stoi(rc)
             : -1;
}

std::string BatchText(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text + "exit\r\n";
}

DosSessionResult RunSession(const DosSession& session) {
  DosSessionResult result;
  // Sized before the early return below, so callers can index it by case even when DOSBox is
  // absent.
  result.case_finished.assign(session.cases.size(), false);
  const auto dosbox = DosboxProgram();
  if (!dosbox) {
    result.log = "no dosbox";
    return result;
  }
  const fs::path batch_drive = session.dir / "Y";
  const fs::path home = session.dir / "home";
  // Removes markers of an earlier session, which would otherwise make a case look finished.
  fs::remove_all(batch_drive);
  fs::create_directories(batch_drive);
  fs::create_directories(home);

  std::vector<std::string> bat = {"@echo off"};
  for (std::size_t n = 0; n < session.cases.size(); ++n) AddCase(bat, session.cases[n], n);
  WriteFileBytes(batch_drive / "RUN.BAT", BatchText(bat));
  const std::string autoexec = "[autoexec]\nmount " + std::string(1, kBatchDrive) + " \"" +
                               batch_drive.string() + "\"\n" + kBatchDrive + ":\nRUN.BAT\nexit\n";
  WriteFileBytes(session.dir / "dosbox.conf", DosboxConfig(session.ems) + autoexec);

  RunOptions run;
  run.executable = dosbox->string();
  run.workdir = home;
  run.args = {"-conf", (session.dir / "dosbox.conf").string(), "-noconsole"};
  // DOSBox keeps its own settings under HOME: each session has a folder of its own for them.
  run.env = {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}, {"HOME", home.string()}};
  run.timeout_seconds = session.timeout_seconds;
  const RunResult host = RunProgram(run);
  result.finished = host.status == 0;
  result.log = host.out + host.err;
  // Checked whatever the exit status, so cases that ended before a timeout or crash still count.
  for (std::size_t n = 0; n < session.cases.size(); ++n) {
    result.case_finished[n] = fs::exists(batch_drive / EndMarker(n));
  }
  return result;
}

// Runs each session on its own thread and returns results in the order of the input. Sessions need
// different folders, because RunSession clears and writes fixed names there. The captured
// references stay valid even if get throws, since futures from std::async wait for their thread
// when destroyed.
std::vector<DosSessionResult> RunSessions(const std::vector<DosSession>& sessions) {
  std::vector<std::future<DosSessionResult>> running;
  for (const DosSession& session : sessions) {
    running.push_back(std::async(std::launch::async, [&session] { return RunSession(session); }));
  }
  std::vector<DosSessionResult> results;
  for (auto& session : running) results.push_back(session.get());
  return results;
}

// Runs all programs as cases of one session; results[i] belongs to runs[i]. Each run needs its own
// work folder, as two that share one would also share, and wipe, the same D: folder.
std::vector<RunResult> RunAllInDosbox(const std::vector<DosRunOptions>& runs,
                                      const fs::path& session_dir, bool ems) {
  DosSession session;
  session.dir = session_dir;
  session.ems = ems;
  // One limit for the whole session: 10 runs get 110 seconds.
  session.timeout_seconds = 60 + 5 * static_cast<int>(runs.size());
  for (const DosRunOptions& options : runs) {
    const fs::path drive_d = PrivateDrive(options.workdir);
    // Cleared so that output of an earlier run can't be taken for this one's; the work folder
    // keeps its files.
    fs::remove_all(drive_d);
    fs::create_directories(drive_d);
    fs::create_directories(options.workdir);
    const std::string program = Upper(options.executable.filename().string());
    fs::copy_file(options.executable, drive_d / program, fs::copy_options::overwrite_existing);
    // Written for every run, but ORVEN_KEYS points to it only when the run is headless.
    WriteFileBytes(drive_d / "KEYS.BIN", options.keys);
    if (!options.typed.empty()) {
      fs::copy_file(options.keystuff_executable, drive_d / "KEYSTUFF.EXE",
                    fs::copy_options::overwrite_existing);
      WriteFileBytes(drive_d / "STUFF.BIN", options.typed);
    }
    session.cases.push_back(
        {{{'C', options.workdir}, {'D', drive_d}}, ProgramLines(options, program)});
  }
  const DosSessionResult ran = RunSession(session);

  std::vector<RunResult> results(runs.size());
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const fs::path drive_d = PrivateDrive(runs[i].workdir);
    RunResult& result = results[i];
    // Without the end marker the status is -1, whatever RC.TXT holds.
    result.status = ran.case_finished[i] ? StatusIn(drive_d / "RC.TXT") : -1;
    const std::string dump = ReadIfThere(drive_d / "SCREEN.BIN");
    result.screen.assign(dump.begin(), dump.end());
    result.events = ReadIfThere(drive_d / "EVENTS.TXT");
    result.out = ReadIfThere(drive_d / "OUT.TXT");
    // The log covers the whole session, so every result carries the same text.
    result.err = ran.log;
  }
  return results;
}

std::vector<DosBatchResult> RunBatchInDosbox(const fs::path& executable,
                                             const std::map<std::string, std::string>& files,
                                             const std::vector<DosBatchCase>& cases,
                                             const fs::path& workdir) {
  // Wipes the folder first, so the executable must lie outside it.
  fs::remove_all(workdir);
  std::vector<DosRunOptions> runs;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    DosRunOptions options;
    options.executable = executable;
    options.keys = cases[i].keys;
    options.env = cases[i].env;
    options.workdir = workdir / ("W" + std::to_string(i));
    fs::create_directories(options.workdir);
    for (const auto& [name, bytes] : files) WriteFileBytes(options.workdir / name, bytes);
    runs.push_back(std::move(options));
  }
  const std::vector<RunResult> ran = RunAllInDosbox(runs, workdir / "session");
  std::vector<DosBatchResult> results(cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    results[i].run = ran[i];
    // Picks up the input files too, as the program left them, but doesn't descend into subfolders.
    for (const auto& entry : fs::directory_iterator(runs[i].workdir)) {
      if (entry.is_regular_file()) {
        results[i].files[entry.path().filename().string()] = ReadFileBytes(entry.path());
      }
    }
  }
  return results;
}

}  // namespace orven::test
