// Output MB/s of ExpandStream, liblhasa's reader and libarchive's LHA reader on the same
// streams, with libdeflate's gzip decoder on the same content (compressed at its level 6) as
// the reference of the DEFLATE family, also per symbol decoded (literals and matches, counted in
// both streams); Crc32Update against zlib's crc32(); qza's compressor in process. The corpora
// are made at run time from the files of the machine's packages (licences and man pages,
// programs and shared objects, a tarball of both, the packages' gzip files, dpkg log lines of
// the installed packages); nothing large is kept in the tree.
//
//   bench_lh5 [google benchmark flags]
//   bench_lh5 --write-corpora DIR   writes each corpus as NAME.bin, its -lh5- stream in a
//                                   level-0 archive as NAME.lzh and libdeflate's gzip as
//                                   NAME.gz, for the whole-process comparisons
//
// After the runs the tables compare medians; on a busy machine add --benchmark_repetitions=5
// (with or without --benchmark_report_aggregates_only=true).
#include <archive.h>
#include <archive_entry.h>
#include <benchmark/benchmark.h>
#include <lhasa.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "compress.h"
#include "korvelin/crc32.h"
#include "korvelin/expand.h"
#include "qza_archive.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads in 64 KiB pieces, so the loop can pass `limit` by less than one piece and the resize below
// cuts the surplus. A file that cannot be opened gives an empty vector, as the stream already
// tests false.
Bytes ReadFile(const fs::path& p, std::size_t limit) {
  std::ifstream in(p, std::ios::binary);
  Bytes b;
  char buf[65536];
  while (in && b.size() < limit) {
    in.read(buf, sizeof buf);
    // The last read normally hits the end and puts the stream in a failed state, but gcount()
    // still tells how many bytes arrived, so the short tail is kept before the loop ends.
    b.insert(b.end(), buf, buf + in.gcount());
  }
  if (b.size() > limit) {
    b.resize(limit);
  }
  return b;
}

