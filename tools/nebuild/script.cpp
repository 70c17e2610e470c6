// The resource-script compiler.
#include "script.h"

#include <map>
#include <optional>
#include <sstream>

#include "lexer.h"
#include "platform/win16/ne_format.h"

namespace nebuild {
namespace {

using namespace ne;

// A resource identifier or type: a number, or a name that the name table maps to a number.
struct Key {
  // When this is set it wins: IdNumber looks at the name only if there is no number.
  std::optional<unsigned> number;
  std::string name;
};

// One row of the name table, with one of the two names filled. A named identifier leaves type_name
// empty, and a named type leaves id_name empty.
struct NameEntry {
  std::uint16_t type;
  std::uint16_t id;
  std::string type_name;
  std::string id_name;
};

// The words that Style accepts besides plain numbers. WS_CAPTION is the same bits as WS_BORDER and
// WS_DLGFRAME together.
const std::map<std::string, std::uint32_t>& StyleNames() {
  static const std::map<std::string, std::uint32_t> names = {
      {"WS_POPUP", 0x80000000u},
      {"WS_CHILD", 0x40000000u},
      {"WS_MINIMIZE", 0x20000000u},
      {"WS_VISIBLE", 0x10000000u},
      {"WS_CAPTION", 0x00C00000u},
      {"WS_BORDER", 0x00800000u},
      {"WS_DLGFRAME", 0x00400000u},
      {"WS_SYSMENU", 0x00080000u},
      {"WS_GROUP", 0x00020000u},
      {"WS_TABSTOP", 0x00010000u},
      {"DS_MODALFRAME", 0x80u},
      {"SS_LEFT", 0u},
      {"SS_CENTER", 1u},
      {"SS_RIGHT", 2u},
  };
  return names;
}

// Compiles a script in one pass with one token of lookahead. Icons, dialogs and custom data become
// resources as they are read, while strings and names are collected and turned into resources once
// the input has ended.
class ScriptCompiler {
 public:
  // File names from the script are appended directly to dir_, so it has to bring its own
  // separator.
  explicit ScriptCompiler(const std::string& path) : path_(path), dir_(DirectoryOf(path)) {}

  void Compile() {
    // The lexer lives only as long as this call and lexer_ points to it, so the parsing methods
    // can run only from inside Compile.
    Lexer lexer(ReadText(path_), path_);
    lexer_ = &lexer;
    // Statement expects its first token to be loaded already.
    Advance();
    while (token_.kind != Token::kEnd) Statement();
    FinishStrings();
    FinishNameTable();
  }

  // The reference is not const so that CompileScript can move the list out.
  std::vector<Resource>& resources() { return resources_; }

 private:
  void Advance() { token_ = lexer_->Next(); }

  // Reports the line of the lookahead token, which may already lie beyond the text at fault. Code
  // that has read further keeps the earlier line itself, as StringTable does.
  [[noreturn]] void Error(const std::string& what) { lexer_->Error(token_.line, what); }

  void Expect(const char* punct) {
    if (token_.kind != Token::kPunct || token_.text != punct)
      Error(std::string("'") + punct + "' expected");
    Advance();
  }

  long Number() {
    if (token_.kind != Token::kNumber) Error("number expected");
    const long value = token_.number;
    Advance();
    return value;
  }

  // One or more adjacent string literals or #defined names, joined.
  std::string Text() {
    std::string out;
    // Tells an empty literal, which is valid text, from no text at all.
    bool any = false;
    for (;;) {
      if (token_.kind == Token::kString) {
        out += token_.text;
      } else if (token_.kind == Token::kWord && defines_.count(token_.text) != 0) {
        out += defines_[token_.text];
      } else {
        break;
      }
      any = true;
      Advance();
    }
    if (!any) Error("text expected");
    return out;
  }

  // Combines terms separated by '|': WS_POPUP | WS_CAPTION gives 0x80C00000. The first token that
  // is not '|' ends the style and stays current.
  std::uint32_t Style() {
    std::uint32_t style = 0;
    for (;;) {
      if (token_.kind == Token::kNumber) {
        style |= static_cast<std::uint32_t>(Number());
      } else if (token_.kind == Token::kWord && StyleNames().count(token_.text) != 0) {
        style |= StyleNames().at(token_.text);
        Advance();
      } else {
        Error("style name expected");
      }
      if (token_.kind != Token::kPunct || token_.text != "|") return style;
      Advance();
    }
  }

