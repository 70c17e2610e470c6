// The program's entry under the platform's main.
#include "menu.h"

int ProgramMain() {
  return joinform::RunJoinform();
}