// Regular files under `root` whose paths pass `accept`, in a fixed order.
template <typename Accept>
std::vector<fs::path> FilesUnder(const fs::path& root, Accept accept) {
  std::vector<fs::path> paths;
  std::error_code ec;
  // A missing root sets `ec` and gives an empty list. An error from the tests in the body does not
  // end the walk, because increment() sets or clears `ec` again before the condition reads it; an
  // error in increment() itself ends it with the paths found so far.
  for (auto it = fs::recursive_directory_iterator(
           root, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // is_regular_file follows links, so the second test is needed: without it a library reached
    // through several linked names would be gathered once per name.
    if (it->is_regular_file(ec) && !it->is_symlink(ec) && accept(it->path())) {
      paths.push_back(it->path());
    }
  }
  // Directory order is unspecified, and callers stop at a byte limit, so the order decides which
  // files get into a corpus. Sorting gives the same corpus on each run over the same files.
  std::sort(paths.begin(), paths.end());
  return paths;
}

// The files' bytes one after another, up to `limit` bytes; a `.gz` file is unpacked first when
// `unpack` is set (man pages).
Bytes Gather(const std::vector<fs::path>& paths, std::size_t limit, bool unpack = false) {
  Bytes out;
  for (const auto& p : paths) {
    if (out.size() >= limit) {
      break;
    }
    if (unpack && p.extension() == ".gz") {
      gzFile f = gzopen(p.c_str(), "rb");
      if (f == nullptr) continue;
      char buf[65536];
      int n;
      // gzread gives 0 at the end and a negative number on an error; both end this file and keep
      // what was unpacked before. The limit is tested before each read, so `out` may overshoot by
      // up to one buffer until the final resize.
      while (out.size() < limit && (n = gzread(f, buf, sizeof buf)) > 0) {
        out.insert(out.end(), buf, buf + n);
      }
      gzclose(f);
      continue;
    }
    // Only the room that is left is asked for, so a large file is cut rather than read whole.
    Bytes b = ReadFile(p, limit - out.size());
    out.insert(out.end(), b.begin(), b.end());
  }
  // The min matters when the files hold less than `limit`: a plain resize would pad the corpus
  // with zero bytes, which compress far too well.
  out.resize(std::min(out.size(), limit));
  return out;
}

bool IsText(const fs::path& p) {
  const std::string n = p.filename().string();
  return n == "copyright" || p.extension() == ".txt" || n == "README" || n == "changelog";
}

// A ustar archive of the files, as a software tarball holds them.
Bytes Tarball(const std::vector<fs::path>& paths, std::size_t limit) {
  // archive_write_open_memory fills a buffer of fixed size and cannot grow it, so the buffer is
  // made before the writing starts. The 4 MiB on top leave room for what `total` does not count,
  // such as the padding of members to 512 bytes and the end-of-archive blocks.
  Bytes out(limit + (4u << 20));
  std::size_t used = 0;
  struct archive* a = archive_write_new();
  archive_write_set_format_ustar(a);
  // A value of 1 leaves the last block at its own length instead of filling it up to the full
  // block size.
  archive_write_set_bytes_in_last_block(a, 1);
  archive_write_open_memory(a, out.data(), out.size(), &used);
  std::size_t total = 0;
  for (const auto& p : paths) {
    if (total >= limit) break;
    // Each member is cut at 1 MiB, so a few huge files cannot fill the tarball. The header takes
    // its size from the bytes read, so header and data agree for a cut file too.
    Bytes b = ReadFile(p, 1u << 20);
    // The first file that would pass the limit ends the tarball, even if a later, smaller one
    // would still fit. The 512 added below stand for the member's header block.
    if (total + b.size() > limit) break;
    total += b.size() + 512;
    archive_entry* e = archive_entry_new();
    // relative_path drops the leading slash. With the fixed mode and time set below, the tarball
    // depends on the files' names and contents alone.
    archive_entry_set_pathname(e, p.relative_path().c_str());
    archive_entry_set_size(e, static_cast<la_int64_t>(b.size()));
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_mtime(e, 1700000000, 0);
    archive_write_header(a, e);
    archive_write_data(a, b.data(), b.size());
    archive_entry_free(e);
  }
  // Closing writes the end of the archive and so still raises `used`; the resize to `used` has to
  // come after it.
  archive_write_close(a);
  archive_write_free(a);
  out.resize(used);
  return out;
}

// dpkg's log lines for the installed packages (from dpkg's status file), as an install of all
// of them writes them, over and over, up to `limit` bytes.
Bytes LogLines(std::size_t limit) {
  std::ifstream in("/var/lib/dpkg/status");
  std::vector<std::pair<std::string, std::string>> packages;  // name:arch, version
  std::string line;
  std::string name;
  std::string arch;
  // rfind with position 0 is a prefix test. A package is recorded when its Version line arrives,
  // with the name and architecture last seen, so those two lines have to stand above Version in a
  // stanza.
  while (std::getline(in, line)) {
    if (line.rfind("Package: ", 0) == 0) name = line.substr(9);
    if (line.rfind("Architecture: ", 0) == 0) arch = line.substr(14);
    if (line.rfind("Version: ", 0) == 0 && !name.empty()) {
      packages.emplace_back(name + ":" + arch, line.substr(9));
    }
  }
  Bytes out;
  // Without any package the loop below would add nothing and never reach `limit`, so a machine
  // without the status file gets an empty corpus here, which Corpora() later drops.
  if (packages.empty()) return out;
  static const char* kSteps[] = {"install",   "status half-installed",  "status unpacked",
                                 "configure", "status half-configured", "status installed"};
  std::uint64_t second = 0;
  while (out.size() < limit) {
    for (const auto& [package, version] : packages) {
      for (const char* step : kSteps) {
        char stamp[32];
        // Months have 28 days here, so every stamp is a valid date without a calendar: 2419200 is
        // 28 * 86400. At that second the month is 1 + 1 = 2 and the day 1 + 28 % 28 = 1, giving
        // 2024-02-01 00:00:00.
        std::snprintf(stamp, sizeof stamp, "2024-%02u-%02u %02u:%02u:%02u ",
                      static_cast<unsigned>(1 + second / 2419200 % 12),
                      static_cast<unsigned>(1 + second / 86400 % 28),
                      static_cast<unsigned>(second / 3600 % 24),
                      static_cast<unsigned>(second / 60 % 60), static_cast<unsigned>(second % 60));
        std::string text = std::string(stamp) + step + " " + package + " " +
                           (std::string(step) == "install" ? "<none> " : "") + version + "\n";
        out.insert(out.end(), text.begin(), text.end());
        // The clock moves on unevenly but the same way on each run: from 0 it goes to 1, 3, 4, 6,
        // 7, in turn by one and two seconds.
        second += 1 + (second * 7 % 3);
      }
      if (out.size() >= limit) break;
    }
  }
  // The size is checked after a whole package's lines, so there is usually a surplus; cutting it
  // may split the last line.
  out.resize(limit);
  return out;
}

// The symbols (literals and matches; stored bytes count one each) of a gzip member's DEFLATE
// stream, read by the format's rules; the end-of-block codes are not counted.
class DeflateSymbols {
 public:
  // Only a reference is kept, so the gzip bytes have to outlive the counter and stay unchanged
  // while it reads.
  explicit DeflateSymbols(const Bytes& gz) : in_(gz) {}
  std::uint64_t Count() {
    // A gzip member has a 10-byte fixed header and an 8-byte trailer, so anything under 18 bytes
    // holds no stream to count.
    if (in_.size() < 18) return 0;
    const std::uint8_t flags = in_[3];
    // `pos_` counts bits, not bytes, from here on. The optional header fields are skipped in the
    // order the format puts them: extra field, name, comment, header checksum.
    pos_ = 10 * 8;
    // The extra field is a two-byte little-endian length and that many bytes: a length of 6 moves
    // on by 16 + 48 bits.
    if (flags & 4) pos_ += 16 + 8 * (in_[10] | (in_[11] << 8));
    for (std::uint8_t bit : {std::uint8_t{8}, std::uint8_t{16}}) {
      if (flags & bit) {
        while (pos_ / 8 < in_.size() && in_[pos_ / 8] != 0) pos_ += 8;
        // Steps over the zero byte that ends the name or comment.
        pos_ += 8;
      }
    }
    if (flags & 2) pos_ += 16;
    std::uint64_t symbols = 0;
    for (bool last = false; !last && pos_ / 8 < in_.size();) {
      last = Bits(1) != 0;
      const unsigned type = Bits(2);
      if (type == 0) {
        // A stored block starts at the next byte boundary: bit 83 becomes (83 + 7) / 8 * 8 = 88,
        // while a position already on a boundary stays.
        pos_ = (pos_ + 7) / 8 * 8;
        const unsigned len = Bits(16);
        // The length's complement is read only to move past it; it is not compared.
        Bits(16);
        pos_ += 8 * len;
        symbols += len;
        output_ += len;
        continue;
      }
      Code lit;
      Code dist;
      if (type == 1) {
        // The fixed code of the format: 8 bits for symbols 0 to 143, 9 for 144 to 255, 7 for 256
        // to 279 and 8 again for 280 to 287. Nothing is read from the stream for it.
        std::vector<std::uint8_t> l(288, 8);
        std::fill(l.begin() + 144, l.begin() + 256, 9);
        std::fill(l.begin() + 256, l.begin() + 280, 7);
        lit.Build(l);
        dist.Build(std::vector<std::uint8_t>(30, 5));
      } else {
        const unsigned hlit = Bits(5) + 257;
        const unsigned hdist = Bits(5) + 1;
        const unsigned hclen = Bits(4) + 4;
        static const unsigned kOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                            11, 4,  12, 3, 13, 2, 14, 1, 15};
        std::vector<std::uint8_t> cl(19, 0);
        // The three-bit lengths come in the order of kOrder, and the stream may leave off the tail
        // of that list. Symbols not sent keep length 0, which means they have no code.
        for (unsigned i = 0; i < hclen; ++i) cl[kOrder[i]] = static_cast<std::uint8_t>(Bits(3));
        Code clc;
        clc.Build(cl);
        std::vector<std::uint8_t> lengths;
        // Literal and distance lengths are read as one run, because a repeat may start in the
        // first table and end in the second. They are split at `hlit` only once all are there.
        while (lengths.size() < hlit + hdist) {
          const unsigned sym = Decode(clc);
          if (sym < 16) {
            lengths.push_back(static_cast<std::uint8_t>(sym));
          } else if (sym == 16) {
            // Symbol 16 repeats the previous length 3 to 6 times. The value is copied out first,
            // and 0 stands in when there is no previous length.
            const std::uint8_t prev = lengths.empty() ? 0 : lengths.back();
            lengths.insert(lengths.end(), 3 + Bits(2), prev);
          } else {
            // Symbol 17 stands for 3 to 10 zero lengths, symbol 18 for 11 to 138.
            lengths.insert(lengths.end(), sym == 17 ? 3 + Bits(3) : 11 + Bits(7), 0);
          }
        }
        lit.Build({lengths.begin(), lengths.begin() + hlit});
        dist.Build({lengths.begin() + hlit, lengths.begin() + hlit + hdist});
      }
      static const std::uint8_t kLenExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
      static const std::uint16_t kLenBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                 15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                 67, 83, 99, 115, 131, 163, 195, 227, 258};
      for (;;) {
        const unsigned sym = Decode(lit);
        // 256 ends the block. Leaving on anything above 285 also catches the 0xFFFF of a failed
        // Decode and keeps the index into the two length tables at 28 or less.
        if (sym == 256 || sym > 285) break;
        ++symbols;
        if (sym < 256) {
          ++output_;
          continue;
        }
        // A match adds its base length and the value of its extra bits. For symbol 266 the index
        // is 9, so the base is 13 with one extra bit and the match makes 13 or 14 bytes. These
        // bits stand before the distance code, so they must be read first.
        output_ += kLenBase[sym - 257] + Bits(kLenExtra[sym - 257]);
        const unsigned d = Decode(dist);
        // Only the position matters here, so the distance itself is dropped. Codes below 4 have no
        // extra bits, code 4 has (4 - 2) / 2 = 1 and code 29 has 13.
        Bits(d < 4 ? 0 : (d - 2) / 2);
      }
    }
    return symbols;
  }

 private:
  // A canonical code decoded a bit at a time.
  struct Code {
    // count[l] is the number of codes of length l, and `symbols` lists the symbols by length and
    // then by value. That is the order in which canonical codes are handed out, so no code values
    // need storing. Lengths {2, 1, 0, 2} give count[1] = 1, count[2] = 2 and symbols {1, 0, 3}.
    std::vector<unsigned> count = std::vector<unsigned>(16, 0);
    std::vector<unsigned> symbols;
    void Build(const std::vector<std::uint8_t>& lengths) {
      std::fill(count.begin(), count.end(), 0);
      for (std::uint8_t l : lengths) ++count[l];
      // Length 0 marks an unused symbol, which takes no code and is not in `symbols`.
      count[0] = 0;
      symbols.clear();
      for (unsigned l = 1; l < 16; ++l) {
        for (unsigned s = 0; s < lengths.size(); ++s) {
          if (lengths[s] == l) symbols.push_back(s);
        }
      }
    }
  };
  // Takes bits from the low end of each byte, the first one read becoming bit 0 of the result.
  // Past the end of the input the bits read as 0 but `pos_` still moves on, so the block loop in
  // Count() sees the end.
  unsigned Bits(unsigned n) {
    unsigned v = 0;
    for (unsigned i = 0; i < n; ++i, ++pos_) {
      if (pos_ / 8 < in_.size()) v |= ((in_[pos_ / 8] >> (pos_ % 8)) & 1u) << i;
    }
    return v;
  }
  // Huffman codes come with their top bit first, unlike the numbers Bits() returns, so the code is
  // built by shifting in one bit at a time. `first` is the lowest code of the current length and
  // `index` the place of its symbol. With the lengths {2, 1, 0, 2}, bit 0 gives symbol 1 at once;
  // bits 1, 1 make code 3, `first` is 2 and `index` 1, so the result is symbols[2] = 3.
  unsigned Decode(const Code& c) {
    int code = 0;
    int first = 0;
    int index = 0;
    for (unsigned l = 1; l < 16; ++l) {
      code |= static_cast<int>(Bits(1));
      const int n = static_cast<int>(c.count[l]);
      if (code - n < first) return c.symbols[static_cast<std::size_t>(index + (code - first))];
      index += n;
      first += n;
      first <<= 1;
      code <<= 1;
    }
    // No code of up to 15 bits matched. The value lies above every real symbol, so callers can
    // tell it by range.
    return 0xFFFF;
  }
  const Bytes& in_;
  std::size_t pos_ = 0;

 public:
  std::uint64_t output_ = 0;  // the bytes the counted symbols make, to check the count by
};