  // Handles one statement and leaves token_ on the first token after it. The directives and
  // STRINGTABLE are tested first, so those words cannot serve as resource identifiers; the
  // remaining statements have the form identifier, type, contents.
  void Statement() {
    if (token_.kind == Token::kWord && token_.text == "#include") {
      Advance();
      if (token_.kind != Token::kString) Error("file name expected");
      ReadDefines(dir_ + token_.text);
      Advance();
      return;
    }
    if (token_.kind == Token::kWord && token_.text == "#define") {
      Advance();
      const std::string name = token_.text;
      Advance();
      // The value is expanded now, so a later change to a name used in it has no effect here.
      defines_[name] = Text();
      return;
    }
    if (token_.kind == Token::kWord && token_.text == "STRINGTABLE") {
      Advance();
      StringTable();
      return;
    }
    Key id;
    if (token_.kind == Token::kNumber) {
      id.number = static_cast<unsigned>(Number());
    } else if (token_.kind == Token::kWord) {
      id.name = token_.text;
      Advance();
    } else {
      Error("resource identifier expected");
    }
    if (token_.kind != Token::kWord) Error("resource type expected");
    const std::string type = token_.text;
    Advance();
    if (type == "ICON") {
      if (token_.kind != Token::kString) Error("picture file expected");
      // The file name stays the current token until Icon returns, so an identifier error raised in
      // there is reported on this statement's line.
      Icon(id, dir_ + token_.text);
      Advance();
    } else if (type == "DIALOG") {
      Dialog(id);
    } else {
      // A type word other than ICON and DIALOG names a custom type.
      if (token_.kind != Token::kString) Error("data file expected");
      Custom(type, id, dir_ + token_.text);
      Advance();
    }
  }

  // Reads the `#define NAME "text"` lines of a header shared with the program's sources.
  void ReadDefines(const std::string& path) {
    std::istringstream lines(ReadText(path));
    std::string line;
    while (std::getline(lines, line)) {
      std::istringstream words(line);
      std::string hash, name;
      // Lines that do not start with the separate word #define and a name are passed over, so
      // include guards and declarations do no harm.
      if (!(words >> hash >> name) || hash != "#define") continue;
      Lexer lexer(line.substr(line.find(name) + name.size()), path);
      std::string value;
      // Adjacent literals are joined up to the first token of another kind. A macro with no string
      // value is still entered, with empty text.
      for (Token t = lexer.Next(); t.kind == Token::kString; t = lexer.Next()) value += t.text;
      defines_[name] = value;
    }
  }

  // Turns an identifier into the form stored in the resource table, where the top bit marks a
  // number: 5 becomes 0x8005. Call it once per resource, because each call with a name takes the
  // next number for that type and adds a name table row.
  std::uint16_t IdNumber(const Key& id, std::uint16_t type_number) {
    if (id.number) {
      // Bit 15 is the marker, which leaves 15 bits for the number itself.
      if (*id.number == 0 || *id.number > 0x7FFF) Error("identifier must be 1 to 32767");
      return static_cast<std::uint16_t>(0x8000 | *id.number);
    }
    const std::uint16_t number = static_cast<std::uint16_t>(0x8000 | ++named_ids_[type_number]);
    names_.push_back({static_cast<std::uint16_t>(type_number & 0x7FFF), number, "", id.name});
    return number;
  }

