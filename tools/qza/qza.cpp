// qza: packs, lists, tests and extracts the installer archive INSTALL.QZA.
//
//   qza c ARCHIVE FILE...      pack the files (each under its own file name)
//   qza l ARCHIVE              list the members
//   qza t ARCHIVE              check every member as extraction would, writing nothing
//   qza x [-v] ARCHIVE DIR     extract into DIR exactly as the loader does
//
// l, t and x read the archive through the loader's own walk and file layer, so they give the
// loader's load error for every archive. Exit status 0 on success; 1 on failure, with the
// archive named and, for t and x, the load error code on standard error; 2 for wrong usage.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <mutex>
#include <new>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "korvelin/archive.h"
#include "korvelin/crc32.h"
#include "orven/version.h"
#include "qza_archive.h"

#ifndef QZA_VERSION
#define QZA_VERSION "unknown"
#endif

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kProgressThreshold = 8u << 20;  // a progress line from 8 MB unpacked

constexpr char kUsage[] =
    "usage: qza c ARCHIVE FILE...      pack plain files into an installer archive\n"
    "       qza l ARCHIVE              list its members\n"
    "       qza t ARCHIVE              test every member as the loader would extract it\n"
    "       qza x [-v] ARCHIVE DIR     extract into DIR as the loader does (-v: name each\n"
    "                                  member as it is extracted)\n"
    "       qza --help | --version\n";

// The archive of the command, for the messages of failures that have no better place.
std::string g_archive_name;

int UsageError(const std::string& why) {
  std::fprintf(stderr, "qza: %s\n%s", why.c_str(), kUsage);
  return 2;
}

// "qza: ARCHIVE: load error N: description", with the member where there is one.
int LoadError(const std::string& archive, std::uint16_t code, const std::string& member = {},
              const std::string& detail = {}) {
  std::string text = qza::DescribeLoadError(code);
  if (!detail.empty()) {
    text += " (" + detail + ")";
  }
  if (!member.empty()) {
    text += ", at member " + qza::PrintableName(member);
  }
  std::fprintf(stderr, "qza: %s: load error %u: %s\n", archive.c_str(), code, text.c_str());
  return 1;
}

int Failure(const std::string& what, const std::string& why) {
  std::fprintf(stderr, "qza: %s: %s\n", what.c_str(), why.c_str());
  return 1;
}

// Why `path` cannot be read as a plain file, or empty when it can be.
std::string NotPlainFile(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return std::strerror(errno);
  }
  if (S_ISDIR(info.st_mode)) {
    return "it is a folder";
  }
  if (!S_ISREG(info.st_mode)) {
    return "it is not a plain file";
  }
  return {};
}

// Why a file of this kind cannot be packed, or empty when it can: a folder, pipe or device is
// refused before it is read, so nothing blocks and nothing grows without bound.
std::string NotPackable(const struct stat& info) {
  if (S_ISDIR(info.st_mode)) {
    return "it is a folder; an archive holds plain files only";
  }
  if (!S_ISREG(info.st_mode)) {
    return "it is not a plain file; an archive holds plain files only";
  }
  if (static_cast<std::uint64_t>(info.st_size) > 0xFFFFFFFFu) {
    return "it is larger than the 4 GB a member can hold";
  }
  return {};
}

// Writes all of `bytes` to `fd`; false with errno set on failure.
bool WriteAll(int fd, const std::uint8_t* bytes, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      if (n == 0) {
        errno = EIO;
      }
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads exactly `size` bytes of `fd`; empty `why` on success.
bool ReadExactly(int fd, std::uint8_t* into, std::size_t size, std::string& why) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, into + got, size - got);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      why = std::strerror(errno);
      return false;
    }
    if (n == 0) {
      why = "it became shorter while it was read";
      return false;
    }
    got += static_cast<std::size_t>(n);
  }
  return true;
}

