// Back-end selection, the events file, held-back output and the one exit path of the platform.
#include "platform/host/backend.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// A web page has no standard input and output to run a door on.
#ifndef __EMSCRIPTEN__
#include "platform/host/door/door.h"
#endif
#include "platform/host/headless.h"
#include "platform/host/host_file.h"
#include "platform/host/machine.h"
#include "platform/host/output.h"
#include "platform/host/terminal_factory.h"
#include "platform/host/testing.h"
#ifdef __EMSCRIPTEN__
#include "platform/host/browser/browser.h"
#endif

namespace host {
namespace {

enum class Kind { kNone, kHeadless, kTerminal, kDoor, kBrowser, kTesting };

// Process-wide state of the host side. Allocated once and never destroyed, so that an exit
// path running late (from another static destructor) still finds it.
struct HostState {
  std::unique_ptr<Backend> owned;
  Backend* backend = nullptr;
  Kind kind = Kind::kNone;
  bool testing_headless = true;
  bool restored = false;
  bool shutting_down = false;
  int events_fd = -1;
  bool events_tried = false;
  std::vector<void (*)()> at_shutdown;
  struct Held {
    int fd;
    std::string bytes;
  };
  std::vector<Held> held;
  bool shared = false;
  TerminalShare share;
};

HostState& State() {
  static HostState* state = new HostState();
  return *state;
}

// Writes all of `size` bytes, retrying after interruptions; returns how many were written.
std::size_t WriteAll(int fd, const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, bytes + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

void WriteMessage(const char* text) {
  WriteAll(2, text, std::strlen(text));
}

[[noreturn]] void FailBeforeBackend(const std::string& message) {
  const std::string line = message + "\n";
  WriteMessage(line.c_str());
  Shutdown(1);
}

// The screen dump of a headless run that ends by a signal (a crash, or being killed): the
// handler may only use async-signal-safe calls, so the path is copied out beforehand.
char crash_screen_path[4096];
// The actions the signals had before, given back before the signal is raised again (so that a
// sanitizer's own report still comes).
struct sigaction previous_actions[NSIG];

void DumpScreenOnSignal(int signal_number) {
  // Async-signal-safe: the opener makes only system calls.
  const int fd = host_file::OpenOwnForWriting(AT_FDCWD, crash_screen_path, 0644, O_WRONLY, true);
  if (fd >= 0) {
    const std::uint8_t* buffer = CurrentTextBuffer();
    std::size_t done = 0;
    while (done < 4000) {
      const ssize_t n = ::write(fd, buffer + done, 4000 - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
  }
  ::sigaction(signal_number, &previous_actions[signal_number], nullptr);
  ::raise(signal_number);
}

void DumpScreenOnSignals() {
  const char* screen = std::getenv("ORVEN_SCREEN");
  if (screen == nullptr || *screen == '\0' || std::strlen(screen) >= sizeof crash_screen_path) {
    return;
  }
  std::memcpy(crash_screen_path, screen, std::strlen(screen) + 1);
  CurrentTextBuffer();  // the machine exists before any handler can run
  struct sigaction action {};
  action.sa_handler = DumpScreenOnSignal;
  sigemptyset(&action.sa_mask);
  for (const int signal_number :
       {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTERM, SIGINT, SIGHUP}) {
    ::sigaction(signal_number, &action, &previous_actions[signal_number]);
  }
}

void ChooseBackend() {
  HostState& state = State();
#ifndef __EMSCRIPTEN__
  if (door::Active()) {
    // A door's caller is on standard input and output, whatever they are.
    std::unique_ptr<Backend> door = door::MakeDoorBackend();
    if (!door) FailBeforeBackend("The door back end cannot be set up.");
    state.owned = std::move(door);
    state.backend = state.owned.get();
    state.kind = Kind::kDoor;
    return;
  }
#endif
  const char* keys = std::getenv("ORVEN_KEYS");
  if (keys != nullptr) {
    std::vector<std::uint8_t> script;
    std::string error;
    if (!HeadlessBackend::LoadScript(keys, script, error)) {
      FailBeforeBackend(std::string("Cannot read the key script ORVEN_KEYS=") + keys + ": " +
                        error);
    }
    state.owned = std::make_unique<HeadlessBackend>(std::move(script));
    state.backend = state.owned.get();
    state.kind = Kind::kHeadless;
    DumpScreenOnSignals();
    return;
  }
#ifdef __EMSCRIPTEN__
  // In a web page the page is the screen and the keyboard.
  state.owned = browser::MakeBrowserBackend();
  state.backend = state.owned.get();
  state.kind = Kind::kBrowser;
#else
  if (::isatty(0) == 0 || ::isatty(1) == 0) {
    FailBeforeBackend(
        "This program needs a terminal (or set ORVEN_KEYS for the headless interface).");
  }
  std::unique_ptr<Backend> terminal = MakeTerminalBackend(state.shared ? &state.share : nullptr);
  if (!terminal) {
    FailBeforeBackend(
        "This build has no terminal back end (set ORVEN_KEYS for the headless interface).");
  }
  state.owned = std::move(terminal);
  state.backend = state.owned.get();
  state.kind = Kind::kTerminal;
#endif
}

}  // namespace

Backend& CurrentBackend() {
  HostState& state = State();
  if (state.backend == nullptr) ChooseBackend();
  return *state.backend;
}

void ShareTerminal(const TerminalShare& share) {
  HostState& state = State();
  state.shared = true;
  state.share = share;
}

bool IsHeadless() {
  const HostState& state = State();
  // Before the first use the answer is the one the choice will give.
  if (state.kind == Kind::kNone) {
#ifndef __EMSCRIPTEN__
    if (door::Active()) return false;
#endif
    return std::getenv("ORVEN_KEYS") != nullptr;
  }
  return state.kind == Kind::kHeadless || (state.kind == Kind::kTesting && state.testing_headless);
}

void LogEvent(const char* line) {
  HostState& state = State();
  if (!state.events_tried) {
    state.events_tried = true;
    const char* path = std::getenv("ORVEN_EVENTS");
    if (path != nullptr && *path != '\0') {
      // The first process of a run starts the file; a program it starts (the loader's
      // installer) inherits the mark and adds its events after those of its parent.
      const char* started = std::getenv("ORVEN_EVENTS_STARTED");
      const bool inherited = started != nullptr && std::strcmp(started, path) == 0;
      state.events_fd =
          host_file::OpenOwnForWriting(AT_FDCWD, path, 0644, O_WRONLY | O_APPEND, !inherited);
      if (state.events_fd >= 0 && !inherited) ::setenv("ORVEN_EVENTS_STARTED", path, 1);
    }
  }
  if (state.events_fd < 0) return;
  // One write per line, unbuffered, so that the log survives a crash up to the last event. A
  // line feed inside the line is written as \n, so that every event stays one line.
  std::string text;
  for (const char* at = line; *at != '\0'; ++at) {
    if (*at == '\n') {
      text += "\\n";
    } else {
      text.push_back(*at);
    }
  }
  text.push_back('\n');
  WriteAll(state.events_fd, text.data(), text.size());
}

void AtShutdown(void (*action)()) {
  if (action != nullptr) State().at_shutdown.push_back(action);
}

std::size_t WriteOutput(int fd, const void* data, std::size_t size) {
  HostState& state = State();
  const bool owns_screen =
      state.kind == Kind::kTerminal || (state.kind == Kind::kTesting && !state.testing_headless);
  if (owns_screen && !state.restored) {
    if (!state.held.empty() && state.held.back().fd == fd) {
      state.held.back().bytes.append(static_cast<const char*>(data), size);
    } else {
      state.held.push_back({fd, std::string(static_cast<const char*>(data), size)});
    }
    return size;
  }
  return WriteAll(fd, data, size);
}

void FlushHeldOutput() {
  HostState& state = State();
  for (const HostState::Held& held : state.held) {
    WriteAll(held.fd, held.bytes.data(), held.bytes.size());
  }
  state.held.clear();
}

void Shutdown(int status) {
  HostState& state = State();
  if (state.shutting_down) {
    // An exit from inside the exit path (an AtShutdown action that exits): end at once.
    std::_Exit(status);
  }
  state.shutting_down = true;

  // Actions run last-registered first, as at-exit handlers do.
  for (auto it = state.at_shutdown.rbegin(); it != state.at_shutdown.rend(); ++it) (*it)();

  if (state.backend != nullptr) state.backend->Present(CurrentFrame());

  const char* screen = std::getenv("ORVEN_SCREEN");
  if (screen != nullptr && *screen != '\0') {
    const int fd = host_file::OpenOwnForWriting(AT_FDCWD, screen, 0644, O_WRONLY, true);
    if (fd >= 0) {
      WriteAll(fd, CurrentTextBuffer(), 4000);
      ::close(fd);
    }
  }

  const Machine& machine = TheMachine();
  char line[64];
  std::snprintf(line, sizeof line, "cursor %d %d", machine.cursor_column + 1,
                machine.cursor_row + 1);
  LogEvent(line);
  std::snprintf(line, sizeof line, "exit %d", status);
  LogEvent(line);
  if (state.events_fd >= 0) ::close(state.events_fd);
  state.events_fd = -1;

  if (state.backend != nullptr) state.backend->Restore();
  state.restored = true;
  FlushHeldOutput();
  std::fflush(nullptr);
  std::exit(status);
}

void SetBackendForTesting(Backend* backend, bool headless) {
  HostState& state = State();
  state.owned.reset();
  state.backend = backend;
  state.kind = backend == nullptr ? Kind::kNone : Kind::kTesting;
  state.testing_headless = headless;
}

void ResetForTesting() {
  HostState& state = State();
  ResetMachine();
  state.held.clear();
  state.at_shutdown.clear();
  state.restored = false;
  state.shutting_down = false;
  if (state.events_fd >= 0) ::close(state.events_fd);
  state.events_fd = -1;
  state.events_tried = false;
  ::unsetenv("ORVEN_EVENTS_STARTED");
}

}  // namespace host
