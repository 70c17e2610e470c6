/*
 * Hands the whole run to the viewer and returns its result.
 */
#include "infoview/viewer.h"
#include "platform/dos/program.h"

int ProgramMain() {
  return infoview::RunViewer();
}
