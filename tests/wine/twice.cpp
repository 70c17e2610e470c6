// TWICE.EXE: starts the program named on its command line twice through LoadModule, as a user
// starting the loader again while it runs. Both copies are tasks of the same Windows, so the
// second one gets the first as its previous instance. It then waits for messages that never
// come and is ended with the session.
#include "platform/win16/windows.h"

int WinMain(HINSTANCE, HINSTANCE, LPSTR lpCmdLine, int) {
  WORD show[2] = {2, SW_SHOWNORMAL};
  char tail[] = "";
  LOADPARMS parameters{0, tail, show, nullptr};
  LoadModule(lpCmdLine, &parameters);
  LoadModule(lpCmdLine, &parameters);
  MSG message{};
  while (GetMessage(&message, 0, 0, 0)) DispatchMessage(&message);
  return 0;
}
