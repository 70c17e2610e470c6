// orvdat as the group runs it: the sample built, listed and its pictures rendered, the PNGs
// compared pixel by pixel with golden PNGs (regenerated only with ORVEN_UPDATE_GOLDEN=1).
#define STB_IMAGE_IMPLEMENTATION
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "replay.h"

namespace {

namespace fs = std::filesystem;

// Three bytes a pixel, row after row without padding, so that two images of equal size can be
// compared by offset.
struct Image {
  int width = 0, height = 0;
  std::string pixels;  // RGB
};

bool Load(const fs::path& path, Image& image) {
  int channels = 0;
  // The final 3 makes stb convert to RGB whatever the PNG holds; channels merely receives the
  // file's own count.
  unsigned char* data = stbi_load(path.c_str(), &image.width, &image.height, &channels, 3);
  if (data == nullptr) return false;
  image.pixels.assign(reinterpret_cast<char*>(data),
                      static_cast<std::size_t>(image.width) * image.height * 3);
  // The buffer belongs to stb, so it is released here, after the pixels have been copied.
  stbi_image_free(data);
  return true;
}

// Runs the tool with dir as its working directory, which is why the tests can name ORV.DAT and
// other files without a path.
orven::test::RunResult Orvdat(const std::vector<std::string>& args, const fs::path& dir) {
  orven::test::RunOptions options;
  options.executable = ORVDAT_PATH;
  options.args = args;
  options.workdir = dir;
  return orven::test::RunProgram(options);
}

// Each test gets its own temporary folder with a freshly built ORV.DAT. If the build fails, the
// ASSERT in SetUp keeps the test body from running.
class Render : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = orven::test::MakeTempDir();
    const auto built =
        Orvdat({"build", "ORV.DAT", std::string(ORVDAT_SAMPLE_DIR) + "/orv.src"}, dir_);
    ASSERT_EQ(built.status, 0) << built.err;
  }
  fs::path dir_;
};

TEST_F(Render, SamplePicturesMatchTheirGoldenPngs) {
  struct Case {
    const char* entry;
    const char* golden;
  };
  for (const Case c : {Case{"0", "hall.png"}, Case{"3", "roster.png"}, Case{"7", "release.png"}}) {
    const fs::path out = dir_ / c.golden;
    const auto run = Orvdat({"render", "ORV.DAT", c.entry, out.string()}, dir_);
    ASSERT_EQ(run.status, 0) << run.err;
    const fs::path golden = fs::path(INFOVIEW_GOLDEN_DIR) / c.golden;
    const char* update = std::getenv("ORVEN_UPDATE_GOLDEN");
    // The new picture replaces the golden one and the comparison is skipped, so an update run
    // shows only that rendering worked. A value other than 1 compares as usual.
    if (update != nullptr && std::string(update) == "1") {
      fs::copy_file(out, golden, fs::copy_options::overwrite_existing);
      continue;
    }
    Image actual, expected;
    ASSERT_TRUE(Load(out, actual)) << out;
    ASSERT_TRUE(Load(golden, expected)) << golden << " is missing: run with ORVEN_UPDATE_GOLDEN=1";
    // 80 columns of 9 pixels, 50 rows of 16.
    EXPECT_EQ(actual.width, 720);
    EXPECT_EQ(actual.height, 800);
    // These two stop the test, as the loop below uses the same offsets in both images and needs
    // them equally large.
    ASSERT_EQ(actual.width, expected.width);
    ASSERT_EQ(actual.height, expected.height);
    std::size_t differing = 0;
    // Steps by whole pixels, so a pixel that differs in all three bytes counts once. At 720 by 800
    // that is 576000 comparisons.
    for (std::size_t i = 0; i < actual.pixels.size(); i += 3) {
      if (actual.pixels.compare(i, 3, expected.pixels, i, 3) != 0) ++differing;
    }
    EXPECT_EQ(differing, 0u) << c.golden;
  }
}

