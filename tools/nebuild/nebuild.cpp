// nebuild: compiles a resource script, a module definition and a DOS stub into a Windows 3.0
// segmented-executable module image.
//
//   nebuild --def FILE.def --rc FILE.rc [--stub STUB.BIN] --out IMAGE.EXE [--cpp IMAGE.cpp]
//           [--code CODE.BIN --data DATA.BIN --symbols SYMBOLS.TXT]
//
// With --code, --data and --symbols the image carries the program's 16-bit code and data as
// segments 1 and 2 (see segments.h for what the symbols mark). Without them the image holds no
// code: a host program that embeds it carries the code, the segment table is empty and the
// exported entries are recorded by name and ordinal only. Without --stub the image starts with
// a minimal real-mode stub that prints the default text.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ne_format.h"

namespace nebuild {
namespace {

using Bytes = std::vector<std::uint8_t>;

[[noreturn]] void Fail(const std::string& where, const std::string& what) {
  std::cerr << "nebuild: " << where << ": " << what << "\n";
  std::exit(1);
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail(path, std::strerror(errno));
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string DirectoryOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

void Put8(Bytes& out, unsigned value) {
  out.push_back(static_cast<std::uint8_t>(value));
}
void Put16(Bytes& out, unsigned value) {
  Put8(out, value & 0xFF);
  Put8(out, (value >> 8) & 0xFF);
}
void Put32(Bytes& out, std::uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}
void PutZ(Bytes& out, const std::string& text) {
  out.insert(out.end(), text.begin(), text.end());
  out.push_back(0);
}
void Poke16(Bytes& out, std::size_t at, unsigned value) {
  out[at] = static_cast<std::uint8_t>(value & 0xFF);
  out[at + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}
void Poke32(Bytes& out, std::size_t at, std::uint32_t value) {
  Poke16(out, at, value & 0xFFFF);
  Poke16(out, at + 2, value >> 16);
}
unsigned Peek16(const Bytes& in, std::size_t at) {
  return in[at] | (in[at + 1] << 8);
}

// ---- module definition ---------------------------------------------------------------------

struct Module {
  std::string name;
  std::string description;
  unsigned heap = 0;
  unsigned stack = 0;
  unsigned version = 0x0300;  // minor byte, then major byte
  std::vector<std::pair<std::string, unsigned>> exports;
  std::vector<std::string> imports;
};

// A tiny module-definition language: one keyword per line, `;` starts a comment.
Module ReadDefinition(const std::string& path) {
  Module module;
  std::istringstream lines(ReadText(path));
  std::string line;
  int number = 0;
  std::string section;
  while (std::getline(lines, line)) {
    ++number;
    if (const auto semi = line.find(';'); semi != std::string::npos) line.erase(semi);
    std::istringstream words(line);
    std::string keyword;
    if (!(words >> keyword)) continue;
    const std::string where = path + ":" + std::to_string(number);
    if (keyword == "NAME") {
      words >> module.name;
    } else if (keyword == "DESCRIPTION") {
      const auto open = line.find('\'');
      const auto close = line.rfind('\'');
      if (open == std::string::npos || close == open) Fail(where, "DESCRIPTION needs 'text'");
      module.description = line.substr(open + 1, close - open - 1);
    } else if (keyword == "HEAPSIZE") {
      words >> module.heap;
    } else if (keyword == "STACKSIZE") {
      words >> module.stack;
    } else if (keyword == "EXETYPE") {
      std::string os;
      unsigned major = 0, minor = 0;
      char dot = 0;
      words >> os >> major >> dot >> minor;
      if (os != "WINDOWS" || dot != '.') Fail(where, "EXETYPE WINDOWS major.minor expected");
      module.version = (major << 8) | minor;
    } else if (keyword == "EXPORTS" || keyword == "IMPORTS") {
      section = keyword;
      std::string rest;
      if (words >> rest) Fail(where, "list the names on the following lines");
    } else if (section == "EXPORTS") {
      std::string at;
      unsigned ordinal = 0;
      if (!(words >> at) || at.size() < 2 || at[0] != '@') Fail(where, "NAME @ORDINAL expected");
      ordinal = static_cast<unsigned>(std::stoul(at.substr(1)));
      module.exports.emplace_back(keyword, ordinal);
    } else if (section == "IMPORTS") {
      module.imports.push_back(keyword);
    } else {
      Fail(where, "unknown keyword " + keyword);
    }
  }
  if (module.name.empty() || module.name.size() > 8) Fail(path, "NAME of 1 to 8 characters needed");
  return module;
}

// ---- the program's segments -----------------------------------------------------------------

// One relocation record of the code segment: a 4-byte far pointer that the loader fills.
struct Relocation {
  unsigned offset = 0;   // where the far pointer lies in the segment
  bool import = false;   // an entry of another module, else an entry of this one
  unsigned module = 0;   // the module reference (1 = the first IMPORTS name)
  unsigned ordinal = 0;  // the entry number in that module
};

struct Segments {
  Bytes code;
  Bytes data;
  unsigned data_in_memory = 0;  // the data segment's size with its zeroed part
  unsigned entry = 0;           // the offset of the task's first instruction
  std::vector<Relocation> relocations;
  std::map<unsigned, unsigned> exports;  // ordinal -> offset of its code
};

// The linker's symbols (nm -P: NAME TYPE VALUE [SIZE]), by name.
std::map<std::string, unsigned> ReadSymbols(const std::string& path) {
  std::map<std::string, unsigned> symbols;
  std::istringstream lines(ReadText(path));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string name, type, value;
    if (!(words >> name >> type >> value)) continue;
    symbols[name] = static_cast<unsigned>(std::stoul(value, nullptr, 16));
  }
  return symbols;
}

Bytes ReadBytes(const std::string& path) {
  const std::string text = ReadText(path);
  return Bytes(text.begin(), text.end());
}

// Reads the segments and turns the marking symbols into relocations and entry offsets:
//   win16_entry         the task's first instruction (CS:IP = 1:value)
//   __dgroup_bytes      the data segment's size in memory, zeroed data included
//   ne_import.MOD.ORD   a far pointer in the code that receives entry ORD of module MOD
//   ne_entry.ORD        a far pointer in the code that receives this module's entry ORD; left
//                       alone when no export has that ordinal
//   ne_export.ORD       the code of exported entry ORD
Segments ReadSegments(const std::string& code, const std::string& data, const std::string& symbols,
                      const Module& module) {
  Segments segments;
  segments.code = ReadBytes(code);
  segments.data = ReadBytes(data);
  const auto names = ReadSymbols(symbols);
  const auto need = [&](const char* name) {
    const auto found = names.find(name);
    if (found == names.end()) Fail(symbols, std::string("symbol ") + name + " missing");
    return found->second;
  };
  segments.entry = need("win16_entry");
  segments.data_in_memory = need("__dgroup_bytes");
  std::map<unsigned, bool> exported;
  for (const auto& [name, ordinal] : module.exports) exported[ordinal] = true;
  for (const auto& [name, value] : names) {
    const auto part = [&](std::size_t from) {
      return static_cast<unsigned>(std::stoul(name.substr(from), nullptr, 10));
    };
    if (name.rfind("ne_import.", 0) == 0) {
      const auto dot = name.find('.', 10);
      if (dot == std::string::npos) Fail(symbols, "ne_import.MODULE.ORDINAL expected: " + name);
      const std::string target = name.substr(10, dot - 10);
      const auto at = std::find(module.imports.begin(), module.imports.end(), target);
      if (at == module.imports.end()) Fail(symbols, "module " + target + " is not imported");
      segments.relocations.push_back(
          {value, true, static_cast<unsigned>(at - module.imports.begin()) + 1, part(dot + 1)});
    } else if (name.rfind("ne_entry.", 0) == 0) {
      if (exported.count(part(9)) != 0) segments.relocations.push_back({value, false, 0, part(9)});
    } else if (name.rfind("ne_export.", 0) == 0) {
      segments.exports[part(10)] = value;
    }
  }
  for (const Relocation& r : segments.relocations) {
    if (r.offset + 4 > segments.code.size()) Fail(symbols, "relocation outside the code");
    // A far pointer that the loader fills ends its chain with offset 0xFFFF.
    if (Peek16(segments.code, r.offset) != 0xFFFF) Fail(symbols, "relocated pointer not 0xFFFF");
  }
  for (const auto& [name, ordinal] : module.exports) {
    if (segments.exports.count(ordinal) == 0) {
      Fail(symbols, "no code for export " + name + " (ne_export." + std::to_string(ordinal) + ")");
    }
  }
  return segments;
}

// Prints the sizes and refuses a segment that would pass 64 KB.
void CheckSizes(const Module& module, const Segments& segments) {
  const unsigned code = static_cast<unsigned>(segments.code.size());
  const unsigned dgroup = segments.data_in_memory + module.heap + module.stack;
  std::cout << module.name << ": code segment " << code << " bytes; data segment "
            << segments.data.size() << " stored, " << segments.data_in_memory
            << " in memory + heap " << module.heap << " + stack " << module.stack << " = " << dgroup
            << " of 65536\n";
  if (code > 0x10000) Fail(module.name, "the code segment passes 64 KB");
  if (dgroup > 0x10000) Fail(module.name, "data, heap and stack pass 64 KB");
  if (segments.data.size() > segments.data_in_memory) Fail(module.name, "data image too long");
}

// ---- resource script -----------------------------------------------------------------------

struct Token {
  enum Kind { kWord, kNumber, kString, kPunct, kEnd } kind;
  std::string text;
  long number = 0;
  int line = 0;
};

class Lexer {
 public:
  Lexer(std::string text, std::string path) : text_(std::move(text)), path_(std::move(path)) {}

  Token Next() {
    SkipBlanks();
    Token token{Token::kEnd, "", 0, line_};
    if (at_ >= text_.size()) return token;
    const char c = text_[at_];
    if (c == '"') {
      token.kind = Token::kString;
      token.text = ReadString();
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      std::size_t used = 0;
      token.number = std::stol(text_.substr(at_), &used, 0);
      token.kind = Token::kNumber;
      at_ += used;
    } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '#') {
      std::size_t end = at_ + 1;
      while (end < text_.size() &&
             (std::isalnum(static_cast<unsigned char>(text_[end])) || text_[end] == '_')) {
        ++end;
      }
      token.kind = Token::kWord;
      token.text = text_.substr(at_, end - at_);
      at_ = end;
    } else {
      token.kind = Token::kPunct;
      token.text = std::string(1, c);
      ++at_;
    }
    return token;
  }

  [[noreturn]] void Error(int line, const std::string& what) const {
    Fail(path_ + ":" + std::to_string(line), what);
  }

 private:
  void SkipBlanks() {
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c == '\n') {
        ++line_;
        ++at_;
      } else if (std::isspace(static_cast<unsigned char>(c))) {
        ++at_;
      } else if (text_.compare(at_, 2, "//") == 0) {
        while (at_ < text_.size() && text_[at_] != '\n') ++at_;
      } else {
        return;
      }
    }
  }

