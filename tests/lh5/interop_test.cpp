// Interoperation with other -lh5- implementations, run as black boxes: streams made by jlha
// expand in our decoder; our compressor's streams expand in liblhasa's lhasa and in jlha.
// And the qza tool from end to end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "compress.h"
#include "korvelin/expand.h"
#include "lh5_test_util.h"
#include "platform/host/little_endian.h"
#include "qza_archive.h"
#include "replay.h"

namespace fs = std::filesystem;

namespace {

// The shell's own lookup sets the exit status, so a missing tool lets a test skip instead of fail.
bool HaveCommand(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

int Shell(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str());
}

// Keeps a path with spaces as one shell word; the path itself must hold no single quote.
std::string Quote(const fs::path& p) {
  return "'" + p.string() + "'";
}

std::vector<std::uint8_t> ReadBytes(const fs::path& p) {
  std::string s = orven::test::ReadFileBytes(p);
  return {s.begin(), s.end()};
}

void WriteBytes(const fs::path& p, const std::vector<std::uint8_t>& b) {
  orven::test::WriteFileBytes(p, std::string(b.begin(), b.end()));
}

// Inputs of different kinds, made here so that the test needs no files of the machine beyond
// its own executable.
std::vector<std::pair<std::string, std::vector<std::uint8_t>>> Corpus() {
  // The order matters: the qza tool test pairs these entries with its file names by index. Fixed
  // seeds make the generated entries the same on each run.
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> corpus;
  {
    static const char* words[] = {"Velmora ", "installer ", "loads ",  "the ",
                                  "archive ", "from ",      "disk ",   "one",
                                  ".\r\n",    "member ",    "window ", "of "};
    std::mt19937 rng(3);
    std::vector<std::uint8_t> text;
    while (text.size() < 300000) {
      std::string w = words[rng() % 12];
      text.insert(text.end(), w.begin(), w.end());
    }
    corpus.emplace_back("text", text);
  }
  {
    auto exe = ReadBytes("/proc/self/exe");
    // Caps the test's own executable at 1 MiB; taking the minimum keeps a smaller one from being
    // padded with zeros.
    exe.resize(std::min<std::size_t>(exe.size(), 1u << 20));
    corpus.emplace_back("executable", exe);
  }
  corpus.emplace_back("one byte", std::vector<std::uint8_t>(1 << 20, 'A'));
  {
    std::mt19937 rng(4);
    std::vector<std::uint8_t> random(100000);
    for (auto& b : random) {
      b = static_cast<std::uint8_t>(rng());
    }
    corpus.emplace_back("random", random);
  }
  return corpus;
}

// The portable loop over a stream in memory, for comparison with ExpandStream's fast loop.
struct PortableRun {
  const std::vector<std::uint8_t>* stream;
  std::size_t offset;
  std::vector<std::uint8_t> output;
} g_portable;

// The callbacks are passed as plain functions and cannot capture, so their input, position and
// output live in g_portable. It is set afresh for each call, which drops the output of the run
// before. Calls must not overlap.
std::vector<std::uint8_t> ExpandPortably(const std::vector<std::uint8_t>& stream,
                                         std::uint32_t size) {
  g_portable = {&stream, 0, {}};
  auto read = [](std::uint8_t* buffer, std::uint16_t capacity) -> std::uint16_t {
    // At the end of the stream this gives 0, which tells the loop that no input is left.
    const std::size_t n =
        std::min<std::size_t>(capacity, g_portable.stream->size() - g_portable.offset);
    std::copy_n(g_portable.stream->begin() + static_cast<long>(g_portable.offset), n, buffer);
    g_portable.offset += n;
    return static_cast<std::uint16_t>(n);
  };
  auto write = [](const std::uint8_t* buffer, std::uint16_t count) -> int {
    g_portable.output.insert(g_portable.output.end(), buffer, buffer + count);
    return 1;
  };
  std::uint16_t error = 0;
  if (ExpandStreamWith(ExpandLoop::kPortable, read, write, size, error) == 0) {
    // The failure is recorded but the run goes on, and the bytes delivered so far are returned for
    // the caller to compare.
    ADD_FAILURE() << "the portable loop failed with " << error;
  }
  return g_portable.output;
}

// Takes the packed bytes out of the archive by hand and runs them through both loops, so a fault
// in one loop shows apart from the other.
TEST(Interop, JlhaStreamsExpandInOurDecoder) {
  if (!HaveCommand("jlha")) {
    GTEST_SKIP() << "jlha is not installed";
  }
  const fs::path dir = orven::test::MakeTempDir("jlha");
  int compressed_members = 0;
  for (const auto& [name, data] : Corpus()) {
    SCOPED_TRACE(name);
    WriteBytes(dir / "IN.BIN", data);
    // Removes the archive of the previous input, so that the header read below can only belong to
    // this one.
    fs::remove(dir / "OUT.LZH");
    ASSERT_EQ(Shell("cd " + Quote(dir) + " && jlha a0o5q OUT.LZH IN.BIN"), 0);
    auto lzh = ReadBytes(dir / "OUT.LZH");
    // Guards the fixed header positions read below, the highest of which is 20.
    ASSERT_GT(lzh.size(), 22u);
    const std::string method(lzh.begin() + 2, lzh.begin() + 7);
    if (method == "-lh0-") {
      continue;  // jlha stores what does not shrink
    }
    ASSERT_EQ(method, "-lh5-");
    ASSERT_EQ(lzh[20], 0) << "level-0 header expected";
    const std::uint32_t packed = le::Read32(lzh, 7).value();
    // The first byte counts the header without its first two bytes: a value of 28 puts the packed
    // data at offset 30.
    const std::size_t start = 2u + lzh[0];
    ASSERT_LE(start + packed, lzh.size());
    std::vector<std::uint8_t> stream(lzh.begin() + static_cast<long>(start),
                                     lzh.begin() + static_cast<long>(start + packed));
    auto run = lh5test::Expand(stream, static_cast<std::uint32_t>(data.size()));
    ASSERT_EQ(run.result, 1) << "error " << run.error;
    // Compared as a plain truth value, so a mismatch does not print up to a megabyte of bytes.
    EXPECT_TRUE(run.output == data);
    EXPECT_TRUE(ExpandPortably(stream, static_cast<std::uint32_t>(data.size())) == data);
    ++compressed_members;
  }
  // Stored members skip the decoder, so without this count the test could pass having expanded
  // nothing. Of the four inputs, only the random bytes are expected not to shrink.
  EXPECT_GE(compressed_members, 3);
}

// One installed tool is enough; with both, each must expand each archive.
TEST(Interop, OurStreamsExpandInOtherDecoders) {
  std::vector<std::string> tools;
  for (const char* t : {"lhasa", "jlha"}) {
    if (HaveCommand(t)) {
      tools.push_back(t);
    }
  }
  if (tools.empty()) {
    GTEST_SKIP() << "neither lhasa nor jlha is installed";
  }
  const fs::path dir = orven::test::MakeTempDir("ours");
  for (const auto& [name, data] : Corpus()) {
    SCOPED_TRACE(name);
    WriteBytes(dir / "ours.lzh", qza::WrapLevel0(data, qza::CompressLh5(data)));
    for (const std::string& tool : tools) {
      SCOPED_TRACE(tool);
      const fs::path out = dir / ("out-" + tool);
      // An empty directory for each input keeps a file.bin left by the previous one from passing
      // as this result, and the tool never meets a file it would have to overwrite.
      fs::remove_all(out);
      fs::create_directories(out);
      ASSERT_EQ(Shell("cd " + Quote(out) + " && " + tool + " xq ../ours.lzh"), 0);
      ASSERT_TRUE(fs::exists(out / "file.bin"));
      EXPECT_TRUE(ReadBytes(out / "file.bin") == data);
    }
  }
}

TEST(QzaTool, CorpusRoundTripAndErrors) {
  const fs::path dir = orven::test::MakeTempDir("qza");
  const std::string qza = QZA_PATH;
  std::string files;
  auto corpus = Corpus();
  // One name for each Corpus entry, in the same order. They hold no spaces, as they go into the
  // command unquoted.
  const char* names[] = {"TEXT.TXT", "PROGRAM.EXE", "ONE.DAT", "RANDOM.BIN"};
  for (std::size_t i = 0; i < corpus.size(); ++i) {
    WriteBytes(dir / names[i], corpus[i].second);
    files += " " + std::string(names[i]);
  }
  // Packing runs inside the directory so that the members are given by bare name, which is also
  // how they are looked up under "out" later.
  ASSERT_EQ(Shell("cd " + Quote(dir) + " && " + qza + " c INSTALL.QZA" + files), 0);
  EXPECT_EQ(Shell(qza + " t " + Quote(dir / "INSTALL.QZA")), 0);
  EXPECT_EQ(Shell(qza + " l " + Quote(dir / "INSTALL.QZA")), 0);
  ASSERT_EQ(Shell(qza + " x " + Quote(dir / "INSTALL.QZA") + " " + Quote(dir / "out")), 0);
  for (std::size_t i = 0; i < corpus.size(); ++i) {
    EXPECT_TRUE(ReadBytes(dir / "out" / names[i]) == corpus[i].second) << names[i];
  }
  // A damaged checksum: t and x both fail with 2001 on standard error.
  auto archive = ReadBytes(dir / "INSTALL.QZA");
  // Flipping a bit with XOR changes the byte whatever it held, so the damage does not depend on
  // the data.
  archive[31 + 10] ^= 1;
  WriteBytes(dir / "BAD.QZA", archive);
  for (const char* command : {" t ", " x "}) {
    SCOPED_TRACE(command);
    std::string line = qza + command + Quote(dir / "BAD.QZA");
    // Only extraction takes a target directory.
    if (std::string(command) == " x ") {
      line += " " + Quote(dir / "bad-out");
    }
    // Shell would discard standard error, so the command is run directly with it sent to a file.
    // Each run overwrites that file, so the code found in it comes from this command.
    EXPECT_NE(std::system((line + " >/dev/null 2>" + Quote(dir / "err.txt")).c_str()), 0);
    EXPECT_NE(orven::test::ReadFileBytes(dir / "err.txt").find("2001"), std::string::npos);
  }
  // A missing archive is 2000; a name that is no DOS name is refused when packing.
  EXPECT_NE(std::system((qza + " x " + Quote(dir / "NONE.QZA") + " " + Quote(dir / "o2") +
                         " >/dev/null 2>" + Quote(dir / "err.txt"))
                            .c_str()),
            0);
  EXPECT_NE(orven::test::ReadFileBytes(dir / "err.txt").find("2000"), std::string::npos);
  // The file really exists, so packing cannot fail for want of it. Its name has 18 characters
  // before the dot, where DOS allows 8.
  WriteBytes(dir / "much-too-long-name.txt", {1, 2, 3});
  EXPECT_NE(Shell("cd " + Quote(dir) + " && " + qza + " c X.QZA much-too-long-name.txt"), 0);
}

}  // namespace
