#include "encode.h"

namespace joinform {

namespace {
TextFile g_application;
}  // namespace

PString EncodeLine(const PString& line) {
  PString result;
  for (std::uint8_t i = 0; i < line.length; ++i) {
    AppendChar(result,
               static_cast<char>(static_cast<std::uint8_t>(line.text[i]) ^ kApplicationKey));
  }
  return result;
}

void EncodeFile(TextFile& plain, const PString& abbreviation, const PString& extension) {
  PString name = abbreviation;
  AppendChar(name, '.');
  Append(name, extension);

  TextFile& application = g_application;
  Assign(application, name);
  Rewrite(application, locations::kCreateApplication);
  Reset(plain, locations::kOpenPlain);
  while (!AtEnd(plain, locations::kReadPlain)) {
    const PString line = ReadLn(plain, locations::kReadPlain);
    WriteLn(application, EncodeLine(line), locations::kWriteApplication);
  }
  Close(application, locations::kCloseApplication);
  Close(plain, locations::kClosePlainAfterRead);

  // The plain text is truncated to nothing before its directory entry goes, so its bytes do not
  // stay behind in the freed clusters.
  Rewrite(plain, locations::kEmptyPlain);
  Close(plain, locations::kCloseEmptiedPlain);
  Erase(plain, locations::kErasePlain);
}

}  // namespace joinform
