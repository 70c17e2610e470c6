// Host only: what the start-up code records about the process for the DOS layer.
#pragma once

namespace dos::process {

// Records argv[0]; ProgramPath falls back on it (made absolute) when the host cannot name the
// running executable itself. Null is ignored.
void RecordProgramName(const char* argv0);

}  // namespace dos::process
