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
  for (int n = 0; n < 256; ++n) {
    bat += "if errorlevel " + std::to_string(n) + " if not errorlevel " + std::to_string(n + 1) +
           " set RC=" + std::to_string(n) + "\r\n";
  }
  bat += "echo %RC%>D:\\RC.TXT\r\nexit\r\n";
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
  fs::path home = drive_d.parent_path() / (drive_d.filename().string() + ".home");
  fs::create_directories(home);
  std::string config = kConfig;
  if (options.ems) config.replace(config.find("ems=false"), 9, "ems=true");
  WriteFileBytes(home / "dosbox.conf", config);

  RunOptions run;
  run.executable = ORVEN_DOSBOX_PATH;
  run.workdir = home;
  run.args = {"-conf",
              (home / "dosbox.conf").string(),
              "-noconsole",
              "-c",
              "mount c \"" + options.workdir.string() + "\"",
              "-c",
              "mount d \"" + drive_d.string() + "\"",
              "-c",
              "c:",
              "-c",
              "D:\\RUN.BAT"};
  run.env = {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}, {"HOME", home.string()}};
  run.timeout_seconds = options.timeout_seconds;
  RunResult host = RunProgram(run);

  RunResult result;
  std::string rc = ReadIfThere(drive_d / "RC.TXT");
  while (!rc.empty() && (rc.back() == '\n' || rc.back() == '\r' || rc.back() == ' ')) rc.pop_back();
  result.status =
      host.status == 0 && !rc.empty() && rc.find_first_not_of("0123456789") == std::string::npos
          ? std::stoi(rc)
          : -1;
  std::string dump = ReadIfThere(drive_d / "SCREEN.BIN");
  result.screen.assign(dump.begin(), dump.end());
  result.events = ReadIfThere(drive_d / "EVENTS.TXT");
  result.out = ReadIfThere(drive_d / "OUT.TXT");
  result.err = host.err;
  return result;
}

}  // namespace orven::test
