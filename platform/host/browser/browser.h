// Host only: the back end of a web page (the programs compiled to WebAssembly). The screen is a
// canvas, drawn with the console font and the VGA palette by the same rasteriser as the PNG
// pictures; keys are the page's keydown events, queued by the page until the program reads
// them; pauses wait through Asyncify, so that the program's loops stay as they are; the speaker
// plays through Web Audio. The page's side is web/orven.js.
#pragma once

#include <memory>

#include "platform/host/backend.h"

namespace host::browser {

// The back end of this page. CurrentBackend() chooses it in a WebAssembly build unless
// ORVEN_KEYS asks for the headless one.
std::unique_ptr<Backend> MakeBrowserBackend();

// The console font the canvas is drawn with (a PSF1 file, generated into the build).
extern const unsigned char kFontData[];
extern const unsigned int kFontSize;

}  // namespace host::browser
