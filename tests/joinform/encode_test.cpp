// Encoding of the application file, and the text files under it.
#include "encode.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "application_text.h"
#include "files.h"
#include "platform/host/testing.h"
#include "pstring.h"
#include "replay.h"

namespace joinform {
namespace {

namespace fs = std::filesystem;
using orven::test::ReadFileBytes;
using orven::test::WriteFileBytes;

// Checks the line encoder, the text of runtime errors, and reading and encoding files on disk. Str
// and P convert between std::string and PString, so expectations can be written as ordinary
// strings. The file tests run with a temporary folder as the current one, since they pass bare
// file names to Assign.
std::string Str(const PString& s) {
  return std::string(s.text, s.length);
}
PString P(const std::string& s) {
  return MakePString(s.data(), s.size());
}

TEST(EncodeLine, CombinesEveryCharacterWithTheKey) {
  EXPECT_EQ(EncodeLine(P("")).length, 0);
  std::string all;
  // Values 1 to 255 make 255 characters, the longest line these tests encode.
  for (int b = 0; b < 255; ++b) all += static_cast<char>(b + 1);
  const PString encoded = EncodeLine(P(all));
  ASSERT_EQ(encoded.length, 255);
  for (int i = 0; i < 255; ++i) {
    EXPECT_EQ(static_cast<std::uint8_t>(encoded.text[i]), (i + 1) ^ JOINFORM_KEY) << i;
  }
  EXPECT_EQ(Str(EncodeLine(encoded)), all) << "encoding twice gives the line back";
}

TEST(EncodeLine, NoPrintableCharacterBecomesALineEnd) {
  for (int b = 32; b < 256; ++b) {
    const auto out = static_cast<std::uint8_t>(EncodeLine(P(std::string(1, char(b)))).text[0]);
    EXPECT_NE(out, '\r') << b;
    EXPECT_NE(out, '\n') << b;
    // 26 is the DOS end-of-file character, which would cut a text file short just as a stray line
    // end would split a line.
    EXPECT_NE(out, 26) << b;
  }
}

TEST(RuntimeErrorText, HasThreeDigitsAndFourHexDigitsEach) {
  EXPECT_EQ(Str(RuntimeErrorText(2, {0x0151, 0x00AB})), "Runtime error 002 at 0151:00AB.");
  EXPECT_EQ(Str(RuntimeErrorText(101, {0xBEEF, 0x0000})), "Runtime error 101 at BEEF:0000.");
}

// The old folder must be read before the change, so that TearDown can put it back for the tests
// that follow.
class InFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    host::ResetForTesting();
    dir_ = orven::test::MakeTempDir();
    previous_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override { fs::current_path(previous_); }
  fs::path dir_;
  fs::path previous_;
};

TEST_F(InFolder, ReadLnTakesEveryLineEndAndCutsLongLines) {
  const std::string long_line(300, 'x');
  // The long line is "d" and 300 x's, 301 characters in all. ReadLn keeps the first 255, "d" and
  // 254 x's, and the rest is dropped rather than returned as another line. The final "last" has no
  // line end and still counts as a line.
  WriteFileBytes(dir_ / "IN.TXT", "a\r\n\r\nb\rc\nd" + long_line + "\r\nlast");
  TextFile file;
  Assign(file, P("IN.TXT"));
  Reset(file, locations::kOpenPlain);
  std::vector<std::string> lines;
  while (!AtEnd(file, locations::kReadPlain))
    lines.push_back(Str(ReadLn(file, locations::kReadPlain)));
  Close(file, locations::kClosePlain);
  const std::vector<std::string> expected = {"a",   "", "b", "c", "d" + long_line.substr(0, 254),
                                             "last"};
  EXPECT_EQ(lines, expected);
}

TEST_F(InFolder, EncodeFileWritesTheApplicationAndRemovesThePlainFile) {
  const std::string plain = "\r\nOrvenhall\r\n\r\nAge: \r\n" + std::string(146, 'q') + "\r\n";
  WriteFileBytes(dir_ / "ACE.CO1", plain);
  // The older file has 545 bytes and the new text 170, so leftover bytes would show if the file
  // were overwritten without being cut.
  WriteFileBytes(dir_ / "ACE.COR",
                 "an older application, longer than the new one" + std::string(500, '!'));
  TextFile file;
  Assign(file, P("ACE.CO1"));
  // The file is only assigned here, not opened: EncodeFile does the opening itself.
  EncodeFile(file, P("ACE"), P("COR"));

  EXPECT_FALSE(fs::exists(dir_ / "ACE.CO1"));
  const std::string encoded = ReadFileBytes(dir_ / "ACE.COR");
  EXPECT_EQ(encoded, orven::test::XorApplicationText(plain));
  // Listing the whole folder also catches any extra file left behind.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"ACE.COR"});
}

}  // namespace
}  // namespace joinform
