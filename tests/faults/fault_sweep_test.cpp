// Every operation of a kind failed in turn, N = 1, 2, ... until the run no longer meets the
// fault: each failure must be reported as the program's failure handling says and leave on disk
// only what was complete before it, and the sweep must end in a run like the clean one.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "application_text.h"
#include "joinform_roles.h"
#include "korvelin/archive.h"
#include "platform/dos/faults.h"
#include "qza_archive.h"
#include "replay.h"

namespace fs = std::filesystem;
using dos::faults::Kind;
using orven::test::ReadFileBytes;
using orven::test::RunOptions;
using orven::test::RunResult;

namespace {

// Beyond this a sweep has missed its end: the flow has fewer operations of any kind.
constexpr int kMostOperations = 400;

std::map<std::string, std::string> FolderFiles(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    files[entry.path().filename().string()] = ReadFileBytes(entry.path());
  }
  return files;
}

// ---- joinform ---------------------------------------------------------------------------

RunResult RunJoinform(const fs::path& dir, const std::string& faults) {
  RunOptions options;
  options.executable = JOINFORM_EXE;
  options.keys = joinform_test::Courier().AllKeys() + "\x1b";  // Esc at the menu that follows
  options.workdir = dir;
  if (!faults.empty()) options.env = {{"ORVEN_FAULTS", faults}};
  return orven::test::RunProgram(options);
}

// What a failing step leaves, known exactly for these steps: the code location of its report
// and the complete lines left in each file (a short write leaves half of the next line too).
struct ExactStep {
  const char* kind;
  int nth;
  const char* location;
  bool plain_left;
  std::size_t plain_lines;
  bool application_left;
  std::size_t application_lines;
};

constexpr std::size_t kAll = 35;  // the courier's lines
constexpr ExactStep kExactSteps[] = {
    {"create", 1, "0000:01A4", false, 0, false, 0},
    {"write", 1, "0000:0236", true, 0, false, 0},
    {"shortwrite", 3, "0000:0236", true, 2, false, 0},
    {"close", 1, "0000:02C9", true, kAll, false, 0},
    {"create", 2, "0151:0048", true, kAll, false, 0},
    {"open", 1, "0151:006E", true, kAll, true, 0},
    // The plain file is read 128 bytes at a time: the first six lines were encoded.
    {"read", 2, "0151:0095", true, kAll, true, 6},
    {"write", 36, "0151:00C3", true, kAll, true, 0},
    {"shortwrite", 40, "0151:00C3", true, kAll, true, 4},
    {"close", 2, "0151:00E9", true, kAll, true, kAll},
    {"close", 3, "0151:0104", true, kAll, true, kAll},
    {"create", 3, "0151:012A", true, kAll, true, kAll},
    {"close", 4, "0151:0145", true, 0, true, kAll},
    {"erase", 1, "0151:0163", true, 0, true, kAll},
};

// Checks what the step left against its exact row.
void ExpectExactStep(const ExactStep& step, const std::string& report,
                     const std::map<std::string, std::string>& files) {
  const std::vector<std::string> lines = joinform_test::Courier().ExpectedLines();
  ASSERT_EQ(lines.size(), kAll);
  const auto first = [&](std::size_t n) {
    return std::vector<std::string>(lines.begin(), lines.begin() + static_cast<long>(n));
  };
  EXPECT_TRUE(report.ends_with(std::string(" at ") + step.location + ".\r\n")) << report;
  const bool short_write = std::string(step.kind) == "shortwrite";
  EXPECT_EQ(files.contains("ACE.CO1"), step.plain_left);
  if (step.plain_left) {
    const std::string& left = files.at("ACE.CO1");
    const std::string complete = orven::test::PlainText(first(step.plain_lines));
    if (short_write && !step.application_left) {
      EXPECT_TRUE(left.starts_with(complete));
      EXPECT_GT(left.size(), complete.size());
    } else {
      EXPECT_EQ(left, complete);
    }
  }
  EXPECT_EQ(files.contains("ACE.COR"), step.application_left);
  if (step.application_left) {
    const std::string& left = files.at("ACE.COR");
    const std::string complete = orven::test::EncodedText(first(step.application_lines));
    if (short_write) {
      EXPECT_TRUE(left.starts_with(complete));
      EXPECT_GT(left.size(), complete.size());
    } else {
      EXPECT_EQ(left, complete);
    }
  }
}

