// The program's start and end as the layers above DOS take part in them. The DOS side starts
// the program and ends it in dos::Exit; a layer that must set something up first or leave
// something behind (the PC side: the headless interface, the BREAK setting) registers a hook
// here, so that DOS calls it without knowing the layer.
#pragma once

#include <cstdint>

namespace dos16 {

// One layer's part in the run; a null function plays no part.
struct RunHook {
  // Called once after the static constructors, before ProgramMain.
  void (*start)() = nullptr;
  // Called once by dos::Exit before the program ends, with the exit status.
  void (*end)(std::uint8_t status) = nullptr;
  // Offered every text for standard output before it is written: true when it took the
  // `count` bytes (done then counts them written), false to let them be written.
  bool (*hold_output)(const void* bytes, std::uint16_t count) = nullptr;
  // The list's own link.
  RunHook* next = nullptr;
};

// Registers `hook`, which must last the whole run (a static object, registered from a static
// constructor). The starts run in the order of registering, the ends in the reverse order; a
// hook is taken off the list before its end runs, so an exit from inside an end does not call
// it again and its hold_output sees no text after its end.
void AddRunHook(RunHook& hook);

}  // namespace dos16
