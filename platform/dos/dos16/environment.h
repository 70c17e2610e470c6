// The DOS environment block: "NAME=value" strings, each ended by a zero byte, an empty string
// after the last, then (DOS 3 and later) a word count and the full path of the program.
// Freestanding; the start-up code copies the block out of its own segment first.
#pragma once

#include <cstddef>

namespace dos16 {

// The value of `name` in the block of `size` bytes, or null. Names compare exactly (COMMAND.COM
// upper-cases them when they are SET). A string that runs past the end of the block is ignored.
const char* FindVariable(const char* block, std::size_t size, const char* name);

// The program path behind the variables, or null when the block holds none (count not 1, or
// not zero-terminated inside the block).
const char* FindProgramPath(const char* block, std::size_t size);

}  // namespace dos16
