// The group's ORV.DAT builder: a readable source (a manifest naming categories, pictures and
// articles) turned into the scrambled data file that the viewer reads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace orvdat {

inline constexpr std::size_t kMaxCategories = 255;
inline constexpr std::size_t kMaxEntries = 127;
inline constexpr std::size_t kMaxName = 29;
inline constexpr std::size_t kMaxData = 65535;  // the 16-bit length, end byte included
inline constexpr int kMaxLineCells = 80;
inline constexpr std::size_t kMaxLineBytes = 140;
inline constexpr char kEndByte = 0x1A;                   // Ctrl-Z, the one byte behind every entry
inline constexpr std::size_t kMaxSourceBytes = 1 << 20;  // a manifest or an entry's file
inline constexpr const char* kManifestName = "orv.src";  // the manifest of a source folder

// One entry as stored: its name bytes (colour marks already as '~' + attribute), the category
// number, the kind (1 picture, 0 article) and its data bytes, end byte included.
struct Entry {
  std::string name;
  std::uint8_t category = 0;
  std::uint8_t kind = 0;
  std::string data;
};

struct Content {
  std::vector<std::string> categories;
  std::vector<Entry> entries;
};

// Lays the content out as ORV.DAT: the count, the scrambled names, the entry count, the
// scrambled records, then every entry's scrambled data in table order. Names longer than the
// 30-byte field are cut; Check first to refuse what the viewer cannot show.
std::string Encode(const Content& content, std::uint8_t mask);

// False with a message when the content breaks a limit of the viewer (255 categories, 127
// entries, 29-byte names, 65,535 bytes of data).
bool Check(const Content& content, std::string& error);

// Turns the colour-mark notation of a source text into stored bytes: "{1E}" becomes '~' and
// the byte 0x1E, "{{" a single '{'. False with a message for a bad mark, a bare '~' (it would
// start a mark), or an attribute 00 or 0A (either would end the line early).
bool ConvertMarks(const std::string& source, std::string& stored, std::string& error);

// An article's data from its source text: the notation converted, every line ended by a line
// feed (a CR before it dropped), the end byte appended. False with "FILE:LINE: ..." when a line
// is longer than 140 bytes or expands to more than 80 cells.
bool ArticleFromSource(const std::string& source, const std::string& file_label, std::string& data,
                       std::string& error);

// A picture's data from an ANSI file: a trailing SAUCE record (with its comment block and the
// Ctrl-Z before it), or else a Ctrl-Z as the file's last byte, dropped; the end byte appended.
std::string PictureFromAnsi(const std::string& ansi);

// Reads a whole source file: a regular file of at most kMaxSourceBytes. False with "PATH is a
// folder, not a file" (a FIFO, a device), "PATH is larger than 1 MiB ..." or the read error.
bool ReadSourceFile(const std::filesystem::path& path, std::string& bytes, std::string& error);

// Reads a manifest, or the manifest orv.src of a source folder, and every file it names
// (relative to the manifest's folder):
//   # comment
//   category NAME
//   picture NAME = FILE
//   article NAME = FILE
// False with "MANIFEST:LINE: ..." (or the named file and its line) on any fault. With
// `warnings`, each place of a picture that the viewer shows differently from common ANSI-art
// viewers adds "FILE:LINE:COLUMN: warning: ..." (not for pictures that `orvdat import` wrote).
bool ParseManifest(const std::filesystem::path& source, Content& content, std::string& error,
                   std::vector<std::string>* warnings = nullptr);

struct Warning;

// The warnings about one picture as lines "FILE:LINE:COLUMN: warning: TEXT"; a text that comes
// again is given once, at its first place, with up to eight further places and a count.
std::vector<std::string> FormatWarnings(const std::string& file,
                                        const std::vector<Warning>& warnings);

// The stored form of a name or text shown back in the notation ("~\x1E" as "{1E}").
std::string ShowMarks(const std::string& stored);

}  // namespace orvdat