struct Corpus {
  std::string name;
  Bytes data;
  Bytes stream;                       // our compressor's -lh5- stream
  Bytes lzh;                          // the same stream in a level-0 .lzh archive
  Bytes gzip;                         // the same content as a gzip member of libdeflate at level 6
  std::uint64_t symbols = 0;          // of our stream
  std::uint64_t blocks = 0;           // of our stream
  std::uint64_t deflate_symbols = 0;  // of the gzip member
};

std::vector<Corpus>& Corpora() {
  // Built once, on the first call, and then kept unchanged until the program ends. The benchmarks
  // may therefore hold references into it and name a corpus by its index.
  static std::vector<Corpus> corpora = [] {
    std::vector<Corpus> c;
    const auto all = [](const fs::path&) { return true; };
    // Text: the licences, the documentation's plain texts and the man pages.
    const auto licences = FilesUnder("/usr/share/common-licenses", all);
    const auto docs = FilesUnder("/usr/share/doc", IsText);
    const auto man = FilesUnder("/usr/share/man/man1", all);
    Bytes text = Gather(licences, 2u << 20);
    Bytes doc_text = Gather(docs, 6u << 20);
    // Man pages are installed gzipped, so they are unpacked here; as they stand they would be
    // compressed data within the text corpus.
    Bytes man_text = Gather(man, 8u << 20, true);
    text.insert(text.end(), doc_text.begin(), doc_text.end());
    text.insert(text.end(), man_text.begin(), man_text.end());
    // Executables: programs, then shared objects.
    Bytes exe = Gather(FilesUnder("/usr/bin", all), 8u << 20);
    Bytes libs = Gather(FilesUnder("/usr/lib/x86_64-linux-gnu",
                                   [](const fs::path& p) {
                                     return p.filename().string().find(".so") != std::string::npos;
                                   }),
                        8u << 20);
    exe.insert(exe.end(), libs.begin(), libs.end());
    // A tarball of documentation, programs and libraries, interleaved by name.
    std::vector<fs::path> tree = FilesUnder("/usr/share/doc", all);
    const auto bins = FilesUnder("/usr/lib/x86_64-linux-gnu", all);
    tree.insert(tree.end(), bins.begin(), bins.end());
    // Sorting by file name mixes the two trees, so documentation does not fill the limit before
    // the first library is reached. The full path breaks ties between equal names, which keeps the
    // order the same on each run.
    std::sort(tree.begin(), tree.end(), [](const fs::path& a, const fs::path& b) {
      return a.filename() < b.filename() || (a.filename() == b.filename() && a < b);
    });
    Bytes tarball = Tarball(tree, 20u << 20);
    // Already compressed: the packages' own gzip files, as they stand.
    Bytes packed = Gather(
        FilesUnder("/usr/share/doc", [](const fs::path& p) { return p.extension() == ".gz"; }),
        8u << 20);
    const auto add = [&c](const char* name, Bytes data) {
      c.emplace_back();
      c.back().name = name;
      c.back().data = std::move(data);
    };
    add("text", std::move(text));
    add("executables", std::move(exe));
    add("tarball", std::move(tarball));
    add("compressed", std::move(packed));
    add("log", LogLines(16u << 20));
    // A directory that is missing on this machine leaves its corpus empty. Such a corpus has to go
    // before the loop below and the tables, which divide by the data's size. It also means an
    // index does not stand for a fixed corpus, so main() finds the tarball by name.
    std::erase_if(c, [](const Corpus& k) { return k.data.empty(); });
    for (auto& k : c) {
      qza::CompressStats stats;
      k.stream = qza::CompressLh5(k.data, {}, &stats);
      k.symbols = stats.symbols;
      k.blocks = stats.blocks;
      k.lzh = qza::WrapLevel0(k.data, k.stream);
      libdeflate_compressor* z = libdeflate_alloc_compressor(6);
      // The buffer is first made as large as the worst case for this input, then cut to the size
      // that was really written.
      k.gzip.resize(libdeflate_gzip_compress_bound(z, k.data.size()));
      k.gzip.resize(
          libdeflate_gzip_compress(z, k.data.data(), k.data.size(), k.gzip.data(), k.gzip.size()));
      libdeflate_free_compressor(z);
      DeflateSymbols counter(k.gzip);
      k.deflate_symbols = counter.Count();
      // A wrong step in the bit reading would throw off all that follows, so the bytes the counted
      // symbols make are compared with the known size. On a mismatch the count is dropped and the
      // corpus stays in the benchmarks.
      if (counter.output_ != k.data.size()) {
        std::fprintf(stderr, "bench_lh5: the DEFLATE symbols of %s make %llu bytes, not %zu\n",
                     k.name.c_str(), static_cast<unsigned long long>(counter.output_),
                     k.data.size());
        k.deflate_symbols = 0;
      }
    }
    return c;
  }();
  return corpora;
}