// The archive being written beside its final name, renamed there once whole, so that a failed
// write leaves no partial archive and an old one stays whole.
class ArchiveFile {
 public:
  ~ArchiveFile() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    if (!temp_.empty()) {
      ::unlink(temp_.c_str());
    }
  }
  bool Open(const std::string& path, std::string& why) {
    target_ = fs::absolute(path);
    std::string name =
        (target_.parent_path() / ("." + target_.filename().string() + ".XXXXXX")).string();
    fd_ = ::mkstemp(name.data());
    if (fd_ < 0) {
      why = std::strerror(errno);
      return false;
    }
    temp_ = name;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd_, 0666 & ~mask) != 0) {
      why = std::strerror(errno);
      return false;
    }
    return true;
  }
  bool Append(std::span<const std::uint8_t> bytes, std::string& why) {
    if (!WriteAll(fd_, bytes.data(), bytes.size())) {
      why = std::strerror(errno);
      return false;
    }
    size_ += bytes.size();
    return true;
  }
  // Overwrites 32 bits at `offset` (little-endian), as a member's header is completed.
  bool Patch32(std::uint64_t offset, std::uint32_t value, std::string& why) {
    const std::uint8_t bytes[4] = {
        static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
        static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    if (::pwrite(fd_, bytes, 4, static_cast<off_t>(offset)) != 4) {
      why = std::strerror(errno == 0 ? EIO : errno);
      return false;
    }
    return true;
  }
  bool Finish(std::string& why) {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
      why = std::strerror(errno);
      return false;
    }
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
      why = std::strerror(errno);
      return false;
    }
    temp_.clear();
    return true;
  }
  std::uint64_t size() const { return size_; }

 private:
  fs::path target_;
  std::string temp_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// One member streamed from `file` into the archive: its header first, then its stream as it is
// made (reading, compressing and writing a part at a time), then the header's packed size and
// CRC-32. Failures of the file give `file_why`, of the archive `archive_why`.
bool PackMember(ArchiveFile& archive, const std::string& file, const std::string& name,
                std::uint64_t& unpacked, std::string& file_why, std::string& archive_why) {
  // Opened without blocking, so that a pipe put in place of the file cannot hold us up; what
  // was opened is checked, not just the name.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    file_why = std::strerror(errno);
    return false;
  }
  struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    file_why = std::strerror(errno);
    return false;
  }
  file_why = NotPackable(info);
  if (!file_why.empty()) {
    return false;
  }
  const auto size = static_cast<std::uint32_t>(info.st_size);
  const std::uint64_t header_at = archive.size();
  if (!archive.Append(MemberHeaderBytes(name, qza::TimeOfHostFile(file), 0, 0, size),
                      archive_why)) {
    return false;
  }
  std::uint32_t crc = 0xFFFFFFFFu;
  std::uint64_t packed = 0;
  const bool ok = qza::CompressLh5Parts(
      size,
      [&](std::uint8_t* into, std::size_t n) {
        if (!ReadExactly(fd, into, n, file_why)) {
          return false;
        }
        crc = Crc32UpdateLong(crc, into, n);
        return true;
      },
      [&](std::span<const std::uint8_t> bytes) {
        packed += bytes.size();
        return archive.Append(bytes, archive_why);
      });
  if (!ok) {
    return false;
  }
  if (packed > 0xFFFFFFFFu) {
    archive_why = "'" + name + "' packs larger than 4 GB";
    return false;
  }
  unpacked = size;
  return archive.Patch32(header_at + qza::kHeaderPackedSizeAt, static_cast<std::uint32_t>(packed),
                         archive_why) &&
         archive.Patch32(header_at + qza::kHeaderCrcAt, ~crc, archive_why);
}

int Create(const std::string& archive_path, const std::vector<std::string>& files) {
  // The archive replaces a plain file only: never a folder, a device or a pipe.
  struct stat info {};
  if (::stat(archive_path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    return Failure(archive_path, S_ISDIR(info.st_mode) ? "it is a folder, not an archive"
                                                       : "it is not a plain file");
  }
  // Every file and every name is checked before anything is packed.
  std::vector<std::string> names;
  names.reserve(files.size());
  for (const std::string& file : files) {
    struct stat file_info {};
    const std::string why =
        ::stat(file.c_str(), &file_info) != 0 ? std::strerror(errno) : NotPackable(file_info);
    if (!why.empty()) {
      return Failure(file, "cannot be packed: " + why);
    }
    names.push_back(fs::path(file).filename().string());
  }
  std::string reason;
  if (!qza::CheckMemberNames(names, reason)) {
    return Failure(archive_path, reason);
  }
  ArchiveFile archive;
  std::string why;
  if (!archive.Open(archive_path, why) || !archive.Append(qza::ArchivePrologue(), why)) {
    return Failure(archive_path, "cannot be written: " + why);
  }
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::uint64_t size = 0;
    std::string file_why;
    if (!PackMember(archive, files[i], names[i], size, file_why, why)) {
      if (!file_why.empty()) {
        return Failure(files[i], "cannot be packed: " + file_why);
      }
      return Failure(archive_path, "cannot be written: " + why);
    }
    total += size;
  }
  if (!archive.Append(std::span<const std::uint8_t>(kEndMark), why) || !archive.Finish(why)) {
    return Failure(archive_path, "cannot be written: " + why);
  }
  std::printf("%zu member(s), %llu bytes packed into %llu\n", files.size(),
              static_cast<unsigned long long>(total),
              static_cast<unsigned long long>(archive.size()));
  return 0;
}