  // A picture of 32 rows of 32 characters: a hex digit is a colour of the VGA palette (or, in
  // a monochrome picture, '#' black and 'o' white); '.' is transparent.
  void Icon(const Key& id, const std::string& path) {
    std::istringstream lines(ReadText(path));
    std::vector<std::string> rows;
    std::string line;
    bool mono = false;
    while (std::getline(lines, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty() || line[0] == ';') {
        // The marker may stand anywhere in the file, since pixels are decoded only after the last
        // line is read.
        if (line.rfind("; mono", 0) == 0) mono = true;
        continue;
      }
      if (line.size() != 32) Fail(path, "every row must have 32 pixels");
      rows.push_back(line);
    }
    if (rows.size() != 32) Fail(path, "a picture has 32 rows");
    const unsigned bits = mono ? 1 : 4;
    const unsigned colours = 1u << bits;
    // Gives 16 bytes for a colour row and 4 for a monochrome one. Both are multiples of four, so
    // the rows need no padding.
    const unsigned xor_row = 32 * bits / 8;
    Bytes data;
    // The 40-byte bitmap header starts here; its fields must keep this order and width.
    Put32(data, 40);
    Put32(data, 32);
    Put32(data, 64);  // the colour picture and the mask stacked
    Put16(data, 1);
    Put16(data, bits);
    Put32(data, 0);
    // Colour picture plus a 4-byte mask row, 32 times: 640 bytes in colour, 256 in monochrome.
    Put32(data, (xor_row + 4) * 32);
    for (int i = 0; i < 4; ++i) Put32(data, 0);
    static const std::uint8_t kVga[16][3] = {
        {0, 0, 0},     {0, 0, 128},     {0, 128, 0},     {0, 128, 128},  {128, 0, 0}, {128, 0, 128},
        {128, 128, 0}, {192, 192, 192}, {128, 128, 128}, {0, 0, 255},    {0, 255, 0}, {0, 255, 255},
        {255, 0, 0},   {255, 0, 255},   {255, 255, 0},   {255, 255, 255}};
    for (unsigned c = 0; c < colours; ++c) {
      // Monochrome uses just the first and last palette entries, black and white.
      const auto& rgb = kVga[mono ? (c == 0 ? 0 : 15) : c];
      // Bitmap palettes store blue, green, red and a spare byte, the reverse of the table above.
      Put8(data, rgb[2]);
      Put8(data, rgb[1]);
      Put8(data, rgb[0]);
      Put8(data, 0);
    }
    Bytes mask;
    for (int r = 31; r >= 0; --r) {  // bitmaps run from the bottom row up
      std::uint32_t packed = 0;
      unsigned mask_bits = 0;
      int filled = 0;
      for (int x = 0; x < 32; ++x) {
        const char p = rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(x)];
        unsigned colour = 0;
        const bool clear = p == '.';
        // Transparency needs both halves: the mask bit 1 keeps the screen pixel, and colour 0 then
        // leaves it unchanged when the picture is combined with it.
        if (clear) {
          colour = 0;
        } else if (mono) {
          if (p != '#' && p != 'o') Fail(path, "monochrome pixels are '#', 'o' or '.'");
          colour = p == 'o' ? 1 : 0;
        } else {
          if (!std::isxdigit(static_cast<unsigned char>(p))) Fail(path, "pixels are 0-F or '.'");
          colour = static_cast<unsigned>(std::stoul(std::string(1, p), nullptr, 16));
        }
        // The leftmost pixel ends up in the highest bits, so "A3" gives the byte 0xA3. A byte is
        // full after two colour pixels or eight monochrome ones.
        packed = (packed << bits) | colour;
        filled += static_cast<int>(bits);
        if (filled == 8) {
          Put8(data, packed & 0xFF);
          packed = 0;
          filled = 0;
        }
        mask_bits = (mask_bits << 1) | (clear ? 1u : 0u);
        if (x % 8 == 7) {
          Put8(mask, mask_bits & 0xFF);
          mask_bits = 0;
        }
      }
    }
    // The mask has to follow the complete colour picture. The total is 744 bytes in colour and 304
    // in monochrome.
    data.insert(data.end(), mask.begin(), mask.end());

