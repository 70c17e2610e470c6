// appdecode FILE...: prints the application files that joinform writes (.COR, .SUP, .DST) as
// plain text, decoded with the same key and the same EncodeLine, one line per line.
//
// A file is checked whole before anything of it is printed: every line must end with CR LF, as
// joinform writes them, and hold at most 255 characters. Anything else is not an application
// (or not one of this key's build), and is reported with the file and line; the other files are
// still decoded, and the status is 1.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "encode.h"
#include "pstring.h"

namespace {

struct Problem {
  std::size_t line;
  std::string what;
};

// Splits `bytes` into lines ended by CR LF; false with the first problem found.
bool SplitApplication(const std::string& bytes, std::vector<std::string>& lines, Problem& problem) {
  std::string line;
  std::size_t number = 1;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\n') {
      problem = {number, "a line feed without a carriage return"};
      return false;
    }
    if (c == '\r') {
      if (i + 1 >= bytes.size() || bytes[i + 1] != '\n') {
        problem = {number, "a carriage return without a line feed"};
        return false;
      }
      if (line.size() > joinform::PString::kCapacity) {
        problem = {number, "longer than 255 characters"};
        return false;
      }
      lines.push_back(line);
      line.clear();
      ++number;
      ++i;
      continue;
    }
    line += c;
  }
  if (!line.empty()) {
    problem = {number, "no line end after the last line"};
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: appdecode FILE...\n"
                 "Prints joinform application files (.COR, .SUP, .DST) decoded.\n";
    return 2;
  }
  int status = 0;
  for (int a = 1; a < argc; ++a) {
    const std::string name = argv[a];
    std::ifstream in(name, std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (!in) {
      std::cerr << "appdecode: " << name << ": cannot be read\n";
      status = 1;
      continue;
    }
    std::vector<std::string> lines;
    Problem problem;
    if (!SplitApplication(buffer.str(), lines, problem)) {
      std::cerr << "appdecode: " << name << ": line " << problem.line << ": " << problem.what
                << ": not a valid application file\n";
      status = 1;
      continue;
    }
    if (argc > 2) std::cout << "==> " << name << " <==\n";
    for (const std::string& line : lines) {
      const joinform::PString decoded =
          joinform::EncodeLine(joinform::MakePString(line.data(), line.size()));
      std::cout.write(decoded.text, decoded.length);
      std::cout << '\n';
    }
  }
  std::cout.flush();
  return status;
}