// The archive can be opened; otherwise the message (load error 2000, as the loader gives).
bool ArchiveOpens(const std::string& archive_path, int& status) {
  const std::string why = NotPlainFile(archive_path);
  if (!why.empty()) {
    status = LoadError(archive_path, kLoadErrorNoArchive, {}, why);
    return false;
  }
  return true;
}

int List(const std::string& archive_path) {
  int status = 0;
  if (!ArchiveOpens(archive_path, status)) {
    return status;
  }
  std::printf("%-13s %10s %10s %6s  %-16s %s\n", "name", "size", "packed", "ratio", "date",
              "crc-32");
  const auto row = [](const qza::MemberEntry& m) {
    const double ratio = m.unpacked_size == 0 ? 0.0 : 100.0 * m.packed_size / m.unpacked_size;
    std::printf("%-13s %10u %10u %5.1f%%  %04u-%02u-%02u %02u:%02u %08x\n",
                qza::PrintableName(m.name).c_str(), m.unpacked_size, m.packed_size, ratio,
                m.time.year, m.time.month, m.time.day, m.time.hour, m.time.minute, m.crc);
  };
  const std::uint16_t code = qza::WalkHostArchive(archive_path, qza::Walk::kList, row);
  std::fflush(stdout);
  return code == 0 ? 0 : LoadError(archive_path, code);
}

int Test(const std::string& archive_path) {
  int status = 0;
  if (!ArchiveOpens(archive_path, status)) {
    return status;
  }
  const auto ok = [](const qza::MemberEntry& m) {
    std::printf("%-13s ok\n", qza::PrintableName(m.name).c_str());
  };
  std::string failed;
  const std::uint16_t code = qza::WalkHostArchive(archive_path, qza::Walk::kTest, ok, &failed);
  if (code != 0 && !failed.empty()) {
    std::printf("%-13s bad\n", qza::PrintableName(failed).c_str());
  }
  std::fflush(stdout);
  return code == 0 ? 0 : LoadError(archive_path, code, failed);
}

// What the extraction has reached, for -v, the progress line and the messages.
struct ExtractState {
  bool verbose = false;
  std::mutex lock;
  std::string current;               // the member being extracted
  std::uint32_t current_size = 0;    // its unpacked size
  std::uint64_t finished_bytes = 0;  // unpacked bytes of the members before it
};

// Called by the loader's extraction before each member; it must not throw.
void MemberStartedHook(const MemberHeader& member, void* context) {
  auto& state = *static_cast<ExtractState*>(context);
  try {
    std::lock_guard<std::mutex> hold(state.lock);
    state.finished_bytes += state.current_size;
    state.current.assign(member.name, member.name_length);
    state.current_size = member.unpacked_size;
    if (state.verbose) {
      std::printf("%s\n", qza::PrintableName(state.current).c_str());
      std::fflush(stdout);
    }
  } catch (...) {
    // Only the listing and the progress line miss this member.
  }
}

// While the loader's extraction runs, a second thread shows how far the member files have
// grown; it only looks at the size of the member file being written.
class Progress {
 public:
  Progress(const fs::path& dir, std::uint64_t total, ExtractState& state)
      : dir_(dir), total_(total), state_(state) {
    if (total_ >= kProgressThreshold && isatty(STDERR_FILENO) == 1) {
      thread_ = std::thread([this] { Run(); });
    }
  }
  ~Progress() {
    done_ = true;
    if (thread_.joinable()) {
      thread_.join();
      if (shown_) {
        std::fprintf(stderr, "\r%60s\r", "");
      }
    }
  }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

 private:
  void Run() {
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      if (done_) {
        return;
      }
      std::uint64_t written = 0;
      std::string current;
      std::uint32_t current_size = 0;
      {
        std::lock_guard<std::mutex> hold(state_.lock);
        written = state_.finished_bytes;
        current = state_.current;
        current_size = state_.current_size;
      }
      if (!current.empty()) {
        std::error_code ec;
        const auto size = fs::file_size(dir_ / current, ec);
        if (!ec) {
          written += std::min<std::uint64_t>(size, current_size);
        }
      }
      written = std::min(written, total_);
      std::fprintf(stderr, "\rextracting: %3u%% (%llu of %llu bytes)",
                   static_cast<unsigned>(written * 100 / total_),
                   static_cast<unsigned long long>(written),
                   static_cast<unsigned long long>(total_));
      shown_ = true;
    }
  }

  fs::path dir_;
  std::uint64_t total_ = 0;
  ExtractState& state_;
  std::atomic<bool> done_{false};
  bool shown_ = false;  // written by the thread, read after it has been joined
  std::thread thread_;
};

