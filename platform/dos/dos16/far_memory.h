// The DOS side of far memory: the start-up's part, and the data segment for near-to-far.
#pragma once

#include <cstdint>

namespace dos16 {

// DS, the program's data segment (also SS and ES).
std::uint16_t DataSegment();

// Cuts the program's memory block (from its PSP) to the end of its data segment with int 21h
// function 4Ah, so that DOS can give the rest of memory to the far heap.
void ShrinkProgramBlock(std::uint16_t psp);

}  // namespace dos16
