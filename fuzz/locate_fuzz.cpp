// NextToken and LocateArchive over fuzzed command lines. Byte 0 chooses the code page (bit 0:
// double-byte 932, else 1252); byte 1 gives up to 7 separator bytes for a NextToken walk, which
// must split the rest exactly as a plain model does; the rest, cut at its first zero, is the
// loader's command line. Drives A: and B: hold a few archives. LocateArchive must stay inside
// its two 128-byte buffers, keep the options it appends as given (slash made minus, one blank
// each, in order), and give either the loader's own folder or a directory that holds the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common.h"
#include "korvelin/loader.h"
#include "platform/win16/host/host.h"

namespace {

constexpr char kPrefix[] = " -l -d ";
constexpr char kFallback[] = "C:\\SETUP\\INSTALL.QZA";

std::vector<std::string> Split(const std::string& text, const std::string& separators) {
  std::vector<std::string> tokens;
  std::string current;
  for (const char c : text) {
    if (separators.find(c) != std::string::npos) {
      if (!current.empty()) tokens.push_back(current);
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) tokens.push_back(current);
  return tokens;
}

void CheckNextToken(const std::string& text, const std::string& separators) {
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  std::vector<std::string> got;
  for (char* t = NextToken(buffer.data(), separators.c_str()); t != nullptr;
       t = NextToken(nullptr, separators.c_str())) {
    FUZZ_CHECK(t >= buffer.data() && t < buffer.data() + buffer.size(), "a token off the text");
    got.emplace_back(t);
    FUZZ_CHECK(got.size() <= text.size(), "more tokens than bytes");
  }
  // A call that finds no token keeps the position of the call before (the walk never asks
  // again after that); once a token was found, the text's end answers null for good.
  if (!got.empty()) {
    FUZZ_CHECK(NextToken(nullptr, separators.c_str()) == nullptr, "a token after the end");
  }
  FUZZ_CHECK(got == Split(text, separators), "tokens differ from the separators' split");
}

// True when `options` is the prefix and then options of `tokens`, in order, one blank each.
bool OptionsInOrder(const std::string& line, const std::vector<std::string>& tokens) {
  if (line.rfind(kPrefix, 0) != 0) return false;
  std::size_t at = sizeof kPrefix - 1;
  std::size_t next = 0;
  while (at < line.size()) {
    const std::size_t blank = line.find(' ', at);
    if (blank == std::string::npos) return false;
    const std::string option = line.substr(at, blank - at);
    if (option.empty() || option[0] != '-') return false;
    while (next < tokens.size()) {
      std::string token = tokens[next++];
      if (token[0] == '/') token[0] = '-';
      if (token == option) break;
      if (next == tokens.size()) return false;
    }
    at = blank + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::filesystem::path root = fuzz::ScratchFolder("locate");
  for (const char* drive : {"A", "B", "C"}) {
    std::filesystem::create_directories(root / drive);
    setenv((std::string("ORVEN_DRIVE_") + drive).c_str(), (root / drive).c_str(), 1);
  }
  for (const char* folder : {"A", "A/SETUP", "B/DISK1", "C/SETUP"}) {
    std::filesystem::create_directories(root / folder);
    const std::uint8_t x = 'x';
    fuzz::WriteFile(root / folder / "INSTALL.QZA", &x, 1);
  }
  setenv("ORVEN_WIN16_DIR", fuzz::ScratchFolder("locate-win16").c_str(), 1);
  win16::SetProgramPath("C:\\SETUP\\KORVELIN.EXE");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return -1;
  const bool double_byte = (data[0] & 1) != 0;
  win16::SetCodePage(double_byte ? 932 : 1252);
  const std::size_t separator_count = data[1] & 0x07;
  if (size < 2 + separator_count) return -1;
  std::string separators;
  for (std::size_t i = 0; i < separator_count; ++i) {
    if (data[2 + i] != 0) separators.push_back(static_cast<char>(data[2 + i]));
  }
  const char* rest = reinterpret_cast<const char*>(data + 2 + separator_count);
  const std::string text(rest, strnlen(rest, size - 2 - separator_count));
  CheckNextToken(text, separators);

  struct Guarded {
    char bytes[kPathSize + 32];
  };
  Guarded archive{}, installer{};
  std::memset(archive.bytes, '#', sizeof archive.bytes);
  std::memset(installer.bytes, '#', sizeof installer.bytes);
  archive.bytes[0] = '\0';
  std::strcpy(installer.bytes, kPrefix);
  std::vector<char> line(text.begin(), text.end());
  line.push_back('\0');
  LocateArchive(win16::ThisInstance(), line.data(), "INSTALL.QZA", archive.bytes, installer.bytes);
  for (std::size_t i = kPathSize; i < sizeof archive.bytes; ++i) {
    FUZZ_CHECK(archive.bytes[i] == '#', "the archive path ran past its buffer");
    FUZZ_CHECK(installer.bytes[i] == '#', "the installer's command line ran past its buffer");
  }
  const std::string found = archive.bytes;
  const std::string options = installer.bytes;
  FUZZ_CHECK(found.size() < kPathSize && options.size() < kPathSize, "a text without its end");
  FUZZ_CHECK(OptionsInOrder(options, Split(text, " \t")), "options not as given on the line");
  if (found != kFallback) {
    FUZZ_CHECK(found.size() > 11 && found.ends_with("\\INSTALL.QZA"), "not the archive's name");
    FUZZ_CHECK(FileExists(found.c_str()), "a directory without the archive was taken");
  }
  if (!double_byte) {
    FUZZ_CHECK(found.find_first_of("abcdefghijklmnopqrstuvwxyz") == std::string::npos,
               "the archive path is not upper-cased");
  }
  return 0;
}