// ExpandStream over memory; each chunk is checksummed and copied out, as the loader does with
// a member file.
struct OurState {
  // The callbacks given to ExpandStream have no context argument, so their state is global. The
  // pointers own nothing, and BM_Expand sets the whole struct anew for each iteration.
  const Bytes* stream;
  std::size_t offset;
  std::uint8_t* out;
  std::uint32_t crc;
} g_ours;

std::uint16_t OurRead(std::uint8_t* buffer, std::uint16_t capacity) {
  // The result fits 16 bits because `capacity` does. At the end of the stream it is 0.
  std::size_t n = std::min<std::size_t>(capacity, g_ours.stream->size() - g_ours.offset);
  std::memcpy(buffer, g_ours.stream->data() + g_ours.offset, n);
  g_ours.offset += n;
  return static_cast<std::uint16_t>(n);
}

int OurWrite(const std::uint8_t* buffer, std::uint16_t count) {
  // The checksum is taken for its cost, so that the timing covers it; whether the output is right
  // is decided by the comparison in BM_Expand.
  g_ours.crc = Crc32Update(g_ours.crc, buffer, count);
  std::memcpy(g_ours.out, buffer, count);
  g_ours.out += count;
  return 1;
}

void BM_Expand(benchmark::State& state, std::size_t index) {
  const Corpus& c = Corpora()[index];
  // Allocated once outside the timed loop and made exactly as long as the size given to
  // ExpandStream, since OurWrite moves through it without a bound of its own.
  Bytes out(c.data.size());
  for (auto _ : state) {
    g_ours = {&c.stream, 0, out.data(), 0xFFFFFFFFu};
    std::uint16_t error = 0;
    if (!ExpandStream(OurRead, OurWrite, static_cast<std::uint32_t>(c.data.size()), error)) {
      state.SkipWithError("expansion failed");
      return;
    }
    benchmark::DoNotOptimize(out.data());
  }
  // Compared after the loop so that the check is not timed; it covers the output of the last
  // iteration.
  if (out != c.data) state.SkipWithError("wrong output");
  // Counts output bytes, not compressed input. This sets the bytes_per_second counter that
  // RatioReporter collects, so all expansion benchmarks have to count the same way for the ratios
  // to hold.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.data.size()));
}

