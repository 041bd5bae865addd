// Fixture projects under tests/e2e, each run through the real binary. A case directory holds
// `args` (one line; {project} stands for the absolute path of its `project` folder) or `argv`
// (one argument per line, for arguments with blanks or empty ones),
// `expected_stdout`, `expected_stderr` and `expected_status`. The same placeholder stands for
// that path in the expected outputs, so the cases do not depend on where the tree lives.
#include "run_binary.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace tarvex {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::vector<std::string> case_names() {
  std::vector<std::string> names;
  for (const fs::directory_entry &entry :
       fs::directory_iterator(fs::path(TARVEX_SOURCE_DIR) / "tests/e2e"))
    if (entry.is_directory() &&
        (fs::exists(entry.path() / "args") || fs::exists(entry.path() / "argv")))
      names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class EndToEndTest : public ::testing::TestWithParam<std::string> {};

TEST_P(EndToEndTest, MatchesExpectedOutput) {
  fs::path dir = fs::path(TARVEX_SOURCE_DIR) / "tests/e2e" / GetParam();
  std::string project = fs::canonical(dir / "project").string();

  std::vector<std::string> args;
  if (fs::exists(dir / "argv")) {
    std::istringstream lines(read_text(dir / "argv"));
    for (std::string line; std::getline(lines, line);)
      args.push_back(replace_all(line, "{project}", project));
  } else {
    std::istringstream words(read_text(dir / "args"));
    for (std::string word; words >> word;)
      args.push_back(replace_all(word, "{project}", project));
  }

  auto run = testing::run_tarvex(args, dir.string());
  EXPECT_EQ(run.status, std::stoi(read_text(dir / "expected_status")));
  EXPECT_EQ(replace_all(run.out, project, "{project}"), read_text(dir / "expected_stdout"));
  EXPECT_EQ(replace_all(run.err, project, "{project}"), read_text(dir / "expected_stderr"));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, EndToEndTest, ::testing::ValuesIn(case_names()),
                         [](const ::testing::TestParamInfo<std::string> &info) {
                           std::string name = info.param;
                           for (char &c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c)))
                               c = '_';
                           return name;
                         });

} // namespace
} // namespace tarvex
