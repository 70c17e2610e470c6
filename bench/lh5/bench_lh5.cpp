// Output MB/s of ExpandStream, liblhasa's reader and libarchive's LHA reader on the same
// streams, with libdeflate's gzip decoder on the same content (compressed at its level 6) as
// the reference of the DEFLATE family; Crc32Update against zlib's crc32(); qza's compressor against
// jlha. Corpora are gathered at run time from files on the machine, nothing large is kept in the
// tree.
//
//   bench_lh5 [google benchmark flags]
//   bench_lh5 --write-corpora DIR   writes each corpus as NAME.bin, its -lh5- stream in a
//                                   level-0 archive as NAME.lzh and libdeflate's gzip as
//                                   NAME.gz, for the whole-process comparisons
//
// After the runs a table of ratios is printed; on a busy machine add
// --benchmark_repetitions=5, and the fastest run of each is compared.
#include <archive.h>
#include <archive_entry.h>
#include <benchmark/benchmark.h>
#include <lhasa.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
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

Bytes ReadFile(const fs::path& p, std::size_t limit) {
  std::ifstream in(p, std::ios::binary);
  Bytes b;
  char buf[65536];
  while (in && b.size() < limit) {
    in.read(buf, sizeof buf);
    b.insert(b.end(), buf, buf + in.gcount());
  }
  if (b.size() > limit) {
    b.resize(limit);
  }
  return b;
}

