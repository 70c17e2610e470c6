// Host only, for tests: run the platform in-process against a back end of the test's own.
#pragma once

#include "platform/host/backend.h"

namespace host {

// From now on CurrentBackend() is `backend` (not owned; null goes back to choosing one at the
// next use). `headless` is what IsHeadless() answers while it is installed; a back end that is
// not headless owns the screen as the terminal does, so standard output is held back for it.
void SetBackendForTesting(Backend* backend, bool headless = true);

// Puts the machine back into its start state (ResetMachine) and forgets held-back output, the
// events file (the next event starts it anew) and the AtShutdown actions, so that one test does
// not see another's.
void ResetForTesting();

}  // namespace host
