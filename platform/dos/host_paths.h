// Host only: how DOS names map onto the host's file system.
//
// `\` and `/` both separate; a drive letter X: maps to the folder in ORVEN_DRIVE_X, and Z: is
// the host root `/` unless ORVEN_DRIVE_Z says otherwise. A name without a drive resolves in the
// host's current folder; `X:NAME` without a backslash resolves in the drive's folder. Every
// existing component is looked up case-insensitively (an exact match first); a missing last
// component keeps the case given. In a name from a drive's root (or from `\`, the root of the
// current drive) ".." never climbs above that root, as in DOS.
#pragma once

#include <cstdint>
#include <string>

namespace dos::host_paths {

// How the running program spells names: which bytes compare equal ignoring case, and which
// bytes begin a double-byte character. An upper-cased path must always name the file it was
// made from, so the match folds with the table of the upper-casing that made the name.
struct NameRules {
  // The byte `c` as a name match compares it (its upper case).
  unsigned char (*fold)(unsigned char c);
  // True for the first byte of a double-byte character. Such a character is compared exactly,
  // and its second byte is never taken for a separator, even with the value of a backslash.
  bool (*is_lead_byte)(unsigned char c);
};

// DOS's rules, the default: a to z fold to A to Z, every other byte is itself, no double-byte
// characters. DOS programs upper-case names this way.
NameRules DosNameRules();

// Installs the rules for every later name (the Windows layer installs its own at task start).
// A rule left null takes DOS's.
void SetNameRules(const NameRules& rules);

// The rules installed now.
const NameRules& CurrentNameRules();

// Confines every later name to the host's current folder (the folder the program started in),
// as a program on a DOS disk is confined to that disk: the folder becomes the root of the
// current drive (C:, or the letter of an ORVEN_DRIVE_X that names it), so that `\`, `..` and
// `C:\` stay inside it; relative names climb no higher either, and a link in the folder is no
// way out. The other drives are only those ORVEN_DRIVE_X names (no Z: of the host root).
void ConfineToStartFolder();

// The host path for `dos_path`, or false (with the DOS error code: 3 path not found, 2 for an
// empty name) when the name cannot be mapped, such as a drive without a folder.
bool ToHost(const char* dos_path, std::string& host_path, unsigned& error);

// The DOS form of an absolute host path: the drive whose folder is its longest prefix, then
// the rest with backslashes ("/tmp/x" -> "Z:\TMP\X" is not done: the case is kept, "Z:\tmp\x").
std::string ToDos(const std::string& host_path);

// A hook on the host path of every file that is created, opened or erased (a door's claim on
// the names its session creates). It may change `host_path`, or refuse the name with a DOS error
// code in `error` by returning false. Null, the default, changes nothing.
using NameHook = bool (*)(std::string& host_path, bool creating, bool erasing,
                          std::uint16_t& error);
void SetNameHook(NameHook hook);

}  // namespace dos::host_paths
