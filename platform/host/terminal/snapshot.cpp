/*
 * Turns two cell buffers into a pair of new files in one folder and returns the text that reports
 * the outcome. The picture is encoded in memory first, then the dump and the picture are created
 * in turn through one folder descriptor. A failure at any step ends the chain, and a dump already
 * written is removed if its picture fails.
 */
#include "platform/host/terminal/snapshot.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/host/host_file.h"
#include "platform/host/terminal/cellpng.h"

namespace host::terminal {
namespace {

constexpr mode_t kPrivate = 0600;

// The folder the snapshots go to, as an absolute path for the messages.
std::string FolderPath(const char* folder) {
  // The same three cases decide which folder WriteSnapshot opens, so the two must change together;
  // "shots" gives the start folder plus "/shots".
  if (folder == nullptr || *folder == '\0') return host_file::StartFolderPath();
  if (*folder == '/') return folder;
  return host_file::StartFolderPath() + "/" + folder;
}

// Makes `name` in `at` with `bytes`; false with the reason, leaving no file of that name made
// by us.
bool WriteNew(int at, const std::string& name, const void* bytes, std::size_t size,
              std::string& reason) {
  const int fd = host_file::CreateNew(at, name.c_str(), kPrivate);
  // Returning here skips the unlink below, so a file that already had the name survives.
  if (fd < 0) {
    reason = errno == EEXIST ? "the name is taken" : std::strerror(errno);
    return false;
  }
  const bool written = host_file::WriteAll(fd, bytes, size);
  // Kept because closing may overwrite errno before the reason is built.
  const int write_errno = errno;
  const bool closed = host_file::Close(fd);
  if (written && closed) return true;
  reason = std::strerror(written ? errno : write_errno);
  ::unlinkat(at, name.c_str(), 0);
  return false;
}

}  // namespace

std::string WriteSnapshot(const std::uint8_t* dump_cells, const std::uint8_t* picture_cells,
                          int rows, const std::string& name) {
  const char* variable = std::getenv("ORVEN_SNAPSHOT_DIR");
  const std::string folder = FolderPath(variable);
  const std::string dump_name = name + ".bin";
  const std::string picture_name = name + ".png";
  const std::string dump_path = folder + "/" + dump_name;
  const std::string picture_path = folder + "/" + picture_name;

  // openat ignores the start folder when the path is absolute. The default case duplicates the
  // descriptor so that the close below ends only this copy.
  const int at =
      variable != nullptr && *variable != '\0'
          ? ::openat(host_file::StartFolder(), variable, O_RDONLY | O_DIRECTORY | O_CLOEXEC)
          : ::fcntl(host_file::StartFolder(), F_DUPFD_CLOEXEC, 0);
  if (at < 0)
    return "orven: no snapshot: cannot use " + folder + ": " + std::strerror(errno) + "\n";

  std::string note;
  std::string reason;
  std::vector<std::uint8_t> png;
  // 80 cells of two bytes make 160 bytes a row: 25 rows give 4000.
  const std::size_t size = static_cast<std::size_t>(160 * rows);
  if (!cellpng::EncodeCellsPng(picture_cells, 80, rows, cellpng::Options{}, png, reason)) {
    note = "orven: no snapshot: no picture: " + reason + "\n";
  } else if (!WriteNew(at, dump_name, dump_cells, size, reason)) {
    note = "orven: no snapshot: cannot write " + dump_path + ": " + reason + "\n";
  } else if (!WriteNew(at, picture_name, png.data(), png.size(), reason)) {
    ::unlinkat(at, dump_name.c_str(), 0);
    note = "orven: no snapshot: cannot write " + picture_path + ": " + reason + "\n";
  } else {
    note = "orven: screen cells written to " + dump_path + " (80 x " + std::to_string(rows) +
           ")\norven: screen picture written to " + picture_path + "\n";
  }
  ::close(at);
  return note;
}

}  // namespace host::terminal
