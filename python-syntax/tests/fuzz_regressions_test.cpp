// Inputs that once troubled the parser (or were written to trouble it), in the fuzzer's format:
// the first byte picks the target version, the rest is the source. Each is parsed as the fuzzer
// parses it, then at every target; every range must lie inside the text and every string part
// must survive being read as an annotation.
#include "python_syntax/parser.h"
#include "python_syntax/walk.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace pysyntax {
namespace {

void check_module(std::string_view text, int minor, const std::string &name) {
  auto m = parse_module(text, 3, minor);
  ASSERT_NE(m, nullptr);
  auto inside = [&](SourceRange r) { return r.start <= r.end && r.end <= text.size(); };
  for (const Diagnostic &d : m->syntax_errors)
    EXPECT_TRUE(inside(d.range)) << name << ": " << d.message;
  for (const Diagnostic &d : m->unsupported)
    EXPECT_TRUE(inside(d.range)) << name << ": " << d.message;
  size_t bad_ranges = 0;
  walk(m->body, [&](const Node *node) {
    bad_ranges += !inside(node->range);
    if (const auto *constant = node->as<Constant>()) {
      for (const StringPart &part : constant->parts) {
        StringAnnotation a = parse_string_annotation(text, part);
        if (a.error)
          bad_ranges += !inside(a.error->range);
        else if (a.expression)
          walk(a.expression, [&](const Node *inner) {
            bad_ranges += !inside(inner->range);
            return true;
          });
      }
    }
    return true;
  });
  EXPECT_EQ(bad_ranges, 0u) << name << " at 3." << minor;
}

TEST(FuzzRegressions, EveryInputParsesWithRangesInsideTheText) {
  std::filesystem::path dir = PYTHON_SYNTAX_FUZZ_REGRESSIONS;
  size_t count = 0;
  for (const auto &entry : std::filesystem::directory_iterator(dir)) {
    if (!entry.is_regular_file())
      continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string data = ss.str();
    if (data.empty())
      continue;
    ++count;
    std::string name = entry.path().filename().string();
    std::string_view text(data.data() + 1, data.size() - 1);
    check_module(text, 10 + static_cast<unsigned char>(data[0]) % 6, name);
    for (int minor = 10; minor <= 15; ++minor)
      check_module(text, minor, name);
  }
  EXPECT_GT(count, 0u);
}

} // namespace
} // namespace pysyntax