  // A quoted text with the escapes \n \t \\ \" and a doubled quote for a quote.
  std::string ReadString() {
    std::string out;
    const int start = line_;
    ++at_;
    for (;;) {
      if (at_ >= text_.size() || text_[at_] == '\n') Error(start, "unterminated string");
      const char c = text_[at_++];
      if (c == '"') {
        if (at_ < text_.size() && text_[at_] == '"') {
          out += '"';
          ++at_;
          continue;
        }
        return out;
      }
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= text_.size()) Error(start, "unterminated string");
      const char e = text_[at_++];
      switch (e) {
        case 'n':
          out += '\n';
          break;
        case 't':
          out += '\t';
          break;
        case '\\':
          out += '\\';
          break;
        case '"':
          out += '"';
          break;
        default:
          Error(start, std::string("unknown escape \\") + e);
      }
    }
  }

  std::string text_;
  std::string path_;
  std::size_t at_ = 0;
  int line_ = 1;
};

// A resource identifier or type: a number, or a name that the name table maps to a number.
struct Key {
  std::optional<unsigned> number;
  std::string name;
};

struct Resource {
  std::uint16_t type = 0;  // with bit 15 set
  std::uint16_t id = 0;    // with bit 15 set
  std::uint16_t flags = 0;
  Bytes data;
};