struct MemoryStream {
  const Bytes* data;
  std::size_t offset;
};

int LhasaRead(void* handle, void* buf, size_t len) {
  auto* m = static_cast<MemoryStream*>(handle);
  std::size_t n = std::min(len, m->data->size() - m->offset);
  std::memcpy(buf, m->data->data() + m->offset, n);
  m->offset += n;
  return static_cast<int>(n);
}

void BM_Lhasa(benchmark::State& state, std::size_t index) {
  const Corpus& c = Corpora()[index];
  Bytes out(c.data.size());
  // The two null members are the skip and close callbacks, which liblhasa treats as optional. A
  // MemoryStream on the stack has nothing to close.
  static const LHAInputStreamType type = {LhasaRead, nullptr, nullptr};
  for (auto _ : state) {
    // The archive is opened afresh in each iteration, so reading its header is part of the time,
    // as it is in BM_Libarchive.
    MemoryStream m{&c.lzh, 0};
    LHAInputStream* in = lha_input_stream_new(&type, &m);
    LHAReader* reader = lha_reader_new(in);
    if (lha_reader_next_file(reader) == nullptr) {
      state.SkipWithError("lhasa: no member");
      return;
    }
    std::size_t done = 0;
    // A read may give less than was asked for, so it is repeated until the buffer is full. A 0
    // ends the loop early, and the size check below then reports it.
    while (done < out.size()) {
      std::size_t n = lha_reader_read(reader, out.data() + done, out.size() - done);
      if (n == 0) break;
      done += n;
    }
    // The reader works on the input stream, so it is freed first.
    lha_reader_free(reader);
    lha_input_stream_free(in);
    if (done != out.size()) {
      state.SkipWithError("lhasa: short output");
      return;
    }
  }
  if (out != c.data) state.SkipWithError("lhasa: wrong output");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.data.size()));
}

