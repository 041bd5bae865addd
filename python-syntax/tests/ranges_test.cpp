// Byte ranges: of nodes where our convention differs from CPython's or CPython has none
// (identifiers, decorated definitions, if clauses, string parts), and of text with unusual line
// structure.
#include "test_support.h"

#include <gtest/gtest.h>

namespace pysyntax {
namespace {

using testing::text_of;

// Parses a source text and turns ranges back into text, so that tests can compare what a node
// covers instead of counting offsets. `source` is a view, so the text given to the constructor has
// to outlive the object: a test that builds its source at run time keeps it in a named string
// first.
struct Parsed {
  explicit Parsed(std::string_view src) : source(src), module(parse_module(src, 3, 15)) {}
  std::string_view source;
  std::unique_ptr<ParsedModule> module;
  std::string_view text(SourceRange r) const { return text_of(source, r); }
  std::string_view name(Identifier id) const { return module->name(id); }
  // Gives top-level statement `i` as a `T`; a statement of another kind comes back as null and
  // fails the test here. The caller passes an index below the number of statements. The message
  // reads `syntax_errors[0]`, which is fine because gtest evaluates the streamed part only when
  // the expectation fails, that is, when there is an error.
  template <class T> const T *stmt(uint32_t i) const {
    EXPECT_TRUE(module->syntax_errors.empty()) << module->syntax_errors[0].message;
    const T *s = module->body[i]->as<T>();
    EXPECT_NE(s, nullptr) << "statement " << i;
    return s;
  }
};

TEST(IdentifierRanges, ImportsCarryDottedNamesAndAsNames) {
  Parsed p("import a . b as c, d\nfrom ..m.n import (x as y, z,)\nfrom . import *\n");
  const Import *imp = p.stmt<Import>(0);
  ASSERT_EQ(imp->names.size(), 2u);
  // The name is joined without the blanks around the dot, while its range spans the text as
  // written: "a.b" against "a . b". Code that needs the name must not cut it out of the source.
  EXPECT_EQ(p.name(imp->names[0].name), "a.b");
  EXPECT_EQ(p.text(imp->names[0].name.range), "a . b");
  EXPECT_EQ(p.text(imp->names[0].asname.range), "c");
  EXPECT_EQ(p.text(imp->names[0].range), "a . b as c");
  EXPECT_FALSE(imp->names[1].asname.present());

  const ImportFrom *from = p.stmt<ImportFrom>(1);
  // The leading dots are counted in `level` and are no part of the module name or its range:
  // `..m.n` gives 2 and "m.n".
  EXPECT_EQ(from->level, 2u);
  EXPECT_EQ(p.name(from->module), "m.n");
  EXPECT_EQ(p.text(from->module.range), "m.n");
  ASSERT_EQ(from->names.size(), 2u);
  EXPECT_EQ(p.text(from->names[0].name.range), "x");
  EXPECT_EQ(p.text(from->names[0].asname.range), "y");
  EXPECT_EQ(p.name(from->names[1].name), "z");

  const ImportFrom *star = p.stmt<ImportFrom>(2);
  // With dots alone there is no module identifier, so `present()` has to be asked before the name
  // is used. The star is an ordinary entry whose name is "*".
  EXPECT_FALSE(star->module.present());
  EXPECT_EQ(p.name(star->names[0].name), "*");
}

TEST(IdentifierRanges, DefinitionsParametersAndKeywords) {
  Parsed p("@dec\n@other(1)\ndef f[T: int](a, /, b: int = 1, *c: str, d, **e) -> None:\n"
           "    global g, h\n"
           "class K(Base, metaclass=M):\n    pass\n");
  const FunctionDef *f = p.stmt<FunctionDef>(0);
  // A decorated definition starts at its first '@'.
  EXPECT_EQ(f->range.start, 0u);
  EXPECT_EQ(p.text(f->range).substr(0, 5), "@dec\n");
  // The definition ends with the last token of its body, so the line feed after `h` stays outside.
  EXPECT_TRUE(p.text(f->range).ends_with("global g, h"));
  EXPECT_EQ(p.text(f->name.range), "f");
  ASSERT_EQ(f->type_params.size(), 1u);
  EXPECT_EQ(p.text(f->type_params[0].name.range), "T");
  EXPECT_EQ(p.text(f->type_params[0].range), "T: int");
  ASSERT_EQ(f->args->posonlyargs().size(), 1u);
  EXPECT_EQ(p.text(f->args->posonlyargs()[0].arg.range), "a");
  ASSERT_EQ(f->args->args().size(), 1u);
  // A parameter covers its name and annotation, not its default.
  EXPECT_EQ(p.text(f->args->args()[0].range), "b: int");
  EXPECT_EQ(p.text(f->args->args()[0].default_value->range), "1");
  // The star is outside the parameter's range, as the two stars are outside the name's range for
  // `**e`. `d` comes after `*c` and is therefore keyword-only; its null `default_value` means that
  // no default was written.
  EXPECT_EQ(p.text(f->args->vararg()->range), "c: str");
  ASSERT_EQ(f->args->kwonlyargs().size(), 1u);
  EXPECT_EQ(f->args->kwonlyargs()[0].default_value, nullptr);
  EXPECT_EQ(p.text(f->args->kwarg()->arg.range), "e");
  const Global *g = f->body[0]->as<Global>();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(p.text(g->names[1].range), "h");

  const ClassDef *k = p.stmt<ClassDef>(1);
  EXPECT_EQ(p.text(k->range).substr(0, 5), "class");
  EXPECT_EQ(p.text(k->name.range), "K");
  // `Base` is positional, so only `metaclass=M` counts as a keyword.
  ASSERT_EQ(k->keywords.size(), 1u);
  EXPECT_EQ(p.text(k->keywords[0].arg.range), "metaclass");
  EXPECT_EQ(p.text(k->keywords[0].range), "metaclass=M");
}

TEST(IdentifierRanges, AttributesHandlersAndPatternCaptures) {
  Parsed p("a.bc(x=1, **m)\n"
           "try:\n    pass\nexcept E as err:\n    pass\n"
           "match v:\n    case [first, *rest, {'k': _, **kw}] as whole:\n        pass\n");
  const auto *call = p.stmt<ExprStmt>(0)->value->as<Call>();
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(p.text(call->func->as<Attribute>()->attr.range), "bc");
  EXPECT_EQ(p.text(call->keywords[0].arg.range), "x");
  // An unpacked mapping shares the list with the named keywords and is told apart by its missing
  // name. Its range does include the stars, unlike that of a `**` parameter's name.
  EXPECT_FALSE(call->keywords[1].arg.present());
  EXPECT_EQ(p.text(call->keywords[1].range), "**m");

  const Try *t = p.stmt<Try>(1);
  EXPECT_EQ(p.text(t->handlers[0].name.range), "err");
  EXPECT_EQ(p.text(t->handlers[0].range), "except E as err:\n    pass");

  const Match *m = p.stmt<Match>(2);
  // `MatchAs` serves three forms: `pattern as name` has both a pattern and a name, a bare capture
  // such as `first` has the name, and `_` has no name. Here the outermost node is the `as whole`
  // one, and the sequence is found inside it.
  const auto *as = m->cases[0].pattern->as<MatchAs>();
  ASSERT_NE(as, nullptr);
  EXPECT_EQ(p.text(as->name.range), "whole");
  const auto *seq = as->pattern->as<MatchSequence>();
  ASSERT_NE(seq, nullptr);
  ASSERT_EQ(seq->patterns.size(), 3u);
  EXPECT_EQ(p.text(seq->patterns[0]->as<MatchAs>()->name.range), "first");
  EXPECT_EQ(p.text(seq->patterns[1]->as<MatchStar>()->name.range), "rest");
  const auto *map = seq->patterns[2]->as<MatchMapping>();
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(p.text(map->rest.range), "kw");
  // `_` is the wildcard: no name.
  EXPECT_FALSE(map->patterns[0]->as<MatchAs>()->name.present());
}

TEST(StatementRanges, EndAtTheLastTokenNotAtSemicolonsOrComments) {
  Parsed p("x = 1;  # one\nif a:\n    b;  # two\n\n# trailing\n");
  // The module covers the whole source, trailing comment and blank lines included, although its
  // statements stop at their last tokens.
  EXPECT_EQ(p.text(p.module->range), p.source);
  EXPECT_EQ(p.text(p.stmt<Assign>(0)->range), "x = 1");
  EXPECT_EQ(p.text(p.stmt<If>(1)->range), "if a:\n    b");
}

TEST(StatementRanges, IfClausesAreFlatWithTheirOwnRanges) {
  Parsed p("if a:\n    x\nelif b:\n    y\nelif c:\n    z\nelse:\n    w\n");
  const If *s = p.stmt<If>(0);
  // The leading `if` keeps its test in the statement itself, so the two `elif` and the `else` make
  // three clauses. A null test marks the `else`, and code that walks the clauses has to check for
  // it.
  ASSERT_EQ(s->clauses.size(), 3u);
  EXPECT_EQ(p.text(s->clauses[0].range), "elif b:\n    y");
  EXPECT_EQ(p.text(s->clauses[1].test->range), "c");
  EXPECT_EQ(s->clauses[2].test, nullptr);
  EXPECT_EQ(p.text(s->clauses[2].range), "else:\n    w");
  EXPECT_TRUE(p.text(s->range).ends_with("else:\n    w"));
  EXPECT_EQ(p.module->body.size(), 1u);
}

TEST(LineStructure, LineEndingsTabsFormFeedsAndContinuations) {
  // `statements` counts the top level only, so the nested `if` lines of "Tabs" make 1.
  // `last_statement` is compared with the raw source, hence its carriage returns, form feed and
  // backslashes are expected unchanged.
  struct Case {
    const char *name;
    const char *source;
    uint32_t statements;
    const char *last_statement;
  } cases[] = {
      {"CrLf", "a = 1\r\nif a:\r\n    b = 2\r\n", 2, "if a:\r\n    b = 2"},
      {"LoneCrWithoutFinalNewline", "a = 1\rb = 2", 2, "b = 2"},
      {"Tabs", "if x:\n\tif y:\n\t\tpass\n", 1, "if x:\n\tif y:\n\t\tpass"},
      {"FormFeedBeforeIndentation", "\fx = 1\nif x:\n\f    y\n", 2, "if x:\n\f    y"},
      {"Continuation", "x = 1 + \\\n    2\n", 1, "x = 1 + \\\n    2"},
      {"ContinuationWithCrLf", "x = [1,\r\n 2] + \\\r\n 3", 1, "x = [1,\r\n 2] + \\\r\n 3"},
      {"OnlyComments", "# a\n   # b\n", 0, ""},
      {"Empty", "", 0, ""},
  };
  for (const Case &c : cases) {
    Parsed p(c.source);
    ASSERT_TRUE(p.module->syntax_errors.empty())
        << c.name << ": " << p.module->syntax_errors[0].message;
    // This has to stop the test on a mismatch, since `back()` below needs a body that is not
    // empty; the cases that expect no statement skip it.
    ASSERT_EQ(p.module->body.size(), c.statements) << c.name;
    if (c.statements) {
      EXPECT_EQ(p.text(p.module->body.back()->range), c.last_statement) << c.name;
    }
  }
}

TEST(Identifiers, NonAsciiNamesAreNormalisedAndChecked) {
  // U+FB01 (the "fi" ligature) is NFKC-equivalent to "fi".
  Parsed p("\xEF\xAC\x81 = 1\nfi\n\xC3\xA9t\xC3\xA9 = 2\n");
  const auto *target = p.stmt<Assign>(0)->targets[0]->as<Name>();
  const auto *use = p.stmt<ExprStmt>(1)->value->as<Name>();
  // The identifier holds the normalised text, while the range still covers the three bytes that
  // were written. Both spellings share one id, so names can be compared by id without looking at
  // their text.
  EXPECT_EQ(p.module->name(target->id), "fi");
  EXPECT_EQ(target->id, use->id);
  EXPECT_EQ(p.text(target->range), "\xEF\xAC\x81");
  EXPECT_EQ(p.module->name(p.stmt<Assign>(2)->targets[0]->as<Name>()->id), "\xC3\xA9t\xC3\xA9");

  // The euro sign is no identifier character.
  EXPECT_FALSE(parse_module("a\xE2\x82\xAC = 1\n", 3, 15)->syntax_errors.empty());
}

TEST(Strings, PartsKeepPrefixQuotesAndDecodedValues) {
  Parsed p("s = u'a' \"b\\tc\" '''d\r\ne''' r'\\n'\nb = b'\\x00\\xff' B\"z\"\n");
  const auto *s = p.stmt<Assign>(0)->value->as<Constant>();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->value_kind, ConstantKind::Str);
  ASSERT_EQ(s->parts.size(), 4u);
  EXPECT_EQ(p.text(s->parts[0].range), "u'a'");
  EXPECT_TRUE(s->parts[0].is_u());
  EXPECT_EQ(p.text(s->parts[1].range), "\"b\\tc\"");
  EXPECT_TRUE(s->parts[2].is_triple());
  // `content()` is the body as it stands in the source, so the CRLF is still there; only the
  // constant's `value` has it translated.
  EXPECT_EQ(p.text(s->parts[2].content()), "d\r\ne");
  EXPECT_TRUE(s->parts[3].is_raw());
  // Escapes processed, the CRLF inside the string read as "\n", raw parts kept as written.
  EXPECT_EQ(s->value, "ab\tcd\ne\\n");

