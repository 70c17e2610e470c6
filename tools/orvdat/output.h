// Output files of the tool, written so that a failure is never reported as success: every write
// and the close are checked, and a regular file appears whole or not at all.
#pragma once

#include <string>
#include <string_view>

namespace orvdat {

// Writes `bytes` to `path`. A regular file (or a new name) is written to a temporary file in the
// same folder, flushed to the disk and renamed over `path`, so a full disk leaves the old file
// (or nothing) behind, never a part. Anything else that exists under the name (a device such as
// /dev/full or /dev/stdout, a FIFO) is written directly. False with a message naming `path` when
// any step fails; the temporary file is then removed.
bool WriteOutputFile(const std::string& path, std::string_view bytes, std::string& error);

}  // namespace orvdat