// Every file operation of the courier's flow, failed one at a time: its report and status,
// and only beginnings of the two files left; for the steps of kExactSteps, exactly what.
TEST(JoinformFaultSweep, EveryFileOperationReportsItsErrorAndStops) {
  const fs::path clean_dir = orven::test::MakeTempDir("clean");
  const RunResult clean = RunJoinform(clean_dir, "");
  ASSERT_EQ(clean.status, 0) << clean.out << clean.err;
  const std::map<std::string, std::string> clean_files = FolderFiles(clean_dir);
  ASSERT_EQ(clean_files.size(), 1u);
  ASSERT_TRUE(clean_files.contains("ACE.COR"));
  const std::string& encoded = clean_files.at("ACE.COR");
  const std::string plain = orven::test::XorApplicationText(encoded);
  ASSERT_EQ(plain, joinform_test::Courier().ExpectedPlainText())
      << "the clean run is the courier's golden text";

  const std::regex report(R"(Runtime error (\d{3}) at [0-9A-F]{4}:[0-9A-F]{4}\.\r\n)");
  struct Sweep {
    const char* kind;
    int code;  // the status and the number in the report
  };
  const Sweep sweeps[] = {{"create", 5},       {"open", 2}, {"read", 5},  {"write", 5},
                          {"shortwrite", 101}, {"seek", 5}, {"close", 6}, {"erase", 5}};
  std::size_t exact_met = 0;
  for (const Sweep& sweep : sweeps) {
    int failures = 0;
    for (int nth = 1;; ++nth) {
      ASSERT_LT(nth, kMostOperations) << sweep.kind << ": the sweep does not end";
      std::string faults = std::string(sweep.kind) + ":" + std::to_string(nth);
      if (std::string(sweep.kind) != "shortwrite") faults += ":" + std::to_string(sweep.code);
      SCOPED_TRACE(faults);
      const fs::path dir = orven::test::MakeTempDir(sweep.kind + std::to_string(nth));
      const RunResult run = RunJoinform(dir, faults);
      const std::map<std::string, std::string> files = FolderFiles(dir);
      if (run.status == 0 && run.out.empty() && files == clean_files) break;  // past the flow
      ++failures;
      EXPECT_EQ(run.status, sweep.code) << run.out << run.err;
      std::smatch m;
      ASSERT_TRUE(std::regex_match(run.out, m, report)) << "[" << run.out << "]";
      EXPECT_EQ(std::stoi(m[1]), sweep.code);
      EXPECT_TRUE(run.err.empty()) << run.err;
      // Only the two files of the flow, each holding a beginning of what it should hold.
      for (const auto& [name, bytes] : files) {
        if (name == "ACE.CO1") {
          EXPECT_TRUE(plain.starts_with(bytes)) << "the plain answers file is not a prefix";
        } else if (name == "ACE.COR") {
          EXPECT_TRUE(encoded.starts_with(bytes)) << "the application file is not a prefix";
        } else {
          ADD_FAILURE() << "an unexpected file " << name;
        }
      }
      for (const ExactStep& step : kExactSteps) {
        if (std::string(step.kind) == sweep.kind && step.nth == nth) {
          ExpectExactStep(step, run.out, files);
          ++exact_met;
        }
      }
    }
    // The kinds the flow uses fail somewhere; seek is the one it never calls.
    if (std::string(sweep.kind) == "seek") {
      EXPECT_EQ(failures, 0);
    } else {
      EXPECT_GT(failures, 0) << sweep.kind;
    }
  }
  EXPECT_EQ(exact_met, std::size(kExactSteps)) << "every exact step lies inside the flow";
}