  const auto *b = p.stmt<Assign>(1)->value->as<Constant>();
  EXPECT_EQ(b->value_kind, ConstantKind::Bytes);
  // The length is given because the first byte is a NUL, at which a view made from the bare
  // literal would end. The three bytes are 0x00, 0xFF and `z`, joined from both parts.
  EXPECT_EQ(b->value, std::string_view("\x00\xff"
                                       "z",
                                       3));
  EXPECT_TRUE(b->parts[1].is_bytes());
}

// The tokenizer keeps no prefix length: it is counted from the prefix's letters.
TEST(Strings, ContentStartsAfterEveryPrefixInAnyCase) {
  const char *prefixes[] = {"", "r", "u", "b", "br", "rb", "f", "rf", "fr", "t", "rt", "tr"};
  for (std::string_view prefix : prefixes) {
    // Each bit of `upper` decides the case of one letter: for "rb" the values 0 to 3 give rb, Rb,
    // rB and RB. The empty prefix has the single value 0 and so is still tried once.
    for (unsigned upper = 0; upper < (1u << prefix.size()); ++upper) {
      std::string written(prefix);
      for (size_t i = 0; i < written.size(); ++i)
        if (upper & (1u << i))
          written[i] = static_cast<char>(written[i] - 'a' + 'A');
      for (const char *quote : {"'", "\"\"\""}) {
        std::string source = "x = " + written + quote + "body" + quote + "\n";
        Parsed p(source);
        const Expr *value = p.stmt<Assign>(0)->value;
        // The prefix decides which node holds the parts: a constant, a joined string or a template
        // string. With any other node the span stays empty and the size check below fails.
        Span<StringPart> parts;
        if (const auto *c = value->as<Constant>())
          parts = c->parts;
        else if (const auto *j = value->as<JoinedStr>())
          parts = j->parts;
        else if (const auto *t = value->as<TemplateStr>())
          parts = t->parts;
        ASSERT_EQ(parts.size(), 1u) << source;
        EXPECT_EQ(parts[0].prefix_length, prefix.size()) << source;
        EXPECT_EQ(p.text(parts[0].content()), "body") << source;
      }
    }
  }
}

// A body with nothing to decode is its own value; any backslash or carriage return is decoded.
// The part's flags are the literal's prefix and quotes alone, whatever the tokenizer noted.
TEST(Strings, ValueOfEachKindOfBody) {
  struct Case {
    const char *source;
    std::string_view value;
    uint8_t flags;
  };
  const Case cases[] = {
      {"'plain'", "plain", 0},
      {"'''two\nlines'''", "two\nlines", kStringTriple},
      {"'''lone\rreturn'''", "lone\nreturn", kStringTriple},
      {"'tab\\there'", "tab\there", 0},
      {"r'raw\\n'", "raw\\n", kStringRaw},
      {"b'bytes'", "bytes", kStringBytes},
  };
  for (const Case &c : cases) {
    std::string line = std::string(c.source) + "\n"; // the tree points into it
    Parsed p(line);
    const auto *e = p.stmt<ExprStmt>(0)->value->as<Constant>();
    ASSERT_NE(e, nullptr) << c.source;
    EXPECT_EQ(e->value, c.value) << c.source;
    ASSERT_EQ(e->parts.size(), 1u) << c.source;
    // Compared as a whole and not bit by bit, so an extra flag fails too: `'tab\there'` needs
    // decoding, yet its flags must be 0.
    EXPECT_EQ(e->parts[0].flags, c.flags) << c.source;
  }
}

// Comments, string bodies and indentation are scanned a word at a time (8 or 16 bytes): the
// byte that ends each stretch is found wherever it falls in a word, for stretches of every
// length up to past two words, and a NUL inside a comment or a body is still reported at its
// own offset.
TEST(Strings, LongStretchesEndAtTheirFirstStop) {
  // For "escape" and n = 3 the source is `x = 'aaa\tb' + 1`. The `+ 1` after the string shows that
  // scanning went on at the right byte: if the string ended too early or too late, the right
  // operand would not read "1".
  struct Shape {
    const char *name;
    std::string before, after; // the stretch of `n` bytes stands between them
    std::string value_after;   // the string's value after the stretch
    bool plain;                // the value is the source text itself
  };
  const Shape shapes[] = {
      {"closing quote", "x = '", "' + 1\n", "", true},
      {"other quote inside", "x = '", "\"b' + 1\n", "\"b", true},
      {"escape", "x = '", "\\tb' + 1\n", "\tb", false},
      {"triple with line feed", "x = '''", "\nb''' + 1\n", "\nb", true},
      {"triple with carriage return", "x = '''", "\rb''' + 1\n", "\nb", false},
      {"triple with lone quote", "x = '''", "'b''' + 1\n", "'b", true},
      {"comment", "# c", "\nx = 'v' + 1\n", "", true},
      {"indentation", "if y:\n ", "x = 'v' + 1\n", "", true},
  };
  for (const Shape &shape : shapes) {
    // This stretch is made of spaces, and `before` already ends in one, so the block is indented
    // even for n = 0. The assignment is then the first statement inside the `if`, not the first of
    // the module.
    const bool indentation = shape.name == std::string_view("indentation");
    const bool in_string = shape.before.back() == '\'';
    for (size_t n = 0; n < 40; ++n) { // a stop in the first and the second 16-byte block
      std::string stretch(n, indentation ? ' ' : 'a');
      std::string source = shape.before + stretch + shape.after;
      SCOPED_TRACE(std::string(shape.name) + ", " + std::to_string(n) + " bytes");
      auto m = parse_module(source, 3, 15);
      ASSERT_TRUE(m->syntax_errors.empty()) << m->syntax_errors[0].message;
      const Stmt *statement = m->body[0];
      if (indentation)
        statement = statement->as<If>()->body[0];
      const auto *sum = statement->as<Assign>()->value->as<BinOp>();
      ASSERT_NE(sum, nullptr);
      const auto *value = sum->left->as<Constant>();
      ASSERT_NE(value, nullptr);
      EXPECT_EQ(value->value, in_string ? stretch + shape.value_after : "v");
      EXPECT_EQ(text_of(source, sum->right->range), "1");
      std::string_view body = text_of(source, value->parts[0].content());
      // Compares addresses, not text: a plain body's value must point into the source itself, and
      // a decoded one must point elsewhere. Equal text alone would not show whether a copy was
      // made.
      EXPECT_EQ(value->value.data() == body.data(), shape.plain);
    }
  }
  for (size_t n = 0; n < 40; ++n) {
    SCOPED_TRACE(std::to_string(n) + " bytes");
    std::string stretch(n, 'a');
    // Built by count, since a string made from the literal "\0" would be empty.
    const std::string nul(1, '\0');
    // The expected offset is the length of the opening text plus n: 1 for `#`, 7 for `x = '''` and
    // 5 for `x = '`.
    const std::pair<std::string, uint32_t> cases[] = {
        {"#" + stretch + nul + stretch + "\nx = 1\n", uint32_t(1 + n)},
        {"x = '''" + stretch + nul + "'''\n", uint32_t(7 + n)},
        {"x = '" + stretch + nul + "'\n", uint32_t(5 + n)},
    };
    for (const auto &[source, at] : cases) {
      auto m = parse_module(source, 3, 15);
      ASSERT_EQ(m->syntax_errors.size(), 1u);
      EXPECT_EQ(m->syntax_errors[0].message, "Source contains a NUL byte");
      EXPECT_EQ(m->syntax_errors[0].range.start, at);
    }
    // The line feed ends the literal before any closing quote is found. Only the first error is
    // fixed here, not how many follow.
    std::string unclosed = "x = '" + stretch + "\ny = 1\n";
    auto m = parse_module(unclosed, 3, 15);
    ASSERT_FALSE(m->syntax_errors.empty());
    EXPECT_EQ(m->syntax_errors[0].message, "Unterminated string literal");
  }
}

TEST(Strings, FStringElementsHoldInterpolations) {
  Parsed p("f'a{b!r:>{c}}{d = }' 'e'\n");
  const auto *j = p.stmt<ExprStmt>(0)->value->as<JoinedStr>();
  ASSERT_NE(j, nullptr);
  ASSERT_EQ(j->parts.size(), 2u);
  EXPECT_EQ(p.text(j->parts[0].range), "f'a{b!r:>{c}}{d = }'");
  // The plain `'e'` is a part of the same joined string and carries its text in `value`, whereas
  // the f-string part is split into `elements`.
  EXPECT_EQ(j->parts[1].value, "e");
  const auto &els = j->parts[0].elements;
  ASSERT_EQ(els.size(), 3u);
  EXPECT_FALSE(els[0].is_interpolation);
  EXPECT_EQ(els[0].value, "a");
  EXPECT_EQ(p.text(els[1].range), "{b!r:>{c}}");
  EXPECT_EQ(els[1].conversion, 'r');
  ASSERT_TRUE(els[1].has_format_spec);
  // A format spec is itself a list of elements: the literal ">" and then the nested field `{c}`.
  ASSERT_EQ(els[1].format_spec.size(), 2u);
  EXPECT_EQ(els[1].format_spec[0].value, ">");
  EXPECT_EQ(p.text(els[1].format_spec[1].expression->range), "c");
  // The debug text runs up to the closing brace, so the blank after `=` belongs to it. The
  // conversion stays 0 because no `!` was written; the `=` form does not set it to `r`.
  EXPECT_EQ(p.text(els[2].debug_text), "d = ");
  EXPECT_EQ(els[2].conversion, 0);
}

TEST(Numbers, KeepTheirText) {
  Parsed p("x = 0x_FF, 1_000.5e-3, 2J\n");
  const auto *t = p.stmt<Assign>(0)->value->as<Tuple>();
  ASSERT_NE(t, nullptr);
  const auto *hex = t->elts[0]->as<Constant>();
  EXPECT_EQ(hex->value_kind, ConstantKind::Int);
  // The node keeps the digits as written, with prefix and underscores; `integer_value` does the
  // conversion when asked.
  EXPECT_EQ(hex->value, "0x_FF");
  EXPECT_EQ(t->elts[1]->as<Constant>()->value_kind, ConstantKind::Float);
  EXPECT_EQ(t->elts[2]->as<Constant>()->value_kind, ConstantKind::Complex);
  EXPECT_EQ(integer_value(hex->value), 255u);
  EXPECT_EQ(integer_value("0o17"), 15u);
  EXPECT_EQ(integer_value("0b1_01"), 5u);
  // This is the largest value that fits 64 bits. One more gives no value instead of wrapping round
  // to 0, and so does text that is no integer.
  EXPECT_EQ(integer_value("18446744073709551615"), UINT64_MAX);
  EXPECT_FALSE(integer_value("18446744073709551616").has_value());
  EXPECT_FALSE(integer_value("1.5").has_value());
  EXPECT_EQ(tools::python_number_repr("0x_FF"), "255");
  // A one followed by 64 binary zeros is 2 to the power of 64, which shows that the printed form
  // is not bound to the 64-bit limit of `integer_value`.
  EXPECT_EQ(tools::python_number_repr(
                "0b1_0000000000000000000000000000000000000000000000000000000000000000"),
            "18446744073709551616");
  // These two sit at the edges where Python's `repr` changes notation: 1e16 is the first power of
  // ten written with an exponent, and 0.0001 the last small one written without.
  EXPECT_EQ(tools::python_number_repr("1e16"), "1e+16");
  EXPECT_EQ(tools::python_number_repr("0.0001"), "0.0001");
  EXPECT_EQ(tools::python_number_repr("10.0j"), "10j");
}

} // namespace
} // namespace pysyntax