    // The picture has its own running number, independent of the script's identifier, which goes
    // to the group below.
    const std::uint16_t icon_number = static_cast<std::uint16_t>(++icon_count_);
    resources_.push_back(
        {kTypeIcon, static_cast<std::uint16_t>(0x8000 | icon_number), 0x1030, data});
    Bytes group;
    Put16(group, 0);
    Put16(group, 1);  // an icon group
    Put16(group, 1);
    Put8(group, 32);
    Put8(group, 32);
    Put8(group, mono ? 2 : 16);
    Put8(group, 0);
    Put16(group, 1);
    Put16(group, bits);
    Put32(group, static_cast<std::uint32_t>(data.size()));
    // The group refers to its picture by the plain number, without the 0x8000 marker used in the
    // resource table.
    Put16(group, icon_number);
    resources_.push_back({kTypeGroupIcon, IdNumber(id, kTypeGroupIcon), 0x1030, group});
  }

  // DIALOG x, y, cx, cy / STYLE / CAPTION / BEGIN controls END, in the 16-bit template form.
  void Dialog(const Key& id) {
    const long x = Number();
    Expect(",");
    const long y = Number();
    Expect(",");
    const long cx = Number();
    Expect(",");
    const long cy = Number();
    // Used when there is no STYLE line: a popup with a caption and a modal frame. A STYLE line
    // replaces this value and does not add to it.
    std::uint32_t style = 0x80000000u | 0x00C00000u | 0x80u;
    std::string caption;
    while (token_.kind == Token::kWord && token_.text != "BEGIN") {
      if (token_.text == "STYLE") {
        Advance();
        style = Style();
      } else if (token_.text == "CAPTION") {
        Advance();
        caption = Text();
      } else {
        Error("STYLE, CAPTION or BEGIN expected");
      }
    }
    if (token_.text != "BEGIN") Error("BEGIN expected");
    Advance();
    // Controls are built apart from the header, because the header holds their count and comes
    // first.
    Bytes items;
    unsigned count = 0;
    while (!(token_.kind == Token::kWord && token_.text == "END")) {
      // This also stops the loop at the end of the input when END is absent.
      if (token_.kind != Token::kWord) Error("control expected");
      const std::string kind = token_.text;
      Advance();
      // Child, visible and group, so a CTEXT control ends up with 0x50020001.
      std::uint32_t control_style = 0x40000000u | 0x10000000u | 0x00020000u;
      if (kind == "CTEXT") {
        control_style |= 1;
      } else if (kind == "LTEXT") {
        control_style |= 0;
      } else {
        Error("CTEXT or LTEXT expected");
      }
      const std::string text = Text();
      Expect(",");
      const long cid = Number();
      long box[4];
      for (long& v : box) {
        Expect(",");
        v = Number();
      }
      // The script gives the identifier before the box, but the template wants the box first.
      for (long v : box) Put16(items, static_cast<unsigned>(v));
      Put16(items, static_cast<unsigned>(cid));
      Put32(items, control_style);
      Put8(items, 0x82);  // the predefined static class
      PutZ(items, text);
      Put8(items, 0);  // no creation data
      ++count;
    }
    Advance();
    Bytes data;
    Put32(data, style);
    Put8(data, count);
    Put16(data, static_cast<unsigned>(x));
    Put16(data, static_cast<unsigned>(y));
    Put16(data, static_cast<unsigned>(cx));
    Put16(data, static_cast<unsigned>(cy));
    PutZ(data, "");  // no menu
    PutZ(data, "");  // the default dialog class
    PutZ(data, caption);
    data.insert(data.end(), items.begin(), items.end());
    resources_.push_back({kTypeDialog, IdNumber(id, kTypeDialog), 0x0070, data});
  }

  // Stores a text file under a named type. The first type seen gets 0xF005, the next 0xF006, and a
  // repeated type reuses its number.
  void Custom(const std::string& type, const Key& id, const std::string& path) {
    auto found = type_numbers_.find(type);
    if (found == type_numbers_.end()) {
      // Named types get the numbers from 0xF005 upward through the name table.
      const auto number = static_cast<std::uint16_t>(0xF005 + type_numbers_.size());
      found = type_numbers_.emplace(type, number).first;
      pending_type_names_.push_back({number, 0x0001, type, ""});
    }
    std::string text = ReadText(path);
    // The text is kept with DOS line ends and ends in a zero byte.
    std::string dos;
    for (char c : text) {
      // Dropping carriage returns first keeps files that already have DOS line ends from getting
      // them doubled.
      if (c == '\r') continue;
      if (c == '\n') dos += '\r';
      dos += c;
    }
    Bytes data(dos.begin(), dos.end());
    data.push_back(0);
    resources_.push_back({found->second, IdNumber(id, found->second), 0x0030, data});
  }