// Regular files under `root` whose names pass `accept`, in a fixed order, up to `limit` bytes.
template <typename Accept>
Bytes Gather(const fs::path& root, std::size_t limit, Accept accept) {
  std::vector<fs::path> paths;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(
           root, fs::directory_options::skip_permission_denied, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) {
      break;
    }
    if (it->is_regular_file(ec) && !it->is_symlink(ec) && accept(it->path())) {
      paths.push_back(it->path());
    }
  }
  std::sort(paths.begin(), paths.end());
  Bytes out;
  for (const auto& p : paths) {
    if (out.size() >= limit) {
      break;
    }
    Bytes b = ReadFile(p, limit - out.size());
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

struct Corpus {
  std::string name;
  Bytes data;
  Bytes stream;  // our compressor's -lh5- stream
  Bytes lzh;     // the same stream in a level-0 .lzh archive
  Bytes gzip;    // the same content as a gzip member of libdeflate at level 6
};

std::vector<Corpus>& Corpora() {
  static std::vector<Corpus> corpora = [] {
    std::vector<Corpus> c;
    auto is_text = [](const fs::path& p) {
      const std::string n = p.filename().string();
      return n == "copyright" || p.extension() == ".txt" || n == "README" ||
             p.string().find("common-licenses") != std::string::npos;
    };
    Bytes text = Gather("/usr/share/doc", 8u << 20, is_text);
    Bytes licenses = Gather("/usr/share/common-licenses", 8u << 20, is_text);
    text.insert(text.end(), licenses.begin(), licenses.end());
    text.resize(std::min<std::size_t>(text.size(), 8u << 20));
    Bytes exe = Gather("/usr/bin", 8u << 20, [](const fs::path&) { return true; });
    Bytes mixed;
    // 20 MB of text and executables interleaved in 256 KB pieces.
    for (std::size_t i = 0; mixed.size() < (20u << 20); ++i) {
      const Bytes& from = (i % 2 == 0) ? text : exe;
      if (from.empty()) break;
      const std::size_t at = (i / 2 * (256u << 10)) % from.size();
      const std::size_t n = std::min<std::size_t>(256u << 10, from.size() - at);
      mixed.insert(mixed.end(), from.begin() + static_cast<long>(at),
                   from.begin() + static_cast<long>(at + n));
    }
    mixed.resize(std::min<std::size_t>(mixed.size(), 20u << 20));
    Bytes one(1u << 20, 'A');
    Bytes random(4u << 20);
    std::mt19937 rng(1);
    for (auto& b : random) b = static_cast<std::uint8_t>(rng());
    c.push_back({"text", text, {}, {}, {}});
    c.push_back({"executables", exe, {}, {}, {}});
    c.push_back({"mixed20MB", mixed, {}, {}, {}});
    c.push_back({"onebyte1MB", one, {}, {}, {}});
    c.push_back({"random", random, {}, {}, {}});
    for (auto& k : c) {
      k.stream = qza::CompressLh5(k.data);
      k.lzh = qza::WrapLevel0(k.data, k.stream);
      libdeflate_compressor* z = libdeflate_alloc_compressor(6);
      k.gzip.resize(libdeflate_gzip_compress_bound(z, k.data.size()));
      k.gzip.resize(
          libdeflate_gzip_compress(z, k.data.data(), k.data.size(), k.gzip.data(), k.gzip.size()));
      libdeflate_free_compressor(z);
    }
    return c;
  }();
  return corpora;
}

// ExpandStream over memory; each chunk is checksummed and copied out, as the loader does with
// a member file.
struct OurState {
  const Bytes* stream;
  std::size_t offset;
  std::uint8_t* out;
  std::uint32_t crc;
} g_ours;

std::uint16_t OurRead(std::uint8_t* buffer, std::uint16_t capacity) {
  std::size_t n = std::min<std::size_t>(capacity, g_ours.stream->size() - g_ours.offset);
  std::memcpy(buffer, g_ours.stream->data() + g_ours.offset, n);
  g_ours.offset += n;
  return static_cast<std::uint16_t>(n);
}

int OurWrite(const std::uint8_t* buffer, std::uint16_t count) {
  g_ours.crc = Crc32Update(g_ours.crc, buffer, count);
  std::memcpy(g_ours.out, buffer, count);
  g_ours.out += count;
  return 1;
}

void BM_Expand(benchmark::State& state, std::size_t index) {
  const Corpus& c = Corpora()[index];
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
  if (out != c.data) state.SkipWithError("wrong output");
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
  static const LHAInputStreamType type = {LhasaRead, nullptr, nullptr};
  for (auto _ : state) {
    MemoryStream m{&c.lzh, 0};
    LHAInputStream* in = lha_input_stream_new(&type, &m);
    LHAReader* reader = lha_reader_new(in);
    if (lha_reader_next_file(reader) == nullptr) {
      state.SkipWithError("lhasa: no member");
      return;
    }
    std::size_t done = 0;
    while (done < out.size()) {
      std::size_t n = lha_reader_read(reader, out.data() + done, out.size() - done);
      if (n == 0) break;
      done += n;
    }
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
    archive_read_support_format_lha(a);
    archive_read_open_memory(a, c.lzh.data(), c.lzh.size());
    struct archive_entry* entry = nullptr;
    if (archive_read_next_header(a, &entry) != ARCHIVE_OK) {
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
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  for (auto _ : state) {
    std::size_t done = 0;
    if (libdeflate_gzip_decompress(d, c.gzip.data(), c.gzip.size(), out.data(), out.size(),
                                   &done) != LIBDEFLATE_SUCCESS ||
        done != out.size()) {
      state.SkipWithError("libdeflate: failed");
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

void BM_QzaCompress(benchmark::State& state, unsigned threads) {
  const Corpus& c = Corpora()[2];
  qza::CompressOptions options;
  options.threads = threads;
  std::size_t size = 0;
  for (auto _ : state) {
    size = qza::CompressLh5(c.data, options).size();
    benchmark::DoNotOptimize(size);
  }
  state.counters["percent"] =
      100.0 * static_cast<double>(size) / static_cast<double>(c.data.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.data.size()));
}

// Keeps every run's bytes per second for the table of ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // With repetitions the fastest run stands for the benchmark: the one least disturbed by
    // other work on the machine.
    for (const Run& r : runs) {
      if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
      auto it = r.counters.find("bytes_per_second");
      if (it == r.counters.end()) continue;
      double& best = rates[r.run_name.str()];
      best = std::max(best, it->second.value / 1e6);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> rates;
};

// jlha on the mixed file, timed from outside (the Java start-up included).
void CompareWithJlha(double ours_mb_s, double one_thread_mb_s) {
  const Corpus& c = Corpora()[2];
  const fs::path dir = fs::temp_directory_path() / ("bench_lh5_" + std::to_string(getpid()));
  fs::create_directories(dir);
  {
    std::ofstream f(dir / "MIXED.BIN", std::ios::binary);
    f.write(reinterpret_cast<const char*>(c.data.data()), static_cast<long>(c.data.size()));
  }
  const std::string cmd =
      "cd '" + dir.string() + "' && jlha a0o5q OUT.LZH MIXED.BIN >/dev/null 2>&1";
  auto t0 = std::chrono::steady_clock::now();
  const int rc = std::system(cmd.c_str());
  auto t1 = std::chrono::steady_clock::now();
  std::error_code ec;
  const auto jlha_size = fs::file_size(dir / "OUT.LZH", ec);
  const double seconds = std::chrono::duration<double>(t1 - t0).count();
  fs::remove_all(dir, ec);
  const double ours_pct =
      100.0 * static_cast<double>(c.stream.size()) / static_cast<double>(c.data.size());
  std::printf("\ncompression of the %.1f MB mixed file:\n",
              static_cast<double>(c.data.size()) / 1e6);
  std::printf("  qza c: %6.2f %%  %7.1f MB/s (%u threads; one thread %.1f MB/s)\n", ours_pct,
              ours_mb_s, qza::CompressOptions{}.threads, one_thread_mb_s);
  if (rc != 0 || ec) {
    std::printf("  jlha : not available\n");
    return;
  }
  const double jlha_pct =
      100.0 * static_cast<double>(jlha_size) / static_cast<double>(c.data.size());
  const double jlha_mb_s = static_cast<double>(c.data.size()) / 1e6 / seconds;
  std::printf("  jlha : %6.2f %%  %7.1f MB/s (whole archive, process start included)\n", jlha_pct,
              jlha_mb_s);
  std::printf("  size ratio qza/jlha %.4f, speed ratio qza/jlha %.2f\n", ours_pct / jlha_pct,
              ours_mb_s / jlha_mb_s);
}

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
  if (argc == 3 && std::string(argv[1]) == "--write-corpora") {
    WriteCorpora(argv[2]);
    return 0;
  }
  const auto& corpora = Corpora();
  for (std::size_t i = 0; i < corpora.size(); ++i) {
    const std::string& n = corpora[i].name;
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
  benchmark::RegisterBenchmark("compress/qza/mixed20MB", [](benchmark::State& st) {
    BM_QzaCompress(st, qza::CompressOptions{}.threads);
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("compress/qza-1-thread/mixed20MB", [](benchmark::State& st) {
    BM_QzaCompress(st, 1);
  })->Unit(benchmark::kMillisecond);

  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  auto rate = [&](const std::string& name) {
    auto it = reporter.rates.find(name);
    return it == reporter.rates.end() ? 0.0 : it->second;
  };
  std::printf(
      "\nexpansion, output MB/s and ratios (targets: >= 2x libarchive, >= 6x lhasa, >= 0.9x "
      "libdeflate):\n");
  std::printf("  %-12s %8s %8s %8s %8s %8s %8s %8s\n", "corpus", "ours", "lhasa", "libarch",
              "deflate", "x lhasa", "x libarch", "x deflate");
  for (const auto& c : corpora) {
    const double o = rate("expand/ours/" + c.name);
    const double l = rate("expand/lhasa/" + c.name);
    const double a = rate("expand/libarchive/" + c.name);
    const double d = rate("expand/libdeflate/" + c.name);
    std::printf(
        "  %-12s %8.1f %8.1f %8.1f %8.1f %8.2f %8.2f %8.2f   (lh5 %.2f %%, gzip %.2f %% of %zu "
        "bytes)\n",
        c.name.c_str(), o, l, a, d, l > 0 ? o / l : 0.0, a > 0 ? o / a : 0.0, d > 0 ? o / d : 0.0,
        100.0 * static_cast<double>(c.stream.size()) / static_cast<double>(c.data.size()),
        100.0 * static_cast<double>(c.gzip.size()) / static_cast<double>(c.data.size()),
        c.data.size());
  }
  const double co = rate("crc32/ours");
  const double cz = rate("crc32/zlib");
  std::printf(
      "\nCRC-32 over 64 MiB: ours %.0f MB/s, zlib %.0f MB/s, byte loop %.0f MB/s; ours/zlib %.2f\n",
      co, cz, rate("crc32/byteloop"), cz > 0 ? co / cz : 0.0);
  const double qz = rate("compress/qza/mixed20MB");
  if (qz > 0) CompareWithJlha(qz, rate("compress/qza-1-thread/mixed20MB"));
  benchmark::Shutdown();
  return 0;
}
