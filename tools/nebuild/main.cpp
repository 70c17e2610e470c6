// nebuild: compiles a resource script, a module definition and a DOS stub into a Windows 3.0
// segmented-executable module image.
//
//   nebuild --def FILE.def --rc FILE.rc [--stub STUB.BIN] --out IMAGE.EXE [--cpp IMAGE.cpp]
//           [--code CODE.BIN --data DATA.BIN --symbols SYMBOLS.TXT]
//
// With --code, --data and --symbols the image carries the program's 16-bit code and data as
// segments 1 and 2 (image.h says what the symbols mark). Without them the image holds no
// code: a host program that embeds it carries the code, the segment table is empty and the
// exported entries are recorded by name and ordinal only. Without --stub the image starts with
// a minimal real-mode stub that prints the default text.
#include <iostream>
#include <optional>
#include <string>

#include "bytes.h"
#include "definition.h"
#include "image.h"
#include "orven/version.h"
#include "script.h"

namespace {

constexpr char kUsage[] =
    "usage: nebuild --def FILE.def --rc FILE.rc [--stub STUB.BIN] --out IMAGE.EXE "
    "[--cpp IMAGE.cpp]\n"
    "               [--code CODE.BIN --data DATA.BIN --symbols SYMBOLS.TXT]\n";

int UsageError(const std::string& what) {
  if (!what.empty()) std::cerr << "nebuild: " << what << "\n";
  std::cerr << kUsage << "Try 'nebuild --help' for more information.\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace nebuild;
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::cout << kUsage
              << "Builds a Windows 3.0 module image (NE) from a module definition and a resource\n"
                 "script, with a DOS stub at its front (STUB.BIN, else a minimal one), and with\n"
                 "--cpp the C++ source that embeds the image in the host program. With --code,\n"
                 "--data and --symbols the image carries the program's 16-bit code and data as\n"
                 "its segments 1 and 2.\n"
                 "\n"
                 "  -h, --help     show this help and end\n"
                 "      --version  show the version and end\n"
                 "Exit status: 0, 1 when an input is refused (named with its line), 2 for a usage "
                 "error.\n";
    return std::cout.flush() ? 0 : 1;
  }
  if (argc == 2 && std::string(argv[1]) == "--version") {
    std::cout << "nebuild (" << orven::kPackageName << ") " << orven::kVersion << "\n";
    return std::cout.flush() ? 0 : 1;
  }
  std::string def, rc, stub, out, cpp, code, data, symbols;
  for (int i = 1; i < argc; i += 2) {
    const std::string option = argv[i];
    std::string* place = option == "--def"       ? &def
                         : option == "--rc"      ? &rc
                         : option == "--stub"    ? &stub
                         : option == "--out"     ? &out
                         : option == "--cpp"     ? &cpp
                         : option == "--code"    ? &code
                         : option == "--data"    ? &data
                         : option == "--symbols" ? &symbols
                                                 : nullptr;
    if (place == nullptr) return UsageError("unknown option " + option);
    if (i + 1 >= argc) return UsageError(option + " needs a value");
    *place = argv[i + 1];
  }
  if (def.empty() || rc.empty() || out.empty()) {
    return UsageError("--def, --rc and --out are needed");
  }
  if (code.empty() != data.empty() || code.empty() != symbols.empty()) {
    return UsageError("--code, --data and --symbols go together");
  }
  const Module module = ReadDefinition(def);
  std::vector<Resource> resources = CompileScript(rc);
  std::optional<Segments> segments;
  if (!code.empty()) {
    segments = ReadSegments(code, data, symbols, module);
    CheckSizes(module, *segments);
  }
  const Bytes image = BuildImage(module, resources, stub.empty() ? MinimalStub() : LoadStub(stub),
                                 segments ? &*segments : nullptr);
  WriteFile(out, std::string(image.begin(), image.end()));
  if (!cpp.empty()) WriteFile(cpp, EmbedSource(image));
  return 0;
}
