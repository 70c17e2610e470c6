// The PC platform of the 16-bit DOS build below pc.h: start-up and shutdown of the BIOS side,
// with the headless interface read from the DOS environment (ORVEN_KEYS, ORVEN_SCREEN,
// ORVEN_EVENTS, ORVEN_VIDEO_MODE), so a run under DOS leaves the same dumps as on a host.
#pragma once

#include <cstdint>

namespace bios {

// Called once before ProgramMain: DOS's Ctrl-Break checking is turned off and Ctrl-Break can
// no longer end the program; with ORVEN_KEYS
// set the keys come from that file and the video mode is set from ORVEN_VIDEO_MODE (default 3),
// which gives blank buffers and the cursor at (1, 1); ORVEN_EVENTS is created empty.
void Start();

// Called by dos::Exit before the program ends: writes ORVEN_SCREEN (the text buffer of the
// current video mode), the closing "cursor" and "exit" events, gives DOS its BREAK setting
// back, then writes the held-back output.
void Shutdown(std::uint8_t status);

// While headless, text for standard output is held back until Shutdown, as on a host, so that
// it does not land on the screen that is dumped. True when `count` bytes were taken; false
// when not headless or the store is full (the caller then writes them itself).
bool HoldOutput(const void* bytes, std::uint16_t count);

}  // namespace bios
