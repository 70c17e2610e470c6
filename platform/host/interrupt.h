// Host only: what is done when the user ends a program with Ctrl-C at a moment the program
// cannot take the key (the terminal is too small to show it): the platform's layers put their
// cleanup here, and the terminal back end runs it before it gives the terminal back and ends
// the process as SIGINT does.
#pragma once

#include <vector>

namespace host {

using InterruptAction = void (*)();

inline std::vector<InterruptAction>& InterruptActions() {
  static auto* actions = new std::vector<InterruptAction>();
  return *actions;
}

// Registers `action` once (a second registration of the same action is ignored).
inline void AtInterrupt(InterruptAction action) {
  for (const InterruptAction known : InterruptActions()) {
    if (known == action) return;
  }
  InterruptActions().push_back(action);
}

inline void RunInterruptActions() {
  for (const InterruptAction action : InterruptActions()) action();
}

}  // namespace host
