// The module image as independent readers see it (icoutils' wrestool, file) and byte for byte
// where the DOS stub depends on its layout.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/little_endian.h"
#include "platform/win16/ne_format.h"

namespace {

std::vector<std::uint8_t> Image() {
  std::ifstream in(KORVELIN_IMAGE_PATH, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

unsigned Word(const std::vector<std::uint8_t>& b, std::size_t at) {
  return le::Read16(b, at).value();
}

std::string Capture(const std::string& command) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return out;
  std::array<char, 256> chunk{};
  while (std::fgets(chunk.data(), chunk.size(), pipe.get()) != nullptr) out += chunk.data();
  return out;
}

ne::WindowsHeader Header(const std::vector<std::uint8_t>& b) {
  const auto at = ne::FindWindowsHeader(b);
  if (!at) return {};
  return *ne::Read<ne::WindowsHeader>(b, *at);
}

// The first resource record of `type`: its file offset and length in bytes.
bool FindResource(const std::vector<std::uint8_t>& b, unsigned type, std::size_t& offset,
                  std::size_t& length) {
  const auto ne = ne::FindWindowsHeader(b);
  if (!ne) return false;
  std::size_t at = *ne + Header(b).resource_table;
  const auto shift = ne::Read<std::uint16_t>(b, at);
  if (!shift) return false;
  at += 2;
  while (const auto head = ne::Read<ne::ResourceTypeRecord>(b, at)) {
    if (head->type == 0) break;
    at += sizeof(ne::ResourceTypeRecord);
    if (head->type == type) {
      const auto record = ne::Read<ne::ResourceRecord>(b, at);
      if (!record) return false;
      offset = static_cast<std::size_t>(record->offset) << *shift;
      length = static_cast<std::size_t>(record->length) << *shift;
      return true;
    }
    at += sizeof(ne::ResourceRecord) * head->count;
  }
  return false;
}

TEST(ModuleImage, IndependentReadersKnowIt) {
  const std::string kind = Capture("file -b '" KORVELIN_IMAGE_PATH "'");
  if (kind.empty()) GTEST_SKIP() << "file is not installed";
  EXPECT_NE(kind.find("NE for MS Windows 3.x"), std::string::npos) << kind;

  const std::string list = Capture("wrestool -l '" KORVELIN_IMAGE_PATH "' 2>/dev/null");
  if (list.empty()) GTEST_SKIP() << "wrestool is not installed";
  for (const char* line :
       {"--type=14 --name=10 ", "--type=14 --name=1 ", "--type=5 --name=11 ", "--type=6 --name=1 ",
        "--type=6 --name=2 ", "--type=15 --name=1 ", "--type=28677 --name=1 "}) {
    EXPECT_NE(list.find(line), std::string::npos) << line << "missing from\n" << list;
  }
  const std::string icons = Capture("wrestool -x --type=14 --name=10 '" KORVELIN_IMAGE_PATH
                                    "' 2>/dev/null | icotool -l - 2>/dev/null");
  if (!icons.empty()) {
    EXPECT_NE(icons.find("--width=32 --height=32 --bit-depth=4"), std::string::npos) << icons;
  }
}

TEST(ModuleImage, DosHeaderAndWindowsHeader) {
  const auto b = Image();
  ASSERT_GT(b.size(), 0x640u);
  EXPECT_EQ(b[0], 'M');
  EXPECT_EQ(b[1], 'Z');
  EXPECT_EQ(Word(b, ne::kDosRelocationTableField), ne::kDosRelocationTable);
  EXPECT_EQ(ne::Read<std::uint32_t>(b, ne::kDosWindowsHeaderField), ne::kWindowsHeaderOffset);
  // DOS loads what the page counts describe, so the file holds at least that much.
  const std::size_t last = Word(b, 2) == 0 ? 512u : Word(b, 2);
  const std::size_t described = (Word(b, 4) - 1) * 512u + last;
  EXPECT_GE(b.size(), described);

  const std::size_t ne = ne::kWindowsHeaderOffset;
  EXPECT_EQ(ne::FindWindowsHeader(b), ne);
  const ne::WindowsHeader h = Header(b);
  EXPECT_EQ(h.flags & 0x0003, 0x0002u) << "one data segment per instance";
  EXPECT_EQ(h.heap, 1024u);
  EXPECT_EQ(h.stack, 8192u);
  EXPECT_EQ(h.target_os, ne::kTargetWindows);
  EXPECT_EQ(h.expected_version, 0x0300u);

  // Resident names: the module, then the exported window procedure as entry 1.
  std::size_t at = ne + h.resident_names;
  const std::string module(b.begin() + at + 1, b.begin() + at + 1 + b[at]);
  EXPECT_EQ(module, "KORVELIN");
  at += 1 + b[at] + 2;
  const std::string exported(b.begin() + at + 1, b.begin() + at + 1 + b[at]);
  EXPECT_EQ(exported, "MAIN_WINDOW_PROC");
  EXPECT_EQ(Word(b, at + 1 + b[at]), 1u);

  // The description is the first nonresident name; imports name KERNEL and USER.
  const std::size_t nonresident = h.nonresident_names;
  EXPECT_EQ(std::string(b.begin() + nonresident + 1, b.begin() + nonresident + 1 + b[nonresident]),
            "install loader");
  EXPECT_EQ(h.module_ref_count, 2u);
  const std::size_t imported = ne + h.imported_names;
  const std::size_t refs = ne + h.module_ref_table;
  const std::size_t kernel = imported + Word(b, refs), user = imported + Word(b, refs + 2);
  EXPECT_EQ(std::string(b.begin() + kernel + 1, b.begin() + kernel + 1 + b[kernel]), "KERNEL");
  EXPECT_EQ(std::string(b.begin() + user + 1, b.begin() + user + 1 + b[user]), "USER");
}

TEST(ModuleImage, NameTableAndStubText) {
  const auto b = Image();
  std::size_t offset = 0, length = 0;
  ASSERT_TRUE(FindResource(b, ne::kTypeNameTable, offset, length));
  const std::vector<std::uint8_t> expected = {
      16, 0,    0x0E, 0x00, 0x01, 0x80, 0,   'M', 'O', 'N', 'O', 'I', 'C', 'O', 'N', 0, 15,
      0,  0x05, 0xF0, 0x01, 0x00, 'S',  'T', 'U', 'B', 'M', 'S', 'G', 0,   0,   0,   0};
  ASSERT_GE(length, expected.size());
  EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + offset, b.begin() + offset + expected.size()),
            expected);

