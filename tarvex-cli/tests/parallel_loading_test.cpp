// The loading workers change nothing that Tarvex prints: the same project gives the same bytes
// on every core and pinned to one processor. And a module that cannot get memory is skipped
// while the rest of the project loads.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace tarvex {
namespace {

namespace fs = std::filesystem;

struct ShellRun {
  int status = -1;
  std::string out;
  std::string err;
};

std::string read_text(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

void write_text(const fs::path &path, const std::string &text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A fresh directory that is removed with the object.
class TemporaryDirectory {
public:
  TemporaryDirectory() {
    std::string pattern = (fs::temp_directory_path() / "tarvex-parallel-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TemporaryDirectory() { fs::remove_all(path_); }
  const fs::path &path() const { return path_; }

private:
  fs::path path_;
};

// Runs `script` under /bin/sh with the binary as "$TARVEX"; output goes through files, so any
// size is fine.
ShellRun run_shell(const std::string &script, const fs::path &scratch) {
  fs::path out = scratch / "stdout";
  fs::path err = scratch / "stderr";
  std::string command = "TARVEX='" + std::string(TARVEX_BINARY) + "'; " + script + " >'" +
                        out.string() + "' 2>'" + err.string() + "'";
  int raw = std::system(command.c_str());
  ShellRun run;
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = read_text(out);
  run.err = read_text(err);
  return run;
}

bool have_taskset() { return std::system("taskset -c 0 true >/dev/null 2>&1") == 0; }

// A few hundred modules that reach every path of loading: packages, imports between modules,
// definitions at several depths, the failures of decoding and parsing and
// inventory diagnostics, in modules of very different sizes so that workers finish out of order.
void write_generated_project(const fs::path &root) {
  for (int i = 0; i < 320; ++i) {
    std::ostringstream text;
    text << "import os\nfrom pkg" << i % 7 << ".mod" << (i + 1) % 320 << " import helper_"
         << (i + 1) % 320 << "\n\n";
    int size = (i * 37) % 23 == 0 ? 400 : 1 + (i * 13) % 9;
    for (int j = 0; j < size; ++j) {
      text << "def helper_" << i << "_" << j << "(a, b=" << j << "):\n"
           << "    x = a + b\n"
           << "    def inner():\n"
           << "        nonlocal x\n"
           << "        return x\n"
           << "    return inner\n\n"
           << "class Box" << j << ":\n"
           << "    value = " << j << "\n"
           << "    def get(self):\n"
           << "        return self.value\n\n";
    }
    text << "def helper_" << i << "():\n    return os.sep\n";
    if (i % 41 == 5)
      text << "def clash():\n    x = 1\n    global x\n";
    if (i % 53 == 7)
      text << "def broken(:\n    pass\n";
    write_text(root / ("pkg" + std::to_string(i % 7)) / ("mod" + std::to_string(i) + ".py"),
               text.str());
  }
  for (int p = 0; p < 7; ++p)
    write_text(root / ("pkg" + std::to_string(p)) / "__init__.py", "");
  write_text(root / "pkg0" / "latin.py", "# -*- coding: shift_jis -*-\nx = 1\n");
  write_text(root / "pkg1" / "nul.py", std::string("x = 1\0\n", 7));
}

TEST(ParallelLoadingTest, EveryCommandPrintsTheSameBytesOnOneProcessorAsOnAll) {
  if (!have_taskset())
    GTEST_SKIP() << "taskset is not available";
  TemporaryDirectory project;
  write_generated_project(project.path());
  TemporaryDirectory scratch;
  const std::string path = "'" + project.path().string() + "'";
  for (const char *command :
       {"check --format json", "debug bindings", "debug references", "debug definitions"}) {
    SCOPED_TRACE(command);
    ShellRun all = run_shell("\"$TARVEX\" " + std::string(command) + " " + path, scratch.path());
    ShellRun one =
        run_shell("taskset -c 0 \"$TARVEX\" " + std::string(command) + " " + path, scratch.path());
    EXPECT_EQ(all.status, one.status);
    EXPECT_GT(all.out.size(), 1000u);
    EXPECT_TRUE(all.out == one.out) << "outputs differ";
    EXPECT_EQ(all.err, one.err);
    if (std::string(command) == "debug references") {
      for (const char *code : {"TRVX_P0101", "TRVX_P0201", "TRVX_P110"})
        EXPECT_NE(all.out.find(code), std::string::npos) << code;
    }
  }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TARVEX_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TARVEX_UNDER_SANITIZER 1
#endif
#endif

// A module too large for the memory limit, beside one small module that loads.
struct MemoryLimitCase {
  const char *name;
  std::string (*source)();
  const char *limit_kb;
  const char *message; // of the one TRVX_P0200 diagnostic

  friend void PrintTo(const MemoryLimitCase &c, std::ostream *out) { *out << c.name; }
};

// 20 MB of one binary expression: its tree needs far more than the limit.
std::string huge_expression() {
  std::string text = "x = ";
  text.reserve(20'000'010);
  for (int i = 0; i < 10'000'000; ++i)
    text += "a+";
  return text + "a\n";
}

// A million assignments (18 MB): parsed within the limit, while its symbols, bindings,
// references and flow results need about three times the tree.
std::string many_assignments() {
  std::string text;
  text.reserve(18'000'000);
  for (int i = 0; i < 1'000'000; ++i)
    text += "v" + std::to_string(i) + " = w" + std::to_string(i) + "\n";
  return text;
}

class MemoryLimitTest : public ::testing::TestWithParam<MemoryLimitCase> {};

TEST_P(MemoryLimitTest, ModuleThatCannotGetMemoryIsSkippedAndTheRestLoads) {
#ifdef TARVEX_UNDER_SANITIZER
  GTEST_SKIP() << "sanitizers reserve more address space than the limit allows";
#endif
  const MemoryLimitCase &param = GetParam();
  TemporaryDirectory project;
  write_text(project.path() / "huge.py", param.source());
  write_text(project.path() / "small.py", "def f():\n    return 1\n");
  TemporaryDirectory scratch;
  const std::string limited = "ulimit -v " + std::string(param.limit_kb) + "; " +
                              std::string(have_taskset() ? "taskset -c 0 " : "") + "\"$TARVEX\" ";
  const std::string path = " '" + project.path().string() + "'";

  ShellRun check = run_shell(limited + "check --format json" + path, scratch.path());
  ASSERT_EQ(check.status, 2) << check.err;
  nlohmann::json report = nlohmann::json::parse(check.out);
  EXPECT_EQ(report["project_completeness"]["skipped_files"],
            nlohmann::json::parse(R"([{"path": "huge.py", "reason": "failed to parse source",
                                       "diagnostic_code": "TRVX_P0201"}])"));
  nlohmann::json diagnostic = {{"code", "TRVX_P0200"},
                               {"severity", "error"},
                               {"message", param.message},
                               {"path", "huge.py"}};
  EXPECT_EQ(report["diagnostics"], nlohmann::json::array({diagnostic}));

  ShellRun bindings = run_shell(limited + "debug bindings" + path, scratch.path());
  ASSERT_EQ(bindings.status, 0) << bindings.err;
  nlohmann::json dump = nlohmann::json::parse(bindings.out);
  ASSERT_EQ(dump["modules"].size(), 1u);
  EXPECT_EQ(dump["modules"][0]["name"], "small");
  EXPECT_EQ(dump["modules"][0]["scope"], 0);
  EXPECT_FALSE(dump["scopes"].empty());
}

INSTANTIATE_TEST_SUITE_P(Steps, MemoryLimitTest,
                         ::testing::Values(MemoryLimitCase{"Parse", huge_expression, "600000",
                                                           "out of memory while parsing source"},
                                           MemoryLimitCase{"Inventory", many_assignments, "500000",
                                                           "out of memory while analysing source"}),
                         [](const ::testing::TestParamInfo<MemoryLimitCase> &info) {
                           return info.param.name;
                         });

} // namespace
} // namespace tarvex
