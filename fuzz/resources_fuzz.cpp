// The layer's resource walk over a fuzzed module image: LoadString for every identifier the
// loader uses and a few beyond, into buffers of several sizes, and CreateDialog for the loading
// box and its neighbours. Strings must end inside their buffers and never write past them; a
// dialog, when made, must go away again at once.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common.h"
#include "platform/host/testing.h"
#include "platform/win16/host/host.h"
#include "platform/win16/host/resources.h"
#include "platform/win16/windows.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("ORVEN_WIN16_DIR", fuzz::ScratchFolder("resources-win16").c_str(), 1);
  win16::SetProgramPath("C:\\SETUP\\KORVELIN.EXE");
  win16::SetCodePage(1252);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The image is copied so that a read past its end is a read past a block of its own size.
  std::vector<std::uint8_t> image(data, data + size);
  win16::detail::SetImage(image.data(), image.size());
  FUZZ_CHECK(std::strlen(win16::detail::ModuleName()) <= 8, "a module name of more than 8");
  static constexpr int kSizes[] = {1, 2, 16, 255};
  for (UINT id = 0; id <= 40; ++id) {
    for (const int buffer_size : kSizes) {
      std::vector<char> buffer(static_cast<std::size_t>(buffer_size) + 16, '#');
      const int length = LoadString(win16::ThisInstance(), id, buffer.data(), buffer_size);
      FUZZ_CHECK(length >= 0 && length < buffer_size, "a string longer than its buffer");
      FUZZ_CHECK(buffer[static_cast<std::size_t>(length)] == '\0', "a string without its end");
      for (std::size_t i = static_cast<std::size_t>(buffer_size); i < buffer.size(); ++i) {
        FUZZ_CHECK(buffer[i] == '#', "LoadString wrote past the buffer");
      }
    }
  }
  for (UINT id = 10; id <= 13; ++id) {
    const HWND dialog = CreateDialog(win16::ThisInstance(), MAKEINTRESOURCE(id), 0, nullptr);
    if (dialog == 0) continue;
    // A damaged template may give any size (the box drawing clamps it); the window itself
    // must be there once, and gone after it is destroyed.
    FUZZ_CHECK(DestroyWindow(dialog) == TRUE, "a dialog that cannot be destroyed");
    FUZZ_CHECK(DestroyWindow(dialog) == FALSE, "a dialog destroyed twice");
  }
  win16::detail::SetImage(nullptr, 0);
  return 0;
}