  ASSERT_TRUE(FindResource(b, 0xF005, offset, length));
  EXPECT_EQ(length, 416u);
  const std::string text(b.begin() + offset, b.begin() + offset + length);
  EXPECT_EQ(text.find('\0'), 412u) << "412 bytes of text, then zeros to the 16-byte boundary";
  EXPECT_EQ(text.find('$'), std::string::npos);
  EXPECT_NE(text.find("\r\n    3. Type \"%\" and press Enter.\r\n"), std::string::npos);
  EXPECT_NE(text.find("accompanying user's guide.\r\n"), std::string::npos);
  for (std::size_t i = 412; i < 416; ++i) EXPECT_EQ(text[i], '\0');
}

#if ORVEN_WIN16_BUILD
// With the Windows 3.0 build the image carries the loader's code and DGROUP: segment 1 starts
// the task, segment 2 is the data of each instance with the stack at its end, every import is
// a relocation by ordinal into KERNEL or USER, and entry 1 is the window procedure's prologue.
TEST(ModuleImage, CodeAndDataSegments) {
  const auto b = Image();
  const ne::WindowsHeader h = Header(b);
  const std::size_t ne = ne::kWindowsHeaderOffset;
  ASSERT_EQ(h.segment_count, 2u);
  EXPECT_EQ(h.auto_data, 2u);
  EXPECT_EQ(h.cs, 1u);
  EXPECT_EQ(h.ss, 2u);
  EXPECT_EQ(h.sp, 0u);
  // 386 code for protected mode only, so that a Windows in real or standard mode on a 286
  // refuses the module instead of running it into a fault.
  EXPECT_EQ(h.flags, ne::kFlagMultipleData | ne::kFlagProtectedModeOnly | ne::kFlag386 |
                         ne::kFlagWindowsApi);
  const auto code = *ne::Read<ne::SegmentRecord>(b, ne + h.segment_table);
  const auto data = *ne::Read<ne::SegmentRecord>(b, ne + h.segment_table + 8);
  EXPECT_EQ(code.flags, ne::kSegMoveable | ne::kSegPreload | ne::kSegRelocations);
  EXPECT_EQ(data.flags, ne::kSegData | ne::kSegMoveable | ne::kSegPreload);
  EXPECT_GE(data.min_alloc, data.length) << "the zeroed data lies behind the stored data";
  EXPECT_LE(std::size_t{data.min_alloc} + h.heap + h.stack, 0x10000u);
  const std::size_t code_at = std::size_t{code.sector} << h.align_shift;
  ASSERT_LE(code_at + code.length + 2, b.size());
  EXPECT_LT(h.ip, code.length);

  // The relocation records behind the code: far pointers, each an import of KERNEL (1) or
  // USER (2) by ordinal, or this module's entry 1.
  const std::size_t records = code_at + code.length;
  const unsigned count = Word(b, records);
  std::vector<std::pair<unsigned, unsigned>> imports;
  unsigned internal = 0;
  for (unsigned i = 0; i < count; ++i) {
    const auto r = *ne::Read<ne::RelocationRecord>(b, records + 2 + 8 * i);
    EXPECT_EQ(r.source, ne::kRelocFarPointer);
    EXPECT_LT(r.offset + 4u, code.length);
    EXPECT_EQ(Word(b, code_at + r.offset), 0xFFFFu) << "the chain ends at every place";
    if (r.target == ne::kRelocImportOrdinal) {
      imports.emplace_back(r.first, r.second);
    } else {
      EXPECT_EQ(r.target, ne::kRelocInternal);
      EXPECT_EQ(r.first, 0xFFu);
      EXPECT_EQ(r.second, 1u);
      ++internal;
    }
  }
  EXPECT_EQ(internal, 1u);
  // The work memory is a global block (KERNEL's GlobalAlloc, GlobalLock, GlobalUnlock and
  // GlobalFree); nothing grows DGROUP at run time, so the size check above is the whole budget.
  for (const unsigned local : {ne::kLocalAlloc, ne::kLocalReAlloc}) {
    EXPECT_EQ(std::find(imports.begin(), imports.end(), std::make_pair(1u, local)), imports.end())
        << "KERNEL ordinal " << local;
  }
  for (const auto& wanted : std::vector<std::pair<unsigned, unsigned>>{{1, 91},
                                                                       {1, 30},
                                                                       {1, 15},
                                                                       {1, 17},
                                                                       {1, 18},
                                                                       {1, 19},
                                                                       {2, 5},
                                                                       {1, 45},
                                                                       {1, 74},
                                                                       {1, 97},
                                                                       {2, 1},
                                                                       {2, 89},
                                                                       {2, 118},
                                                                       {2, 7}}) {
    EXPECT_NE(std::find(imports.begin(), imports.end(), wanted), imports.end())
        << "module " << wanted.first << " ordinal " << wanted.second;
  }

  // Entry 1: one moveable bundle entry, exported, in segment 1, at code that loads DS from SS.
  const std::size_t entries = ne + h.entry_table;
  EXPECT_EQ(b.at(entries), 1u);
  EXPECT_EQ(b.at(entries + 1), 0xFFu);
  EXPECT_EQ(b.at(entries + 2), ne::kEntryExported);
  EXPECT_EQ(Word(b, entries + 3), 0x3FCDu) << "INT 3Fh";
  EXPECT_EQ(b.at(entries + 5), 1u);
  const unsigned entry = Word(b, entries + 6);
  ASSERT_LT(entry + 2u, code.length);
  EXPECT_EQ(Word(b, code_at + entry), 0xD08Cu) << "mov ax, ss";
  EXPECT_EQ(h.movable_entries, 1u);
}

