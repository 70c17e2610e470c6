// The application files of joinform as the tests build them: every character exclusive-or the
// key byte, line ends left as they are. The key is the build's JOINFORM_KEY, so each test
// target that includes this defines it.
#pragma once

#include <string>
#include <vector>

#ifndef JOINFORM_KEY
#error "JOINFORM_KEY must be defined by the test target"
#endif

namespace orven::test {

// `lines`, each followed by CR LF: the plain answers file.
inline std::string PlainText(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// Encodes or decodes (the same operation) the bytes of an application file.
inline std::string XorApplicationText(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    if (c != '\r' && c != '\n') c = static_cast<char>(c ^ JOINFORM_KEY);
  }
  return out;
}

// The application file of `lines`.
inline std::string EncodedText(const std::vector<std::string>& lines) {
  return XorApplicationText(PlainText(lines));
}

}  // namespace orven::test
