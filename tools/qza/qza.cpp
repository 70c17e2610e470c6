// qza: packs, lists, tests and extracts the installer archive INSTALL.QZA.
//
//   qza c ARCHIVE FILE...   pack the files (each under its own file name)
//   qza l ARCHIVE           list the members
//   qza t ARCHIVE           check every member's CRC-32 without writing anything
//   qza x ARCHIVE DIR       extract into DIR exactly as the loader does
//
// Exit status 0 on success. A failed t or x prints the loader's load error code and a short
// description on standard error and ends with status 1; wrong usage ends with status 2.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "korvelin/archive.h"
#include "platform/dos/host_paths.h"
#include "qza_archive.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kProgressThreshold = 8u << 20;  // a progress line from 8 MB unpacked

int Usage() {
  std::fprintf(stderr,
               "usage: qza c ARCHIVE FILE...   pack files into an installer archive\n"
               "       qza l ARCHIVE           list its members\n"
               "       qza t ARCHIVE           test every member's CRC-32\n"
               "       qza x ARCHIVE DIR       extract into DIR as the loader does\n");
  return 2;
}

bool ReadWhole(const std::string& path, std::vector<std::uint8_t>& data) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return false;
  }
  data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

int LoadError(std::uint16_t code, const std::string& detail = {}) {
  std::fprintf(stderr, "qza: load error %u: %s%s%s\n", code, qza::DescribeLoadError(code),
               detail.empty() ? "" : ": ", detail.c_str());
  return 1;
}

int Create(const std::string& archive_path, const std::vector<std::string>& files) {
  std::vector<qza::InputMember> members;
  std::uint64_t total = 0;
  for (const std::string& file : files) {
    qza::InputMember m;
    m.name = fs::path(file).filename().string();
    if (!ReadWhole(file, m.data)) {
      std::fprintf(stderr, "qza: cannot read %s\n", file.c_str());
      return 1;
    }
    m.time = qza::TimeOfHostFile(file);
    total += m.data.size();
    members.push_back(std::move(m));
  }
  std::vector<std::uint8_t> archive;
  std::string reason;
  if (!qza::BuildArchive(members, archive, reason)) {
    std::fprintf(stderr, "qza: %s\n", reason.c_str());
    return 1;
  }
  std::ofstream out(archive_path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(archive.data()),
            static_cast<std::streamsize>(archive.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "qza: cannot write %s\n", archive_path.c_str());
    return 1;
  }
  std::printf("%zu member(s), %llu bytes packed into %zu\n", members.size(),
              static_cast<unsigned long long>(total), archive.size());
  return 0;
}

bool LoadDirectory(const std::string& archive_path, std::vector<std::uint8_t>& archive,
                   std::vector<qza::MemberEntry>& members, int& status) {
  if (!ReadWhole(archive_path, archive)) {
    status = LoadError(kLoadErrorNoArchive, archive_path);
    return false;
  }
  std::string reason;
  if (!qza::ReadDirectory(archive, members, reason)) {
    status = LoadError(kLoadErrorDisk, reason);
    return false;
  }
  return true;
}

int List(const std::string& archive_path) {
  std::vector<std::uint8_t> archive;
  std::vector<qza::MemberEntry> members;
  int status = 0;
  if (!LoadDirectory(archive_path, archive, members, status)) {
    return status;
  }
  std::printf("%-13s %10s %10s %6s  %-16s %s\n", "name", "size", "packed", "ratio", "date",
              "crc-32");
  for (const qza::MemberEntry& m : members) {
    const double ratio = m.unpacked_size == 0 ? 0.0 : 100.0 * m.packed_size / m.unpacked_size;
    std::printf("%-13s %10u %10u %5.1f%%  %04u-%02u-%02u %02u:%02u %08x\n", m.name.c_str(),
                m.unpacked_size, m.packed_size, ratio, m.time.year, m.time.month, m.time.day,
                m.time.hour, m.time.minute, m.crc);
  }
  return 0;
}

int Test(const std::string& archive_path) {
  std::vector<std::uint8_t> archive;
  std::vector<qza::MemberEntry> members;
  int status = 0;
  if (!LoadDirectory(archive_path, archive, members, status)) {
    return status;
  }
  for (const qza::MemberEntry& m : members) {
    std::uint16_t code = 0;
    if (!qza::TestMember(archive, m, code)) {
      std::printf("%-13s bad\n", m.name.c_str());
      return LoadError(code, m.name);
    }
    std::printf("%-13s ok\n", m.name.c_str());
  }
  return 0;
}

// While the loader's extraction runs, a second thread shows how far the member files have
// grown; it only looks at file sizes.
class Progress {
 public:
  Progress(const fs::path& dir, std::vector<qza::MemberEntry> members)
      : dir_(dir), members_(std::move(members)) {
    for (const auto& m : members_) {
      total_ += m.unpacked_size;
    }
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

 private:
  void Run() {
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      if (done_) {
        return;
      }
      std::uint64_t written = 0;
      for (const auto& m : members_) {
        std::error_code ec;
        const auto size = fs::file_size(dir_ / m.name, ec);
        if (!ec) {
          written += std::min<std::uint64_t>(size, m.unpacked_size);
        }
      }
      std::fprintf(stderr, "\rextracting: %3u%% (%llu of %llu bytes)",
                   static_cast<unsigned>(written * 100 / total_),
                   static_cast<unsigned long long>(written),
                   static_cast<unsigned long long>(total_));
      shown_ = true;
    }
  }

  fs::path dir_;
  std::vector<qza::MemberEntry> members_;
  std::uint64_t total_ = 0;
  std::atomic<bool> done_{false};
  bool shown_ = false;  // written by the thread, read after it has been joined
  std::thread thread_;
};

int Extract(const std::string& archive_path, const std::string& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  const std::string dos_archive = dos::host_paths::ToDos(fs::absolute(archive_path).string());
  const std::string dos_dir = dos::host_paths::ToDos(fs::absolute(dir).string());
  std::vector<std::uint8_t> archive;
  std::vector<qza::MemberEntry> members;
  std::string reason;
  if (ReadWhole(archive_path, archive)) {
    qza::ReadDirectory(archive, members, reason);  // only for the progress line
  }
  archive.clear();
  std::uint16_t code = 0;
  BOOL ok;
  {
    Progress progress(dir, members);
    ok = ExtractArchive(dos_archive.c_str(), dos_dir.c_str(), code);
  }
  if (!ok) {
    return LoadError(code);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    return Usage();
  }
  const std::string command = argv[1];
  const std::string archive = argv[2];
  if (command == "c" && argc >= 4) {
    return Create(archive, std::vector<std::string>(argv + 3, argv + argc));
  }
  if (command == "l" && argc == 3) {
    return List(archive);
  }
  if (command == "t" && argc == 3) {
    return Test(archive);
  }
  if (command == "x" && argc == 4) {
    return Extract(archive, argv[3]);
  }
  return Usage();
}
