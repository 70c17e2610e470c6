// The entry of a DOS-style program on the platform. platform_main supplies main(): it records
// the program path, sets the platform up, calls ProgramMain and ends with dos::Exit.
#pragma once

// The program itself. Its result, taken modulo 256, becomes the exit status.
int ProgramMain();
