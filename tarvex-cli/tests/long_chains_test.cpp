// Generated code holds chains far longer than any hand-written fixture: tables of thousands of
// `elif` branches, call chains through thousands of functions, alias chains and deep class
// hierarchies, and expressions nested deeper than CPython's own compiler accepts although they
// parse. Each stage walks such chains with its own worklist, so `check` and the model dumps
// finish on them, and the findings stay the ones the code calls for: only the one function
// nothing calls.
#include "run_binary.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <unistd.h>

namespace tarvex {
namespace {

namespace fs = std::filesystem;

constexpr int kChain = 3000;

std::string chained_module() {
  std::string text;
  // A call chain through kChain functions, entered from the main guard.
  for (int i = 0; i + 1 < kChain; ++i)
    text += "def g" + std::to_string(i) + "():\n    return g" + std::to_string(i + 1) + "()\n";
  text += "def g" + std::to_string(kChain - 1) + "():\n    return 0\n";
  // A dispatch table written out as one long if/elif chain.
  text += "def pick(v):\n    if v == 0:\n        return 0\n";
  for (int i = 1; i < kChain; ++i)
    text += "    elif v == " + std::to_string(i) + ":\n        return " + std::to_string(i) + "\n";
  text += "    return -1\n";
  // A function that returns itself, called kChain times in one expression.
  text += "def h():\n    return h\n";
  // A class hierarchy kChain / 3 levels deep; only the last class is instantiated.
  text += "class C0:\n    pass\n";
  for (int i = 1; i < kChain / 3; ++i)
    text += "class C" + std::to_string(i) + "(C" + std::to_string(i - 1) + "):\n    pass\n";
  // Nothing calls this one.
  text += "def orphan():\n    return 1\n";
  // An alias chain, a long sum, a long attribute chain and a long call chain.
  text += "a0 = 1\n";
  for (int i = 1; i < kChain; ++i)
    text += "a" + std::to_string(i) + " = a" + std::to_string(i - 1) + "\n";
  text += "total = a0";
  for (int i = 0; i < 20000; ++i)
    text += " + 1";
  text += "\npart = a" + std::to_string(kChain - 1);
  for (int i = 0; i < 5000; ++i)
    text += ".real";
  text += "\nagain = h";
  for (int i = 0; i < 5000; ++i)
    text += "()";
  text += "\nif __name__ == \"__main__\":\n    print(g0(), pick(7), total, part, again, C" +
          std::to_string(kChain / 3 - 1) + "())\n";
  return text;
}

class LongChainsTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tarvex-chains-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / "app");
    std::ofstream(root_ / "app/__init__.py", std::ios::binary);
    std::ofstream(root_ / "app/chain.py", std::ios::binary) << chained_module();
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  fs::path root_;
};

TEST_F(LongChainsTest, CheckReportsOnlyTheUncalledFunction) {
  testing::RunOutput run =
      testing::run_tarvex({"check", "--mode", "application", "--format", "json", root_.string()});
  ASSERT_TRUE(run.status == 0 || run.status == 1) << run.err;
  nlohmann::json report = nlohmann::json::parse(run.out);
  std::set<std::string> subjects;
  for (const nlohmann::json &finding : report["findings"]) {
    const nlohmann::json &subject = finding["subject"];
    subjects.insert(finding["rule_id"].get<std::string>() + " " +
                    subject.value("qualified_name", subject.value("name", std::string("?"))));
  }
  EXPECT_EQ(subjects, (std::set<std::string>{"TRVX001 app.chain::orphan"}));
}

TEST_F(LongChainsTest, ModelDumpsFinish) {
  for (const char *table : {"definitions", "bindings", "references"}) {
    testing::RunOutput run = testing::run_tarvex({"debug", table, root_.string()});
    EXPECT_EQ(run.status, 0) << table << ": " << run.err;
    EXPECT_TRUE(nlohmann::json::accept(run.out)) << table;
  }
}

} // namespace
} // namespace tarvex
