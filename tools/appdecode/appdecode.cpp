// appdecode [--utf8|--raw] FILE...: prints the application files that joinform writes (.COR,
// .SUP, .DST) as plain text, decoded with the same key and the same EncodeLine, one line per
// line.
//
// A file is checked whole before anything of it is printed: it must be a plain file of at most
// kMaxFileSize bytes, every line must end with CR LF, as joinform writes them, and hold at most
// 255 characters. Anything else is not an application (or not one of this key's build), and is
// reported with the file (and line); the other files are still decoded, and the status is 1.
//
// The text is code page 437, as typed on the PC. It is printed as UTF-8 when standard output is
// a terminal with a UTF-8 character set (or with --utf8), else as the bytes themselves.
#include <fcntl.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "encode.h"
#include "orven/version.h"
#include "platform/host/terminal/text_cells.h"
#include "pstring.h"

namespace {

struct Problem {
  std::size_t line;
  std::string what;
};

// Splits `bytes` into lines ended by CR LF; false with the first problem found.
bool SplitApplication(const std::string& bytes, std::vector<std::string>& lines, Problem& problem) {
  std::string line;
  std::size_t number = 1;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\n') {
      problem = {number, "a line feed without a carriage return"};
      return false;
    }
    if (c == '\r') {
      if (i + 1 >= bytes.size() || bytes[i + 1] != '\n') {
        problem = {number, "a carriage return without a line feed"};
        return false;
      }
      if (line.size() > joinform::PString::kCapacity) {
        problem = {number, "longer than 255 characters"};
        return false;
      }
      lines.push_back(line);
      line.clear();
      ++number;
      ++i;
      continue;
    }
    line += c;
  }
  if (!line.empty()) {
    problem = {number, "no line end after the last line"};
    return false;
  }
  return true;
}

// The largest application joinform writes is the distribution site's: 42 lines of at most 255
// characters and CR LF, 10,794 bytes. A file of more than 1 MiB, a hundred times that, is no
// application of any build; the bound keeps a huge file or an endless device from being read
// into memory.
constexpr std::size_t kMaxFileSize = std::size_t{1} << 20;

// Reads the whole of `name`, a plain file of at most kMaxFileSize bytes, or, for "-", at most
// as many bytes of standard input (a pipe or a terminal too); false with the reason.
bool ReadApplication(const std::string& name, std::string& bytes, std::string& reason) {
  const bool standard_input = name == "-";
  // Not blocking on a FIFO: what is not a plain file is refused once it is open.
  const int fd =
      standard_input ? STDIN_FILENO : ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    reason = std::string("cannot be read: ") + std::strerror(errno);
    return false;
  }
  struct stat info {};
  bool ok = ::fstat(fd, &info) == 0;
  if (!ok) {
    reason = std::string("cannot be read: ") + std::strerror(errno);
  } else if (S_ISDIR(info.st_mode) || (!standard_input && !S_ISREG(info.st_mode))) {
    reason = S_ISDIR(info.st_mode) ? "a folder, not an application file"
                                   : "not a plain file, not an application file";
    ok = false;
  } else if (static_cast<std::uintmax_t>(info.st_size) > kMaxFileSize) {
    reason = std::to_string(info.st_size) +
             " bytes, larger than any application file (at most 1 MiB is read)";
    ok = false;
  }
  bytes.clear();
  char buffer[65536];
  while (ok) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      reason = std::string("cannot be read: ") + std::strerror(errno);
      ok = false;
    } else if (n == 0) {
      break;
    } else if (bytes.size() + static_cast<std::size_t>(n) > kMaxFileSize) {
      // The file grew while it was read, or standard input brings more.
      reason = "larger than any application file (at most 1 MiB is read)";
      ok = false;
    } else {
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
  }
  if (!standard_input) ::close(fd);
  return ok;
}