  void StringTable() {
    if (token_.text != "BEGIN") Error("BEGIN expected");
    Advance();
    while (!(token_.kind == Token::kWord && token_.text == "END")) {
      // Kept because Number and Text move token_ on, possibly to a later line.
      const int line = token_.line;
      const long id = Number();
      if (id < 0 || id > 0xFFFF) lexer_->Error(line, "string identifier out of range");
      if (token_.kind == Token::kPunct && token_.text == ",") Advance();
      const std::string text = Text();
      // The length is stored in a single byte.
      if (text.size() > 255) lexer_->Error(line, "a string holds at most 255 characters");
      // strings_ is shared by every STRINGTABLE in the script, so a repeat in a later table is
      // caught too.
      if (!strings_.emplace(static_cast<unsigned>(id), text).second) {
        lexer_->Error(line, "string defined twice");
      }
    }
    Advance();
  }

  // Strings go in blocks of 16, each a length byte and the characters; block n holds the
  // identifiers 16 * (n - 1) to 16 * n - 1.
  void FinishStrings() {
    std::map<unsigned, bool> used;
    // Here blocks count from 0 and the resource number is one higher: string 37 is slot 5 of block
    // 2, stored as resource 0x8003.
    for (const auto& entry : strings_) used[entry.first / 16] = true;
    for (const auto& [block, unused] : used) {
      (void)unused;
      Bytes data;
      for (unsigned i = 0; i < 16; ++i) {
        const auto text = strings_.find(block * 16 + i);
        if (text == strings_.end()) {
          // A string is found by its position in the block, so an unused identifier must still
          // take up a zero length byte.
          Put8(data, 0);
        } else {
          Put8(data, static_cast<unsigned>(text->second.size()));
          data.insert(data.end(), text->second.begin(), text->second.end());
        }
      }
      resources_.push_back(
          {kTypeString, static_cast<std::uint16_t>(0x8000 | (block + 1)), 0x0070, data});
    }
  }

  void FinishNameTable() {
    // Identifier rows come first, then the rows for custom types.
    names_.insert(names_.end(), pending_type_names_.begin(), pending_type_names_.end());
    if (names_.empty()) return;
    Bytes data;
    for (const NameEntry& entry : names_) {
      // The length counts its own two bytes, the two numbers and both terminators: an entry with
      // only the name "ABOUT" takes 6 + 0 + 1 + 5 + 1 = 13 bytes.
      Put16(data, static_cast<unsigned>(6 + entry.type_name.size() + 1 + entry.id_name.size() + 1));
      Put16(data, entry.type);
      Put16(data, entry.id);
      PutZ(data, entry.type_name);
      PutZ(data, entry.id_name);
    }
    // A zero length marks the end of the table.
    Put16(data, 0);
    // Placed ahead of the resources already collected, including the string blocks.
    resources_.insert(resources_.begin(), Resource{kTypeNameTable, 0x8001, 0x0030, data});
  }

  std::string path_;
  std::string dir_;
  Lexer* lexer_ = nullptr;
  // The lookahead: read from the lexer but not yet consumed.
  Token token_{Token::kEnd, "", 0, 0};
  std::map<std::string, std::string> defines_;
  std::map<unsigned, std::string> strings_;
  std::map<std::string, std::uint16_t> type_numbers_;
  // The last number handed out for each type; a new type starts from zero, so its first name gets
  // 1.
  std::map<std::uint16_t, unsigned> named_ids_;
  std::vector<NameEntry> names_;
  std::vector<NameEntry> pending_type_names_;
  std::vector<Resource> resources_;
  unsigned icon_count_ = 0;
};

}  // namespace

std::vector<Resource> CompileScript(const std::string& path) {
  ScriptCompiler script(path);
  script.Compile();
  // Without the move, returning through the reference would copy the whole list. The compiler
  // object is discarded right after.
  return std::move(script.resources());
}

}  // namespace nebuild
