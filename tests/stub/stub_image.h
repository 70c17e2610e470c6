// Test images for korvelin's DOS stub: STUB.BIN followed by a minimal Windows header, a resource
// table, the name table and the STUBMSG instruction text, in the layout the module builder
// writes for the real KORVELIN.EXE. Only the parts the stub reads are present.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orven::stubtest {

inline constexpr std::size_t kStubImageSize = 0x600;  // DOS header + stub; "NE" follows
inline constexpr std::size_t kMessageLimit = 2000;    // the stub prints no more of the text
inline constexpr std::string_view kDefaultMessage = "This program requires Microsoft Windows!\r\n";

// The instruction text for the fictional Velmora product: 14 lines ending in CR LF, 412 bytes,
// with one "%" where the program's path goes.
std::string InstructionText();

// What the test image holds and how it is spoiled. The defaults give the ordinary image.
struct ImageOptions {
  std::string text = InstructionText();  // stored with one zero and padding behind it
  std::uint16_t align_shift = 4;
  bool stubmsg_entry = true;           // the name table maps "STUBMSG" to type 0xF005
  bool message_far = false;            // the text lies beyond the first 64 KiB of the file
  bool whole_file_pages = false;       // page counts at 0x02/0x04 describe the whole file
  bool move_relocation_table = false;  // word at 0x18 = 0x1C, the entry copied there
  bool spoil_signature = false;        // "LE" instead of "NE" at 0x600
  bool truncate_text = false;          // the file ends 100 bytes into the text (placed last, far)
};

// Whether the stub finds the text in an image built from `options`; otherwise it prints the
// default message.
bool TextIsReachable(const ImageOptions& options);

// A built image and the message resource exactly as stored in it (text, zero, padding up to
// the resource's length in alignment units).
struct Module {
  std::vector<std::uint8_t> image;
  std::vector<std::uint8_t> message;
};

// Builds the image behind `stub`, which must be exactly kStubImageSize bytes (else nullopt).
std::optional<Module> BuildModule(std::span<const std::uint8_t> stub, const ImageOptions& options);

// What the stub prints for a resource `message` when started as `path`: at most kMessageLimit
// bytes of it, with its first "%" replaced by `path`.
std::string ExpectedOutput(std::span<const std::uint8_t> message, std::string_view path);

// One file of the test set: its 8.3 name and how it differs from the ordinary image.
struct NamedImage {
  std::string file_name;
  std::string what;
  ImageOptions options;
};

// The ordinary image (KORVELIN.EXE) first, then every spoiled or unusual copy the stub is run on.
std::vector<NamedImage> TestImageSet();

// Reads the message resource of a module image the way the stub finds it (name table, "STUBMSG",
// its type's first resource), for checking images written elsewhere. nullopt if any step fails.
std::optional<std::vector<std::uint8_t>> FindStubMessage(std::span<const std::uint8_t> image);

}  // namespace orven::stubtest
