/*
 * Puts one program through two builds and gathers what each run leaves, so that a difference shows
 * up as a test failure. RunScenarios starts the DOS sessions as background tasks, runs the host
 * programs on the calling thread, then collects the DOS results by position; ExpectSameOutcome
 * later compares one pair and checks the DOS side against a golden text made by Report.
 * RunBatchBothAndCompare does running and comparing in one call, with the host runs first. FilesIn
 * takes the folder snapshot of the scenario runs and of the batch's host runs, and must be called
 * after the program has ended.
 */
#include "programs.h"

#include <filesystem>
#include <future>
#include <set>

namespace orven::test {
namespace fs = std::filesystem;

namespace {

// The backslash is escaped too, as \x5C, so an escape in the text cannot be confused with the same
// characters in the data. The loop variable is unsigned because a negative char would give a
// negative index into kHex; byte 0x9B becomes \x9B.
std::string Printable(const std::string& bytes) {
  std::string text;
  for (unsigned char c : bytes) {
    if (c == '\n' || (c >= 32 && c < 127 && c != '\\')) {
      text += static_cast<char>(c);
    } else {
      static const char kHex[] = "0123456789ABCDEF";
      text += "\\x";
      text += kHex[c >> 4];
      text += kHex[c & 15];
    }
  }
  return text;
}

std::string Report(const Outcome& outcome, const std::map<std::string, std::string>& inputs) {
  std::string text = "status " + std::to_string(outcome.run.status) + "\n";
  text += "--- stdout\n" + Printable(outcome.run.out) + "\n";
  text += "--- events\n" + outcome.run.events;
  for (const auto& [name, bytes] : outcome.files) {
    text += "--- file " + name + " (" + std::to_string(bytes.size()) + " bytes)\n";
    auto input = inputs.find(name);
    // A file still equal to its input is only named, which keeps long inputs out of the golden
    // text; a new or changed file is printed in full.
    text += input != inputs.end() && input->second == bytes ? "(as given)" : Printable(bytes);
    text += "\n";
  }
  text += "--- screen\n";
  // A full dump is 80 by 25 cells of two bytes, 4000 in all; other sizes count as no dump.
  text += outcome.run.screen.size() == 4000 ? ScreenToText(outcome.run.screen) : "(no dump)\n";
  return text;
}

}  // namespace

std::map<std::string, std::string> FilesIn(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    // Subfolders are skipped, not searched, so the bare file name is enough as a key.
    if (entry.is_regular_file()) files[entry.path().filename().string()] = ReadFileBytes(entry);
  }
  return files;
}

std::map<std::string, BothRuns> RunScenarios(const std::vector<Scenario>& scenarios,
                                             const fs::path& dir) {
  // The DOS runs, session by session, each in folders of its own.
  std::map<std::pair<bool, int>, std::vector<const Scenario*>> by_session;
  std::set<std::string> names;
  for (const Scenario& scenario : scenarios) {
    // The name picks the work folders and the result's key, so it has to be unique; a repeat is
    // reported without stopping the run.
    if (!names.insert(scenario.name).second) ADD_FAILURE() << "two scenarios " << scenario.name;
    // The pointers refer to the caller's vector, which outlives this call. Session 0 with expanded
    // memory and session 0 without it are two keys, hence two sessions.
    by_session[{scenario.ems, scenario.session}].push_back(&scenario);
  }
  std::vector<std::future<std::vector<RunResult>>> sessions;
  for (const auto& [key, members] : by_session) {
    std::vector<DosRunOptions> runs;
    for (const Scenario* scenario : members) {
      DosRunOptions dos;
      dos.executable = scenario->dos_executable;
      dos.keys = scenario->keys;
      dos.workdir = dir / "dos" / scenario->name;
      // Files left by an earlier run would otherwise turn up in FilesIn as output of this one.
      fs::remove_all(dos.workdir);
      fs::create_directories(dos.workdir);
      for (const auto& [name, bytes] : scenario->files) WriteFileBytes(dos.workdir / name, bytes);
      dos.env = scenario->env;
      if (!scenario->typed.empty()) {
        dos.headless = false;
        dos.typed = scenario->typed;
        dos.keystuff_executable = ORVEN_KEYSTUFF_EXE;
        bool mode_given = false;
        for (const auto& variable : scenario->env) {
          mode_given |= variable.first == "ORVEN_VIDEO_MODE";
        }
        // Added only when the scenario names no mode itself, so the variable is not set twice.
        if (!mode_given) dos.env.push_back({"ORVEN_VIDEO_MODE", "3"});
      }
      runs.push_back(std::move(dos));
    }
    const bool ems = key.first;
    const fs::path session_dir =
        dir / ((ems ? "ems_session" : "session") + std::to_string(key.second));
    // The task owns its options by move, because `runs` ends with this loop pass. Futures are
    // pushed in the order of by_session, which the collecting loop relies on.
    sessions.push_back(std::async(std::launch::async, [runs = std::move(runs), session_dir, ems] {
      return RunAllInDosbox(runs, session_dir, ems);
    }));
  }

  // The host runs meanwhile.
  std::map<std::string, BothRuns> both;
  for (const Scenario& scenario : scenarios) {
    RunOptions host;
    host.executable = scenario.host_executable;
    host.keys = scenario.keys;
    host.workdir = dir / "host" / scenario.name;
    fs::remove_all(host.workdir);
    fs::create_directories(host.workdir);
    for (const auto& [name, bytes] : scenario.files) WriteFileBytes(host.workdir / name, bytes);
    host.env = scenario.env;
    BothRuns& runs = both[scenario.name];
    runs.host.run = RunProgram(host);
    runs.host.files = FilesIn(host.workdir);
  }

  std::size_t session = 0;
  for (const auto& [key, members] : by_session) {
    // Walks the map in the same order as the launching loop, so the counter finds the matching
    // future. get() waits for the session to end, and only then are its folders read.
    const std::vector<RunResult> dos = sessions[session++].get();
    for (std::size_t i = 0; i < members.size(); ++i) {
      BothRuns& runs = both[members[i]->name];
      // Options were pushed in the order of `members`, so result i belongs to member i.
      runs.dos.run = dos[i];
      runs.dos.files = FilesIn(dir / "dos" / members[i]->name);
    }
  }
  return both;
}

