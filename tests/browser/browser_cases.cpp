// Writes the cases of the browser tests into a folder: the key scripts of the programs' golden
// replays (the same questionnaires and moves), a data file of the tests' own for infoview, and
// cases.tsv, one line per case:
//   NAME <TAB> PROGRAM <TAB> DATA (sample, chosen, dropped or none) <TAB> VIDEO MODE <TAB> KEYS
//   FILE <TAB> HALF (lit or dark: the half of the blink and the cursor the page holds)
// The page test types each script into the page and compares the canvas with cellpng's picture
// of the headless run's final screen.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "infoview/datafile.h"
#include "joinform_roles.h"
#include "orvdat.h"
#include "pc_keys.h"
#include "replay.h"

namespace {

namespace fs = std::filesystem;
using orven::test::ExtendedKey;

using namespace orven::test::keys;

// The chosen data file: a blinking picture (the canvas's two halves of the blink), a colour
// article longer than the pager, and an empty category.
std::string ChosenData() {
  orvdat::Content content;
  content.categories = {"Blink and colour", "Nothing here"};
  std::string ansi = "\x1B[0;1;33mA steady line\r\n\x1B[5;31mA blinking line\x1B[0m\r\n";
  for (int row = 3; row <= 30; ++row) {
    ansi += "\x1B[" + std::to_string(30 + row % 8) + ";4" + std::to_string(row % 8) + "mRow " +
            std::to_string(row) + "\x1B[0m\r\n";
  }
  content.entries.push_back({"Blinking picture", 0, 1, ansi + orvdat::kEndByte});
  std::string text;
  for (int i = 1; i <= 40; ++i) {
    text +=
        (i % 5 == 0 ? "~\x1E" : "~\x07") + std::string("Article line ") + std::to_string(i) + "\n";
  }
  content.entries.push_back({"Long article", 0, 0, text + orvdat::kEndByte});
  return orvdat::Encode(content, infoview::kScrambleMask);
}

struct Case {
  std::string name;
  std::string program;
  std::string data;
  int mode;
  std::string keys;
  const char* half = "lit";
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: browser_cases FOLDER\n";
    return 2;
  }
  const fs::path folder = argv[1];
  fs::create_directories(folder);
  const joinform_test::Role courier = joinform_test::Courier();
  const joinform_test::Role supplier = joinform_test::Supplier();
  const std::vector<Case> cases = {
      {"joinform_title", "joinform", "none", 3, "abc"},
      {"joinform_menu", "joinform", "none", 3, "typed over the title\r"},
      {"joinform_courier_screen2", "joinform", "none", 3, courier.Screen2Keys()},
      {"joinform_courier", "joinform", "none", 3, courier.AllKeys()},
      // The supplier's keys come while the courier's closing message pauses: typed faster than
      // the program reads them, they all wait their turn.
      {"joinform_two_roles", "joinform", "none", 3,
       courier.AllKeys() + supplier.AllKeys().substr(1) + kUp + " ace"},
      {"joinform_mono_courier_screen1", "joinform", "none", 7, courier.Screen1Keys()},
      {"infoview_start", "infoview", "sample", 3, ""},
      {"infoview_picture", "infoview", "sample", 3, kEnter + kEnter},
      {"infoview_article", "infoview", "sample", 3, kEnter + kDown + kEnter + kDown + kPgDn},
      {"infoview_entries_end", "infoview", "sample", 3, kEnd + kEnter + kEnd + kUp + kHome},
      {"infoview_exit_esc", "infoview", "sample", 3, kEnter + kEsc + kEsc},
      {"infoview_chosen_blink", "infoview", "chosen", 3, kEnter + kEnter},
      {"infoview_chosen_blink_dark", "infoview", "chosen", 3, kEnter + kEnter, "dark"},
      {"joinform_courier_screen2_dark", "joinform", "none", 3, courier.Screen2Keys(), "dark"},
      {"infoview_chosen_article", "infoview", "chosen", 3, kEnter + kEnd + kEnter + kPgDn + kUp},
      {"infoview_dropped_article", "infoview", "dropped", 3, kEnter + kEnd + kEnter + kPgDn},
      {"infoview_chosen_empty", "infoview", "chosen", 3, kDown + kEnter + kEsc + kPgUp},
  };
  std::ofstream table(folder / "cases.tsv");
  for (const Case& c : cases) {
    const std::string keys = c.name + ".keys";
    std::ofstream(folder / keys, std::ios::binary) << c.keys;
    table << c.name << '\t' << c.program << '\t' << c.data << '\t' << c.mode << '\t' << keys << '\t'
          << c.half << '\n';
  }
  std::ofstream(folder / "chosen.ORV.DAT", std::ios::binary) << ChosenData();
  return table ? 0 : 1;
}