void BM_Libarchive(benchmark::State& state, std::size_t index) {
  const Corpus& c = Corpora()[index];
  Bytes out(c.data.size());
  for (auto _ : state) {
    struct archive* a = archive_read_new();
    // Only the LHA format is enabled, so libarchive does not try other formats on the data.
    archive_read_support_format_lha(a);
    archive_read_open_memory(a, c.lzh.data(), c.lzh.size());
    struct archive_entry* entry = nullptr;
    if (archive_read_next_header(a, &entry) != ARCHIVE_OK) {
      // The message belongs to `a`, so it is passed on before the archive is freed.
      state.SkipWithError(archive_error_string(a));
      archive_read_free(a);
      return;
    }
    std::size_t done = 0;
    while (done < out.size()) {
      la_ssize_t n = archive_read_data(a, out.data() + done, out.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    archive_read_free(a);
    if (done != out.size()) {
      state.SkipWithError("libarchive: short output");
      return;
    }
  }
  if (out != c.data) state.SkipWithError("libarchive: wrong output");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.data.size()));
}

// The whole member in one call, its CRC-32 checked, as libdeflate-gunzip does it.
void BM_Libdeflate(benchmark::State& state, std::size_t index) {
  const Corpus& c = Corpora()[index];
  Bytes out(c.data.size());
  // One decompressor serves all iterations, so its allocation is not timed.
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  for (auto _ : state) {
    std::size_t done = 0;
    if (libdeflate_gzip_decompress(d, c.gzip.data(), c.gzip.size(), out.data(), out.size(),
                                   &done) != LIBDEFLATE_SUCCESS ||
        done != out.size()) {
      state.SkipWithError("libdeflate: failed");
      // Leaves by break instead of return, so that the decompressor is still freed below.
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  libdeflate_free_decompressor(d);
  if (out != c.data) state.SkipWithError("libdeflate: wrong output");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.data.size()));
}

const Bytes& CrcInput() {
  static Bytes data = [] {
    // 64 MiB from a fixed seed, the same in each run. The size is a multiple of 8, so the last
    // 8-byte copy ends exactly at the end.
    Bytes d(64u << 20);
    std::mt19937_64 rng(5);
    for (std::size_t i = 0; i < d.size(); i += 8) {
      std::uint64_t v = rng();
      std::memcpy(d.data() + i, &v, 8);
    }
    return d;
  }();
  return data;
}

void BM_Crc32Update(benchmark::State& state) {
  const Bytes& d = CrcInput();
  std::uint32_t c = 0;
  for (auto _ : state) {
    c = 0xFFFFFFFFu;
    // In the pieces the loader uses: one chunk at a time.
    for (std::size_t at = 0; at < d.size(); at += 16384) {
      c = Crc32Update(c, d.data() + at, 16384);
    }
    benchmark::DoNotOptimize(c);
  }
  // Crc32Update works on the bare register: the caller starts it at all ones and inverts it at the
  // end. zlib's crc32 does both itself, hence the ~ on one side only.
  if (~c != crc32(0, d.data(), static_cast<uInt>(d.size()))) state.SkipWithError("differs");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.size()));
}

