// Host only: the one way the host side opens a file for the user, so that no file planted in a
// folder that others can write to (a symbolic link, a pipe, a device, another user's file, a
// second name of a file) is read blocking, written or removed by mistake.
//
// Every open is O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC and is checked on the descriptor (fstat),
// never by a name looked at first and opened afterwards; a new file is made with O_EXCL; folders
// are held as descriptors and the names in them are used relative to those (openat, unlinkat),
// so that swapping a name between a check and its use leads nowhere else.
//
// Every function that returns a descriptor returns -1 on failure with errno set: ELOOP for a
// symbolic link, EISDIR for a folder, EINVAL for another kind of file (a pipe, a device, a
// socket), EPERM for a file of another user or with more than one name, else the open's own.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

namespace host_file {

// Whether a symbolic link as the last component of a name is followed when reading.
enum class Links { kRefuse, kFollow };

// Opens the existing plain file `name` (relative to folder `at`; AT_FDCWD for the current
// folder) with `access` (O_RDONLY, O_WRONLY or O_RDWR, with O_APPEND if wanted). A file opened for writing must be the
// user's own with one name and is never reached through a link, whatever `links` says. The
// descriptor blocks again once it is known to be a plain file.
int OpenExisting(int at, const char* name, int access, Links links = Links::kRefuse);

// Creates the new file `name` in `at` (O_EXCL: nothing of that name may exist, not even a
// dangling link) with `mode` and `access` (O_WRONLY or O_RDWR).
int CreateNew(int at, const char* name, mode_t mode, int access = O_WRONLY);

// A file to be written that may already exist: a new file made as CreateNew makes it, or an
// existing plain file of the user's own with one name, emptied when `empty`. Anything else at
// the name is refused.
int OpenOwnForWriting(int at, const char* name, mode_t mode, int access, bool empty);

// Opens the folder `name` in `at` for use with the *at calls, never through a link.
int OpenFolder(int at, const char* name);

// Writes every byte, retrying after a signal. False when the bytes did not all go, with errno
// (ENOSPC for a write that stopped short).
bool WriteAll(int fd, const void* data, std::size_t size);

// Closes `fd`, true when the close succeeded (a failed close can be the first sign of a full
// disk).
bool Close(int fd);

// The folder the program was started in, as a descriptor and as an absolute path. Both are
// fixed at the first call, which main() makes before anything can change the current folder.
int StartFolder();
const std::string& StartFolderPath();

// Splits a host path into the folder that holds its last component (opened from `at`, or from
// the root for a path starting with '/'; the folder is the one the user named, links in its
// path followed) and that last component, which the caller opens with the calls above. The folder
// descriptor is for the caller to close; -1 with errno when the folder cannot be opened or the
// path ends without a name.
int OpenParent(int at, const std::string& path, std::string& last);

}  // namespace host_file