struct NameEntry {
  std::uint16_t type;
  std::uint16_t id;
  std::string type_name;
  std::string id_name;
};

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

class ScriptCompiler {
 public:
  explicit ScriptCompiler(const std::string& path) : path_(path), dir_(DirectoryOf(path)) {}

  void Compile() {
    Lexer lexer(ReadText(path_), path_);
    lexer_ = &lexer;
    Advance();
    while (token_.kind != Token::kEnd) Statement();
    FinishStrings();
    FinishNameTable();
  }

  std::vector<Resource>& resources() { return resources_; }

 private:
  void Advance() { token_ = lexer_->Next(); }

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
      Icon(id, dir_ + token_.text);
      Advance();
    } else if (type == "DIALOG") {
      Dialog(id);
    } else {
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
      if (!(words >> hash >> name) || hash != "#define") continue;
      Lexer lexer(line.substr(line.find(name) + name.size()), path);
      std::string value;
      for (Token t = lexer.Next(); t.kind == Token::kString; t = lexer.Next()) value += t.text;
      defines_[name] = value;
    }
  }

  std::uint16_t IdNumber(const Key& id, std::uint16_t type_number) {
    if (id.number) {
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
        if (line.rfind("; mono", 0) == 0) mono = true;
        continue;
      }
      if (line.size() != 32) Fail(path, "every row must have 32 pixels");
      rows.push_back(line);
    }
    if (rows.size() != 32) Fail(path, "a picture has 32 rows");
    const unsigned bits = mono ? 1 : 4;
    const unsigned colours = 1u << bits;
    const unsigned xor_row = 32 * bits / 8;
    Bytes data;
    Put32(data, 40);
    Put32(data, 32);
    Put32(data, 64);  // the colour picture and the mask stacked
    Put16(data, 1);
    Put16(data, bits);
    Put32(data, 0);
    Put32(data, (xor_row + 4) * 32);
    for (int i = 0; i < 4; ++i) Put32(data, 0);
    static const std::uint8_t kVga[16][3] = {
        {0, 0, 0},     {0, 0, 128},     {0, 128, 0},     {0, 128, 128},  {128, 0, 0}, {128, 0, 128},
        {128, 128, 0}, {192, 192, 192}, {128, 128, 128}, {0, 0, 255},    {0, 255, 0}, {0, 255, 255},
        {255, 0, 0},   {255, 0, 255},   {255, 255, 0},   {255, 255, 255}};
    for (unsigned c = 0; c < colours; ++c) {
      const auto& rgb = kVga[mono ? (c == 0 ? 0 : 15) : c];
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
        if (clear) {
          colour = 0;
        } else if (mono) {
          if (p != '#' && p != 'o') Fail(path, "monochrome pixels are '#', 'o' or '.'");
          colour = p == 'o' ? 1 : 0;
        } else {
          if (!std::isxdigit(static_cast<unsigned char>(p))) Fail(path, "pixels are 0-F or '.'");
          colour = static_cast<unsigned>(std::stoul(std::string(1, p), nullptr, 16));
        }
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
    data.insert(data.end(), mask.begin(), mask.end());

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
    Bytes items;
    unsigned count = 0;
    while (!(token_.kind == Token::kWord && token_.text == "END")) {
      if (token_.kind != Token::kWord) Error("control expected");
      const std::string kind = token_.text;
      Advance();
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
      const int line = token_.line;
      const long id = Number();
      if (id < 0 || id > 0xFFFF) lexer_->Error(line, "string identifier out of range");
      if (token_.kind == Token::kPunct && token_.text == ",") Advance();
      const std::string text = Text();
      if (text.size() > 255) lexer_->Error(line, "a string holds at most 255 characters");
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
    for (const auto& entry : strings_) used[entry.first / 16] = true;
    for (const auto& [block, unused] : used) {
      (void)unused;
      Bytes data;
      for (unsigned i = 0; i < 16; ++i) {
        const auto text = strings_.find(block * 16 + i);
        if (text == strings_.end()) {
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
    names_.insert(names_.end(), pending_type_names_.begin(), pending_type_names_.end());
    if (names_.empty()) return;
    Bytes data;
    for (const NameEntry& entry : names_) {
      Put16(data, static_cast<unsigned>(6 + entry.type_name.size() + 1 + entry.id_name.size() + 1));
      Put16(data, entry.type);
      Put16(data, entry.id);
      PutZ(data, entry.type_name);
      PutZ(data, entry.id_name);
    }
    Put16(data, 0);
    resources_.insert(resources_.begin(), Resource{kTypeNameTable, 0x8001, 0x0030, data});
  }

  std::string path_;
  std::string dir_;
  Lexer* lexer_ = nullptr;
  Token token_{Token::kEnd, "", 0, 0};
  std::map<std::string, std::string> defines_;
  std::map<unsigned, std::string> strings_;
  std::map<std::string, std::uint16_t> type_numbers_;
  std::map<std::uint16_t, unsigned> named_ids_;
  std::vector<NameEntry> names_;
  std::vector<NameEntry> pending_type_names_;
  std::vector<Resource> resources_;
  unsigned icon_count_ = 0;
};

// ---- the image -----------------------------------------------------------------------------

// The default stub: loads its own data segment (the relocated operand at offset 1), prints the
// default text through int 21h function 09h and ends with exit code 1.
Bytes MinimalStub() {
  Bytes stub(kStubSize, 0);
  const std::uint8_t header[] = {'M',  'Z',  0x61, 0x01, 0x16, 0x00, 0x01, 0x00, 0x20, 0x00,
                                 0x00, 0x00, 0xFF, 0xFF, 0x33, 0x00, 0x00, 0x01, 0x00, 0x00,
                                 0x00, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00};
  std::memcpy(stub.data(), header, sizeof header);
  Poke32(stub, 0x3C, kWindowsHeaderOffset);
  Poke16(stub, 0x40, 1);  // relocation: offset 1, segment 0
  const std::uint8_t code[] = {
      0xB8, 0x00, 0x00,  // mov ax, stub segment
      0x8E, 0xD8,        // mov ds, ax
      0xBA, 0x20, 0x00,  // mov dx, message
      0xB4, 0x09,        // mov ah, 09h
      0xCD, 0x21,        // int 21h
      0xB8, 0x01, 0x4C,  // mov ax, 4C01h
      0xCD, 0x21,        // int 21h
  };
  std::memcpy(stub.data() + 0x200, code, sizeof code);
  const char message[] = "This program requires Microsoft Windows!\r\n$";
  std::memcpy(stub.data() + 0x220, message, sizeof message - 1);
  return stub;
}

Bytes LoadStub(const std::string& path) {
  const std::string text = ReadText(path);
  Bytes stub(text.begin(), text.end());
  if (stub.size() != kStubSize) Fail(path, "a stub is exactly 0x600 bytes");
  if (stub[0] != 'M' || stub[1] != 'Z' || Peek16(stub, 0x18) != 0x40) {
    Fail(path, "not a DOS header with its relocation table at 0x40");
  }
  Poke32(stub, 0x3C, kWindowsHeaderOffset);
  return stub;
}

void Align(Bytes& out) {
  while (out.size() % (1u << kAlignShift) != 0) out.push_back(0);
}

Bytes BuildImage(const Module& module, std::vector<Resource>& resources, Bytes stub,
                 const Segments* segments) {
  Bytes out = std::move(stub);
  const std::size_t ne = out.size();
  out.resize(ne + kNeHeaderSize, 0);
  out[ne] = 'N';
  out[ne + 1] = 'E';
  out[ne + 2] = 1;  // builder version 1.0
  out[ne + 3] = 0;
  const auto here = [&] { return static_cast<unsigned>(out.size() - ne); };

  // The segment table: code (1) and data (2), or empty when the image carries no code. The
  // file offsets are filled in when the segments are written behind the resources.
  Poke16(out, ne + kNeSegmentTable, here());
  std::size_t code_entry = 0, data_entry = 0;
  if (segments != nullptr) {
    const bool relocated = !segments->relocations.empty();
    code_entry = out.size();
    Put16(out, 0);
    Put16(out, static_cast<unsigned>(segments->code.size() & 0xFFFF));
    Put16(out, kSegMoveable | kSegPreload | (relocated ? kSegRelocations : 0));
    Put16(out, static_cast<unsigned>(segments->code.size() & 0xFFFF));
    data_entry = out.size();
    Put16(out, 0);
    Put16(out, static_cast<unsigned>(segments->data.size() & 0xFFFF));
    Put16(out, kSegData | kSegMoveable | kSegPreload);
    Put16(out, segments->data_in_memory & 0xFFFF);
    Poke16(out, ne + kNeSegmentCount, 2);
    Poke16(out, ne + kNeAutoData, 2);
    Poke16(out, ne + kNeInitialIp, segments->entry);
    Poke16(out, ne + kNeInitialCs, 1);
    Poke16(out, ne + kNeInitialSp, 0);  // Windows puts the stack at the end of the data
    Poke16(out, ne + kNeInitialSs, 2);
  }

  // Resource table: records grouped by type, each type in the order it first appears.
  Poke16(out, ne + kNeResourceTable, here());
  Put16(out, kAlignShift);
  std::vector<std::uint16_t> types;
  for (const Resource& r : resources) {
    if (std::find(types.begin(), types.end(), r.type) == types.end()) types.push_back(r.type);
  }
  std::vector<std::pair<std::size_t, const Resource*>> places;
  for (std::uint16_t type : types) {
    unsigned count = 0;
    for (const Resource& r : resources) count += r.type == type ? 1 : 0;
    Put16(out, type);
    Put16(out, count);
    Put32(out, 0);
    for (const Resource& r : resources) {
      if (r.type != type) continue;
      places.emplace_back(out.size(), &r);
      Put16(out, 0);  // offset, filled below
      Put16(out, static_cast<unsigned>((r.data.size() + 15) >> kAlignShift));
      Put16(out, r.flags);
      Put16(out, r.id);
      Put32(out, 0);
    }
  }
  Put16(out, 0);
  Put8(out, 0);  // no resource names: the name table maps them to numbers

  // Resident names: the module name, then the exported names with their ordinals.
  Poke16(out, ne + kNeResidentNames, here());
  auto put_name = [&](const std::string& name, unsigned ordinal) {
    Put8(out, static_cast<unsigned>(name.size()));
    out.insert(out.end(), name.begin(), name.end());
    Put16(out, ordinal);
  };
  put_name(module.name, 0);
  unsigned last_ordinal = 0;
  for (const auto& [name, ordinal] : module.exports) {
    put_name(name, ordinal);
    last_ordinal = std::max(last_ordinal, ordinal);
  }
  Put8(out, 0);

  // Module references point into the imported names, which start with an empty name.
  Poke16(out, ne + kNeModuleRefTable, here());
  Poke16(out, ne + kNeModuleRefCount, static_cast<unsigned>(module.imports.size()));
  unsigned name_offset = 1;
  for (const std::string& name : module.imports) {
    Put16(out, name_offset);
    name_offset += static_cast<unsigned>(name.size() + 1);
  }
  Poke16(out, ne + kNeImportedNames, here());
  Put8(out, 0);
  for (const std::string& name : module.imports) {
    Put8(out, static_cast<unsigned>(name.size()));
    out.insert(out.end(), name.begin(), name.end());
  }

  // Entry table. Without code the exported ordinals exist but have no segment to point into,
  // so they are recorded as unused entries. With code each export is a moveable entry of
  // segment 1 (flags, the INT 3Fh that reloads a discarded segment, segment, offset); ordinals
  // without an export are bundles of unused entries.
  Poke16(out, ne + kNeEntryTable, here());
  const unsigned entry_start = here();
  std::map<unsigned, bool> exported;
  for (const auto& [name, ordinal] : module.exports) exported[ordinal] = true;
  unsigned moveable = 0;
  for (unsigned ordinal = 1; ordinal <= last_ordinal;) {
    const bool used = segments != nullptr && exported.count(ordinal) != 0;
    unsigned run = 0;
    while (ordinal + run <= last_ordinal && run < 255 &&
           (segments != nullptr && exported.count(ordinal + run) != 0) == used) {
      ++run;
    }
    Put8(out, run);
    Put8(out, used ? 0xFF : 0);
    for (unsigned i = 0; used && i < run; ++i) {
      Put8(out, kEntryExported);
      Put8(out, 0xCD);
      Put8(out, 0x3F);
      Put8(out, 1);
      Put16(out, segments->exports.at(ordinal + i));
      ++moveable;
    }
    ordinal += run;
  }
  Put8(out, 0);
  Poke16(out, ne + kNeMovableEntries, moveable);
  Poke16(out, ne + kNeEntryTableLength, here() - entry_start);

  // Nonresident names: the description.
  Poke32(out, ne + kNeNonResidentNames, static_cast<std::uint32_t>(out.size()));
  const unsigned nonresident_start = static_cast<unsigned>(out.size());
  put_name(module.description, 0);
  Put8(out, 0);
  Poke16(out, ne + kNeNonResidentSize, static_cast<unsigned>(out.size()) - nonresident_start);

  Poke16(out, ne + kNeFlags, kFlagMultipleData | kFlagWindowsApi);
  Poke16(out, ne + kNeHeap, module.heap);
  Poke16(out, ne + kNeStack, module.stack);
  Poke16(out, ne + kNeAlignShift, kAlignShift);
  out[ne + kNeTargetOs] = kTargetWindows;
  Poke16(out, ne + kNeExpectedVersion, module.version);

  for (auto& [place, resource] : places) {
    Align(out);
    if ((out.size() >> kAlignShift) > 0xFFFF) Fail("image", "resources beyond the 1 MB reach");
    Poke16(out, place, static_cast<unsigned>(out.size() >> kAlignShift));
    out.insert(out.end(), resource->data.begin(), resource->data.end());
  }
  Align(out);

  // The segments behind the resources; the code segment's relocation records follow its bytes.
  if (segments != nullptr) {
    if ((out.size() >> kAlignShift) > 0xFFFF) Fail("image", "segments beyond the 1 MB reach");
    Poke16(out, code_entry, static_cast<unsigned>(out.size() >> kAlignShift));
    out.insert(out.end(), segments->code.begin(), segments->code.end());
    if (!segments->relocations.empty()) {
      Put16(out, static_cast<unsigned>(segments->relocations.size()));
      for (const Relocation& r : segments->relocations) {
        Put8(out, kRelocFarPointer);
        Put8(out, r.import ? kRelocImportOrdinal : kRelocInternal);
        Put16(out, r.offset);
        if (r.import) {
          Put16(out, r.module);
          Put16(out, r.ordinal);
        } else {
          Put8(out, 0xFF);  // a moveable segment: the target is named by its entry ordinal
          Put8(out, 0);
          Put16(out, r.ordinal);
        }
      }
    }
    Align(out);
    Poke16(out, data_entry, static_cast<unsigned>(out.size() >> kAlignShift));
    out.insert(out.end(), segments->data.begin(), segments->data.end());
    Align(out);
  }

  // The DOS header's page counts say how much DOS loads for the stub; the file must be at
  // least that long, so it is padded to the length they give.
  const unsigned last = Peek16(out, 2), pages = Peek16(out, 4);
  const std::size_t described = pages == 0 ? 0 : (pages - 1) * 512u + (last == 0 ? 512 : last);
  if (out.size() < described) out.resize(described, 0);
  return out;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) Fail(path, "cannot write");
}

std::string EmbedSource(const Bytes& image) {
  std::ostringstream cpp;
  cpp << "// Generated by nebuild: the module image this program reads its resources from.\n"
         "#include <cstddef>\n#include <cstdint>\n\nnamespace win16 {\n"
         "extern const std::uint8_t kModuleImage[];\nextern const std::size_t kModuleImageSize;\n"
         "const std::uint8_t kModuleImage[] = {";
  for (std::size_t i = 0; i < image.size(); ++i) {
    if (i % 16 == 0) cpp << "\n   ";
    cpp << ' ' << static_cast<unsigned>(image[i]) << ',';
  }
  cpp << "\n};\nconst std::size_t kModuleImageSize = " << image.size()
      << ";\n}  // namespace win16\n";
  return cpp.str();
}

}  // namespace
}  // namespace nebuild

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
  ScriptCompiler script(rc);
  script.Compile();
  if (code.empty() != data.empty() || code.empty() != symbols.empty()) {
    Fail("usage", "--code, --data and --symbols go together");
  }
  std::optional<Segments> segments;
  if (!code.empty()) {
    segments = ReadSegments(code, data, symbols, module);
    CheckSizes(module, *segments);
  }
  const Bytes image =
      BuildImage(module, script.resources(), stub.empty() ? MinimalStub() : LoadStub(stub),
                 segments ? &*segments : nullptr);
  WriteFile(out, std::string(image.begin(), image.end()));
  if (!cpp.empty()) WriteFile(cpp, EmbedSource(image));
  return 0;
}
