#include "dosbox.h"

#include <cctype>
#include <fstream>

namespace orven::test {
namespace fs = std::filesystem;

namespace {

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
    "[autoexec]\n";

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Lines that write the exit status of the last program into `file`.
std::string StatusLines(const std::string& file) {
  std::string bat = "set RC=\r\n";
  for (int n = 0; n < 256; ++n) {
    bat += "if errorlevel " + std::to_string(n) + " if not errorlevel " + std::to_string(n + 1) +
           " set RC=" + std::to_string(n) + "\r\n";
  }
  return bat + "echo %RC%>" + file + "\r\n";
}

int StatusIn(const std::string& text) {
  std::string rc = text;
  while (!rc.empty() && (rc.back() == '\n' || rc.back() == '\r' || rc.back() == ' ')) rc.pop_back();
  return !rc.empty() && rc.find_first_not_of("0123456789") == std::string::npos ? std::stoi(rc)
                                                                                : -1;
}

// Boots DOSBox on drives C: and D: and runs D:\RUN.BAT; the host's result of DOSBox itself.
RunResult Boot(const fs::path& drive_c, const fs::path& drive_d, bool ems, int timeout_seconds) {
  fs::path home = drive_d.parent_path() / (drive_d.filename().string() + ".home");
  fs::create_directories(home);
  std::string config = kConfig;
  if (ems) config.replace(config.find("ems=false"), 9, "ems=true");
  WriteFileBytes(home / "dosbox.conf", config);
  RunOptions run;
  run.executable = ORVEN_DOSBOX_PATH;
  run.workdir = home;
  run.args = {"-conf",
              (home / "dosbox.conf").string(),
              "-noconsole",
              "-c",
              "mount c \"" + drive_c.string() + "\"",
              "-c",
              "mount d \"" + drive_d.string() + "\"",
              "-c",
              "c:",
              "-c",
              "D:\\RUN.BAT"};
  run.env = {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}, {"HOME", home.string()}};
  run.timeout_seconds = timeout_seconds;
  return RunProgram(run);
}

// The batch file: its lines end in CR LF. DOSBox applies a redirection even when an IF is
// false, so the exit status is found by one line per value.
std::string BatchFile(const DosRunOptions& options, const std::string& program) {
  std::string bat = "@echo off\r\n";
  if (options.headless) bat += "SET ORVEN_KEYS=D:\\KEYS.BIN\r\n";
  bat += "SET ORVEN_SCREEN=D:\\SCREEN.BIN\r\nSET ORVEN_EVENTS=D:\\EVENTS.TXT\r\n";
  for (const auto& [name, value] : options.env) bat += "SET " + name + "=" + value + "\r\n";
  if (!options.typed.empty()) {
    bat += "SET STUFF_KEYS=D:\\STUFF.BIN\r\nD:\\KEYSTUFF.EXE\r\nSET STUFF_KEYS=\r\n";
  }
  bat += "D:\\" + program + " > D:\\OUT.TXT\r\n";
  bat += StatusLines("D:\\RC.TXT");
  bat += "exit\r\n";
  return bat;
}

std::string ReadIfThere(const fs::path& path) {
  return fs::exists(path) ? ReadFileBytes(path) : std::string();
}

}  // namespace

RunResult RunInDosbox(const DosRunOptions& options) {
  fs::path drive_d = options.workdir.parent_path() / (options.workdir.filename().string() + ".d");
  fs::remove_all(drive_d);
  fs::create_directories(drive_d);
  fs::create_directories(options.workdir);
  const std::string program = Upper(options.executable.filename().string());
  fs::copy_file(options.executable, drive_d / program, fs::copy_options::overwrite_existing);
  WriteFileBytes(drive_d / "KEYS.BIN", options.keys);
  if (!options.typed.empty()) {
    fs::copy_file(options.keystuff_executable, drive_d / "KEYSTUFF.EXE",
                  fs::copy_options::overwrite_existing);
    WriteFileBytes(drive_d / "STUFF.BIN", options.typed);
  }
  WriteFileBytes(drive_d / "RUN.BAT", BatchFile(options, program));
  RunResult host = Boot(options.workdir, drive_d, options.ems, options.timeout_seconds);

  RunResult result;
  result.status = host.status == 0 ? StatusIn(ReadIfThere(drive_d / "RC.TXT")) : -1;
  std::string dump = ReadIfThere(drive_d / "SCREEN.BIN");
  result.screen.assign(dump.begin(), dump.end());
  result.events = ReadIfThere(drive_d / "EVENTS.TXT");
  result.out = ReadIfThere(drive_d / "OUT.TXT");
  result.err = host.err;
  return result;
}

std::vector<DosBatchResult> RunBatchInDosbox(const fs::path& executable,
                                             const std::map<std::string, std::string>& files,
                                             const std::vector<DosBatchCase>& cases,
                                             const fs::path& workdir, int timeout_seconds) {
  const fs::path drive_c = workdir / "c";
  const fs::path drive_d = workdir / "d";
  fs::remove_all(workdir);
  fs::create_directories(drive_c);
  fs::create_directories(drive_d);
  const std::string program = Upper(executable.filename().string());
  fs::copy_file(executable, drive_d / program);
  std::string bat = "@echo off\r\n";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string n = std::to_string(i);
    const fs::path folder = drive_c / ("W" + n);
    fs::create_directories(folder);
    for (const auto& [name, bytes] : files) WriteFileBytes(folder / name, bytes);
    WriteFileBytes(drive_d / ("K" + n + ".BIN"), cases[i].keys);
    bat += "cd \\W" + n + "\r\n";
    bat += "SET ORVEN_KEYS=D:\\K" + n + ".BIN\r\nSET ORVEN_SCREEN=D:\\S" + n +
           ".BIN\r\nSET ORVEN_EVENTS=D:\\E" + n + ".TXT\r\n";
    for (const auto& [name, value] : cases[i].env) bat += "SET " + name + "=" + value + "\r\n";
    bat += "D:\\" + program + " > D:\\O" + n + ".TXT\r\n";
    bat += StatusLines("D:\\R" + n + ".TXT");
    for (const auto& variable : cases[i].env) bat += "SET " + variable.first + "=\r\n";
  }
  bat += "exit\r\n";
  WriteFileBytes(drive_d / "RUN.BAT", bat);
  const RunResult host = Boot(drive_c, drive_d, false, timeout_seconds);

  std::vector<DosBatchResult> results(cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string n = std::to_string(i);
    RunResult& run = results[i].run;
    run.status = host.status == 0 ? StatusIn(ReadIfThere(drive_d / ("R" + n + ".TXT"))) : -1;
    const std::string dump = ReadIfThere(drive_d / ("S" + n + ".BIN"));
    run.screen.assign(dump.begin(), dump.end());
    run.events = ReadIfThere(drive_d / ("E" + n + ".TXT"));
    run.out = ReadIfThere(drive_d / ("O" + n + ".TXT"));
    for (const auto& entry : fs::directory_iterator(drive_c / ("W" + n))) {
      if (entry.is_regular_file()) {
        results[i].files[entry.path().filename().string()] = ReadFileBytes(entry.path());
      }
    }
  }
  return results;
}

}  // namespace orven::test