// README shows the sizes that the module builder prints for this build, as the image holds them.
TEST(ModuleImage, ReadmeShowsTheSegmentSizesOfThisBuild) {
  const auto b = Image();
  const ne::WindowsHeader h = Header(b);
  const std::size_t ne = ne::kWindowsHeaderOffset;
  const auto code = *ne::Read<ne::SegmentRecord>(b, ne + h.segment_table);
  const auto data = *ne::Read<ne::SegmentRecord>(b, ne + h.segment_table + 8);
  const std::string line = "    KORVELIN: code segment " + std::to_string(code.length) +
                           " bytes; data segment " + std::to_string(data.length) + " stored, " +
                           std::to_string(data.min_alloc) + " in memory + heap " +
                           std::to_string(h.heap) + " + stack " + std::to_string(h.stack) + " = " +
                           std::to_string(data.min_alloc + h.heap + h.stack) + " of 65536";
  std::ifstream readme(ORVEN_README);
  std::string shown;
  for (std::string text; std::getline(readme, text);) {
    if (text.rfind("    KORVELIN: code segment ", 0) == 0) shown = text;
  }
  EXPECT_EQ(shown, line) << "README's line of sizes is not this build's";
}
#endif

}  // namespace

namespace {

// The module builder refuses scripts it cannot compile faithfully, saying where.
TEST(ModuleBuilder, RefusesBrokenScripts) {
  const std::string dir = ::testing::TempDir() + "nebuild-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/m.def") << "NAME M\nDESCRIPTION 'm'\nEXETYPE WINDOWS 3.0\n";
  std::ofstream(dir + "/short.icon") << std::string(32, '0') + "\n";
  struct Case {
    std::string script;
    const char* complaint;
    const char* where;  // the file named in the message
  };
  const Case cases[] = {
      {"STRINGTABLE\nBEGIN\n 1, \"open\nEND\n", "unterminated string", "m.rc:3"},
      {"STRINGTABLE\nBEGIN\n 1, \"a\"\n 1, \"b\"\nEND\n", "string defined twice", "m.rc:4"},
      {"STRINGTABLE\nBEGIN\n 1, \"" + std::string(256, 'x') + "\"\nEND\n", "at most 255 characters",
       "m.rc:3"},
      {"1 ICON \"short.icon\"\n", "32 rows", "short.icon"},
      {"1 DIALOG 0, 0, 10\nBEGIN\nEND\n", "',' expected", "m.rc:2"},
      {"0 STUBMSG \"m.def\"\n", "1 to 32767", "m.rc:1"},
  };
  for (const Case& c : cases) {
    std::ofstream(dir + "/m.rc") << c.script;
    const std::string output = Capture("'" NEBUILD_EXE "' --def '" + dir + "/m.def' --rc '" + dir +
                                       "/m.rc' --out '" + dir + "/M.EXE' 2>&1; echo status=$?");
    EXPECT_NE(output.find(c.complaint), std::string::npos) << output;
    EXPECT_NE(output.find(c.where), std::string::npos) << "names the place: " << output;
    EXPECT_EQ(output.find("status=0"), std::string::npos) << output;
  }
  std::filesystem::remove_all(dir);
}

