// korvelin's DOS stub: the assembled header, the test images, and the stub itself run in
// headless DOSBox from drives, folders and paths as a user would start it.
//
// Arguments: --stub=STUB.BIN --envrun=ENVRUN.COM --work=DIR [--module=KORVELIN.EXE]. All the runs
// share one DOSBox session, each on drives of its own; DIR receives one folder per run (its
// drives and output files) and the session's folder (RUN.BAT and DOSBox's log), kept for
// looking at afterwards.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>

#include "dosbox.h"
#include "platform/host/little_endian.h"
#include "stub_image.h"

namespace orven::stubtest {
namespace {

// A host folder below the run's folder, mounted as a DOS drive.
struct Mount {
  char drive;           // 'A' to 'X'
  std::string folder;   // below the run's folder
  bool floppy = false;  // mounted with -t floppy
};

std::filesystem::path g_stub_path;
std::filesystem::path g_work_dir;
std::filesystem::path g_module_path;  // the module builder's KORVELIN.EXE, when given
std::filesystem::path g_envrun_path;  // ENVRUN.COM, which starts a program with a given path

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string TrimLine(std::string text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

void WriteBytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::uint16_t Word(std::span<const std::uint8_t> bytes, std::size_t at) {
  return le::Read16(bytes, at).value();
}

// Runs `command` with its output in C:\OUT.TXT and records its exit code in C:\RC.TXT.
std::vector<std::string> RunAndRecord(const std::string& command) {
  std::vector<std::string> lines = {command + " > C:\\OUT.TXT"};
  for (std::string& line : test::StatusLines("C:\\RC.TXT")) lines.push_back(std::move(line));
  return lines;
}

// A file placed below a run's folder before DOSBox starts ("D/TOOLS/KORVELIN.EXE").
struct Placed {
  std::string host_path;
  std::vector<std::uint8_t> bytes;
};

// One run, on drives of its own, and what it must show.
struct Session {
  std::string name;
  std::vector<Mount> mounts;  // C: is mounted from the run's folder "C" unless listed here
  std::vector<Placed> files;
  std::vector<std::string> folders;  // empty folders to create
  std::vector<std::string> batch;
  std::string expected_output;
  std::string expected_cd;  // what "cd" printed afterwards, if the session asks it
};

struct Outcome {
  bool finished = false;
  std::string output;
  std::string exit_code;
  std::string cd;
  std::string log;
};

std::vector<Mount> DrivesC() {
  return {{'C', "C"}};
}

// The sessions that start one image in the ways a user would. `image` is the file under test,
// `message` its message resource as the stub is expected to find it.
std::vector<Session> StartingSessions(const std::string& prefix,
                                      const std::vector<std::uint8_t>& image,
                                      const std::vector<std::uint8_t>& message) {
  std::vector<Session> sessions;
  {
    Session s{prefix + "floppy",
              {{'A', "A", true}, {'C', "C"}},
              {{"A/KORVELIN.EXE", image}},
              {},
              {},
              {},
              {}};
    s.batch = RunAndRecord("A:\\KORVELIN.EXE");
    s.expected_output = ExpectedOutput(message, "A:\\KORVELIN.EXE");
    sessions.push_back(s);
  }
  {
    // A relative, lower-case path from a sibling folder: the path shows the folder as DOS
    // reports it, and the current folder afterwards is the one the user was in.
    Session s{
        prefix + "subdir", DrivesC(), {{"C/SUB/KORVELIN.EXE", image}}, {"C/WORK"}, {}, {}, {}};
    s.batch = {"cd \\work"};
    for (auto& line : RunAndRecord("..\\sub\\korvelin.exe")) s.batch.push_back(line);
    s.batch.push_back("cd > C:\\CD.TXT");
    s.expected_output = ExpectedOutput(message, "C:\\SUB\\KORVELIN.EXE");
    s.expected_cd = "C:\\WORK";
    sessions.push_back(s);
  }
  {
    // The program's drive is not the current one and has its own current folder, which the
    // stub changes while it asks DOS for the path and must give back.
    Session s{prefix + "otherdrive",
              {{'C', "C"}, {'D', "D"}},
              {{"D/TOOLS/KORVELIN.EXE", image}},
              {"D/OTHER"},
              {},
              {},
              {}};
    s.batch = {"d:", "cd \\other", "c:"};
    for (auto& line : RunAndRecord("d:\\tools\\korvelin")) s.batch.push_back(line);
    s.batch.insert(s.batch.end(), {"d:", "cd > C:\\CD.TXT", "c:"});
    s.expected_output = ExpectedOutput(message, "D:\\TOOLS\\KORVELIN.EXE");
    s.expected_cd = "D:\\OTHER";
    sessions.push_back(s);
  }
  {
    Session s{prefix + "root", DrivesC(), {{"C/KORVELIN.EXE", image}}, {}, {}, {}, {}};
    s.batch = RunAndRecord("korvelin");
    s.expected_output = ExpectedOutput(message, "C:\\KORVELIN.EXE");
    sessions.push_back(s);
  }
  return sessions;
}

// Sessions that start the image through ENVRUN with program paths that the DOSBox shell would
// tidy up: lower case, with "..", without a drive, or with no environment strings before them.
std::vector<Session> EnvironmentSessions(const std::vector<std::uint8_t>& image,
                                         const std::vector<std::uint8_t>& message,
                                         const std::vector<std::uint8_t>& envrun) {
  std::vector<Session> sessions;
  auto add = [&](std::string name, std::vector<Mount> mounts, std::string host_path,
                 std::vector<std::string> folders, std::vector<std::string> before,
                 const std::string& command, std::vector<std::string> after, std::string output,
                 std::string cd) {
    Session s{std::move(name),
              std::move(mounts),
              {{std::move(host_path), image}, {"C/ENVRUN.COM", envrun}},
              std::move(folders),
              std::move(before),
              std::move(output),
              std::move(cd)};
    for (auto& line : RunAndRecord(command)) s.batch.push_back(line);
    s.batch.insert(s.batch.end(), after.begin(), after.end());
    sessions.push_back(std::move(s));
  };
  // The directory as DOS reports it after changing into it, the file name as given.
  add("env-lower", DrivesC(), "C/SUB/KORVELIN.EXE", {"C/WORK"}, {"cd \\work"},
      "C:\\ENVRUN C:\\SUB\\KORVELIN.EXE c:\\work\\..\\sub\\korvelin.exe", {"cd > C:\\CD.TXT"},
      ExpectedOutput(message, "C:\\SUB\\korvelin.exe"), "C:\\WORK");
  add("env-drive", {{'C', "C"}, {'D', "D"}}, "D/TOOLS/KORVELIN.EXE", {"D/OTHER"},
      {"d:", "cd \\other", "c:"},
      "C:\\ENVRUN D:\\TOOLS\\KORVELIN.EXE d:\\other\\..\\tools\\korvelin.exe",
      {"d:", "cd > C:\\CD.TXT", "c:"}, ExpectedOutput(message, "D:\\TOOLS\\korvelin.exe"),
      "D:\\OTHER");
  // In a root only the drive letter changes; without a drive letter nothing does.
  add("env-root", DrivesC(), "C/KORVELIN.EXE", {}, {},
      "C:\\ENVRUN C:\\KORVELIN.EXE c:\\korvelin.exe", {},
      ExpectedOutput(message, "C:\\korvelin.exe"), "");
  // A folder part that leads back to the root: one backslash between root and name, not two.
  add("env-up", DrivesC(), "C/KORVELIN.EXE", {"C/SUB", "C/WORK"}, {"cd \\work"},
      "C:\\ENVRUN C:\\KORVELIN.EXE c:\\sub\\..\\korvelin.exe", {"cd > C:\\CD.TXT"},
      ExpectedOutput(message, "C:\\korvelin.exe"), "C:\\WORK");
  add("env-nodrive", DrivesC(), "C/KORVELIN.EXE", {"C/SUB"}, {},
      "C:\\ENVRUN C:\\KORVELIN.EXE \\sub\\..\\korvelin.exe", {},
      ExpectedOutput(message, "\\sub\\..\\korvelin.exe"), "");
  // A DOS request failing while the path is built: the path as read with its drive letter
  // upper-cased, and the current folder as it was (changed back when the stub had changed it).
  for (const char* failure : {"471", "3B1", "472"}) {
    add(std::string("env-fail") + failure, DrivesC(), "C/SUB/KORVELIN.EXE", {"C/WORK"},
        {"cd \\work"},
        std::string("C:\\ENVRUN C:\\SUB\\KORVELIN.EXE c:\\work\\..\\sub\\korvelin.exe ") + failure,
        {"cd > C:\\CD.TXT"}, ExpectedOutput(message, "C:\\work\\..\\sub\\korvelin.exe"),
        "C:\\WORK");
  }
  // The change back to the saved folder failing: still the path as read, not the rebuilt one;
  // the folder the stub changed into stays current, as DOS refused to leave it.
  add("env-fail3B2", DrivesC(), "C/SUB/KORVELIN.EXE", {"C/WORK"}, {"cd \\work"},
      "C:\\ENVRUN C:\\SUB\\KORVELIN.EXE c:\\work\\..\\sub\\korvelin.exe 3B2", {"cd > C:\\CD.TXT"},
      ExpectedOutput(message, "C:\\work\\..\\sub\\korvelin.exe"), "C:\\SUB");
  // Too short to hold a drive: printed as it stands, never "X:\\" written over its end.
  add("env-short", DrivesC(), "C/K", {}, {}, "C:\\ENVRUN C:\\K K", {}, ExpectedOutput(message, "K"),
      "");
  add("env-novars", DrivesC(), "C/KORVELIN.EXE", {}, {},
      "C:\\ENVRUN C:\\KORVELIN.EXE *C:\\KORVELIN.EXE", {}, std::string(kDefaultMessage), "");
  return sessions;
}

class StubInDosbox : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!test::DosboxProgram()) {
      skip_reason_ = "dosbox is not installed (Debian package dosbox): the stub is not run";
      return;
    }
    const std::vector<std::uint8_t> stub = ReadBytes(g_stub_path);
    if (stub.size() != kStubImageSize) {
      skip_reason_ = "STUB.BIN is missing (is nasm installed?): the stub is not run";
      return;
    }

