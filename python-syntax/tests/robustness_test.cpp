// Invalid and extreme input: a syntax error, never a crash, a hang or deep recursion; and walks
// that do not recurse over long chains.
#include "test_support.h"

#include "python_syntax/walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace pysyntax {
namespace {

std::string repeat(std::string_view piece, int times) {
  std::string out;
  out.reserve(piece.size() * size_t(times));
  for (int i = 0; i < times; ++i)
    out += piece;
  return out;
}

TEST(InvalidInput, GivesSyntaxErrors) {
  const char *cases[] = {
      "(",
      ")",
      "def",
      "def f(:",
      "x = ",
      "if x\n",
      "class",
      "@\n",
      "f'{'",
      "'abc",
      "\"\"\"abc",
      "x = [1, 2",
      "lambda",
      "a ==",
      "for x in",
      "try:\n  pass\n",
      "match x:\n  case",
      "\\",
      "x = 1 +\n",
      "import",
      "del",
      "with",
      " x\n",
      "a\n  b\n",
      "}",
      "f(**)",
      "x[",
      "{1:",
      "def f(**): pass",
      "if x:\npass\n",
      "f'{x!z}'",
      "f'{x'",
      "x = 1 2",
      "class C(:\n  pass\n",
      "a b c",
      "from import x",
      "b'a' 'b'",
      "t'a' 'b'",
      "if x:\n  y\n z\n",
  };
  for (const char *src : cases) {
    auto m = parse_module(src, 3, 15);
    EXPECT_FALSE(m->syntax_errors.empty()) << "accepted: " << src;
    for (const Diagnostic &d : m->syntax_errors)
      EXPECT_LE(d.range.end, std::string_view(src).size()) << src;
  }
  std::string nul("x = 1\0\n", 7);
  auto m = parse_module(nul, 3, 15);
  ASSERT_FALSE(m->syntax_errors.empty());
  EXPECT_EQ(m->syntax_errors[0].range.start, 5u);
}

TEST(CompileTimeErrors, AreNotSyntaxErrors) {
  // CPython rejects these in its symbol table or compiler, after parsing; the program diagnoses
  // some of them itself.
  const char *cases[] = {
      "nonlocal x\n",
      "def f():\n    x = 1\n    global x\n",
      "[x for x in (y := z)]\n",
      "import os\nfrom __future__ import annotations\n",
      "return 1\n",
      "yield x\n",
      "await x\n",
      "break\n",
      "continue\n",
      "def f(a, a): pass\n",
      "class C:\n    return\n",
  };
  for (const char *src : cases) {
    auto m = parse_module(src, 3, 15);
    EXPECT_TRUE(m->syntax_errors.empty()) << src << ": " << m->syntax_errors[0].message;
  }
}

TEST(InvalidInput, ErrorsComeInSourceOrderWithoutEchoes) {
  // The invalid character is the tokenizer's error; the parser adds none for it.
  auto m = parse_module("x = )\ny = $\nz = 'open\n", 3, 15);
  ASSERT_EQ(m->syntax_errors.size(), 3u);
  EXPECT_EQ(m->syntax_errors[0].range.start, 4u);
  EXPECT_EQ(m->syntax_errors[1].message, "Invalid character");
  EXPECT_EQ(m->syntax_errors[1].range.start, 10u);
  EXPECT_EQ(m->syntax_errors[2].message, "Unterminated string literal");
  EXPECT_EQ(m->syntax_errors[2].range.start, 16u);
}

TEST(InvalidInput, RecoversAtTheNextStatement) {
  auto m = parse_module("x = (1 +\ny = 2\nz = )\nw = 3\n", 3, 15);
  // The unclosed bracket swallows the lines up to its partner, then parsing goes on.
  ASSERT_FALSE(m->syntax_errors.empty());
  ASSERT_FALSE(m->body.empty());
  EXPECT_EQ(m->body.back()->kind, NodeKind::Assign);
  EXPECT_EQ(m->text(m->body.back()->range), "w = 3");
}

// "posonly|args|vararg|kwonly|kwarg", names joined by commas.
std::string parameter_groups(const ParsedModule &m, const Arguments &a) {
  std::string out;
  auto group = [&](Span<Arg> args) {
    for (const Arg &arg : args)
      out +=
          std::string(out.empty() || out.back() == '|' ? "" : ",") + std::string(m.name(arg.arg));
    out += '|';
  };
  auto one = [&](const Arg *arg) {
    if (arg)
      out += m.name(arg->arg);
    out += '|';
  };
  group(a.posonlyargs());
  group(a.args());
  one(a.vararg());
  group(a.kwonlyargs());
  one(a.kwarg());
  out.pop_back();
  return out;
}

TEST(InvalidInput, MisplacedParameterMarkersKeepTheGroupsReadBeforeThem) {
  struct Case {
    const char *parameters;
    const char *groups;
  };
  // After a misplaced marker the list is skipped to its closing bracket.
  const Case cases[] = {
      {"a, /, b, *c, d, **e", "a|b|c|d|e"},
      // A second `/` makes the parameters since the first the positional-only ones.
      {"a, /, b, /, c", "b||||"},
      // A `/` after `*` makes the keyword-only parameters before it positional-only.
      {"a, *, b, /, c", "b|a|||"},
      {"/, a", "||||"},
      // The second `*name` replaces the first.
      {"*a, *b, c", "||b||"},
      {"a, **k, b, **j", "|a|||k"},
  };
  for (const Case &c : cases) {
    std::string source = "def f(" + std::string(c.parameters) + "): pass\n";
    auto m = parse_module(source, 3, 15);
    ASSERT_EQ(m->body.size(), 1u) << source;
    const auto *f = m->body[0]->as<FunctionDef>();
    ASSERT_NE(f, nullptr) << source;
    EXPECT_EQ(parameter_groups(*m, *f->args), c.groups) << source;
  }
  // A lambda in a default keeps its groups apart from the definition's.
  auto m = parse_module("def f(a=lambda x, /, y, *z: 0, /, b=2, *, c, **d): pass\n", 3, 15);
  EXPECT_TRUE(m->syntax_errors.empty());
  const auto *f = m->body[0]->as<FunctionDef>();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(parameter_groups(*m, *f->args), "a|b||c|d");
  const auto *inner = f->args->posonlyargs()[0].default_value->as<Lambda>();
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(parameter_groups(*m, *inner->args), "x|y|z||");
}

TEST(NestingBudget, AcceptsTwoHundredLevelsAndRejectsMoreOnce) {
  for (const char *open : {"(", "[", "{", "-", "not "}) {
    for (int levels : {200, 201, 100000}) {
      std::string src;
      for (int i = 0; i < levels; ++i)
        src += open;
      src += "x";
      std::string close = open[0] == '(' ? ")" : open[0] == '[' ? "]" : open[0] == '{' ? "}" : "";
      for (int i = 0; i < levels; ++i)
        src += close;
      src += "\n";
      auto m = parse_module(src, 3, 15);
      if (levels == 200) {
        EXPECT_TRUE(m->syntax_errors.empty()) << open << " x" << levels;
      } else {
        ASSERT_EQ(m->syntax_errors.size(), 1u) << open << " x" << levels;
        EXPECT_EQ(m->syntax_errors[0].message, "Source is too deeply nested");
      }
    }
  }
}

// The right-recursive expression forms each count one level, as brackets do.
TEST(NestingBudget, RecursiveExpressionFormsCount) {
  struct Form {
    const char *name;
    std::string (*make)(int levels);
  };
  const Form forms[] = {
      {"lambda", [](int n) { return repeat("lambda: ", n) + "x\n"; }},
      {"conditional", [](int n) { return repeat("a if b else ", n) + "c\n"; }},
      {"power", [](int n) { return repeat("a ** ", n) + "b\n"; }},
      // A sign that opens an exponent is one level with its `**`.
      {"power of a negation", [](int n) { return repeat("a**-", n) + "b\n"; }},
      {"invert", [](int n) { return repeat("~", n) + "a\n"; }},
      {"f-string field", [](int n) { return repeat("f'{", n) + "a" + repeat("}'", n) + "\n"; }},
      {"call", [](int n) { return repeat("f(", n) + repeat(")", n) + "\n"; }},
      {"subscript", [](int n) { return "a" + repeat("[b", n) + repeat("]", n) + "\n"; }},
  };
  for (const Form &form : forms) {
    auto ok = parse_module(form.make(200), 3, 15);
    EXPECT_TRUE(ok->syntax_errors.empty()) << form.name << ": " << ok->syntax_errors[0].message;
    for (int levels : {201, 5000}) {
      auto deep = parse_module(form.make(levels), 3, 15);
      ASSERT_EQ(deep->syntax_errors.size(), 1u) << form.name << " x" << levels;
      EXPECT_EQ(deep->syntax_errors[0].message, "Source is too deeply nested") << form.name;
    }
  }
}

// A pattern counts its brackets, each once (a class pattern's too), and not its leaves; a
// case's pattern sits one indented block deep, so 199 brackets make its 200 levels.
TEST(NestingBudget, PatternBracketsCountOnce) {
  struct Form {
    const char *name;
    std::string (*make)(int brackets);
  };
  const Form forms[] = {
      {"class", [](int n) { return repeat("C(", n) + repeat(")", n); }},
      {"list", [](int n) { return repeat("[", n) + repeat("]", n); }},
      {"list with elements", [](int n) { return repeat("[a, ", n) + repeat("]", n); }},
      {"group around a capture", [](int n) { return repeat("(", n) + "a" + repeat(")", n); }},
      {"mapping", [](int n) { return repeat("{1: ", n) + "a" + repeat("}", n); }},
      {"class keyword", [](int n) { return repeat("C(x=", n) + "a" + repeat(")", n); }},
  };
  auto in_case = [](const std::string &pattern) {
    return "match x:\n    case " + pattern + ":\n        pass\n";
  };
  for (const Form &form : forms) {
    auto ok = parse_module(in_case(form.make(199)), 3, 15);
    EXPECT_TRUE(ok->syntax_errors.empty()) << form.name << ": " << ok->syntax_errors[0].message;
    auto deep = parse_module(in_case(form.make(200)), 3, 15);
    ASSERT_EQ(deep->syntax_errors.size(), 1u) << form.name;
    EXPECT_EQ(deep->syntax_errors[0].message, "Source is too deeply nested") << form.name;
  }
}

// Later statements are parsed again after a too-deep one, and reported once per file.
TEST(NestingBudget, ReportedOnceAndLaterStatementsParse) {
  std::string src = repeat("(", 300) + repeat(")", 300) + "\n" + repeat("[", 300) +
                    repeat("]", 300) + "\nx = 1 1\n";
  auto m = parse_module(src, 3, 15);
  ASSERT_EQ(m->syntax_errors.size(), 2u);
  EXPECT_EQ(m->syntax_errors[0].message, "Source is too deeply nested");
  EXPECT_EQ(m->syntax_errors[0].range.start, 200u);
  EXPECT_EQ(m->syntax_errors[1].message, "Expected newline, found number");
}

TEST(NestingBudget, IndentedBlocksCount) {
  auto nested_ifs = [](int levels) {
    std::string src;
    for (int i = 0; i < levels; ++i)
      src += std::string(size_t(i), ' ') + "if x:\n";
    src += std::string(size_t(levels), ' ') + "pass\n";
    return src;
  };
  EXPECT_TRUE(parse_module(nested_ifs(200), 3, 15)->syntax_errors.empty());
  auto deep = parse_module(nested_ifs(201), 3, 15);
  ASSERT_EQ(deep->syntax_errors.size(), 1u);
  EXPECT_EQ(deep->syntax_errors[0].message, "Source is too deeply nested");
}

size_t count_nodes(const ParsedModule &m) {
  size_t n = 0;
  walk(m.body, [&](const Node *) {
    ++n;
    return true;
  });
  return n;
}

TEST(LongChains, ParseAndWalkWithoutRecursionPerElement) {
  const int terms = 100000;
  std::string sum = "x = a";
  std::string attrs = "a";
  std::string calls = "f";
  for (int i = 0; i < terms; ++i) {
    sum += " + a";
    attrs += ".b";
    calls += "()";
  }
  auto m = parse_module(sum + "\n" + attrs + "\n" + calls + "\n", 3, 15);
  ASSERT_TRUE(m->syntax_errors.empty()) << m->syntax_errors[0].message;
  ASSERT_EQ(m->body.size(), 3u);
  // Assign, Name x, `terms` BinOps and `terms + 1` Names; Expr and `terms` Attributes plus the
  // base name; Expr and `terms` Calls plus the base name.
  EXPECT_EQ(count_nodes(*m), size_t(2 + 2 * terms + 1) + size_t(2 + terms) + size_t(2 + terms));
  const auto *top = m->body[0]->as<Assign>()->value->as<BinOp>();
  ASSERT_NE(top, nullptr);
  // Left-associative: the last term is the right operand of the top node.
  EXPECT_EQ(top->right->kind, NodeKind::Name);
  EXPECT_EQ(top->left->kind, NodeKind::BinOp);
}

// A thread that has freed its scratch parses as before, a large module (whose tokens and stacks
// the scratch held) and an erroneous one alike, and may free it again at once.
TEST(ReleasedScratch, ParsesAsBeforeAndReleasesAgain) {
  std::string large =
      repeat("def f(a, b=[1, {2: (3,)}]):\n    return a.b(c)[d] if e else g\n", 20000);
  const std::vector<std::string> sources = {large, "x = (1,\n", "class C:\n    pass\n"};
  std::vector<std::string> before;
  for (const std::string &source : sources)
    before.push_back(testing::dump(source));
  release_parser_thread();
  release_parser_thread();
  for (size_t i = 0; i < sources.size(); ++i) {
    EXPECT_EQ(testing::dump(sources[i]), before[i]) << i;
    release_parser_thread();
  }
}

TEST(Walk, VisitsNodesHeldByHelpersInSourceOrder) {
  auto m = parse_module(
      "@d\ndef f(a=b, *, k=c) -> r:\n    return [e for g in h if i] + f'{j:{l}}'\n", 3, 15);
  ASSERT_TRUE(m->syntax_errors.empty());
  std::string names;
  walk(m->body, [&](const Node *n) {
    if (const Name *name = n->as<Name>())
      names += std::string(m->name(name->id)) + " ";
    return true;
  });
  EXPECT_EQ(names, "d b c r e g h i j l ");
}

// The unordered walk meets the nodes the preorder walk meets below each statement, each once,
// also when it does not descend into some of them (here lambdas and calls).
TEST(Walk, UnorderedWalkMeetsWhatThePreorderWalkMeets) {
  const char *sources[] = {
      "x = a.b.c + 'text' + f'{d.e!r:{w}}'\n",
      "@d(1)\nclass C(B, metaclass=M):\n    def f(self, a=lambda: g(h), *, k: int = 2) -> r:\n"
      "        return [e.x for g in h if i] or {k: v for k, v in z}\n",
      "match p:\n    case K(a=[1, *rest], b={'k': v}) if v.ok:\n        pass\n"
      "    case _:\n        del q[1:2, ...]\n",
      "try:\n    async def g[T: int](x): await y; yield z\nexcept* E as e:\n    raise X from e\n",
      "type Alias[T = int] = list[T]\nglobal n\nwith a() as (b, c), d: t'{e}'\n",
  };
  for (const char *source : sources) {
    auto m = parse_module(source, 3, 15);
    ASSERT_TRUE(m->syntax_errors.empty()) << source;
    for (bool everything : {true, false}) {
      auto descend = [&](const Node *n) {
        return everything || (!n->is<Lambda>() && !n->is<Call>());
      };
      std::vector<const Node *> preorder;
      std::vector<const Node *> unordered;
      std::vector<const Node *> stack;
      for (const Stmt *statement : m->body) {
        walk(statement, [&](const Node *n) {
          if (n != statement)
            preorder.push_back(n);
          return n == statement || descend(n);
        });
        walk_below_unordered(statement, stack, [&](const Node *n) {
          unordered.push_back(n);
          return descend(n);
        });
        EXPECT_TRUE(stack.empty());
      }
      std::sort(preorder.begin(), preorder.end());
      std::sort(unordered.begin(), unordered.end());
      EXPECT_EQ(unordered, preorder) << source;
      EXPECT_GT(unordered.size(), 10u) << source;
    }
  }
}

} // namespace
} // namespace pysyntax
