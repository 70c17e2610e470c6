// joinform's three questionnaires as the tests type them, and the plain answers file that each
// gives, kept as a golden file (tests/joinform/golden/courier.CO1.txt and the like, the bytes
// of the file with their CR LF line ends). The headless replay compares the program's files
// with the golden files and rewrites them with ORVEN_UPDATE_GOLDEN=1; the terminal run and the
// fault sweep read them. Each test target that includes this defines JOINFORM_GOLDEN_DIR.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "replay.h"

#ifndef JOINFORM_GOLDEN_DIR
#error "JOINFORM_GOLDEN_DIR must be defined by the test target"
#endif

namespace joinform_test {

// `answers` as typed, each but the last followed by Enter.
inline std::string Join(const std::vector<std::string>& answers) {
  std::string keys;
  for (std::size_t i = 0; i < answers.size(); ++i) keys += (i == 0 ? "" : "\r") + answers[i];
  return keys;
}

// One role's questionnaire: what is typed, and the files it makes.
struct Role {
  const char* name;
  char digit;                         // the menu key
  std::string abbreviation_typed;     // as typed at the handle prompt
  std::string plain_file;             // the plain answers file it creates
  std::string application_file;       // the application file it leaves
  std::vector<std::string> personal;  // screen 2, in the order asked
  std::vector<std::string> comments;  // screen 3

  std::string Screen1Keys() const { return std::string("\r") + digit + abbreviation_typed; }
  std::string Screen2Keys() const { return Screen1Keys() + "\r" + Join(personal); }
  std::string Screen3Keys() const { return Screen2Keys() + "\r" + Join(comments); }
  std::string AllKeys() const { return Screen3Keys() + "\r"; }

  // The golden file of the plain answers file: the role's name and the plain file's extension.
  std::filesystem::path PlainGolden() const {
    return std::filesystem::path(JOINFORM_GOLDEN_DIR) /
           (std::string(name) + plain_file.substr(plain_file.find('.')) + ".txt");
  }
  // The plain answers file that AllKeys() gives, as its golden file holds it; empty when the
  // golden file is missing.
  std::string ExpectedPlainText() const { return orven::test::ReadFileBytes(PlainGolden()); }
  // The same, line by line without the line ends.
  std::vector<std::string> ExpectedLines() const {
    const std::string text = ExpectedPlainText();
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find("\r\n", at);
      if (end == std::string::npos) {
        lines.push_back(text.substr(at));  // an unfinished last line
        break;
      }
      lines.push_back(text.substr(at, end - at));
      at = end + 2;
    }
    return lines;
  }
};

// Names the role in test output instead of dumping its bytes.
inline void PrintTo(const Role& role, std::ostream* out) {
  *out << role.name;
}

// A reference longer than the screen line it is typed on.
inline const std::string kLongReference =
    "Quartermaster of the Lantern, who has seen me courier every release since the spring "
    "of last year";

// Empty answers, a long one, and all ten comment lines used.
inline Role Courier() {
  Role role{"courier", '1', "ace", "ACE.CO1", "ACE.COR", {}, {}};
  role.personal = {"Ace of Spades",
                   "John Q. Public",
                   "",
                   "612-555-0100",
                   "612-555-0101",
                   "9",
                   "4",
                   "14400 HST",
                   "Bit Bandit of Copper Lantern",
                   kLongReference,
                   "Moth",
                   "",
                   "Rook",
                   "Night Owl 612 SysOp Grue",
                   "Lamp Post 503 SysOp Wick",
                   "Harbor Light 614 SysOp Tide"};
  role.comments = {"I courier every night.",
                   "",
                   "Large releases are no trouble.",
                   "4",
                   "5",
                   "6",
                   "7",
                   "8",
                   "9",
                   "ten"};
  return role;
}

// Eleven characters typed at the handle prompt: the file names take the first eight,
// upper-cased, and the other three are not typed into the handle that follows.
inline Role Supplier() {
  Role role{"supplier", '2', "Supplierx12", "SUPPLIER.SU1", "SUPPLIER.SUP", {}, {}};
  role.personal = {"Crate Digger", "Ann Other", "31",  "503-555-0199", "503-555-0198", "12",  "6",
                   "9600 V.32",    "one",       "two", "three",        "four",         "five"};
  role.comments = {
      "From three boards in my area code.", "Weekly.", "", "", "", "", "", "", "", "Last line."};
  return role;
}

inline Role DistSite() {
  Role role{"distsite", '3', "dst", "DST.DS1", "DST.DST", {}, {}};
  role.personal = {"Sysop Sam", "Sam Sample",   "40",           "614-555-0111", "614-555-0112",
                   "15",        "10",           "16800 Dual",   "r1",           "r2",
                   "r3",        "r4",           "r5",           "b1",           "b2",
                   "b3",        "The Far Dock", "614-555-0113", "Velmo",        "Quarto",
                   "Third Site"};
  role.comments = {"c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8", "c9", "c10"};
  return role;
}

}  // namespace joinform_test