void BM_ZlibCrc32(benchmark::State& state) {
  const Bytes& d = CrcInput();
  for (auto _ : state) {
    uLong c = crc32(0, d.data(), static_cast<uInt>(d.size()));
    benchmark::DoNotOptimize(c);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.size()));
}

void BM_Crc32ByteLoop(benchmark::State& state) {
  const Bytes& d = CrcInput();
  for (auto _ : state) {
    std::uint32_t c = crc32_detail::UpdateBytewise(0xFFFFFFFFu, d.data(), d.size());
    benchmark::DoNotOptimize(c);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.size()));
}

// The compressor in process on the tarball (the same member qza c packs), both thread counts.
void BM_QzaCompress(benchmark::State& state, std::size_t index, unsigned threads) {
  const Corpus& c = Corpora()[index];
  qza::CompressOptions options;
  options.threads = threads;
  std::size_t size = 0;
  for (auto _ : state) {
    // Making and freeing the result vector falls within the timed part; only its size is kept, for
    // the percentage below.
    size = qza::CompressLh5(c.data, options).size();
    benchmark::DoNotOptimize(size);
  }
  state.counters["percent"] =
      100.0 * static_cast<double>(size) / static_cast<double>(c.data.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.data.size()));
}

// Keeps each benchmark's median bytes per second for the tables: the median aggregate where
// repetitions make one (the only figure left with --benchmark_report_aggregates_only), else the
// median of the runs.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      auto it = r.counters.find("bytes_per_second");
      if (it == r.counters.end()) continue;
      // The run name has no aggregate suffix, so single runs and their median share one key, and
      // it is the name given at registration that Rate() is asked for.
      const std::string name = r.run_name.str();
      if (r.run_type == Run::RT_Aggregate) {
        // With repetitions the library also reports other aggregates, such as mean and standard
        // deviation; they are passed over so that they do not mix with the samples. Dividing by
        // 1e6 makes these decimal megabytes.
        if (r.aggregate_name == "median") medians_[name] = it->second.value / 1e6;
      } else {
        samples_[name].push_back(it->second.value / 1e6);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // Output MB/s, or 0 when the benchmark did not run.
  double Rate(const std::string& name) const {
    // The library's own median wins over the samples when both are there.
    if (auto m = medians_.find(name); m != medians_.end()) return m->second;
    auto s = samples_.find(name);
    if (s == samples_.end() || s->second.empty()) return 0.0;
    std::vector<double> v = s->second;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    // With an even count the two middle values are averaged: 10, 20, 30, 40 gives (20 + 30) / 2 =
    // 25.
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }

 private:
  std::map<std::string, double> medians_;
  std::map<std::string, std::vector<double>> samples_;
};

}  // namespace

