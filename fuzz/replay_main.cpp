// Runs a fuzz target over files, for builds without libFuzzer: every file named, and every
// file inside every folder named, is handed to the target once. The kept findings of
// fuzz/regressions and the seeds run this way as ordinary tests. An input that runs longer
// than ORVEN_FUZZ_TIMEOUT seconds (default 10) ends the run with a message that names it, so a
// hang fails the test instead of stalling it.
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

unsigned g_timeout_s = 10;
char g_current[4096];  // the input running now, for the alarm's message

void OnAlarm(int) {
  const char head[] = "input ran longer than the timeout (a hang): ";
  (void)!write(2, head, sizeof head - 1);
  (void)!write(2, g_current, std::strlen(g_current));
  (void)!write(2, "\n", 1);
  _exit(1);
}

void RunFile(const std::filesystem::path& path, int& count) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
  std::snprintf(g_current, sizeof g_current, "%s", path.c_str());
  alarm(g_timeout_s);
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  alarm(0);
  ++count;
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* value = std::getenv("ORVEN_FUZZ_TIMEOUT")) {
    const int seconds = std::atoi(value);
    if (seconds > 0) g_timeout_s = static_cast<unsigned>(seconds);
  }
  std::signal(SIGALRM, OnAlarm);
  if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);
  int count = 0;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path path = argv[i];
    if (std::filesystem::is_directory(path)) {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
        if (entry.is_regular_file()) RunFile(entry.path(), count);
      }
    } else if (std::filesystem::exists(path)) {
      RunFile(path, count);
    } else {
      std::fprintf(stderr, "no such input: %s\n", argv[i]);
      return 1;
    }
  }
  std::printf("%d inputs ran\n", count);
  return 0;
}
