// main() of the DOS-style programs in a web page: the page is the screen and the keyboard, the
// program reads no command line (as under DOS, and the page has none), and it ends as DOS does.
#include "platform/dos/dos.h"
#include "platform/dos/program.h"
#include "platform/host/backend.h"

int main() {
  host::CurrentBackend();
  const int result = ProgramMain();
  dos::Exit(static_cast<std::uint8_t>(result & 0xFF));
}