// The DOS name of the folder `dir` for the loader: a drive letter of its own, so that a deep
// host folder still leaves room for the member names in the loader's 147-byte member paths.
std::string DestinationDrive(const fs::path& dir) {
  for (char letter = 'Y'; letter >= 'D'; --letter) {
    const std::string variable = std::string("ORVEN_DRIVE_") + letter;
    if (std::getenv(variable.c_str()) == nullptr) {
      ::setenv(variable.c_str(), dir.c_str(), 1);
      return std::string(1, letter) + ":\\";
    }
  }
  return qza::DosPathOf(dir.string());
}

int Extract(const std::string& archive_path, const std::string& dir, bool verbose) {
  int status = 0;
  if (!ArchiveOpens(archive_path, status)) {
    return status;
  }
  // The sizes for the progress line, read before anything is made; this also proves that the
  // loader's file layer opens the archive, so DIR is made only for an archive that opened.
  std::uint64_t total = 0;
  const std::uint16_t opened =
      qza::WalkHostArchive(archive_path, qza::Walk::kList,
                           [&total](const qza::MemberEntry& m) { total += m.unpacked_size; });
  if (opened == kLoadErrorNoArchive) {
    return LoadError(archive_path, opened);
  }
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec || !fs::is_directory(dir)) {
    return Failure(
        dir, "cannot make the folder: " + (ec ? ec.message() : std::string("it is not a folder")));
  }
  const fs::path host_dir = fs::absolute(dir).lexically_normal();
  const std::string dos_archive = qza::DosPathOf(archive_path);
  const std::string dos_dir = DestinationDrive(host_dir);
  ExtractState state;
  state.verbose = verbose;
  std::uint16_t code = 0;
  BOOL ok;
  {
    Progress progress(host_dir, total, state);
    ok = ExtractArchive(dos_archive.c_str(), dos_dir.c_str(), code, MemberStartedHook, &state);
  }
  if (!ok) {
    // A broken stream or a failed write belongs to the member being extracted.
    const bool at_member = code == kLoadErrorMember || code == kLoadErrorWrite;
    return LoadError(archive_path, code, at_member ? state.current : std::string());
  }
  return 0;
}

int Run(int argc, char** argv) {
  std::vector<std::string> args;
  bool verbose = false;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (!options_end && arg.size() > 1 && arg[0] == '-') {
      if (arg == "--") {
        options_end = true;
      } else if (arg == "-h" || arg == "--help") {
        std::fputs(kUsage, stdout);
        return 0;
      } else if (arg == "--version") {
        std::printf("qza (%s) %s\n", orven::kPackageName, orven::kVersion);
        return 0;
      } else if (arg == "-v" || arg == "--verbose") {
        verbose = true;
      } else {
        return UsageError("unknown option '" + arg + "'");
      }
      continue;
    }
    args.push_back(arg);
  }
  if (args.empty()) {
    return UsageError("no command given");
  }
  const std::string command = args[0];
  if (command != "c" && command != "l" && command != "t" && command != "x") {
    return UsageError("unknown command '" + command + "'");
  }
  if (verbose && command != "x") {
    return UsageError("-v belongs to x only");
  }
  if (args.size() < 2 || args[1].empty()) {
    return UsageError("no archive given");
  }
  g_archive_name = args[1];
  if (command == "c") {
    if (args.size() < 3) {
      return UsageError("no files to pack");
    }
    return Create(args[1], std::vector<std::string>(args.begin() + 2, args.end()));
  }
  if (command == "l" || command == "t") {
    if (args.size() != 2) {
      return UsageError("too many arguments");
    }
    return command == "l" ? List(args[1]) : Test(args[1]);
  }
  if (args.size() != 3 || args[2].empty()) {
    return UsageError(args.size() < 3 || args[2].empty() ? "no folder to extract into"
                                                         : "too many arguments");
  }
  return Extract(args[1], args[2], verbose);
}

}  // namespace

int main(int argc, char** argv) {
  // Every failure ends with a message and a status, never with an uncaught exception.
  try {
    const int status = Run(argc, argv);
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
      std::fprintf(stderr, "qza: cannot write the standard output\n");
      return 1;
    }
    return status;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "qza: %s%sout of memory\n", g_archive_name.c_str(),
                 g_archive_name.empty() ? "" : ": ");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qza: %s%s%s\n", g_archive_name.c_str(),
                 g_archive_name.empty() ? "" : ": ", e.what());
  } catch (...) {
    std::fprintf(stderr, "qza: %s%sunexpected failure\n", g_archive_name.c_str(),
                 g_archive_name.empty() ? "" : ": ");
  }
  return 1;
}
