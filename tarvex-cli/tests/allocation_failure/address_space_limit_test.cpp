// The real binary under a limit on its address space, as `ulimit -v` sets it: memory then runs
// out anywhere, in the start-up before main as well, and every run still ends in one of the
// promised ways (its output, a skipped file's diagnostic, or "tarvex: out of memory" with
// status 2), never by a signal. Runs as child processes, with the limit set before the exec.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../run_binary.h"
#include "tarvex_core/worker_pool.h"

namespace {

namespace fs = std::filesystem;
using tarvex::testing::run_tarvex;
using tarvex::testing::run_tarvex_with_address_limit;
using tarvex::testing::RunOutput;

constexpr size_t kMiB = size_t(1) << 20;

bool under_sanitizer() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

bool mentions(const std::string &text, const char *what) {
  return text.find(what) != std::string::npos;
}

std::string describe(const RunOutput &run, size_t limit) {
  return "under " + std::to_string(limit / 1024) + " KiB: status " + std::to_string(run.status) +
         ", signal " + std::to_string(run.signal) + "\nstderr:\n" + run.err.substr(0, 1000);
}

// The run's output is the one without a limit, or the run says that memory ran out: a file
// skipped for it, or the run stopped.
void expect_output_or_out_of_memory(const RunOutput &run, const RunOutput &clean, size_t limit) {
  ASSERT_EQ(run.signal, 0) << describe(run, limit);
  if (run.status == 2 && run.err.ends_with("tarvex: out of memory\n"))
    return;
  std::string report = run.out + run.err;
  if (mentions(report, "out of memory while parsing source") ||
      mentions(report, "out of memory while analysing source") ||
      mentions(report, "Cannot allocate memory"))
    return;
  EXPECT_EQ(run.status, clean.status) << describe(run, limit);
  EXPECT_EQ(run.out, clean.out) << describe(run, limit);
  EXPECT_EQ(run.err, clean.err) << describe(run, limit);
}

// A project of 2 MiB in 40 modules: enough source for a worker on each of 8 processors.
fs::path write_generated_project() {
  std::string pattern = (fs::temp_directory_path() / "tarvex-address-limit-XXXXXX").string();
  const fs::path root = mkdtemp(pattern.data());
  for (int module = 0; module < 40; ++module) {
    std::ofstream out(root / ("module_" + std::to_string(module) + ".py"));
    for (int function = 0; function < 400; ++function)
      out << "def function_" << function << "(items, limit=" << function << "):\n"
          << "    kept = [item for item in items if item > limit]\n"
          << "    return sorted(kept, key=lambda item: -item)\n\n\n";
  }
  return root;
}

class AddressSpaceLimitTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (under_sanitizer())
      GTEST_SKIP() << "the sanitizers reserve more address space than any limit here";
  }
};

// Just above the size of the program itself, where the first allocations of the static
// initialisers fail: below a point the system cannot load the program's libraries (status 127,
// from the loader, before any of the program runs); above it every run prints the version or
// says that memory ran out.
TEST_F(AddressSpaceLimitTest, StartUpEndsWithTheVersionOrOutOfMemory) {
  const size_t image = static_cast<size_t>(fs::file_size(TARVEX_BINARY));
  bool loaded = false;
  int printed = 0;
  for (size_t limit = image; limit <= image + 6 * kMiB; limit += 128 * 1024) {
    RunOutput run = run_tarvex_with_address_limit({"--version"}, limit);
    ASSERT_EQ(run.signal, 0) << describe(run, limit);
    if (run.status == 127 && !loaded) {
      EXPECT_TRUE(mentions(run.err, "error while loading shared libraries"))
          << describe(run, limit);
      continue;
    }
    loaded = true;
    if (run.status == 0) {
      EXPECT_TRUE(run.out.starts_with("tarvex ")) << describe(run, limit);
      ++printed;
    } else {
      EXPECT_EQ(run.status, 2) << describe(run, limit);
      EXPECT_EQ(run.err, "tarvex: out of memory\n") << describe(run, limit);
    }
  }
  EXPECT_GT(printed, 0) << "no limit in the sweep let the program start";
}

// Every command at limits from a little more than the program's size up: the small example
// project fits in the larger ones, the generated one of a few megabytes runs out in the smaller.
TEST_F(AddressSpaceLimitTest, EveryCommandEndsWithItsOutputOrOutOfMemory) {
  const fs::path root = write_generated_project();
  const std::string example = std::string(TARVEX_SOURCE_DIR) + "/examples/inventory-app";
  const std::vector<std::vector<std::string>> commands = {
      {"--version"},
      {"check", example},
      {"check", "--allow-partial", "--format", "json", root.string()},
  };
  const size_t image = static_cast<size_t>(fs::file_size(TARVEX_BINARY));
  int ran_out = 0;
  for (const std::vector<std::string> &args : commands) {
    RunOutput clean = run_tarvex(args);
    ASSERT_EQ(clean.signal, 0) << clean.err;
    ASSERT_NE(clean.status, 2) << clean.err;
    for (size_t mib : {48, 64, 80, 96, 112, 128, 256}) {
      const size_t limit = mib * kMiB;
      if (limit < image + 4 * kMiB)
        continue; // a larger build than the one this was written for
      RunOutput run = run_tarvex_with_address_limit(args, limit);
      expect_output_or_out_of_memory(run, clean, limit);
      ran_out += run.status == 2;
      if (mib == 256 && args.size() <= 2) {
        EXPECT_EQ(run.status, clean.status) << describe(run, limit);
        EXPECT_EQ(run.out, clean.out) << describe(run, limit);
      }
    }
  }
  fs::remove_all(root);
  EXPECT_GT(ran_out, 0) << "no limit was small enough to run out of memory";
}

// On every processor the test may use, a run under a limit of twice the memory it holds without
// one: the threads' stacks, tree chunks and heaps are sized to what the limit leaves, so the
// run gives the output it gives without a limit instead of running out on their reserves.
TEST_F(AddressSpaceLimitTest, RunOnEveryProcessorPassesUnderTwiceItsPeak) {
  if (tarvex::usable_processor_count() < 2)
    GTEST_SKIP() << "on one processor a run starts no thread";
  const fs::path root = write_generated_project();
  const std::vector<std::string> args = {"check", "--allow-partial", "--format", "json",
                                         root.string()};
  RunOutput clean = run_tarvex(args);
  ASSERT_EQ(clean.signal, 0) << clean.err;
  ASSERT_NE(clean.status, 2) << clean.err;
  ASSERT_GT(clean.peak_bytes, 0u);
  const size_t limit = 2 * clean.peak_bytes;
  RunOutput run = run_tarvex_with_address_limit(args, limit);
  fs::remove_all(root);
  ASSERT_EQ(run.status, clean.status) << describe(run, limit);
  // The report runs to tens of megabytes: only whether it differs is told.
  EXPECT_TRUE(run.out == clean.out) << "the report differs " << describe(run, limit);
  EXPECT_EQ(run.err, clean.err) << describe(run, limit);
}

} // namespace
