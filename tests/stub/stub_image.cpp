/*
 * Builds small Windows executables around a DOS stub and works out what the stub should print from
 * them. BuildModule lays out stub, header, resource table and padded data in file order, then
 * applies the spoiling options to the finished bytes. TestImageSet supplies the option sets, and
 * TextIsReachable judges from the options alone whether the text can be found, while
 * FindStubMessage looks for it in the bytes. The functions share no state, but the table written
 * by one and walked by the other must keep the same layout.
 */
#include "stub_image.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

#include "platform/host/little_endian.h"
#include "platform/win16/ne_format.h"

namespace orven::stubtest {
namespace {

constexpr std::size_t kWindowsHeader = ne::kWindowsHeaderOffset;
constexpr std::size_t kWindowsHeaderSize = sizeof(ne::WindowsHeader);
constexpr std::uint16_t kNameTableType = ne::kTypeNameTable;
constexpr std::size_t kResourceTableField = offsetof(ne::WindowsHeader, resource_table);
constexpr std::size_t kTypeRecord = sizeof(ne::ResourceTypeRecord);
constexpr std::size_t kResourceRecord = sizeof(ne::ResourceRecord);
// Stands both in the resource table and in the STUBMSG entry of the name table; this shared number
// leads from the name to the record.
constexpr std::uint16_t kMessageType = 0xF005;
constexpr std::size_t kFarOffset = 0x10000;

// Stores the low byte first. It overwrites and does not grow the vector, so both bytes must exist
// already.
void Put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t value) {
  out[at] = static_cast<std::uint8_t>(value);
  out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void Append16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void AppendText(std::vector<std::uint8_t>& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}

// Does no bounds check of its own: FindStubMessage calls fits on the range first.
std::uint16_t Get16(std::span<const std::uint8_t> in, std::size_t at) {
  return le::Load16(in.data() + at);
}

std::uint32_t Get32(std::span<const std::uint8_t> in, std::size_t at) {
  return le::Load32(in.data() + at);
}

// One resource to be placed: its type, identifier and bytes (padded when placed).
struct Resource {
  std::uint16_t type;
  std::uint16_t id;
  std::vector<std::uint8_t> data;
};

// An entry is its own length, a type, an identifier and two zero-terminated names. The length
// counts its own two bytes: 6 + 1 + 9 = 16 for the first entry and 6 + 8 + 1 = 15 for the second.
// It must change with the names, since a reader steps from entry to entry by it.
std::vector<std::uint8_t> NameTable(bool stubmsg_entry) {
  std::vector<std::uint8_t> out;
  Append16(out, 16);  // the monochrome group icon: no type name, identifier name "MONOICON"
  Append16(out, 0x000E);
  Append16(out, 0x8001);
  out.push_back(0);
  AppendText(out, "MONOICON");
  out.push_back(0);
  if (stubmsg_entry) {
    Append16(out, 15);  // the instruction text: type name "STUBMSG", no identifier name
    Append16(out, kMessageType);
    Append16(out, 0x0001);
    AppendText(out, "STUBMSG");
    out.push_back(0);
    out.push_back(0);
  }
  // A zero length ends the table; without it a search for a missing name would run on into the
  // padding or the next resource.
  Append16(out, 0);
  return out;
}

// The text as the resource compiler stores it: one zero, then zeros up to a 16-byte boundary.
std::vector<std::uint8_t> MessageData(std::string_view text) {
  std::vector<std::uint8_t> out(text.begin(), text.end());
  // Added before rounding, so at least one zero follows any text: 412 bytes become 413 and then
  // 416, while 416 would become 432.
  out.push_back(0);
  out.resize((out.size() + 15) / 16 * 16, 0);
  return out;
}

}  // namespace

std::string InstructionText() {
  static constexpr std::array<std::string_view, 14> kLines = {
      "Velmora Installer Version 2.1",
      "Copyright (C) 1992 by Velmora Software",
      "All Rights Reserved.",
      "",
      "To install this Velmora product:",
      "",
      "    1. Start Windows.",
      "",
      "    2. Choose the \"Run...\" command from the File menu of Program Manager.",
      "",
      "    3. Type \"%\" and press Enter.",
      "",
      "    4. Velmora Installer will guide you through the installation.",
      "       For more information, please consult the accompanying user's guide.",
  };
  std::string text;
  for (std::string_view line : kLines) {
    text.append(line);
    text.append("\r\n");
  }
  return text;
}

// Works in two passes, because the data offsets depend on the size of the whole table: the first
// reserves zeroed records, the second places the data and fills them in.
std::optional<Module> BuildModule(std::span<const std::uint8_t> stub, const ImageOptions& options) {
  if (stub.size() != kStubImageSize || options.align_shift > 15) return std::nullopt;
  const std::size_t unit = std::size_t{1} << options.align_shift;

  // Types are ordered so that both look-ups have to skip records of other types; the data lies
  // in the same order.
  std::vector<Resource> resources = {
      {0x8003, 0x8001, std::vector<std::uint8_t>(48, 0x11)},
      {0x8003, 0x8002, std::vector<std::uint8_t>(40, 0x22)},
      {0x800E, 0x800A, std::vector<std::uint8_t>(20, 0x33)},
      {0x800E, 0x8001, std::vector<std::uint8_t>(20, 0x44)},
      {kNameTableType, 0x8001, NameTable(options.stubmsg_entry)},
      {kMessageType, 0x8001, MessageData(options.text)},  // last, so that it can be cut short
  };

  std::vector<std::uint8_t> image(stub.begin(), stub.end());
  image.resize(kWindowsHeader + kWindowsHeaderSize, 0);
  image[kWindowsHeader] = 'N';
  image[kWindowsHeader + 1] = 'E';
  Put16(image, kWindowsHeader + kResourceTableField,
        static_cast<std::uint16_t>(kWindowsHeaderSize));

  // The resource table: shift, type records each followed by their resource records, a zero
  // type, and the (empty) resource names.
  Append16(image, options.align_shift);
  std::vector<std::size_t> record_at;
  for (std::size_t i = 0; i < resources.size(); ++i) {
    // A new type record starts where the type changes, while the count covers the whole list, so
    // resources of one type must stay next to each other.
    if (i == 0 || resources[i].type != resources[i - 1].type) {
      const auto count = std::count_if(resources.begin(), resources.end(), [&](const Resource& r) {
        return r.type == resources[i].type;
      });
      Append16(image, resources[i].type);
      Append16(image, static_cast<std::uint16_t>(count));
      // The type and count take 4 bytes; the rest of the type record stays zero.
      image.resize(image.size() + kTypeRecord - 4, 0);
    }
    record_at.push_back(image.size());
    image.resize(image.size() + kResourceRecord, 0);
  }
  Append16(image, 0);
  image.push_back(0);

  Module module;
  std::size_t message_at = 0;
  for (std::size_t i = 0; i < resources.size(); ++i) {
    std::vector<std::uint8_t>& data = resources[i].data;
    // Offsets and lengths are stored in units, so both must be whole multiples. At shift 4, 40
    // bytes become 48; at shift 9, the 416-byte message becomes 512.
    data.resize((data.size() + unit - 1) / unit * unit, 0);
    std::size_t at = (image.size() + unit - 1) / unit * unit;
    const bool far = options.message_far || options.truncate_text;
    // Only the message moves; the gap before it is filled with zeros. Being last, it pushes no
    // other resource along.
    if (far && resources[i].type == kMessageType) at = std::max(at, kFarOffset);
    if (resources[i].type == kMessageType) message_at = at;
    image.resize(at, 0);
    image.insert(image.end(), data.begin(), data.end());
    Put16(image, record_at[i], static_cast<std::uint16_t>(at >> options.align_shift));
    Put16(image, record_at[i] + 2, static_cast<std::uint16_t>(data.size() >> options.align_shift));
    Put16(image, record_at[i] + 4, 0x0030);  // moveable, pure
    Put16(image, record_at[i] + 6, resources[i].id);
    // Taken after padding and before any cut, so it is the full resource even when the file is
    // truncated.
    if (resources[i].type == kMessageType) module.message = data;
  }

  // The record keeps the full length, so the text now claims more bytes than the file has.
  if (options.truncate_text) image.resize(message_at + 100);
  // Must follow every change of size. The first word is the bytes used in the last 512-byte page,
  // 0 meaning a full one: 2000 bytes give 464 and 4 pages, 1024 give 0 and 2.
  if (options.whole_file_pages) {
    Put16(image, 0x02, static_cast<std::uint16_t>(image.size() % 512));
    Put16(image, 0x04, static_cast<std::uint16_t>((image.size() + 511) / 512));
  }
  if (options.move_relocation_table) {
    // DOS still finds the relocation, so the stub runs and sees only the changed word.
    std::memcpy(&image[0x1C], &image[0x40], 4);
    Put16(image, 0x18, 0x1C);
  }
  if (options.spoil_signature) image[kWindowsHeader] = 'L';
  module.image = std::move(image);
  return module;
}

// Each option named here breaks one step of FindStubMessage. A far text, other page counts and
// another alignment do not, so they are left out; a new spoiling option belongs here.
bool TextIsReachable(const ImageOptions& options) {
  return options.stubmsg_entry && !options.move_relocation_table && !options.spoil_signature &&
         !options.truncate_text;
}

std::vector<NamedImage> TestImageSet() {
  std::vector<NamedImage> set;
  set.push_back({"KORVELIN.EXE", "the ordinary image", {}});

  NamedImage no_percent{"NOPCT.EXE", "a text without \"%\"", {}};
  // Needs a "%" in the default text: erase throws if find returns npos.
  no_percent.options.text.erase(no_percent.options.text.find('%'), 1);
  set.push_back(no_percent);

  NamedImage no_entry{"NONAME.EXE", "a name table without the STUBMSG entry", {}};
  no_entry.options.stubmsg_entry = false;
  set.push_back(no_entry);

  NamedImage moved{"RELOC.EXE", "the word at 0x18 is 0x1C, not 0x40", {}};
  moved.options.move_relocation_table = true;
  set.push_back(moved);

  NamedImage not_ne{"NOTNE.EXE", "\"LE\" instead of \"NE\"", {}};
  not_ne.options.spoil_signature = true;
  set.push_back(not_ne);

  // Over 2000 bytes, with a second "%" inside the first 2000 that must stay as it is and a
  // third one behind the cut.
  NamedImage long_text{"LONG.EXE", "a text of over 2000 bytes", {}};
  long_text.options.text += "    A second \"%\" stays as it is.\r\n";
  // Ending at 2100 or more puts the line added after the loop past kMessageLimit.
  while (long_text.options.text.size() < 2100) {
    long_text.options.text +=
        "    ................................................................\r\n";
  }
  long_text.options.text += "    Behind the cut: %\r\n";
  set.push_back(long_text);

  NamedImage far{"FAR.EXE", "the text beyond the first 64 KiB of the file", {}};
  far.options.message_far = true;
  set.push_back(far);

  // The text is read short: the default message must come out whole, not mixed with the text.
  NamedImage truncated{"TRUNC.EXE", "the file ends inside the text", {}};
  truncated.options.truncate_text = true;
  set.push_back(truncated);

  NamedImage whole{"WHOLE.EXE", "page counts for the whole file", {}};
  whole.options.whole_file_pages = true;
  set.push_back(whole);

  NamedImage shift9{"SHIFT9.EXE", "resources aligned to 512 bytes", {}};
  shift9.options.align_shift = 9;
  set.push_back(shift9);
  return set;
}

std::string ExpectedOutput(std::span<const std::uint8_t> message, std::string_view path) {
  // The cut comes before the replacement, so a "%" at byte 2000 or later is not seen, and a long
  // path can make the result exceed the limit: a leading "%" replaced by 4 bytes gives 2003. Zero
  // padding within the limit is kept.
  std::string text(message.begin(), message.begin() + std::min(message.size(), kMessageLimit));
  if (const auto percent = text.find('%'); percent != std::string::npos) {
    text.replace(percent, 1, path);
  }
  return text;
}

std::optional<std::vector<std::uint8_t>> FindStubMessage(std::span<const std::uint8_t> image) {
  // Sums are 64-bit, so offsets taken from the file cannot wrap round and pass the check.
  auto fits = [&](std::uint64_t at, std::uint64_t length) { return at + length <= image.size(); };
  if (!fits(0, ne::kDosRelocationTable) ||
      Get16(image, ne::kDosRelocationTableField) != ne::kDosRelocationTable) {
    return std::nullopt;
  }
  const std::uint32_t ne = Get32(image, ne::kDosWindowsHeaderField);
  if (!fits(ne, kResourceTableField + 2) || image[ne] != 'N' || image[ne + 1] != 'E') {
    return std::nullopt;
  }
  const std::uint64_t table = std::uint64_t{ne} + Get16(image, ne + kResourceTableField);
  if (!fits(table, 2)) return std::nullopt;
  const std::uint16_t shift = Get16(image, table);
  auto scaled = [&](std::uint16_t units) {
    // The callers keep at most the low 32 bits, which such a shift would leave zero; shifting by
    // 64 or more is undefined in C++.
    return shift >= 32 ? 0 : std::uint64_t{units} << shift;
  };

  // The first resource record of a type, or nullopt.
  auto first_of = [&](std::uint16_t type) -> std::optional<std::uint64_t> {
    // Steps over a type record and all its resource records: with 8 and 12 bytes, a type with two
    // resources takes 8 + 2 * 12 = 32.
    for (std::uint64_t at = table + 2; fits(at, kTypeRecord);
         at += kTypeRecord + kResourceRecord * std::uint64_t{Get16(image, at + 2)}) {
      const std::uint16_t this_type = Get16(image, at);
      if (this_type == 0) return std::nullopt;
      if (this_type == type) {
        return fits(at + kTypeRecord, kResourceRecord) ? std::optional(at + kTypeRecord)
                                                       : std::nullopt;
      }
    }
    return std::nullopt;
  };

  const auto names = first_of(kNameTableType);
  if (!names) return std::nullopt;
  std::uint64_t entry = scaled(Get16(image, *names)) & 0xFFFFFFFF;
  for (;;) {
    // 14 bytes cover the three words and the 8 compared below, so even the end marker needs that
    // many bytes before the end of the file.
    if (!fits(entry, 14)) return std::nullopt;
    const std::uint16_t length = Get16(image, entry);
    if (length == 0) return std::nullopt;
    // Comparing 8 bytes includes the closing zero, so a longer name that begins with STUBMSG does
    // not match.
    if (std::memcmp(&image[entry + 6], "STUBMSG", 8) == 0) break;
    entry += length;
  }
  // Only the entry's type is used; its identifier is not compared, and the first resource of that
  // type is taken.
  const auto record = first_of(Get16(image, entry + 2));
  if (!record) return std::nullopt;
  const std::uint64_t at = scaled(Get16(image, *record)) & 0xFFFFFFFF;
  const std::uint64_t length =
      std::min<std::uint64_t>(scaled(Get16(image, *record + 2)) & 0xFFFF, kMessageLimit);
  if (!fits(at, length)) return std::nullopt;
  return std::vector<std::uint8_t>(image.begin() + static_cast<std::ptrdiff_t>(at),
                                   image.begin() + static_cast<std::ptrdiff_t>(at + length));
}

}  // namespace orven::stubtest