// ---- korvelin's extraction ----------------------------------------------------------------

std::vector<std::uint8_t> Text(std::size_t size, unsigned seed) {
  std::vector<std::uint8_t> out(size);
  std::uint32_t x = seed * 2654435761u + 3;
  for (auto& b : out) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>("lorem ipsum dolor\r\n"[(x >> 16) % 19]);
  }
  return out;
}

class ExtractionFaultSweep : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = orven::test::MakeTempDir("drive");
    setenv("ORVEN_DRIVE_D", root_.c_str(), 1);
    // Three members; the first spans several chunks, so that writes fail inside a member.
    members_ = {{"SETUP.BIN", Text(40000, 1), {14, 30, 1991, 6, 15}},
                {"README.TXT", Text(3000, 2), {9, 5, 2001, 12, 31}},
                {"EMPTY.DAT", {}, {0, 0, 1980, 1, 1}}};
    std::vector<std::uint8_t> archive;
    std::string reason;
    ASSERT_TRUE(qza::BuildArchive(members_, archive, reason)) << reason;
    orven::test::WriteFileBytes(root_ / "INSTALL.QZA", std::string(archive.begin(), archive.end()));
    dos::faults::Reset();
  }
  void TearDown() override {
    dos::faults::Reset();
    unsetenv("ORVEN_DRIVE_D");
  }

  // Extracts into a fresh D:\OUT; the load error, or 0 after success.
  std::uint16_t Extract() {
    fs::remove_all(root_ / "OUT");
    fs::create_directories(root_ / "OUT");
    std::uint16_t code = 0;
    const BOOL ok = ExtractArchive("D:\\INSTALL.QZA", "D:\\OUT", code);
    EXPECT_EQ(ok == TRUE, code == 0);
    return ok == TRUE ? 0 : code;
  }

  // The members written so far are the first ones in order, all complete but the last.
  void ExpectCompletePrefix(bool last_may_be_cut) {
    std::size_t present = 0;
    while (present < members_.size() && fs::exists(root_ / "OUT" / members_[present].name)) {
      ++present;
    }
    EXPECT_EQ(FolderFiles(root_ / "OUT").size(), present) << "a later member was attempted";
    for (std::size_t i = 0; i < present; ++i) {
      const std::string bytes = ReadFileBytes(root_ / "OUT" / members_[i].name);
      const std::string full(members_[i].data.begin(), members_[i].data.end());
      if (i + 1 == present && last_may_be_cut) {
        EXPECT_TRUE(full.starts_with(bytes)) << members_[i].name << " is not a prefix";
      } else {
        EXPECT_EQ(bytes, full) << members_[i].name << " is not complete";
      }
    }
  }

  fs::path root_;
  std::vector<qza::InputMember> members_;
};

