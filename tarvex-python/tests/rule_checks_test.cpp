// What the rules share beyond their steps: the one reading of `noqa` comments, the one scan of a
// module's strings, and the records of the candidates their checks skip.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "python_syntax/walk.h"
#include "rule_fixture.h"
#include "tarvex_python/findings/noqa_comments.h"
#include "tarvex_python/findings/private_methods.h"
#include "tarvex_python/findings/string_identifiers.h"
#include "tarvex_python/findings/unused_imports.h"
#include "tarvex_python/findings/unused_locals.h"

namespace tarvex {
namespace {

using testing::RuleFixture;

struct NoqaCase {
  const char *line;
  bool import_exempt; // answers to F401 or TRVX005
  bool local_exempt;  // answers to F841 or TRVX006
};

TEST(NoqaCommentTest, BareExemptsEveryRuleCodesOnlyTheirOwn) {
  const NoqaCase cases[] = {
      {"import json  # noqa", true, true},
      {"import json  # NOQA", true, true},
      {"import json  #noqa", true, true},
      {"import json  # noqa:", true, true},
      {"import json  # noqa E501", true, true}, // no colon: the linters read it as bare
      {"import json  # noqa: E501", false, false},
      {"import json  # noqa: F401", true, false},
      {"import json  # noqa:F401,E501", true, false},
      {"import json  # noqa: E501, f401", true, false},
      {"import json  # noqa: E501 F841", false, true},
      {"import json  # noqa: TRVX005", true, false},
      {"import json  # noqa: TRVX006 -- kept for the plugin", false, true},
      {"import json  # type: ignore  # noqa: F401", true, false},
      {"import json  # see notes", false, false},
      {"import json", false, false},
  };
  for (const NoqaCase &c : cases) {
    std::string text = std::string(c.line) + "\nimport csv  # noqa\n";
    SourceRange statement{0, 11}; // `import json`, the comment after it on its line
    EXPECT_EQ(noqa_exempts(text, statement, {"F401", "TRVX005"}), c.import_exempt) << c.line;
    EXPECT_EQ(noqa_exempts(text, statement, {"F841", "TRVX006"}), c.local_exempt) << c.line;
  }
  // The lines of a statement that spans several: a comment on any of them counts.
  std::string_view spanning = "from os import (\n    sep,  # noqa: F401\n)\nx = 1  # noqa\n";
  EXPECT_TRUE(noqa_exempts(spanning, {0, 40}, {"F401"}));
  EXPECT_FALSE(noqa_exempts(spanning, {0, 40}, {"F841"}));
  // A line ends at its first carriage return or line feed, or at the end of the text.
  struct Ending {
    std::string_view text;
    bool exempt;
  };
  for (const Ending &e :
       {Ending{"import json  # noqa", true}, Ending{"import json  # noqa\r\n", true},
        Ending{"import json\r# noqa\n", false}, Ending{"import json\n# noqa\r", false},
        Ending{"import json  # no\rqa", false}})
    EXPECT_EQ(noqa_exempts(e.text, {0, 11}, {"F401"}), e.exempt) << e.text;
}

// Every string a module holds mentions the identifiers in it, whatever kind of string literal:
// f-string literal text counts as any other string, interpolations are code, bytes are data.
TEST(StringMentionTest, StringsOfEveryKindAndTypeComments) {
  RuleFixture fixture;
  fixture.load({{"m.py", "'''>>> alpha(1)'''\n"
                         "def f(kind):\n"
                         "    print(f\"hooks: beta, _gamma {kind} {'delta'} {epsilon}\")\n"
                         "    x = []  # type: List[zeta]\n"
                         "    return b'eta' + t'theta {iota}' + 'kappa' f'lambda_'\n"}});
  WantedNames wanted;
  for (std::string_view name : {"alpha", "beta", "_gamma", "delta", "epsilon", "zeta", "eta",
                                "theta", "iota", "kappa", "lambda_", "kind"})
    wanted.insert(name);
  const LoadedModule &module = fixture.module("m");
  std::string_view text = module.source.text();
  std::vector<StringMention> mentions = string_mentions(module.parsed.statements(), text, wanted);
  std::vector<std::string> names;
  for (const StringMention &mention : mentions)
    names.push_back(std::string(mention.name));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"_gamma", "alpha", "beta", "delta", "kappa", "lambda_",
                                             "theta", "zeta"}));
  // Each mention is placed at the string or comment that holds it.
  auto place = [&](std::string_view name) {
    auto it = std::find_if(mentions.begin(), mentions.end(),
                           [&](const StringMention &m) { return m.name == name; });
    return it != mentions.end() ? std::string(text.substr(it->at, 7)) : std::string();
  };
  EXPECT_EQ(place("alpha"), "'''>>> ");
  EXPECT_EQ(place("beta"), "hooks: ");
  EXPECT_EQ(place("zeta"), "# type:");
}