// True when standard output is a terminal whose character set (from the locale) is UTF-8.
bool IsUtf8Terminal() {
  if (::isatty(STDOUT_FILENO) != 1) return false;
  if (std::setlocale(LC_CTYPE, "") == nullptr) return false;
  const char* codeset = ::nl_langinfo(CODESET);
  return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
}

void WriteLine(const joinform::PString& line, bool utf8) {
  if (!utf8) {
    std::cout.write(line.text, line.length);
  } else {
    std::string text;
    char code[4];
    for (std::size_t i = 0; i < line.length; ++i) {
      const char32_t point = textcell::Cp437ToUnicode(static_cast<std::uint8_t>(line.text[i]));
      text.append(code, static_cast<std::size_t>(textcell::EncodeUtf8(point, code)));
    }
    std::cout << text;
  }
  std::cout << '\n';
}

const char kUsage[] = "usage: appdecode [--utf8|--raw] FILE...   (FILE - is standard input)\n";

int UsageError(const std::string& what) {
  std::cerr << "appdecode: " << what << "\n"
            << kUsage << "Try 'appdecode --help' for more information.\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  enum class Output { kAuto, kUtf8, kRaw } output = Output::kAuto;
  std::vector<std::string> names;
  bool options_end = false;
  for (int a = 1; a < argc; ++a) {
    const std::string arg = argv[a];
    if (options_end || arg.size() < 2 || arg[0] != '-') {
      names.push_back(arg);
    } else if (arg == "--help" || arg == "-h") {
      std::cout << kUsage
                << "Prints joinform application files (.COR, .SUP, .DST) decoded, one line per "
                   "line;\n"
                   "with several FILEs, each is headed by ==> FILE <==. A file that is not an "
                   "application\n"
                   "(or not one of this build's key) is named with the reason and nothing of it "
                   "is printed. FILE - reads standard input.\n"
                   "\n"
                   "  --utf8         print the text (code page 437) as UTF-8\n"
                   "  --raw          print the text's bytes as they are\n"
                   "  -h, --help     show this help and end\n"
                   "      --version  show the version and end\n"
                   "Without --utf8 or --raw the text is UTF-8 on a UTF-8 terminal, else raw.\n"
                   "Exit status: 0, 1 when a file could not be decoded, 2 for a usage error.\n";
      return std::cout.flush() ? 0 : 1;
    } else if (arg == "--version") {
      std::cout << "appdecode (" << orven::kPackageName << ") " << orven::kVersion << "\n";
      return std::cout.flush() ? 0 : 1;
    } else if (arg == "--utf8") {
      output = Output::kUtf8;
    } else if (arg == "--raw") {
      output = Output::kRaw;
    } else if (arg == "--") {
      options_end = true;
    } else {
      return UsageError("unknown option " + arg);
    }
  }
  if (names.empty()) return UsageError("no FILE named");
  const bool utf8 = output == Output::kUtf8 || (output == Output::kAuto && IsUtf8Terminal());

  int status = 0;
  for (const std::string& name : names) {
    std::string bytes;
    std::string reason;
    if (!ReadApplication(name, bytes, reason)) {
      std::cerr << "appdecode: " << name << ": " << reason << "\n";
      status = 1;
      continue;
    }
    std::vector<std::string> lines;
    Problem problem;
    if (!SplitApplication(bytes, lines, problem)) {
      std::cerr << "appdecode: " << name << ": line " << problem.line << ": " << problem.what
                << ": not a valid application file\n";
      status = 1;
      continue;
    }
    if (names.size() > 1) {
      std::cout << "==> " << (name == "-" ? "standard input" : name) << " <==\n";
    }
    for (const std::string& line : lines) {
      WriteLine(joinform::EncodeLine(joinform::MakePString(line.data(), line.size())), utf8);
    }
  }
  if (!std::cout.flush()) {
    std::cerr << "appdecode: standard output: " << std::strerror(errno) << "\n";
    return 1;
  }
  return status;
}
