// Writes the seed corpora of the fuzz targets from the project's own data: the title image, the
// sample ORV.DAT (unscrambled, as the reader target takes it), small archives made with the
// group's compressor and their packed streams, key scripts and command lines.
// Usage: make_seeds OUTDIR ORV.DAT
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "compress.h"
#include "infoview/datafile.h"
#include "joinform/title_image.h"
#include "platform/host/little_endian.h"
#include "qza_archive.h"

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

void Put(const fs::path& dir, const std::string& name, const Bytes& bytes) {
  fs::create_directories(dir);
  std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

Bytes Text(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes Sample(std::size_t size, unsigned seed) {
  Bytes out(size);
  std::uint32_t x = seed * 2654435761u + 7;
  for (auto& b : out) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>("The quick brown fox \r\n"[(x >> 16) % 22]);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_seeds OUTDIR ORV.DAT\n");
    return 2;
  }
  const fs::path out = argv[1];

  // The packed image decoder: column and row, then the image.
  const fs::path image = out / "unpack_image";
  Put(image, "title",
      Cat({1, 1},
          Bytes(joinform::kTitleImage, joinform::kTitleImage + joinform::kTitleImageLength)));
  Put(image, "codes", {5, 3, 15, 'A', 17, 'B', 24, 25, 3, 26, 9, '=', 27, 'C', 28, 24, 24});
  Put(image, "corner", {80, 25, 26, 255, '#', 25});

  // The line editor: the answer limit, then keys.
  const fs::path keys = out / "line_editor";
  Put(keys, "plain", Text("\xffhello\r"));
  Put(keys, "template",
      Text("\x08"
           "abcdef\rab\x04\x06\r\x04\x04\x1b\x06\r"));
  Put(keys, "edits",
      Text("\xff"
           "ab\x08\x13x\x01yz\x1b"
           "q\r"));
  Put(keys, "extended", Cat(Text("\xff"), {0, 72, 'a', 0, 75, 0, 13, 'b', '\r'}));
  Put(keys, "long", Cat(Text("\xff"), Cat(Bytes(130, 'x'), Text("\r\x06\r"))));

  // The ORV.DAT readers: the control byte, then the file as it reads unscrambled.
  std::ifstream dat_in(argv[2], std::ios::binary);
  Bytes dat((std::istreambuf_iterator<char>(dat_in)), std::istreambuf_iterator<char>());
  if (dat.empty()) {
    std::fprintf(stderr, "make_seeds: cannot read %s\n", argv[2]);
    return 1;
  }
  const std::size_t entry_count_at = 1 + 30u * dat[0];
  for (std::size_t i = 1; i < dat.size(); ++i) {
    if (i != entry_count_at) dat[i] ^= infoview::kScrambleMask;
  }
  const fs::path orv = out / "orvdat";
  Put(orv, "sample", Cat({0}, dat));
  Put(orv, "sample-alloc9", Cat({9}, dat));
  // One category, a picture and an article, data right behind the table.
  Bytes tiny = {1};
  Bytes name(30, 0);
  name[0] = 'N';
  tiny = Cat(tiny, name);
  tiny.push_back(2);
  const auto record = [](const char* label, std::uint32_t offset, std::uint16_t length,
                         std::uint8_t kind) {
    Bytes r(38, 0);
    for (std::size_t i = 0; label[i] != '\0'; ++i) r[i] = static_cast<std::uint8_t>(label[i]);
    le::Store32(r.data() + 30, offset);
    le::Store16(r.data() + 34, length);
    r[36] = 0;
    r[37] = kind;
    return r;
  };
  const Bytes picture = Text("\x1b[1;33mHi\x1b[5;10H*\x1b[s\x1b[2Ax\x1b[u\n.");
  const Bytes article = Text("~\x0ftitle\n\tbody~\x03 text\n\n.");
  const std::uint32_t data_at = 1 + 30 + 1 + 38 * 2;
  tiny = Cat(tiny, record("Pic", data_at, static_cast<std::uint16_t>(picture.size()), 1));
  tiny = Cat(tiny, record("Art", data_at + static_cast<std::uint32_t>(picture.size()),
                          static_cast<std::uint16_t>(article.size()), 2));
  tiny = Cat(Cat(tiny, picture), article);
  Put(orv, "tiny", Cat({0}, tiny));

  // FeedByte: sequences of every kind.
  const fs::path ansi = out / "ansi";
  Put(ansi, "sequences",
      Text("\x1b[0;1;5;31;44mA\x1b[10;20HB\x1b[3CC\x1b[2DD\x1b[BE\x1b[AF"
           "\x1b[sG\x1b[uH\x1b[;7fI\x1b[99;99HJ\x1b[KK\x1bxL\r\nM"));
  Put(ansi, "long-line", Cat(Bytes(90, 'w'), Text("\n\x1b[60Bz")));
  Put(ansi, "picture", picture);

  // Archives and their packed streams.
  const qza::MemberTime when{14, 30, 1991, 6, 15};
  const std::vector<std::vector<qza::InputMember>> sets = {
      {{"README.TXT", Sample(3000, 1), when}, {"A.BIN", Bytes{42}, when}},
      {{"EMPTY", {}, when}},
      {{"TEXT.DOC", Sample(20000, 2), when}},
      {},
      // Names of bytes above 0x7F: code page 437, the Windows set and UTF-8.
      {{"\x82T\x82.TXT", Sample(100, 3), when},
       {"\xC4\xD6\xDC.DAT", Sample(200, 4), when},
       {"\xC3\xA9t\xC3\xA9.txt", Sample(300, 5), when}},
      // Names of the entries the extract target plants in its destination.
      {{"LINK.BIN", Sample(100, 6), when}},
      {{"folder", Sample(100, 7), when}},
      {{"Planted.Txt", Sample(100, 8), when}, {"OTHER.TXT", Sample(50, 9), when}},
      // A large member, whose expansion goes on for many chunks.
      {{"LARGE.DAT", Sample(2u << 20, 10), when}},
  };
  const fs::path extract = out / "extract";
  const fs::path expand = out / "expand";
  int n = 0;
  for (const auto& set : sets) {
    Bytes archive;
    std::string reason;
    if (!qza::BuildArchive(set, archive, reason)) {
      std::fprintf(stderr, "make_seeds: %s\n", reason.c_str());
      return 1;
    }
    Put(extract, "archive" + std::to_string(n), archive);
    if (n == 0) {
      // The same archive with names that must be refused, in place of the five bytes of A.BIN.
      const std::string unsafe[] = {"..\\AB", "../AB", "C:\\AB", std::string("A\0.BI", 5),
                                    ".....",  "\\.\\A"};
      const auto at =
          std::search(archive.begin(), archive.end(), std::begin("A.BIN"), std::begin("A.BIN") + 5);
      int k = 0;
      for (const std::string& bad : unsafe) {
        Bytes changed = archive;
        std::copy(bad.begin(), bad.end(), changed.begin() + (at - archive.begin()));
        Put(extract, "unsafe-name" + std::to_string(k++), changed);
      }
    }
    int m = 0;
    for (const qza::InputMember& member : set) {
      if (member.data.size() > 0xFFFFFF) continue;
      // The unpacked size in three bytes, mode 0, then the stream.
      const auto size = static_cast<std::uint32_t>(member.data.size());
      Bytes seed;
      le::Append32(seed, size);  // below 2^24, so the fourth byte, the mode, is 0
      seed = Cat(seed, qza::CompressLh5(member.data));
      Put(expand, "stream" + std::to_string(n) + "-" + std::to_string(m++), seed);
    }
    ++n;
  }
  // Hand-made headers around one empty member "A": packed sizes that wrap the 32-bit position
  // back onto the member itself (78 bytes in all), or onto the member before (two members that
  // point at each other), and a member that claims 64 MB unpacked from a few bytes.
  const auto header = [](std::uint32_t packed, std::uint32_t crc, std::uint32_t unpacked,
                         const std::string& member) {
    Bytes h = Text("RSW!");
    le::Append32(h, packed);
    le::Append16(h, 5);
    le::Append32(h, crc);
    le::Append16(h, 0);
    le::Append32(h, unpacked);
    h.insert(h.end(), {14, 30});
    le::Append16(h, 1991);
    h.insert(h.end(), {6, 15, static_cast<std::uint8_t>(member.size())});
    return Cat(h, Text(member));
  };
  const Bytes prologue(31, 'P');
  Put(extract, "wrap",
      Cat(Cat(Cat(prologue, header(0xFFFFFFFFu - 27, 0, 0, "A")), Bytes(15, 0)), Text("NOMO")));
  Put(extract, "cycle",
      Cat(Cat(Cat(Cat(prologue, header(0, 0, 0, "A")), header(0xFFFFFFFFu - 55, 0, 0, "B")),
              Bytes(8, 0)),
          Text("NOMO")));
  Put(extract, "huge-claim",
      Cat(Cat(Cat(prologue, header(16, 0x12345678u, 64u << 20, "HUGE.DAT")), Bytes(16, 0x55)),
          Text("NOMO")));

  // Command lines: code page, separator count, separators, then the line.
  const fs::path locate = out / "locate";
  Put(locate, "options", Cat({0, 2, ' ', '\t'}, Text("/x -Opt a:\\setup -z")));
  Put(locate, "dbcs", Cat({1, 1, ' '}, Text("A:\\\x95\x5C B:\\DISK1")));
  Put(locate, "deep", Cat({0, 1, ';'}, Cat(Text("A:\\"), Bytes(130, 'D'))));
  Put(locate, "tabs", Cat({0, 0}, Text("\t/a  \t-b\tA:\\  ")));
  return 0;
}
