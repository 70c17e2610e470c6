// The resource reader of the layer: finds resources in the module image by the NE resource table
// and the name table. Every offset read from the image is checked against its size.
#pragma once

#include <cstddef>
#include <cstdint>

namespace win16::detail {

struct Bytes {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
};

// Sets the image that the reader works on (the entry point sets the embedded one).
void SetImage(const std::uint8_t* image, std::size_t size);

// The first resource of `type` with identifier `id` (both with bit 15 set for numbers), or
// false when there is none or the table runs out of the image.
bool FindResource(std::uint16_t type, std::uint16_t id, Bytes& found);

// The number the name table gives the resource name `name` of `type` (bit 15 set), or 0.
std::uint16_t NamedId(std::uint16_t type, const char* name);

// The module name (the first resident name), or "" for an image without one. At most 8 chars.
const char* ModuleName();

}  // namespace win16::detail