void ExpectSameOutcome(const Scenario& scenario, const BothRuns& both) {
  SCOPED_TRACE("scenario " + scenario.name);
  EXPECT_EQ(both.dos.run.status, both.host.run.status) << scenario.name;
  if (both.dos.run.screen.size() == 4000 && both.host.run.screen.size() == 4000) {
    // As text first, so that a difference reads as rows; then byte for byte.
    EXPECT_EQ(ScreenToText(both.dos.run.screen), ScreenToText(both.host.run.screen))
        << scenario.name;
  }
  // Also catches a dump that only one side wrote, which the size check above passes over.
  EXPECT_EQ(both.dos.run.screen, both.host.run.screen) << scenario.name;
  EXPECT_EQ(both.dos.run.events, both.host.run.events) << scenario.name;
  EXPECT_EQ(both.dos.run.out, both.host.run.out) << scenario.name;
  EXPECT_EQ(both.dos.files, both.host.files) << scenario.name;
  if (!scenario.golden) return;
  EXPECT_TRUE(MatchesGolden(fs::path(ORVEN_DOS_GOLDEN_DIR) / (scenario.name + ".txt"),
                            Report(both.dos, scenario.files)));
}

// Looks at the same five parts as ExpectSameOutcome but raises no test failure; a part added to
// one belongs in the other as well.
bool SameOutcome(const Outcome& a, const Outcome& b) {
  return a.run.status == b.run.status && a.run.out == b.run.out && a.run.screen == b.run.screen &&
         a.run.events == b.run.events && a.files == b.files;
}

std::vector<BothRuns> RunBatchBothAndCompare(const std::string& host_executable,
                                             const std::string& dos_executable,
                                             const std::map<std::string, std::string>& files,
                                             const std::vector<DosBatchCase>& cases,
                                             const std::string& label) {
  std::vector<BothRuns> both(cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    RunOptions host;
    host.executable = host_executable;
    host.keys = cases[i].keys;
    host.workdir = MakeTempDir(label + "_host" + std::to_string(i));
    host.env = cases[i].env;
    for (const auto& [name, bytes] : files) WriteFileBytes(host.workdir / name, bytes);
    both[i].host.run = RunProgram(host);
    both[i].host.files = FilesIn(host.workdir);
  }
  const std::vector<DosBatchResult> dos =
      RunBatchInDosbox(dos_executable, files, cases, MakeTempDir(label + "_dos"));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    both[i].dos.run = dos[i].run;
    both[i].dos.files = dos[i].files;
    const Outcome& h = both[i].host;
    const Outcome& d = both[i].dos;
    // Names the case in each failure below, for instance "label case 2 NAME=value".
    std::string trace = label + " case " + std::to_string(i);
    for (const auto& [name, value] : cases[i].env) trace += " " + name + "=" + value;
    SCOPED_TRACE(trace);
    EXPECT_EQ(d.run.status, h.run.status) << d.run.out;
    EXPECT_EQ(d.run.out, h.run.out);
    EXPECT_EQ(d.run.events, h.run.events);
    // The text comparison only makes a difference readable; the byte comparison after it decides,
    // also when a dump is missing.
    if (d.run.screen.size() == 4000 && h.run.screen.size() == 4000 &&
        d.run.screen != h.run.screen) {
      EXPECT_EQ(ScreenToText(d.run.screen), ScreenToText(h.run.screen));
    }
    EXPECT_EQ(d.run.screen, h.run.screen);
    EXPECT_EQ(d.files, h.files);
  }
  return both;
}

}  // namespace orven::test
