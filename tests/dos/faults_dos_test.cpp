// The failure sweeps on the real int 21h: every file operation (and for infoview every
// allocation) of a flow failed in turn through ORVEN_FAULTS, in DOSBox by the DOS build and on
// the host by the Linux build, and each pair of runs must end alike: status, report, screen,
// events and every file left.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "orvdat.h"
#include "programs.h"

namespace {

using namespace std::string_literals;
using orven::test::BothRuns;
using orven::test::DosBatchCase;
using orven::test::FilesIn;
using orven::test::MakeTempDir;
using orven::test::Outcome;
using orven::test::RunBatchBothAndCompare;
using orven::test::RunOptions;
using orven::test::SameOutcome;

// Beyond this a sweep has missed its end (infoview's article takes about 350 allocations).
constexpr int kMostOperations = 600;

Outcome RunOnHost(const std::string& executable, const std::string& keys,
                  const std::map<std::string, std::string>& files, const std::string& faults) {
  RunOptions options;
  options.executable = executable;
  options.keys = keys;
  options.workdir = MakeTempDir("host");
  for (const auto& [name, bytes] : files)
    orven::test::WriteFileBytes(options.workdir / name, bytes);
  if (!faults.empty()) options.env = {{"ORVEN_FAULTS", faults}};
  return Outcome{orven::test::RunProgram(options), FilesIn(options.workdir)};
}

// Kinds whose sweep is at least this long have a DOSBox session of their own; the shorter
// ones share one, so that the sessions take about as long as each other.
constexpr std::size_t kOwnSession = 40;

// For each kind, KIND:1, KIND:2, ... until a host run ends as the clean run does (the fault
// lies past the flow); then both builds run those lists, each session of the DOS build after a
// clean run of its own, the sessions side by side. Returns how many runs met their fault.
int SweepBothBuilds(const std::string& host_exe, const std::string& dos_exe,
                    const std::string& keys, const std::map<std::string, std::string>& files,
                    const std::vector<std::string>& fault_lists) {
  const Outcome clean = RunOnHost(host_exe, keys, files, "");
  // The sessions by label: the long kinds by their name, the short ones together.
  std::map<std::string, std::vector<DosBatchCase>> sessions;
  for (const std::string& list : fault_lists) {
    std::vector<DosBatchCase> cases;
    bool ended = false;
    for (int nth = 1; nth < kMostOperations && !ended; ++nth) {
      std::string faults = list;
      faults.replace(faults.find('N'), 1, std::to_string(nth));
      cases.push_back({keys, {{"ORVEN_FAULTS", faults}}});
      ended = SameOutcome(RunOnHost(host_exe, keys, files, faults), clean);
    }
    EXPECT_TRUE(ended) << list << ": the sweep does not reach the end of the flow";
    EXPECT_GT(cases.size(), 1u) << list << ": the flow never meets it";
    // A long kind is cut into sessions of at most kOwnSession * 3 cases, run side by side.
    for (std::size_t from = 0; from < cases.size(); from += kOwnSession * 3) {
      const std::size_t to = std::min(cases.size(), from + kOwnSession * 3);
      const std::string label = cases.size() >= kOwnSession
                                    ? list.substr(0, list.find(':')) + std::to_string(from)
                                    : "short";
      std::vector<DosBatchCase>& session = sessions[label];
      if (session.empty()) session.push_back({keys, {}});
      session.insert(session.end(), cases.begin() + static_cast<long>(from),
                     cases.begin() + static_cast<long>(to));
    }
  }
  std::vector<std::future<int>> sweeps;
  for (const auto& [label, cases] : sessions) {
    sweeps.push_back(std::async(std::launch::async, [&, label = label, cases = cases] {
      const std::vector<BothRuns> both =
          RunBatchBothAndCompare(host_exe, dos_exe, files, cases, label);
      int met = 0;
      for (const BothRuns& runs : both) met += SameOutcome(runs.host, clean) ? 0 : 1;
      return met;
    }));
  }
  int met = 0;
  for (auto& sweep : sweeps) met += sweep.get();
  return met;
}

// A courier's whole questionnaire, then Esc at the menu.
const std::string kCourierKeys =
    "\r1ace\rHandle\rName\r\r555\r556\r9\r4\r14400\rR1\rR2\rR3\r\rR5\rB1\rB2\rB3\r"
    "One.\r\rThree.\r4\r5\r6\r7\r8\r9\rten\r\x1b";

TEST(FaultsOnDos, JoinformFileOperations) {
  const int met = SweepBothBuilds(ORVEN_JOINFORM_HOST, ORVEN_JOINFORM_DOS, kCourierKeys, {},
                                  {"create:N:5", "open:N:2", "read:N:5", "write:N:5",
                                   "shortwrite:N", "close:N:6", "erase:N:5"});
  EXPECT_GT(met, 100);
}

// Categories, an entry list, an article paged, back out and quit; the article is long enough
// that its rows take more than one arena of far memory.
TEST(FaultsOnDos, InfoviewFileOperationsAndAllocations) {
  orvdat::Content content;
  content.categories = {"First", "Second"};
  std::string text;
  // 56 lines of 160 letters: 112 rows of 80 cells, more than a 16 KB arena holds.
  for (int line = 0; line < 56; ++line) {
    text += "~\x1E" + std::string(160, static_cast<char>('a' + line % 26)) + "\n";
  }
  content.entries.push_back({"Long", 0, 0, text + std::string(1, orvdat::kEndByte)});
  content.entries.push_back({"Short", 1, 0, "short\n"s + std::string(1, orvdat::kEndByte)});
  content.entries.push_back(
      {"Picture", 1, 1, "\x1b[1;33mpicture"s + std::string(1, orvdat::kEndByte)});
  const std::map<std::string, std::string> files = {
      {"ORV.DAT", orvdat::Encode(content, ORV_SCRAMBLE_MASK_VALUE)}};
  const std::string keys = "\r\r\0\x51\x1b\x1b\0\x50\r\0\x50\r\x1b\x1b\x1b"s;
  const int met = SweepBothBuilds(ORVEN_INFOVIEW_HOST, ORVEN_INFOVIEW_DOS, keys, files,
                                  {"open:N", "seek:N", "read:N", "alloc:N"});
  EXPECT_GT(met, 20);
}

}  // namespace