// Within the ranges it is given, the scan that passes over the statements outside them finds
// exactly what the scan of every statement finds: ranges nested, overlapping, touching, empty,
// inside a string, around a decorated definition, or none at all.
TEST(StringMentionTest, RangedScanKeepsEveryMentionInsideTheRanges) {
  RuleFixture fixture;
  std::string source = "'a b'\n"
                       "@deco('a')\n"
                       "def f(x='b'):\n"
                       "    'a'\n"
                       "    def g():\n"
                       "        return 'b a'  # type: a\n"
                       "    return [lambda: 'a' for _ in 'b']\n"
                       "class C:\n"
                       "    'b'\n"
                       "    def h(self): return f'{\"a\"} b'\n"
                       "x = 'a'  # type: b\n";
  fixture.load({{"m.py", source}});
  WantedNames wanted;
  wanted.insert("a");
  wanted.insert("b");
  const LoadedModule &module = fixture.module("m");
  std::string_view text = module.source.text();
  auto offset = [&](std::string_view piece) { return static_cast<uint32_t>(text.find(piece)); };
  uint32_t size = static_cast<uint32_t>(text.size());
  using Ranges = std::vector<std::pair<uint32_t, uint32_t>>;
  const Ranges cases[] = {
      {},
      {{0, size}},
      {{offset("@deco"), offset("class")}},
      {{
           offset("def g"),
           offset("    return ["),
       },
       {offset("def g") + 4, offset("def g") + 9}},
      {{offset("class"), offset("x =")}, {offset("x ="), size}},
      {{offset("'b a'") + 1, offset("'b a'") + 2}},
      {{offset("lambda"), offset("lambda")}, {offset("def h"), offset("def h") + 3}},
      {{offset("def f"), offset("def f") + 1}, {offset("x="), offset("):\n    'a'")}},
  };
  std::vector<StringMention> every = string_mentions(module.parsed.statements(), text, wanted);
  ASSERT_GE(every.size(), 10u);
  for (const Ranges &ranges : cases) {
    auto inside = [&](const std::vector<StringMention> &mentions) {
      std::vector<std::pair<std::string_view, uint32_t>> kept;
      for (const StringMention &m : mentions)
        if (std::any_of(ranges.begin(), ranges.end(),
                        [&](const auto &r) { return r.first <= m.at && m.at < r.second; }))
          kept.emplace_back(m.name, m.at);
      std::sort(kept.begin(), kept.end());
      return kept;
    };
    std::vector<StringMention> ranged =
        string_mentions(module.parsed.statements(), text, wanted, ranges);
    EXPECT_EQ(inside(ranged), inside(every)) << ranges.size();
    EXPECT_LE(ranged.size(), every.size());
  }
  // Statements outside every range are not walked: only the type comments remain.
  std::vector<StringMention> none = string_mentions(module.parsed.statements(), text, wanted, {});
  EXPECT_EQ(none.size(), 2u);
}

// Read as expressions, strings that are a name or go on like code count; prose and formats do
// not.
TEST(StringMentionTest, WhichStringsReadAsExpressions) {
  struct Reading {
    std::string_view text;
    bool expression;
  };
  for (const Reading &r :
       {Reading{"namespace", true}, Reading{"  ns \n", true}, Reading{"MyType[int]", true},
        Reading{"a.b", true}, Reading{"f(x, y)", true}, Reading{"a * b + c", true},
        Reading{"x == @y", true}, Reading{"x != y", true}, Reading{"a, b", true},
        Reading{"Return the host count", false}, Reading{"doesn't", false}, Reading{"i=%i", false},
        Reading{"value: %r", false}, Reading{"x ! y", false}, Reading{"3x", false},
        Reading{"(a)", false}, Reading{"", false}, Reading{"   ", false},
        Reading{"%(name)s", false}})
    EXPECT_EQ(reads_as_expression(r.text), r.expression) << r.text;
}

// The skipped candidates, with the check that skipped each, where the candidate's name stands.
std::vector<std::string> skipped(const RuleFixture &fixture) {
  std::vector<std::string> out;
  for (const SkippedCandidate &skip : fixture.frame->skipped_candidates.sorted()) {
    std::string_view text = fixture.index->loaded_module(skip.module)->source.text();
    std::string_view name = text.substr(skip.range.start, skip.range.end - skip.range.start);
    out.push_back(std::string(rule_code(skip.check->rule)) + " " + std::string(skip.check->name) +
                  " " + std::string(name.substr(0, name.find('\n'))));
  }
  return out;
}

TEST(SkippedCandidateTest, EachRuleRecordsTheCheckThatSkipped) {
  RuleFixture fixture;
  fixture.load({{"app.py", "import json as json\nfrom os import sep as sep\n"
                           "import pkg.a\nimport pkg.b\npkg.a.f()\n"
                           "class C:\n    def run(self):\n        return self._repr_html_()\n"
                           "    def _repr_html_(self): pass\n"
                           "    def _by_text(self): pass\n"
                           "    def _read(self): pass\n"
                           "    reader = property(_read)\n"
                           "    def __init__(self):\n        getattr(self, '_by_text')\n"
                           "def outer():\n    x = 0\n    def f():\n        nonlocal x\n"
                           "        x = 1\n    return f\n"
                           "def gen():\n    return\n    yield\n"},
                {"pkg/__init__.py", ""},
                {"pkg/a.py", "def f(): pass\n"},
                {"pkg/b.py", ""}});
  fixture.reach("C");
  (void)select_unused_imports(*fixture.frame);
  (void)select_unused_local_bindings(*fixture.frame);
  std::vector<PrivateMethodCandidate> candidates =
      collect_private_method_candidates(*fixture.frame);
  (void)unused_private_methods(*fixture.frame, candidates);
  std::vector<Finding> findings;
  add_unreachable_code_findings(*fixture.frame, findings);
  std::vector<std::string> expected = {
      "TRVX005 explicit-re-export json",
      "TRVX005 explicit-re-export sep",
      "TRVX005 sibling-submodule pkg.a",
      "TRVX006 nonlocal-target x",
      "TRVX006 redirected x",
      "TRVX007 generator-marker yield",
      "TRVX008 hook-name _repr_html_",
      "TRVX008 spelled-by-attribute _by_text",
      "TRVX008 read-by-name _read",
  };
  EXPECT_EQ(skipped(fixture), expected);
}

} // namespace
} // namespace tarvex
