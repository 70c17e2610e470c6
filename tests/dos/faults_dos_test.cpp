// The failure sweeps on the real int 21h: every file operation (and for infoview every
// allocation) of a flow failed in turn through ORVEN_FAULTS, in DOSBox by the DOS build and on
// the host by the Linux build, and each pair of runs must end alike: status, report, screen,
// events and every file left.
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <string>
#include <vector>

#include "orvdat.h"
#include "programs.h"

namespace {

using namespace std::string_literals;
using orven::test::DosBatchCase;
using orven::test::DosBatchResult;
using orven::test::FilesIn;
using orven::test::MakeTempDir;
using orven::test::RunBatchInDosbox;
using orven::test::RunOptions;
using orven::test::RunResult;
using orven::test::ScreenToText;

// Beyond this a sweep has missed its end.
constexpr int kMostOperations = 200;

struct HostRun {
  std::string faults;
  RunResult run;
  std::map<std::string, std::string> files;
};

HostRun RunOnHost(const std::string& executable, const std::string& keys,
                  const std::map<std::string, std::string>& files, const std::string& faults) {
  HostRun result{faults, {}, {}};
  RunOptions options;
  options.executable = executable;
  options.keys = keys;
  options.workdir = MakeTempDir("host");
  for (const auto& [name, bytes] : files)
    orven::test::WriteFileBytes(options.workdir / name, bytes);
  if (!faults.empty()) options.env = {{"ORVEN_FAULTS", faults}};
  result.run = orven::test::RunProgram(options);
  result.files = FilesIn(options.workdir);
  return result;
}

bool SameEnd(const HostRun& a, const HostRun& b) {
  return a.run.status == b.run.status && a.run.out == b.run.out && a.run.screen == b.run.screen &&
         a.run.events == b.run.events && a.files == b.files;
}

// For each kind, the host runs KIND:1, KIND:2, ... until a run ends as the clean run does
// (the fault lies past the flow); then one DOSBox session per kind runs the same lists, the
// kinds side by side, and every pair is compared. Returns how many runs met their fault.
int SweepBothBuilds(const std::string& host_exe, const std::string& dos_exe,
                    const std::string& keys, const std::map<std::string, std::string>& files,
                    const std::vector<std::string>& fault_lists) {
  const HostRun clean = RunOnHost(host_exe, keys, files, "");
  std::vector<std::vector<HostRun>> host(fault_lists.size());
  for (std::size_t k = 0; k < fault_lists.size(); ++k) {
    host[k].push_back(clean);
    for (int nth = 1; nth < kMostOperations; ++nth) {
      std::string faults = fault_lists[k];
      faults.replace(faults.find('N'), 1, std::to_string(nth));
      host[k].push_back(RunOnHost(host_exe, keys, files, faults));
      if (SameEnd(host[k].back(), clean)) break;
    }
    EXPECT_FALSE(SameEnd(host[k][1], clean)) << fault_lists[k] << ": the flow never meets it";
  }
  std::vector<std::future<std::vector<DosBatchResult>>> dos;
  for (std::size_t k = 0; k < fault_lists.size(); ++k) {
    std::vector<DosBatchCase> cases;
    for (const HostRun& run : host[k]) {
      DosBatchCase c{keys, {}};
      if (!run.faults.empty()) c.env = {{"ORVEN_FAULTS", run.faults}};
      cases.push_back(c);
    }
    dos.push_back(std::async(std::launch::async, [=] {
      return RunBatchInDosbox(dos_exe, files, cases, MakeTempDir("dos" + std::to_string(k)));
    }));
  }
  int met = 0;
  for (std::size_t k = 0; k < fault_lists.size(); ++k) {
    const std::vector<DosBatchResult> results = dos[k].get();
    for (std::size_t i = 0; i < results.size(); ++i) {
      const HostRun& h = host[k][i];
      const DosBatchResult& d = results[i];
      SCOPED_TRACE(h.faults.empty() ? "no fault"s : h.faults);
      EXPECT_EQ(d.run.status, h.run.status) << d.run.out;
      EXPECT_EQ(d.run.out, h.run.out);
      EXPECT_EQ(d.run.events, h.run.events);
      if (d.run.screen.size() == 4000 && h.run.screen.size() == 4000 &&
          d.run.screen != h.run.screen) {
        EXPECT_EQ(ScreenToText(d.run.screen), ScreenToText(h.run.screen));
      }
      EXPECT_EQ(d.run.screen, h.run.screen);
      EXPECT_EQ(d.files, h.files);
      met += i > 0 && !SameEnd(h, clean) ? 1 : 0;
    }
  }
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
  for (int line = 0; line < 300; ++line) text += "~\x1E" + std::to_string(line) + " line\n";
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