// With segments, the builder prints their sizes and refuses what Windows could not load: a
// segment past 64 KB, DGROUP with heap and stack past 64 KB or growing at run time (a program
// that calls LocalAlloc or LocalReAlloc), a pointer to relocate that does not end its chain, an
// export without code, a symbol it needs.
TEST(ModuleBuilder, RefusesSegmentsWindowsCannotLoad) {
  const std::string dir = ::testing::TempDir() + "nebuild-seg-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/m.rc") << "// nothing\n";
  const std::string def =
      "NAME M\nDESCRIPTION 'm'\nEXETYPE WINDOWS 3.0\nHEAPSIZE 1024\n"
      "STACKSIZE 8192\nIMPORTS\n    KERNEL\n";
  struct Case {
    std::size_t code_bytes;
    std::string symbols;
    std::string exports;  // lines added to the definition
    const char* complaint;
  };
  const std::string entry = "win16_entry t 0\n";
  const Case cases[] = {
      {64, entry + "__dgroup_bytes A 100\n", "", nullptr},
      {65537, entry + "__dgroup_bytes A 100\n", "", "the code segment passes 64 KB"},
      {64, entry + "__dgroup_bytes A ea60\n", "", "data, heap and stack pass 64 KB"},
      {64, entry + "__dgroup_bytes A 100\nne_import.KERNEL.5 t 0\n", "",
       "allocates in DGROUP at run time"},
      {64, entry + "__dgroup_bytes A 100\nne_import.KERNEL.6 t 0\n", "",
       "allocates in DGROUP at run time"},
      {64, entry + "__dgroup_bytes A 100\nne_import.KERNEL.15 t 0\n", "", nullptr},
      {64, entry + "__dgroup_bytes A 100\nne_import.KERNEL.91 t 8\n", "",
       "relocated pointer not 0xFFFF"},
      {64, entry + "__dgroup_bytes A 100\nne_import.USER.1 t 0\n", "", "USER is not imported"},
      {64, entry + "__dgroup_bytes A 100\n", "EXPORTS\n    PROC @1\n", "no code for export PROC"},
      {64, "__dgroup_bytes A 100\n", "", "win16_entry missing"},
  };
  for (const Case& c : cases) {
    std::ofstream(dir + "/m.def") << def << c.exports;
    std::string code(c.code_bytes, '\x90');
    code[0] = '\xFF';
    code[1] = '\xFF';  // a pointer to relocate at offset 0 ends its chain
    std::ofstream(dir + "/code.bin", std::ios::binary) << code;
    std::ofstream(dir + "/data.bin", std::ios::binary) << std::string(32, '\0');
    std::ofstream(dir + "/symbols.txt") << c.symbols;
    const std::string output =
        Capture("'" NEBUILD_EXE "' --def '" + dir + "/m.def' --rc '" + dir + "/m.rc' --out '" +
                dir + "/M.EXE' --code '" + dir + "/code.bin' --data '" + dir +
                "/data.bin' --symbols '" + dir + "/symbols.txt' 2>&1; echo status=$?");
    if (c.complaint == nullptr) {
      EXPECT_NE(output.find("M: code segment 64 bytes; data segment 32 stored, 256 in memory"),
                std::string::npos)
          << output;
      EXPECT_NE(output.find("status=0"), std::string::npos) << output;
    } else {
      EXPECT_NE(output.find(c.complaint), std::string::npos) << output;
      EXPECT_EQ(output.find("status=0"), std::string::npos) << output;
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
