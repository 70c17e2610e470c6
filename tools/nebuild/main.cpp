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
#include "script.h"

int main(int argc, char** argv) {
  using namespace nebuild;
  std::string def, rc, stub, out, cpp, code, data, symbols;
  for (int i = 1; i + 1 < argc; i += 2) {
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
    if (place == nullptr) Fail("usage", "unknown option " + option);
    *place = argv[i + 1];
  }
  if (argc % 2 == 0 || def.empty() || rc.empty() || out.empty()) {
    std::cerr << "usage: nebuild --def FILE.def --rc FILE.rc [--stub STUB.BIN] --out IMAGE.EXE "
                 "[--cpp IMAGE.cpp] [--code CODE.BIN --data DATA.BIN --symbols SYMBOLS.TXT]\n";
    return 2;
  }
  const Module module = ReadDefinition(def);
  std::vector<Resource> resources = CompileScript(rc);
  if (code.empty() != data.empty() || code.empty() != symbols.empty()) {
    Fail("usage", "--code, --data and --symbols go together");
  }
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
