// Running out of memory at any allocation of a run ends in one of the two ways Tarvex promises: the
// module being loaded is skipped with its diagnostic, or the run stops with "tarvex: out of
// memory" and status 2. Never an abort, a terminate or a crash. This executable replaces the
// global allocation functions so that, once armed, the N-th call throws; every run is a child
// process, pinned to one processor so that the allocations come in the same order each time.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <new>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <csignal>
#include <execinfo.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tarvex_cli/dispatch.h"

namespace {

// 0: disarmed. Otherwise the calls left before the failing one; when `keep_failing` is set,
// every call from that one on fails too, as when memory stays short.
std::atomic<long> calls_before_failure{0};
std::atomic<bool> keep_failing{false};
std::atomic<bool> failed{false};
std::atomic<long> calls_counted{0};
std::atomic<bool> counting{false};

bool allocation_fails() {
  if (counting.load(std::memory_order_relaxed))
    calls_counted.fetch_add(1, std::memory_order_relaxed);
  if (failed.load(std::memory_order_relaxed))
    return keep_failing.load(std::memory_order_relaxed);
  if (calls_before_failure.load(std::memory_order_relaxed) == 0)
    return false;
  if (calls_before_failure.fetch_sub(1, std::memory_order_relaxed) != 1)
    return false;
  failed.store(true, std::memory_order_relaxed);
  return true;
}

void *allocate(std::size_t size) {
  if (allocation_fails())
    return nullptr;
  return std::malloc(size != 0 ? size : 1);
}

void *allocate_aligned(std::size_t size, std::align_val_t alignment) {
  if (allocation_fails())
    return nullptr;
  auto align = static_cast<std::size_t>(alignment);
  return std::aligned_alloc(align, (size + align - 1) / align * align);
}

void *allocate_or_throw(std::size_t size) {
  if (void *p = allocate(size))
    return p;
  throw std::bad_alloc();
}

void *allocate_aligned_or_throw(std::size_t size, std::align_val_t alignment) {
  if (void *p = allocate_aligned(size, alignment))
    return p;
  throw std::bad_alloc();
}

} // namespace

void *operator new(std::size_t size) { return allocate_or_throw(size); }
void *operator new[](std::size_t size) { return allocate_or_throw(size); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept { return allocate(size); }
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept { return allocate(size); }
void *operator new(std::size_t size, std::align_val_t alignment) {
  return allocate_aligned_or_throw(size, alignment);
}
void *operator new[](std::size_t size, std::align_val_t alignment) {
  return allocate_aligned_or_throw(size, alignment);
}
void *operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t &) noexcept {
  return allocate_aligned(size, alignment);
}
void *operator new[](std::size_t size, std::align_val_t alignment,
                     const std::nothrow_t &) noexcept {
  return allocate_aligned(size, alignment);
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete(void *p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void *p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void *p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// A child that crashes writes where to its standard error, which the test then shows.
void write_backtrace_and_die(int signal) {
  void *frames[64];
  int count = backtrace(frames, 64);
  backtrace_symbols_fd(frames, count, 2);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void report_crashes() {
  void *frame;
  backtrace(&frame, 1); // loads the unwinder now, while memory is there
  for (int signal : {SIGSEGV, SIGABRT, SIGBUS})
    std::signal(signal, write_backtrace_and_die);
}

struct ChildRun {
  bool exited = false; // false: killed by a signal (an abort, a crash)
  int status = -1;     // the exit status, or the signal
  std::string out;
  std::string err;
  long allocations = 0; // counted when no failure was armed
};

// Fixture modules that between them reach most of flow analysis (branches, loops, try, match,
// nested scopes, comprehensions) and of reachability (imports, methods, package inits).
const char *const kFixtureModules[] = {
    "flow-branches/project/main.py",       "flow-loops/project/main.py",
    "flow-scopes/project/main.py",         "flow-targets/project/main.py",
    "flow-try-match/project/main.py",      "flow-try-raising-statements/project/main.py",
    "flow-class-markers/project/main.py",  "check-reach-expressions/project/app.py",
    "check-reach-methods/project/app.py",  "check-reach-import-fallback/project/app.py",
    "flow-annotations-314/project/main.py"};

class AllocationFailureTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    std::string pattern = (fs::temp_directory_path() / "tarvex-allocation-XXXXXX").string();
    root_ = new fs::path(mkdtemp(pattern.data()));
    fs::path project = *root_ / "project";
    fs::create_directories(project / "pkg");
    for (const char *module : kFixtureModules) {
      std::string name = fs::path(module).parent_path().parent_path().filename().string() + "_" +
                         fs::path(module).filename().string();
      for (char &c : name)
        if (c == '-')
          c = '_';
      fs::copy_file(fs::path(TARVEX_SOURCE_DIR) / "tests/e2e" / module, project / name);
    }
    std::ofstream(project / "pkg/__init__.py") << "from .core import run\n";
    std::ofstream(project / "pkg/core.py") << "import os\n\n\ndef run():\n    return os.sep\n\n\n"
                                              "def _unused(x):\n    y = [v for v in x if v]\n"
                                              "    return y\n";
  }
  static void TearDownTestSuite() {
    fs::remove_all(*root_);
    delete root_;
  }

  // Runs `tarvex ARGS... PROJECT` in a child. With `fail_at` nonzero, the fail_at-th
  // allocation of the run fails (and, with `persistent`, every later one).
  static ChildRun run(const std::vector<std::string> &args, long fail_at, bool persistent) {
    fs::path out = *root_ / "stdout";
    fs::path err = *root_ / "stderr";
    fs::path count = *root_ / "count";
    std::string project = (*root_ / "project").string();
    std::vector<std::string> words = {"tarvex"};
    words.insert(words.end(), args.begin(), args.end());
    words.push_back(project);
    std::vector<const char *> argv;
    for (const std::string &word : words)
      argv.push_back(word.c_str());
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      pin_to_one_processor();
      report_crashes();
      int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(out_fd, 1);
      dup2(err_fd, 2);
      keep_failing = persistent;
      counting = fail_at == 0;
      calls_before_failure = fail_at;
      int status;
      try {
        status = tarvex::main_with_exit_code(static_cast<int>(argv.size()), argv.data());
      } catch (const std::bad_alloc &) {
        // What the program's entry does with a run that cannot go on.
        std::fputs("tarvex: out of memory\n", stderr);
        status = 2;
      }
      calls_before_failure = 0;
      failed = false;
      counting = false;
      std::fflush(nullptr);
      if (fail_at == 0) {
        FILE *file = std::fopen(count.c_str(), "w");
        std::fprintf(file, "%ld\n", calls_counted.load());
        std::fclose(file);
      }
      _exit(status);
    }
    int raw = 0;
    waitpid(pid, &raw, 0);
    ChildRun result;
    result.exited = WIFEXITED(raw);
    result.status = result.exited ? WEXITSTATUS(raw) : WTERMSIG(raw);
    result.out = read_text(out);
    result.err = read_text(err);
    if (fail_at == 0)
      result.allocations = std::stol(read_text(count));
    return result;
  }

  // One processor: no loading workers, so the allocations of a run come in one order.
  static void pin_to_one_processor() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
      return;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &set)) {
        CPU_ZERO(&set);
        CPU_SET(cpu, &set);
        sched_setaffinity(0, sizeof set, &set);
        return;
      }
  }

  static fs::path *root_;
};

