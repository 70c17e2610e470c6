#include "menu.h"

#include "application.h"
#include "group_texts.h"
#include "platform/pc/console.h"
#include "pstring.h"
#include "screen.h"
#include "title_image.h"

namespace joinform {

namespace {

constexpr std::uint8_t kWhite = 15;
constexpr std::uint8_t kLightBlue = 9;
constexpr std::uint8_t kMagenta = 5;
constexpr std::uint8_t kLightCyan = 11;

// Key codes of the menu loop.
constexpr std::uint8_t kExtendedKey = 0;
constexpr std::uint8_t kCtrlC = 3;
constexpr std::uint8_t kEnter = 13;
constexpr std::uint8_t kEsc = 27;
constexpr std::uint8_t kSpace = 32;
constexpr std::uint8_t kScanUp = 72;
constexpr std::uint8_t kScanLeft = 75;
constexpr std::uint8_t kScanRight = 77;
constexpr std::uint8_t kScanDown = 80;

void WriteAt(std::uint8_t column, std::uint8_t row, std::uint8_t colour, const char* text) {
  console::SetForeground(colour);
  MoveCursor(column, row);
  console::WriteText(text);
}

void Beep() {
  console::Tone(150);
  console::Pause(150);
  console::Tone(100);
  console::Pause(150);
  console::Silence();
}

bool SamePosition(Position a, Position b) {
  return a.column == b.column && a.row == b.row;
}

// Moves the (hidden) cursor one cell; a move off the screen is ignored by MoveCursor.
void StepCursor(int dx, int dy) {
  MoveCursor(static_cast<std::uint8_t>(CursorColumn() + dx),
             static_cast<std::uint8_t>(CursorRow() + dy));
}

}  // namespace

void DrawMenu() {
  // The screen is cleared in the attribute that the last screen left, so a menu drawn again
  // after the credit line or a questionnaire has white blanks; they look the same.
  console::ClearScreen();
  SetHiddenCursor();
  WriteAt(28, 5, kWhite, "ORVEN Application Menu");
  char line[26];
  for (char& c : line) c = static_cast<char>(196);
  console::SetForeground(kLightBlue);
  MoveCursor(26, 6);
  console::WriteText(line, sizeof line);
  WriteAt(33, 7, kMagenta, "[ ] Courier");
  WriteAt(33, 8, kMagenta, "[ ] Supplier");
  WriteAt(33, 9, kMagenta, "[ ] Dist. Site");
  WriteAt(33, 10, kMagenta, "[ ] Quit");
  WriteAt(34, 7, kLightCyan, "1");
  WriteAt(34, 8, kLightCyan, "2");
  WriteAt(34, 9, kLightCyan, "3");
  WriteAt(34, 10, kLightCyan, "4");
  PString credit = MakePString("Programmed by ");
  Append(credit, group::kAuthorHandle);
  console::SetForeground(kWhite);
  MoveCursor(55, 24);
  console::WriteLine(credit.text, credit.length);
}

void SelectRole(Position remembered) {
  // Three tests one after the other, as the menu always made them. Every questionnaire ends
  // with the menu drawn again; after the courier or the supplier questionnaire the last test
  // fails too and draws it once more.
  if (SamePosition(remembered, kCourierPosition)) {
    CourierApplication();
    DrawMenu();
  }
  if (SamePosition(remembered, kSupplierPosition)) {
    SupplierApplication();
    DrawMenu();
  }
  if (SamePosition(remembered, kDistSitePosition)) {
    DistSiteApplication();
  }
  DrawMenu();
}

void MenuLoop() {
  Position remembered{CursorColumn(), CursorRow()};
  bool quit = false;
  while (!quit) {
    const std::uint8_t key = console::ReadKeystroke();
    switch (key) {
      case kExtendedKey:
        // The arrows move the hidden cursor and leave the remembered choice alone; other keys
        // without a character code do nothing.
        switch (console::ReadKeystroke()) {
          case kScanUp:
            StepCursor(0, -1);
            break;
          case kScanDown:
            StepCursor(0, 1);
            break;
          case kScanLeft:
            StepCursor(-1, 0);
            break;
          case kScanRight:
            StepCursor(1, 0);
            break;
          default:
            break;
        }
        break;
      case kCtrlC:
      case kEsc:
      case '4':
        quit = true;
        break;
      case '1':
        remembered = kCourierPosition;
        SelectRole(remembered);
        DrawMenu();
        break;
      case '2':
        remembered = kSupplierPosition;
        SelectRole(remembered);
        DrawMenu();
        break;
      case '3':
        remembered = kDistSitePosition;
        SelectRole(remembered);
        DrawMenu();
        break;
      case kEnter:
      case kSpace:
        // Repeats the role last chosen with a digit, or only redraws the menu before any.
        SelectRole(remembered);
        break;
      default:
        Beep();
        break;
    }
  }
}

int RunJoinform() {
  console::Init();
  DetectAdapter();
  console::SetBreakCheck(false);
  console::ClearScreen();
  DrawPackedImage(1, 1, kTitleImage, kTitleImageLength);
  console::WaitForEnter();
  DrawMenu();
  MenuLoop();
  SetHiddenCursor();
  return 0;
}

}  // namespace joinform