    for (const NamedImage& named : TestImageSet()) {
      const auto module = BuildModule(stub, named.options);
      ASSERT_TRUE(module.has_value());
      if (named.file_name == "KORVELIN.EXE") {
        for (Session& s : StartingSessions("", module->image, module->message)) {
          sessions_.push_back(s);
        }
        const std::vector<std::uint8_t> envrun = ReadBytes(g_envrun_path);
        if (!envrun.empty()) {
          for (Session& s : EnvironmentSessions(module->image, module->message, envrun)) {
            sessions_.push_back(s);
            environment_names_.push_back(s.name);
          }
        }
        continue;
      }
      const bool finds_text = TextIsReachable(named.options);
      Session s{"image-" + named.file_name.substr(0, named.file_name.find('.')),
                DrivesC(),
                {{"C/" + named.file_name, module->image}},
                {},
                {},
                {},
                {}};
      s.batch = RunAndRecord("C:\\" + named.file_name);
      s.expected_output = finds_text ? ExpectedOutput(module->message, "C:\\" + named.file_name)
                                     : std::string(kDefaultMessage);
      sessions_.push_back(s);
      variant_names_.push_back(s.name);
    }

    if (!g_module_path.empty()) {
      const std::vector<std::uint8_t> image = ReadBytes(g_module_path);
      const auto message = FindStubMessage(image);
      ASSERT_TRUE(message.has_value())
          << g_module_path << " holds no STUBMSG text the stub can find";
      for (Session& s : StartingSessions("module-", image, *message)) sessions_.push_back(s);
    }