TEST_F(Render, ArticleRowsAreAsTheyShow) {
  const auto run = Orvdat({"render", "ORV.DAT", "1", (dir_ / "about.png").string()}, dir_);
  ASSERT_EQ(run.status, 0) << run.err;
  Image image;
  ASSERT_TRUE(Load(dir_ / "about.png", image));
  EXPECT_EQ(image.width, 720);
  EXPECT_EQ(image.height % 16, 0);
  EXPECT_GT(image.height, 16 * 23);  // longer than one page: every row, not a page
}

TEST_F(Render, ListAndRefusals) {
  const auto list = Orvdat({"list", "ORV.DAT"}, dir_);
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_NE(list.out.find("category 0: ORVEN, the group\n"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("    0 picture "), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("article"), std::string::npos);

  // An entry number that is out of range or not a number and a missing file need only fail; an
  // unknown command must give 2, and a refused build 1.
  EXPECT_NE(Orvdat({"render", "ORV.DAT", "99", "x.png"}, dir_).status, 0);
  EXPECT_NE(Orvdat({"render", "ORV.DAT", "first", "x.png"}, dir_).status, 0);
  EXPECT_NE(Orvdat({"list", "MISSING.DAT"}, dir_).status, 0);
  EXPECT_EQ(Orvdat({"frobnicate"}, dir_).status, 2);

  orven::test::WriteFileBytes(dir_ / "bad.txt", "fine\n" + std::string(81, 'w') + "\n");
  orven::test::WriteFileBytes(dir_ / "bad.src", "category C\narticle Bad = bad.txt\n");
  const auto refused = Orvdat({"build", "OUT.DAT", "bad.src"}, dir_);
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("bad.txt:2: "), std::string::npos) << refused.err;
  // A refused build must not leave an output file behind.
  EXPECT_FALSE(fs::exists(dir_ / "OUT.DAT"));
}

}  // namespace

// Without OUT.png the rows go to the terminal: one line per row, 80 cells each, in colour.
TEST_F(Render, WithoutAPictureTheRowsGoToTheTerminal) {
  orven::test::RunOptions options;
  options.executable = ORVDAT_PATH;
  options.args = {"render", "ORV.DAT", "0"};
  options.workdir = dir_;
  // Colour is expected below even with this terminal type.
  options.env = {{"TERM", "vt100"}};
  const auto run = orven::test::RunProgram(options);
  ASSERT_EQ(run.status, 0) << run.err;
  int lines = 0;
  std::size_t start = 0;
  bool found_motto = false;
  while (start < run.out.size()) {
    const std::size_t end = run.out.find('\n', start);
    ASSERT_NE(end, std::string::npos) << "the last row has no line end";
    const std::string line = run.out.substr(start, end - start);
    // The reset sequence is four bytes long, so its last occurrence must start four bytes before
    // the end of the row.
    EXPECT_EQ(line.rfind("\x1b[0m"), line.size() - 4) << "row " << lines << " ends uncoloured";
    // Without its SGR sequences a row is 80 characters (UTF-8 lead bytes counted).
    std::string text;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '\x1b') {
        // Moves i to the closing m; the loop's own step then passes it.
        i = line.find('m', i);
        ASSERT_NE(i, std::string::npos);
        continue;
      }
      text += line[i];
    }
    int characters = 0;
    // UTF-8 continuation bytes have 10 as their top bits and are left out, so a block character of
    // three bytes counts as one.
    for (const char c : text) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    EXPECT_EQ(characters, 80) << "row " << lines;
    found_motto = found_motto || text.find("the night shift never sleeps") != std::string::npos;
    ++lines;
    start = end + 1;
  }
  EXPECT_EQ(lines, 50);  // a picture always has 50 rows
  EXPECT_TRUE(found_motto);
  // The semicolon matters: the plain reset that ends each row would not match, only a sequence
  // that goes on to set something.
  EXPECT_NE(run.out.find("\x1b[0;"), std::string::npos) << "no colour was written";
}
