// Host side of the failures on demand: ORVEN_FAULTS from the environment, and malformed items
// reported on standard error.
#include <cstdlib>
#include <string>

#include "platform/dos/fault_check.h"
#include "platform/host/output.h"

namespace dos::faults {
namespace {

void Complain(const char* item, std::uint16_t length) {
  const std::string message =
      "ORVEN_FAULTS: ignoring \"" + std::string(item, length) + "\" (expected KIND:N[:CODE])\n";
  host::WriteOutput(2, message.data(), message.size());
}

}  // namespace

void LoadFaultsOfTheEnvironment() {
  const char* text = std::getenv("ORVEN_FAULTS");
  if (text != nullptr) Arm(text, Complain);
}

int Arm(const char* list) {
  return Arm(list, Complain);
}

}  // namespace dos::faults
