// stubimages STUB.BIN DIR: writes the test images of korvelin's DOS stub into DIR, for running
// them by hand in DOSBox or any DOS.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "stub_image.h"

// Exit code 2 means wrong arguments, 1 a bad stub or a failed write, 0 a complete set. The first
// failure ends the loop and leaves the images already written in place.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: stubimages STUB.BIN DIR\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  // A file that cannot be opened reads as empty, and BuildModule then turns it down by its size.
  const std::vector<std::uint8_t> stub{std::istreambuf_iterator<char>(in), {}};
  const std::filesystem::path dir = argv[2];
  std::error_code error;
  // With the error argument this does not throw; a folder that could not be made shows up as a
  // failed write.
  std::filesystem::create_directories(dir, error);
  for (const auto& named : orven::stubtest::TestImageSet()) {
    const auto module = orven::stubtest::BuildModule(stub, named.options);
    if (!module) {
      std::fprintf(stderr, "stubimages: %s is not a 0x600-byte stub\n", argv[1]);
      return 1;
    }
    std::ofstream out(dir / named.file_name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(module->image.data()),
              static_cast<std::streamsize>(module->image.size()));
    if (!out) {
      std::fprintf(stderr, "stubimages: cannot write %s\n", (dir / named.file_name).c_str());
      return 1;
    }
    std::printf("%-13s %s\n", named.file_name.c_str(), named.what.c_str());
  }
  return 0;
}
