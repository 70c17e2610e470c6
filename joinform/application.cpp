/*
 * Runs one questionnaire for three roles, which differ in their explanation, file extensions and
 * questions. RunQuestionnaire asks for the abbreviation, creates the plain file named after it,
 * collects the answers, writes them out as labelled lines, then closes the file and passes it to
 * EncodeFile. The answers travel through g_answers: the question table points into it, Comments
 * fills it, and WriteApplicationText reads it back. The output file is shared too, so the text may
 * be written only between Rewrite and Close.
 */
#include "application.h"

#include "encode.h"
#include "files.h"
#include "group_texts.h"
#include "platform/pc/console.h"
#include "screen.h"

namespace joinform {

namespace {

constexpr std::uint8_t kWhite = 15;
constexpr std::uint8_t kLightBlue = 9;

constexpr std::uint8_t kAbbreviationLimit = 8;
constexpr std::uint8_t kAnswerLimit = 255;
constexpr std::uint16_t kClosingPauseMs = 4000;

// The order matters: RoleBit turns each value into a bit position, and the RoleSet masks are built
// on those bits.
enum class RoleKind : std::uint8_t { kCourier, kSupplier, kDistSite };

// Not cleared between questionnaires. A field that a role is not asked for keeps its earlier
// value, and WriteApplicationText leaves such fields out for that role.
Answers g_answers;
TextFile g_plain;

// --- Console helpers --------------------------------------------------------------------------

using console::WriteText;

void Line(const char* text) {
  console::WriteLine(text);
}
void Line(const PString& text) {
  console::WriteLine(text.text, text.length);
}

// Leaves white as the current colour, so AnswerAt has to set its own before the typing starts.
void WhiteAt(std::uint8_t column, std::uint8_t row, const char* label) {
  console::SetForeground(kWhite);
  MoveCursor(column, row);
  WriteText(label);
}

PString Read(std::uint8_t limit) {
  // Sized for the largest limit a caller can pass, since limit is a single byte. The count
  // returned by the editor, not a closing zero, marks the end of the text.
  char typed[kAnswerLimit];
  const std::uint8_t count = console::ReadAnswer(typed, limit);
  return MakePString(typed, count);
}

// Light blue, the cursor to (column, row) and one answer of up to 255 characters.
void AnswerAt(std::uint8_t column, std::uint8_t row, PString& answer) {
  console::SetForeground(kLightBlue);
  MoveCursor(column, row);
  answer = Read(kAnswerLimit);
}

PString Spaces(std::size_t count) {
  PString text;
  AppendRepeated(text, ' ', count);
  return text;
}

// --- Screen 1: explanation, signature, abbreviation -------------------------------------------

constexpr char kAbbreviationPrompt[] =
    " Please enter an eight character abbreviation of your handle - No spaces please!";
// The sizeof includes the closing zero, hence the - 1.
static_assert(sizeof kAbbreviationPrompt - 1 == 80, "the prompt fills its row");

// A signature line: `indent` spaces, a handle and its title.
void Signature(std::size_t indent, const char* handle, const char* title) {
  PString line = Spaces(indent);
  Append(line, handle);
  Append(line, title);
  Line(line);
}

void CourierExplanation() {
  console::SetForeground(kWhite);
  Line("  ORVEN specialises in releasing applications and utilities, so our releases");
  Line("  tend to be fairly large. We will try to match you with a site near your own");
  Line("  area, but we cannot guarantee that we will find one for you.");
  Line("  As a courier you must be ready to handle large releases, and you must be able");
  Line("  to courier whenever you are needed, not only when it suits you.");
  Line("  If that sounds like you, fill in the application that follows.");
  console::SetForeground(kLightBlue);
  // Built by hand because Signature takes a single handle and this line names two.
  PString signature = Spaces(17);
  Append(signature, group::kCourierCoordinator1);
  Append(signature, " & ");
  Append(signature, group::kCourierCoordinator2);
  Append(signature, " - Courier Coordinators ");
  Line(signature);
  Line("");
}

void SupplierExplanation() {
  console::SetForeground(kWhite);
  Line("\"A supplier for ORVEN must be able to supply all types of utilities and");
  Line("applications. We do not cater to games in any way. A supplier is also");
  Line("responsible for uploading the files to be packaged to either of these boards:");
  PString boards = MakePString(group::kSupplyBoard1);
  Append(boards, " or ");
  Append(boards, group::kSupplyBoard2);
  AppendChar(boards, '.');
  Line(boards);
  Line("If you can do all of this, go on to the application part below.\"");
  Line("");
  console::SetForeground(kLightBlue);
  Signature(37, group::kCourierCoordinator1, " - Courier Coordinator");
  Signature(34, group::kPresident1, " - ORVEN President");
  Line("");
}

void DistSiteExplanation() {
  console::SetForeground(kWhite);
  Line("A distribution site for ORVEN must have at least 35% long distance callers, an");
  Line("HST or a Dual Standard modem, and at least 130 megabytes on-line so that it can");
  Line("receive the latest releases as they come out. If your board meets all of these");
  Line("demands, please go on to the application.");
  Line("");
  console::SetForeground(kLightBlue);
  Signature(30, group::kCourierCoordinator1, " - Courier Coordinator");
  Signature(26, group::kPresident1, " - ORVEN President   ");
  Line("");
  Line("");
}

void AskAbbreviation() {
  console::SetForeground(kWhite);
  Line(kAbbreviationPrompt);
  // The answer row is fixed, so the explanation and the prompt must stay above it. The courier
  // text is eight lines and the other two are nine, which puts the prompt on row 9 or 10; a longer
  // explanation would run into the answer.
  MoveCursor(3, 12);
  WriteText(": ");
  MoveCursor(5, 12);
  console::SetForeground(kLightBlue);
  const PString typed = UpperCase(Read(kAbbreviationLimit));
  // Eight characters is the longest base name DOS allows, and both file names are built from this
  // value. The cut here keeps that bound whatever length comes back from the editor.
  g_answers.abbreviation = MakePString(typed.text, typed.length < 8 ? typed.length : 8);
}

// --- Screens 2 and 3 --------------------------------------------------------------------------

// Which roles ask a question of screen 2.
enum RoleSet : std::uint8_t {
  // Sums of the RoleBit values: courier 1, supplier 2, distribution site 4. So 0x5 is courier plus
  // site, and 0x7 is all three.
  kEveryRole = 0x7,
  kCourierAndSite = 0x5,
  kSiteOnly = 0x4,
};

// The distribution site has the value 2, so its bit is 1 << 2 = 4, which matches kSiteOnly.
constexpr std::uint8_t RoleBit(RoleKind role) {
  return static_cast<std::uint8_t>(1u << static_cast<std::uint8_t>(role));
}

// One question of screen 2: its white label at (label_column, row) and, unless it only heads
// the rows below, the light blue answer at (answer_column, row).
struct Question {
  std::uint8_t row;
  std::uint8_t label_column;
  const char* label;
  std::uint8_t answer_column;
  // Points straight into g_answers, so a typed answer lands in its final place. Null marks a
  // heading, and then answer_column is not used.
  PString* answer;
  std::uint8_t roles;
};

// The questions in the order they are asked. The third site stands on row 26, below the screen:
// after the Enter on row 25 has scrolled the screen, both moves to row 26 are ignored and it is
// asked where the cursor stands.
const Question kPersonalData[] = {
    {3, 1, "Handle: ", 9, &g_answers.handle, kEveryRole},
    {4, 1, "REAL Name:", 12, &g_answers.real_name, kEveryRole},
    {5, 1, "Age: ", 6, &g_answers.age, kEveryRole},
    {6, 1, "VOICE number:", 15, &g_answers.voice_number, kEveryRole},
    {7, 1, "DATA number:", 14, &g_answers.data_number, kEveryRole},
    {8, 1, "Years computing:", 18, &g_answers.years_computing, kEveryRole},
    {9, 1, "Years modeming:", 17, &g_answers.years_modeming, kEveryRole},
    {10, 1, "Modem speed:", 14, &g_answers.modem_speed, kEveryRole},
    {11, 1, "Five references:", 0, nullptr, kEveryRole},
    {12, 3, "1. ", 5, &g_answers.references[0], kEveryRole},
    {13, 3, "2. ", 5, &g_answers.references[1], kEveryRole},
    {14, 3, "3. ", 5, &g_answers.references[2], kEveryRole},
    {15, 3, "4. ", 5, &g_answers.references[3], kEveryRole},
    {16, 3, "5. ", 5, &g_answers.references[4], kEveryRole},
    {17, 1, "Three HST boards - include: AC, and SysOp:", 0, nullptr, kCourierAndSite},
    {18, 3, "1. ", 5, &g_answers.board_references[0], kCourierAndSite},
    {19, 3, "2. ", 5, &g_answers.board_references[1], kCourierAndSite},
    {20, 3, "3. ", 5, &g_answers.board_references[2], kCourierAndSite},
    {21, 1, "Board Name:", 13, &g_answers.board_name, kSiteOnly},
    {22, 1, "BBS Number:", 13, &g_answers.bbs_number, kSiteOnly},
    {23, 1, "Current Site(s) for:", 0, nullptr, kSiteOnly},
    {24, 3, "1: ", 5, &g_answers.sites[0], kSiteOnly},
    {25, 3, "2: ", 5, &g_answers.sites[1], kSiteOnly},
    {26, 3, "3: ", 5, &g_answers.sites[2], kSiteOnly},
};

void PersonalData(RoleKind role) {
  console::ClearScreen();
  for (const Question& question : kPersonalData) {
    // For a supplier, 2 & 0x5 is 0, so the board questions on rows 17 to 20 are passed over, as
    // are the site questions; the supplier's screen ends at row 16. A courier stops at row 20.
    if ((question.roles & RoleBit(role)) == 0) continue;
    WhiteAt(question.label_column, question.row, question.label);
    if (question.answer != nullptr)
      AnswerAt(question.answer_column, question.row, *question.answer);
  }
}

void Comments(RoleKind role) {
  console::ClearScreen();
  console::SetForeground(kWhite);
  MoveCursor(1, 3);
  // Leaves one blank row under the heading, which starts on row 3. The general heading takes one
  // row, so answers begin on row 5; the supplier's takes three, rows 3 to 5, so they begin on row
  // 7. The ten answers then end on row 14 or row 16.
  std::uint8_t first_row = 5;
  if (role == RoleKind::kSupplier) {
    Line("Please tell us how you will be able to supply files for ORVEN distribution.");
    Line("You may also include any other information that will help us make a decision");
    Line("on your application - 10 lines.");
    first_row = 7;
  } else {
    Line("Any additional comments you wish to give to help us make a decision - 10 lines.");
  }
  // Each answer starts right after its number: column 3, and column 4 after "10. ".
  const char* const numbers[] = {"1. ", "2. ", "3. ", "4. ", "5. ",
                                 "6. ", "7. ", "8. ", "9. ", "10. "};
  for (std::uint8_t i = 0; i < 10; ++i) {
    const std::uint8_t row = static_cast<std::uint8_t>(first_row + i);
    WhiteAt(1, row, numbers[i]);
    AnswerAt(i < 9 ? 3 : 4, row, g_answers.comments[i]);
  }
}

// --- The plain answers file -------------------------------------------------------------------

void Put(const PString& line) {
  // Both other forms of Put end up here, so every line of the plain file is written by this call
  // and reports a failure with the same location.
  WriteLn(g_plain, line, locations::kWritePlain);
}
void Put(const char* text) {
  Put(MakePString(text));
}

void Put(const char* label, const PString& answer) {
  PString line = MakePString(label);
  Append(line, answer);
  Put(line);
}

// 24 "<", the role title, then ">" up to 66 characters.
PString RoleHeader(const char* title) {
  PString header;
  AppendRepeated(header, '<', 24);
  Append(header, title);
  // "COURIER APPLICATION" has 19 characters: 24 + 19 is 43, so 23 \">\" follow. The test avoids a
  // negative count when a title is longer than 42 characters.
  AppendRepeated(header, '>', header.length < 66 ? 66 - header.length : 0);
  return header;
}

void PutBoardReferences() {
  Put("Board reference #1: ", g_answers.board_references[0]);
  Put("Board reference #2: ", g_answers.board_references[1]);
  Put("Board reference #3: ", g_answers.board_references[2]);
}

void PutComments() {
  // Unused comments are written as well, as empty lines, so the block is ten lines long for each
  // role.
  for (const PString& comment : g_answers.comments) Put(comment);
}

// Writes the part common to all roles, then a tail chosen by role. The tail has to agree with the
// role masks in kPersonalData: a question added there reaches the file only if it is also written
// here, and a field written for a role that is not asked for it could show an answer from an
// earlier questionnaire.
void WriteApplicationText(RoleKind role) {
  Put("");
  Put("Orvenhall");
  Put("");
  switch (role) {
    case RoleKind::kCourier:
      Put(RoleHeader("COURIER APPLICATION"));
      break;
    case RoleKind::kSupplier:
      Put(RoleHeader("SUPPLIER APPLICATION"));
      break;
    case RoleKind::kDistSite:
      Put(RoleHeader("DISTRIBUTION SITE APPLICATION"));
      break;
  }
  Put("");
  Put("Handle: ", g_answers.handle);
  Put("Real Name: ", g_answers.real_name);
  Put("Age: ", g_answers.age);
  Put("Voice Number: ", g_answers.voice_number);
  Put("Data Number: ", g_answers.data_number);
  Put("Years Computing: ", g_answers.years_computing);
  Put("Years Modeming: ", g_answers.years_modeming);
  Put("Modem Speed: ", g_answers.modem_speed);
  const char* const references[] = {
      "Reference 1: ", "Reference 2: ", "Reference 3: ", "Reference 4: ", "Reference 5: "};
  for (int i = 0; i < 5; ++i) Put(references[i], g_answers.references[i]);

  switch (role) {
    case RoleKind::kCourier:
      PutBoardReferences();
      Put("");
      Put("Additional Comments:");
      PutComments();
      break;
    case RoleKind::kSupplier:
      Put("");
      Put("How I will be able to supply for ORVEN:");
      PutComments();
      break;
    case RoleKind::kDistSite:
      PutBoardReferences();
      Put("Board Name: ", g_answers.board_name);
      Put("BBS Number:", g_answers.bbs_number);
      Put("");
      Put("Sites for:");
      Put("1:", g_answers.sites[0]);
      Put("2:", g_answers.sites[1]);
      Put("3:", g_answers.sites[2]);
      Put("");
      Put("Additional Comments:");
      PutComments();
      break;
  }
  Put("");
  PString end;
  AppendRepeated(end, '<', 21);
  Append(end, "END OF APPLICATION");
  AppendRepeated(end, '>', 19);
  Put(end);
}

// --- The flow shared by the three roles -------------------------------------------------------

void RunQuestionnaire(RoleKind role) {
  // These are the courier's extensions, which is why its case below sets neither. For the
  // abbreviation ABC the plain file is ABC.CO1 and the encoded one ABC.COR; the two must differ,
  // because one is read while the other is written.
  const char* plain_extension = ".CO1";
  const char* extension = "COR";
  switch (role) {
    case RoleKind::kCourier:
      // The courier screen sets the cursor before it clears; the other two clear first.
      SetNormalCursor();
      console::ClearScreen();
      CourierExplanation();
      break;
    case RoleKind::kSupplier:
      console::ClearScreen();
      SetNormalCursor();
      SupplierExplanation();
      plain_extension = ".SU1";
      extension = "SUP";
      break;
    case RoleKind::kDistSite:
      console::ClearScreen();
      SetNormalCursor();
      DistSiteExplanation();
      plain_extension = ".DS1";
      extension = "DST";
      break;
  }
  AskAbbreviation();

  PString plain_name = g_answers.abbreviation;
  Append(plain_name, plain_extension);
  // Assign only records the name, and Rewrite then creates the file under it. Doing this before
  // the questions means that a name DOS refuses ends the program before the long screens are
  // filled in.
  Assign(g_plain, plain_name);
  Rewrite(g_plain, locations::kCreatePlain);
  Line("");

  PersonalData(role);
  Comments(role);
  // Until this call the answers exist only in memory, and the plain file is empty.
  WriteApplicationText(role);

  console::ClearScreen();
  console::SetForeground(kWhite);
  WriteText("   Now upload the file ");
  PString upload = g_answers.abbreviation;
  AppendChar(upload, '.');
  Append(upload, extension);
  Append(upload, " to ");
  Append(upload, group::kCourierHqBoard);
  AppendChar(upload, ' ');
  Append(upload, group::kCourierHqNumber);
  Append(upload, " and we ");
  Line(upload);
  Line("   will review your application within 48 hours. - For your protection, the file");
  Line("   will be encoded!");
  console::Pause(kClosingPauseMs);

  // The file has to be closed before EncodeFile, which opens it again through the same variable;
  // Reset would overwrite a handle that is still open. The name stays in g_plain after the close,
  // and EncodeFile uses it to reopen, empty and erase the file.
  Close(g_plain, locations::kClosePlain);
  EncodeFile(g_plain, g_answers.abbreviation, MakePString(extension));
}

}  // namespace

// Returns a reference to the shared answers, not a snapshot: a caller that must keep them past the
// next questionnaire has to copy them.
const Answers& LastAnswers() {
  return g_answers;
}

void CourierApplication() {
  RunQuestionnaire(RoleKind::kCourier);
}
void SupplierApplication() {
  RunQuestionnaire(RoleKind::kSupplier);
}
void DistSiteApplication() {
  RunQuestionnaire(RoleKind::kDistSite);
}

}  // namespace joinform