    test::DosSession session;
    session.dir = g_work_dir / "session";
    session.timeout_seconds = 60 + 3 * static_cast<int>(sessions_.size());  // within ctest's limit
    for (const Session& s : sessions_) {
      const std::filesystem::path dir = g_work_dir / s.name;
      std::filesystem::remove_all(dir);
      std::filesystem::create_directories(dir / "C");
      for (const Mount& mount : s.mounts) std::filesystem::create_directories(dir / mount.folder);
      for (const std::string& folder : s.folders) std::filesystem::create_directories(dir / folder);
      for (const Placed& file : s.files) WriteBytes(dir / file.host_path, file.bytes);
      test::DosCase run;
      bool has_c = false;
      for (const Mount& mount : s.mounts) {
        run.drives.push_back({mount.drive, dir / mount.folder, mount.floppy});
        has_c = has_c || mount.drive == 'C';
      }
      if (!has_c) run.drives.push_back({'C', dir / "C"});
      run.lines = s.batch;
      session.cases.push_back(std::move(run));
    }
    const test::DosSessionResult ran = test::RunSession(session);
    for (std::size_t i = 0; i < sessions_.size(); ++i) {
      const std::filesystem::path dir = g_work_dir / sessions_[i].name;
      Outcome outcome;
      outcome.finished = ran.case_finished[i];
      outcome.output = ReadText(dir / "C" / "OUT.TXT");
      outcome.exit_code = TrimLine(ReadText(dir / "C" / "RC.TXT"));
      outcome.cd = TrimLine(ReadText(dir / "C" / "CD.TXT"));
      outcome.log = ran.log;
      outcomes_[sessions_[i].name] = outcome;
    }
  }