fs::path *AllocationFailureTest::root_ = nullptr;

enum class Outcome { SameAsWithoutFailure, FileSkipped, RunStopped };

bool mentions(const std::string &text, const char *what) {
  return text.find(what) != std::string::npos;
}

// Which promised outcome the run had; fails the test, saying what happened, when none.
std::optional<Outcome> classify(const ChildRun &run, const ChildRun &clean, long fail_at,
                                bool persistent) {
  std::string where = "with allocation " + std::to_string(fail_at) +
                      (persistent ? " and every later one" : "") + " failing: ";
  if (!run.exited) {
    ADD_FAILURE() << where << "killed by signal " << run.status << "\n" << run.err;
    return std::nullopt;
  }
  if (run.status == 2 && run.err.ends_with("tarvex: out of memory\n"))
    return Outcome::RunStopped;
  std::string report = run.out + run.err;
  bool skipped = mentions(report, "out of memory while parsing source") ||
                 mentions(report, "out of memory while analysing source") ||
                 mentions(report, "failed to read source: Cannot allocate memory");
  if (skipped)
    return Outcome::FileSkipped;
  if (run.status == clean.status && run.out == clean.out && run.err == clean.err)
    return Outcome::SameAsWithoutFailure;
  ADD_FAILURE() << where << "status " << run.status << "\nstdout:\n"
                << run.out.substr(0, 2000) << "\nstderr:\n"
                << run.err.substr(0, 2000);
  return std::nullopt;
}

struct SweepCase {
  const char *name;
  std::vector<std::string> args;
};

void PrintTo(const SweepCase &sweep, std::ostream *out) { *out << sweep.name; }

class AllocationSweepTest : public AllocationFailureTest,
                            public ::testing::WithParamInterface<SweepCase> {};

// A hundred failure points spread over the whole run (reading, parsing, inventory, flow,
// reachability, findings and the report), each failing once, and a hundred more between them
// failing on.
TEST_P(AllocationSweepTest, EveryFailedAllocationSkipsTheFileOrStopsTheRun) {
  const SweepCase &sweep = GetParam();
  ChildRun clean = run(sweep.args, 0, false);
  ASSERT_TRUE(clean.exited) << clean.err;
  ASSERT_NE(clean.status, 2) << clean.out << clean.err;
  ASSERT_GT(clean.allocations, 1000) << "the hook does not see the program's allocations";

  constexpr long kPoints = 100;
  const long stride = std::max<long>(1, clean.allocations / kPoints);
  int outcomes[2][3] = {};
  for (bool persistent : {false, true})
    for (long at = 1 + (persistent ? stride / 2 : 0); at <= clean.allocations; at += stride) {
      ChildRun failing = run(sweep.args, at, persistent);
      if (auto outcome = classify(failing, clean, at, persistent))
        ++outcomes[persistent][static_cast<int>(*outcome)];
      if (HasFailure())
        return;
    }
  // Both ways out were taken, so the sweep reached loading and the rest of the run. Memory
  // that stays short fails the skipped file's diagnostic too, which stops the run.
  EXPECT_GT(outcomes[false][static_cast<int>(Outcome::FileSkipped)], 0);
  EXPECT_GT(outcomes[false][static_cast<int>(Outcome::RunStopped)], 0);
  EXPECT_GT(outcomes[true][static_cast<int>(Outcome::RunStopped)], 0);
}

INSTANTIATE_TEST_SUITE_P(Commands, AllocationSweepTest,
                         ::testing::Values(SweepCase{"CheckJson", {"check", "--format", "json"}},
                                           SweepCase{"CheckText", {"check", "--show-review"}},
                                           SweepCase{"DebugReferences", {"debug", "references"}}),
                         [](const ::testing::TestParamInfo<SweepCase> &info) {
                           return info.param.name;
                         });

} // namespace