TEST_F(ExtractionFaultSweep, EveryOperationGivesItsLoadError) {
  ASSERT_EQ(Extract(), 0);
  struct Sweep {
    Kind kind;
    const char* name;
    std::vector<std::uint16_t> codes;  // the load errors this kind of fault may give
  };
  // Opening for reading is the archive's open (2000) and the dating of a member, whose failure
  // is not reported; a close is a member's (2001), a dating's or the archive's (neither
  // reported); the decompressor's work memory refused is 2001.
  const std::vector<Sweep> sweeps = {
      {Kind::kOpen, "open", {kLoadErrorNoArchive}},
      {Kind::kCreate, "create", {kLoadErrorDisk}},
      {Kind::kRead, "read", {kLoadErrorDisk}},
      {Kind::kSeek, "seek", {kLoadErrorDisk}},
      {Kind::kWrite, "write", {kLoadErrorWrite}},
      {Kind::kShortWrite, "shortwrite", {kLoadErrorWrite}},
      {Kind::kClose, "close", {kLoadErrorMember}},
      {Kind::kErase, "erase", {}},
      {Kind::kAlloc, "alloc", {kLoadErrorMember}},
  };
  for (const Sweep& sweep : sweeps) {
    std::vector<std::uint16_t> seen;
    for (int nth = 1;; ++nth) {
      ASSERT_LT(nth, kMostOperations) << sweep.name << ": the sweep does not end";
      SCOPED_TRACE(std::string(sweep.name) + ":" + std::to_string(nth));
      dos::faults::Reset();
      dos::faults::FailNth(sweep.kind, nth);
      const std::uint16_t code = Extract();
      const bool reached = dos::faults::Count(sweep.kind) >= nth;
      dos::faults::Reset();
      if (!reached) {
        ASSERT_EQ(code, 0) << "a run that met no fault failed";
        ExpectCompletePrefix(false);
        EXPECT_EQ(FolderFiles(root_ / "OUT").size(), members_.size());
        break;
      }
      if (code == 0) {
        // Only a dating or the archive's last close may fail unseen; every member is whole.
        EXPECT_TRUE(sweep.kind == Kind::kOpen || sweep.kind == Kind::kClose) << "fault unseen";
        ExpectCompletePrefix(false);
        EXPECT_EQ(FolderFiles(root_ / "OUT").size(), members_.size());
        continue;
      }
      EXPECT_NE(std::find(sweep.codes.begin(), sweep.codes.end(), code), sweep.codes.end())
          << "load error " << code;
      seen.push_back(code);
      ExpectCompletePrefix(true);
    }
    EXPECT_EQ(seen.empty(), sweep.codes.empty()) << sweep.name;
  }
}

// ---- infoview -----------------------------------------------------------------------------

// Categories, an entry list, an entry paged, back out and quit.
const std::string kViewerKeys = std::string("\r\r\x1b") + orven::test::ExtendedKey(80) +
                                orven::test::ExtendedKey(80) + "\r\r\x1b\x1b\x1b";

RunResult RunInfoview(const fs::path& dir, const std::string& faults) {
  RunOptions options;
  options.executable = INFOVIEW_EXE;
  options.keys = kViewerKeys;
  options.workdir = dir;
  if (!faults.empty()) options.env = {{"ORVEN_FAULTS", faults}};
  return orven::test::RunProgram(options);
}

TEST(InfoviewFaultSweep, EveryFileOperationEndsTheRunQuietly) {
  const fs::path dir = orven::test::MakeTempDir("viewer");
  fs::copy_file(SAMPLE_ORV_DAT, dir / "ORV.DAT");
  const std::string dat = ReadFileBytes(dir / "ORV.DAT");
  const RunResult clean = RunInfoview(dir, "");
  ASSERT_EQ(clean.status, 0) << clean.out << clean.err;
  for (const char* kind : {"open", "seek", "read"}) {
    int failures = 0;
    for (int nth = 1;; ++nth) {
      ASSERT_LT(nth, kMostOperations) << kind << ": the sweep does not end";
      const std::string faults = std::string(kind) + ":" + std::to_string(nth);
      SCOPED_TRACE(faults);
      const RunResult run = RunInfoview(dir, faults);
      // Every failure ends at once with status 0, nothing written, the normal cursor shown.
      ASSERT_EQ(run.status, 0) << run.out << run.err;
      EXPECT_TRUE(run.out.empty() && run.err.empty()) << run.out << run.err;
      EXPECT_NE(run.events.find("cursor-shape 6 7\ncursor "), std::string::npos) << run.events;
      EXPECT_EQ(ReadFileBytes(dir / "ORV.DAT"), dat) << "the data file was changed";
      if (run.screen == clean.screen && run.events == clean.events) break;
      ++failures;
    }
    EXPECT_GT(failures, 0) << kind;
  }
  // The readers do not look at a close's result: a handle that stays open changes nothing.
  for (int nth = 1; nth <= 30; ++nth) {
    SCOPED_TRACE("close:" + std::to_string(nth));
    const RunResult run = RunInfoview(dir, "close:" + std::to_string(nth));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.screen, clean.screen);
    EXPECT_EQ(run.events, clean.events);
  }
}

}  // namespace