  void SetUp() override {
    if (!skip_reason_.empty()) GTEST_SKIP() << skip_reason_;
  }

  // Checks one run: it ended, printed exactly what it should, ended with exit code 1, and
  // left the current folder as expected.
  static void CheckSession(const Session& s) {
    SCOPED_TRACE("DOSBox run " + s.name + " (folder " + (g_work_dir / s.name).string() + ")");
    const Outcome& outcome = outcomes_.at(s.name);
    ASSERT_TRUE(outcome.finished) << "the run did not end in time; DOSBox's log:\n" << outcome.log;
    EXPECT_EQ(outcome.output, s.expected_output);
    EXPECT_EQ(outcome.exit_code, "1");
    if (!s.expected_cd.empty()) {
      EXPECT_EQ(outcome.cd, s.expected_cd);
    }
  }

  static const Session& Find(const std::string& name) {
    return *std::find_if(sessions_.begin(), sessions_.end(),
                         [&](const Session& s) { return s.name == name; });
  }

  static inline std::string skip_reason_;
  static inline std::vector<Session> sessions_;
  static inline std::vector<std::string> variant_names_;
  static inline std::vector<std::string> environment_names_;
  static inline std::map<std::string, Outcome> outcomes_;
};

TEST_F(StubInDosbox, PrintsTheTextWithThePathItWasStartedBy) {
  for (const char* name : {"floppy", "subdir", "otherdrive", "root"}) CheckSession(Find(name));
  // Line 11 of the text, as the user reads it when started from the floppy.
  const std::string& floppy = outcomes_.at("floppy").output;
  EXPECT_NE(floppy.find("\r\n    3. Type \"A:\\KORVELIN.EXE\" and press Enter.\r\n"),
            std::string::npos);
  // The resource's zero bytes reach the redirected output.
  EXPECT_EQ(floppy.substr(floppy.size() - 6), std::string("\r\n\0\0\0\0", 6));
}

TEST_F(StubInDosbox, SpoiledAndUnusualImages) {
  ASSERT_FALSE(variant_names_.empty());
  for (const std::string& name : variant_names_) CheckSession(Find(name));
}

TEST_F(StubInDosbox, ProgramPathsAsAnotherDosMightGiveThem) {
  if (environment_names_.empty()) GTEST_SKIP() << "ENVRUN.COM is missing";
  for (const std::string& name : environment_names_) CheckSession(Find(name));
}

TEST_F(StubInDosbox, ModuleBuildersImage) {
  if (g_module_path.empty()) GTEST_SKIP() << "no KORVELIN.EXE from the module builder given";
  for (const char* name : {"module-floppy", "module-subdir", "module-otherdrive", "module-root"}) {
    CheckSession(Find(name));
  }
}

// ---- the assembled header and the test images, without DOSBox ----

TEST(StubBinary, HeaderAsDosAndTheStubExpectIt) {
  const std::vector<std::uint8_t> stub = ReadBytes(g_stub_path);
  if (stub.empty()) GTEST_SKIP() << "STUB.BIN is missing (is nasm installed?)";
  ASSERT_EQ(stub.size(), kStubImageSize);
  EXPECT_EQ(stub[0], 'M');
  EXPECT_EQ(stub[1], 'Z');
  const std::size_t file_bytes =
      Word(stub, 0x04) * 512u - (Word(stub, 0x02) == 0 ? 0u : 512u - Word(stub, 0x02));
  EXPECT_EQ(file_bytes, kStubImageSize);
  EXPECT_EQ(Word(stub, 0x06), 1);
  EXPECT_EQ(Word(stub, 0x08), 0x20);
  EXPECT_EQ(Word(stub, 0x0C), 0xFFFF);
  EXPECT_EQ(Word(stub, 0x14), 0);
  EXPECT_EQ(Word(stub, 0x16), 0);
  EXPECT_EQ(Word(stub, 0x18), 0x40);
  EXPECT_EQ(Word(stub, 0x3C), 0x600);
  EXPECT_EQ(Word(stub, 0x3E), 0);
  EXPECT_EQ(Word(stub, 0x40), 1);  // the relocation: offset 1, segment 0
  EXPECT_EQ(Word(stub, 0x42), 0);
  EXPECT_EQ(stub[0x200], 0xB8);  // mov ax, imm16: its operand is the relocated word
  EXPECT_EQ(Word(stub, 0x201), 0);
  // The stack lies in the stub's own segment, inside the memory DOS must give: the 1024 bytes
  // of the stub plus the minimum of extra paragraphs, whatever follows in the file.
  EXPECT_EQ(Word(stub, 0x0E), 0);
  const std::size_t memory = 0x400 + Word(stub, 0x0A) * 16u;
  EXPECT_LE(Word(stub, 0x10), memory);
  EXPECT_GE(Word(stub, 0x10), 0x400 + 2001 + 3 * 128 + 256);
  EXPECT_EQ(Word(stub, 0x10) % 2, 0);
}

