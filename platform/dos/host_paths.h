// Host only: how DOS names map onto the host's file system.
//
// `\` and `/` both separate; a drive letter X: maps to the folder in ORVEN_DRIVE_X, and Z: is
// the host root `/` unless ORVEN_DRIVE_Z says otherwise. A name without a drive resolves in the
// host's current folder; `X:NAME` without a backslash resolves in the drive's folder. Every
// existing component is looked up case-insensitively (an exact match first); a missing last
// component keeps the case given. In a name from a drive's root (or from `\`, the root of the
// current drive) ".." never climbs above that root, as in DOS.
#pragma once

#include <string>

namespace dos::host_paths {

// The host path for `dos_path`, or false (with the DOS error code: 3 path not found, 2 for an
// empty name) when the name cannot be mapped, such as a drive without a folder.
bool ToHost(const char* dos_path, std::string& host_path, unsigned& error);

// The DOS form of an absolute host path: the drive whose folder is its longest prefix, then
// the rest with backslashes ("/tmp/x" -> "Z:\TMP\X" is not done: the case is kept, "Z:\tmp\x").
std::string ToDos(const std::string& host_path);

}  // namespace dos::host_paths