void WriteCorpora(const fs::path& dir) {
  fs::create_directories(dir);
  auto put = [&](const std::string& name, const Bytes& b) {
    std::ofstream f(dir / name, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  };
  for (const Corpus& c : Corpora()) {
    put(c.name + ".bin", c.data);
    put(c.name + ".lzh", c.lzh);
    put(c.name + ".gz", c.gzip);
  }
}

int main(int argc, char** argv) {
  // Handled before the benchmark library sees the arguments, and only in exactly this form.
  if (argc == 3 && std::string(argv[1]) == "--write-corpora") {
    WriteCorpora(argv[2]);
    return 0;
  }
  // Builds all corpora now, before anything is timed. The names registered below depend on which
  // of them exist.
  const auto& corpora = Corpora();
  std::size_t tarball = 0;
  for (std::size_t i = 0; i < corpora.size(); ++i) {
    const std::string& n = corpora[i].name;
    if (n == "tarball") tarball = i;
    benchmark::RegisterBenchmark(("expand/ours/" + n).c_str(), BM_Expand, i)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("expand/lhasa/" + n).c_str(), BM_Lhasa, i)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("expand/libarchive/" + n).c_str(), BM_Libarchive, i)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("expand/libdeflate/" + n).c_str(), BM_Libdeflate, i)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("crc32/ours", BM_Crc32Update)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("crc32/zlib", BM_ZlibCrc32)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("crc32/byteloop", BM_Crc32ByteLoop)->Unit(benchmark::kMillisecond);
  // The index is captured by value, and the thread count is the compressor's default, the same one
  // printed with the result at the end.
  benchmark::RegisterBenchmark("compress/qza/tarball", [tarball](benchmark::State& st) {
    BM_QzaCompress(st, tarball, qza::CompressOptions{}.threads);
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("compress/qza-1-thread/tarball", [tarball](benchmark::State& st) {
    BM_QzaCompress(st, tarball, 1);
  })->Unit(benchmark::kMillisecond);

  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  // The rates exist only once this returns, so all tables come after it.
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto rate = [&](const std::string& name) { return reporter.Rate(name); };

  std::printf(
      "\nexpansion, median output MB/s and ratios (targets: >= 2x libarchive, >= 6x lhasa):\n");
  std::printf("  %-12s %8s %8s %8s %8s %8s %9s %9s   %s\n", "corpus", "ours", "lhasa", "libarch",
              "deflate", "x lhasa", "x libarch", "x deflate", "sizes");
  // A benchmark left out by a filter has rate 0; the ratio is then shown as 0 instead of being
  // divided by it.
  const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
  for (const auto& c : corpora) {
    const double o = rate("expand/ours/" + c.name);
    const double l = rate("expand/lhasa/" + c.name);
    const double a = rate("expand/libarchive/" + c.name);
    const double d = rate("expand/libdeflate/" + c.name);
    std::printf(
        "  %-12s %8.1f %8.1f %8.1f %8.1f %8.2f %9.2f %9.2f   lh5 %.2f %%, gzip %.2f %% of %zu "
        "bytes\n",
        c.name.c_str(), o, l, a, d, ratio(o, l), ratio(o, a), ratio(o, d),
        100.0 * static_cast<double>(c.stream.size()) / static_cast<double>(c.data.size()),
        100.0 * static_cast<double>(c.gzip.size()) / static_cast<double>(c.data.size()),
        c.data.size());
  }
  // Symbols are what a decoder works through: a DEFLATE stream of the same data may need fewer
  // (its window is 32 KB), so the fair figure is symbols per second.
  std::printf(
      "\ndecoder per symbol, ours (-lh5-, qza c) and libdeflate's (gzip level 6), medians:\n");
  std::printf("  %-12s %8s %8s %8s %8s %8s %8s %8s %9s\n", "corpus", "blocks", "sym/B", "sym/B",
              "MB/s", "MB/s", "ns/sym", "ns/sym", "sym/s");
  std::printf("  %-12s %8s %8s %8s %8s %8s %8s %8s %9s\n", "", "ours", "ours", "deflate", "ours",
              "deflate", "ours", "deflate", "x deflate");
  for (const auto& c : corpora) {
    const double o = rate("expand/ours/" + c.name);
    const double d = rate("expand/libdeflate/" + c.name);
    const double bytes = static_cast<double>(c.data.size());
    const double so = static_cast<double>(c.symbols) / bytes;
    const double sd = static_cast<double>(c.deflate_symbols) / bytes;
    // ns per symbol: 1e3 / (MB/s * symbols per byte).
    const double no = o > 0 ? 1e3 / (o * so) : 0.0;
    // For example, 500 MB/s at 0.2 symbols per byte is 100 million symbols a second, and 1e3 /
    // (500 * 0.2) = 10 ns each.
    const double nd = d > 0 ? 1e3 / (d * sd) : 0.0;
    // The last column is libdeflate's time per symbol over ours, so above 1 means our decoder
    // spends less time on a symbol.
    std::printf("  %-12s %8llu %8.4f %8.4f %8.1f %8.1f %8.2f %8.2f %9.3f\n", c.name.c_str(),
                static_cast<unsigned long long>(c.blocks), so, sd, o, d, no, nd,
                no > 0 ? nd / no : 0.0);
  }
  // One line per corpus for scripts: the ratio of symbols per second (target >= 1.0).
  for (const auto& c : corpora) {
    // Bytes per second times the symbols of the whole corpus. Both sides should also be divided by
    // the corpus size, but it is the same for both and cancels in the ratio.
    const double o = rate("expand/ours/" + c.name) * static_cast<double>(c.symbols);
    const double d = rate("expand/libdeflate/" + c.name) * static_cast<double>(c.deflate_symbols);
    std::printf("row decoder-symbols-per-second %s %.3f\n", c.name.c_str(), ratio(o, d));
  }
  const double co = rate("crc32/ours");
  const double cz = rate("crc32/zlib");
  std::printf(
      "\nCRC-32 over 64 MiB: ours %.0f MB/s, zlib %.0f MB/s, byte loop %.0f MB/s; ours/zlib %.2f\n",
      co, cz, rate("crc32/byteloop"), ratio(co, cz));
  const double q4 = rate("compress/qza/tarball");
  const double q1 = rate("compress/qza-1-thread/tarball");
  // Skipped when a filter left out both compressor benchmarks; if only one ran, the other shows as
  // 0.
  if (q4 > 0 || q1 > 0) {
    std::printf(
        "\ncompression in process of the tarball: %.1f MB/s on %u threads, %.1f MB/s on one"
        " (the comparison with jlha is whole_process.sh's)\n",
        q4, qza::CompressOptions{}.threads, q1);
  }
  benchmark::Shutdown();
  return 0;
}