TEST(StubImage, InstructionTextAndNameTable) {
  const std::string text = InstructionText();
  EXPECT_EQ(text.size(), 412u);
  EXPECT_EQ(std::count(text.begin(), text.end(), '%'), 1);
  EXPECT_EQ(text.find('$'), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  std::size_t lines = 0;
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2))
    ++lines;
  EXPECT_EQ(lines, 14u);
  EXPECT_NE(text.find("\r\n    3. Type \"%\" and press Enter.\r\n"), std::string::npos);

  const auto module = BuildModule(std::vector<std::uint8_t>(kStubImageSize, 0), ImageOptions{});
  ASSERT_TRUE(module.has_value());
  EXPECT_EQ(module->message.size(), 416u);
  EXPECT_TRUE(std::all_of(module->message.begin() + 412, module->message.end(),
                          [](std::uint8_t b) { return b == 0; }));
  // The two entries byte for byte, then the zero length that ends the table.
  const std::string names(
      "\x10\x00\x0E\x00\x01\x80\x00MONOICON\x00"
      "\x0F\x00\x05\xF0\x01\x00STUBMSG\x00\x00"
      "\x00\x00",
      33);
  const std::string image(module->image.begin(), module->image.end());
  EXPECT_NE(image.find(names), std::string::npos);
}

TEST(StubImage, EachCopyIsSpoiledWhereItShouldBe) {
  const std::vector<std::uint8_t> blank(kStubImageSize, 0);
  EXPECT_FALSE(BuildModule(std::vector<std::uint8_t>(kStubImageSize - 1, 0), ImageOptions{}));
  for (const NamedImage& named : TestImageSet()) {
    SCOPED_TRACE(named.file_name);
    std::vector<std::uint8_t> stub = blank;
    stub[0x18] = 0x40;
    stub[0x3C] = 0x00;
    stub[0x3D] = 0x06;
    stub[0x40] = 1;
    const auto module = BuildModule(stub, named.options);
    ASSERT_TRUE(module.has_value());
    const auto found = FindStubMessage(module->image);
    const bool finds_text = TextIsReachable(named.options);
    ASSERT_EQ(found.has_value(), finds_text);
    if (named.options.move_relocation_table) {
      EXPECT_EQ(Word(module->image, 0x1C), 1);
    }
    if (!finds_text) continue;
    const std::size_t expected = std::min(module->message.size(), kMessageLimit);
    EXPECT_EQ(*found, std::vector<std::uint8_t>(
                          module->message.begin(),
                          module->message.begin() + static_cast<std::ptrdiff_t>(expected)));
    if (named.options.message_far) {
      EXPECT_GT(module->image.size(), 0x10000u);
    }
  }
}

TEST(StubImage, ExpectedOutputReplacesOnlyTheFirstPercentWithinTheLimit) {
  struct Row {
    std::string message;
    std::string expected;
  };
  const std::string long_tail(kMessageLimit, 'x');
  const std::vector<Row> rows = {
      {"a%b%c", "aPATHb%c"},
      {"no mark", "no mark"},
      {long_tail + "%", long_tail},
      {"%" + long_tail, "PATH" + long_tail.substr(0, kMessageLimit - 1)},
  };
  for (const Row& row : rows) {
    const std::vector<std::uint8_t> bytes(row.message.begin(), row.message.end());
    EXPECT_EQ(ExpectedOutput(bytes, "PATH"), row.expected) << row.message.substr(0, 20);
  }
}

}  // namespace
}  // namespace orven::stubtest

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("--stub=")) orven::stubtest::g_stub_path = arg.substr(7);
    if (arg.starts_with("--work=")) orven::stubtest::g_work_dir = arg.substr(7);
    if (arg.starts_with("--envrun=")) orven::stubtest::g_envrun_path = arg.substr(9);
    if (arg.starts_with("--module=")) orven::stubtest::g_module_path = arg.substr(9);
  }
  if (orven::stubtest::g_work_dir.empty()) {
    orven::stubtest::g_work_dir = std::filesystem::temp_directory_path() / "orven-stub-runs";
  }
  return RUN_ALL_TESTS();
}
