// Input made to cost: files full of errors keep a bounded list of them, NUL bytes are refused
// wherever they stand, names and blanks that meet the end of the text end there, and `\N{...}`
// escapes are decided by name without scanning Unicode.
#include "test_support.h"

#include "python_syntax/error_budget.h"
#include "python_syntax/tokenizer.h"
#include "python_syntax/unicode.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <cctype>
#include <string>
#include <unordered_map>
#include <vector>

namespace pysyntax {
namespace {

std::string repeat(std::string_view piece, size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i)
    out += piece;
  return out;
}

struct CappedCase {
  const char *name;
  std::string source;
  uint32_t errors_found;
  const char *first_message;
  uint32_t first_hidden_start; // where the summary points: the first error not shown
};

// The first 100 errors in source order, then one that counts the rest, whichever stage (the
// tokenizer, the parser, the literal decoder) found them.
TEST(ErrorBudget, KeepsTheFirstHundredAndCountsTheRest) {
  const std::string nul(5000, '\0');
  const std::vector<CappedCase> cases = {
      {"tokenizer errors", repeat("$", 10000), 10000, "Invalid character", 100},
      {"NUL bytes", nul, 5000, "Source contains a NUL byte", 100},
      {"parser errors", repeat("a b\n", 250), 250, "Expected newline, found name", 402},
      {"bad escapes", repeat("'\\x'\n", 150), 150, "Truncated `\\xXX` escape", 500},
      // Tokenizer and parser errors interleaved: the order is the text's, not the stages'.
      {"both stages", repeat("$\na b\n", 80), 160, "Invalid character", 300},
      {"one more than shown", repeat("$", 101), 101, "Invalid character", 100},
  };
  for (const CappedCase &c : cases) {
    auto m = parse_module(c.source, 3, 14);
    const auto &errors = m->syntax_errors;
    ASSERT_EQ(errors.size(), ErrorBudget::kLimit + 1) << c.name;
    EXPECT_EQ(errors[0].message, c.first_message) << c.name;
    for (size_t i = 1; i < ErrorBudget::kLimit; ++i)
      EXPECT_LT(errors[i - 1].range.start, errors[i].range.start) << c.name << " at " << i;
    uint32_t hidden = c.errors_found - ErrorBudget::kLimit;
    std::string summary = std::to_string(hidden) + (hidden == 1 ? " more syntax error not shown"
                                                                : " more syntax errors not shown");
    EXPECT_EQ(errors.back().message, summary) << c.name;
    EXPECT_EQ(errors.back().range.start, c.first_hidden_start) << c.name;
  }
  std::string both = repeat("$\na b\n", 80);
  auto m = parse_module(both, 3, 14);
  EXPECT_EQ(m->syntax_errors[1].message, "Expected newline, found name");
}

TEST(ErrorBudget, AHundredErrorsNeedNoSummary) {
  auto m = parse_module(repeat("$", 100), 3, 14);
  ASSERT_EQ(m->syntax_errors.size(), 100u);
  EXPECT_EQ(m->syntax_errors.back().message, "Invalid character");
}

// The tokenizer itself stores no more than the budget, however many errors the text holds.
TEST(ErrorBudget, TokenizerStoresNoMoreThanTheLimit) {
  std::string text = repeat("$`?", 20000);
  std::vector<Token> tokens;
  std::vector<Diagnostic> errors;
  ErrorBudget budget = tokenize(text, tokens, errors);
  EXPECT_EQ(errors.size(), ErrorBudget::kLimit);
  EXPECT_EQ(budget.left_out, 60000u - ErrorBudget::kLimit);
  EXPECT_EQ(budget.first_left_out, ErrorBudget::kLimit);
}

// Megabytes of bytes that start no token, blanks between them or not, cost one token: each
// byte is still an error, counted, and the first ones are shown.
TEST(ErrorBudget, ARunOfInvalidBytesIsOneToken) {
  struct Case {
    const char *name;
    std::string piece;
    uint32_t errors_per_piece;
  };
  const std::vector<Case> cases = {
      {"NUL bytes", std::string(1, '\0'), 1},
      {"control bytes", "\x01", 1},
      {"stray characters and blanks", "$ ?\t`", 3},
      {"invalid identifiers and NULs", std::string("\xe2\x82\xac \0", 5), 2}, // U+20AC
  };
  constexpr size_t kPieces = size_t(1) << 20;
  for (const Case &c : cases) {
    std::string text = repeat(c.piece, kPieces);
    std::vector<Token> tokens;
    std::vector<Diagnostic> errors;
    ErrorBudget budget = tokenize(text, tokens, errors);
    const uint64_t found = uint64_t(c.errors_per_piece) * kPieces;
    EXPECT_EQ(errors.size(), ErrorBudget::kLimit) << c.name;
    EXPECT_EQ(budget.left_out, found - ErrorBudget::kLimit) << c.name;
    ASSERT_EQ(tokens.size(), 3u) << c.name; // the run, the line's end, the end marker
    EXPECT_EQ(tokens[0].kind, TokenKind::Error) << c.name;
    EXPECT_EQ(tokens[0].start, 0u) << c.name;

    auto m = parse_module(text, 3, 14);
    ASSERT_EQ(m->syntax_errors.size(), ErrorBudget::kLimit + 1) << c.name;
    EXPECT_EQ(m->syntax_errors.back().message,
              std::to_string(found - ErrorBudget::kLimit) + " more syntax errors not shown")
        << c.name;
  }
}

// Past the errors shown, a statement is parsed for its errors only: its nodes are dropped and
// the next statement reuses their memory, so a file of broken lines holds no tree per line.
// Up to the limit the tree is kept whole, for the tools that show what recovery made of it.
TEST(ErrorBudget, StatementsPastTheShownErrorsKeepNoTree) {
  struct Case {
    const char *name;
    std::string text;
    uint32_t errors_found;
  };
  constexpr size_t kLines = 200000;
  const std::vector<Case> cases = {
      {"unterminated strings", repeat("\"\n", kLines), kLines},
      {"two names a line", repeat("a b\n", kLines), kLines},
      {"in an indented block", "if x:\n" + repeat("    a b\n", kLines), kLines},
      {"invalid characters a line", repeat("x = $\n", kLines), kLines},
      // One statement: a chain of trailers, each with an error inside its brackets, keeps its
      // first node and its last.
      {"empty subscripts", "x" + repeat("[]", kLines), kLines},
      {"calls of a lone comma", "x" + repeat("(,)", kLines), kLines},
      {"attributes and broken subscripts", "x" + repeat(".a[a b]", kLines), kLines},
      // One statement: the arguments of a call and the items of a dict or a set, each with an
      // error inside its brackets, are parsed for their errors and dropped after the first.
      {"call arguments", "f(" + repeat("(,),", kLines) + ")", kLines},
      {"keyword arguments", "f(" + repeat("k=(,),", kLines) + ")", kLines},
      {"class bases", "class C(" + repeat("(,),", kLines) + "): pass\n", kLines},
      {"dict items", "{" + repeat("{:},", kLines) + "}", kLines},
      {"set elements", "{" + repeat("{*},", kLines) + "}", kLines},
  };
  for (const Case &c : cases) {
    auto m = parse_module(c.text, 3, 14);
    ASSERT_EQ(m->syntax_errors.size(), ErrorBudget::kLimit + 1) << c.name;
    EXPECT_EQ(m->syntax_errors.back().message,
              std::to_string(c.errors_found - ErrorBudget::kLimit) +
                  " more syntax errors not shown")
        << c.name;
    // A few hundred statements' nodes, where keeping them all took tens of megabytes.
    EXPECT_LT(m->arena.bytes_used(), size_t(64) << 10) << c.name;
  }
  // The module keeps views into its text, so the text outlives it.
  const std::string at_the_limit = repeat("a b\n", ErrorBudget::kLimit) + "w = 3\n";
  auto m = parse_module(at_the_limit, 3, 14);
  ASSERT_EQ(m->syntax_errors.size(), ErrorBudget::kLimit);
  ASSERT_EQ(m->body.size(), ErrorBudget::kLimit + 1);
  EXPECT_EQ(m->text(m->body.back()->range), "w = 3");
}

// A chain of operators after its statement's error (megabytes of `@` or `<` on one line, one
// statement) keeps its first operands and one node: the operands after them are parsed for
// their errors only, and the next one reuses their memory.
TEST(ErrorBudget, ChainsAfterTheirStatementsErrorKeepNoNodePerOperator) {
  struct Case {
    const char *name;
    std::string text;
    uint32_t error_start;
    const char *message = "Expected an expression";
  };
  constexpr size_t kTimes = size_t(1) << 20;
  const std::vector<Case> cases = {
      {"matrix products", repeat("@", kTimes), 1},
      {"bitwise ors", repeat("| ", kTimes), 0},
      {"operators of two precedences", repeat("a + * ", kTimes), 4},
      {"comparisons", repeat("< ", kTimes), 0},
      {"negated membership tests", repeat("not in ", kTimes), 4},
      {"conjunctions", repeat("and ", kTimes), 0},
      {"disjunctions", "a or a or " + repeat("or ", kTimes), 10},
      {"assignments", repeat("= ", kTimes), 0},
      {"decorators", repeat("@\n", kTimes), 1},
      {"comprehension conditions", "[x for x in y " + repeat("if ", kTimes) + "]\n", 17},
      {"or-patterns", "match x:\n    case " + repeat("| ", kTimes) + ":\n        pass\n", 18,
       "Expected a pattern"},
  };
  for (const Case &c : cases) {
    auto m = parse_module(c.text, 3, 14);
    ASSERT_EQ(m->syntax_errors.size(), 1u) << c.name;
    EXPECT_EQ(m->syntax_errors[0].message, c.message) << c.name;
    EXPECT_EQ(m->syntax_errors[0].range.start, c.error_start) << c.name;
    // A few nodes, where a node or two per operator took tens of megabytes.
    EXPECT_LT(m->arena.bytes_used(), size_t(64) << 10) << c.name;
  }
  // The chain's node still spans every operator: a closing bracket ends the error, and the
  // target check after it reports the whole chain.
  auto m = parse_module("(a @ @ @ @) = 1\n", 3, 14);
  ASSERT_EQ(m->syntax_errors.size(), 2u);
  EXPECT_EQ(m->syntax_errors[0].message, "Invalid assignment target");
  EXPECT_EQ(m->syntax_errors[0].range, (SourceRange{1, 10}));
  EXPECT_EQ(m->syntax_errors[1].range, (SourceRange{5, 6}));
}

// The room reserved up front for a text's tokens and nodes is bounded: untouched, it costs no
// memory, but it is address space, which `ulimit -v` counts whole, and a text of gigabytes
// would otherwise reserve tens of gigabytes before its first token.
TEST(ErrorBudget, TheRoomReservedUpFrontIsBounded) {
  const std::string text = "x\n#" + std::string(size_t(160) << 20, 'x') + "\n";
  std::vector<Token> tokens;
  std::vector<Diagnostic> errors;
  tokenize(text, tokens, errors);
  EXPECT_EQ(tokens.size(), 3u); // the name, its line's end, the end marker
  EXPECT_LE(tokens.capacity() * sizeof(Token), (size_t(512) << 20) + 1024);
  auto m = parse_module(text, 3, 14);
  EXPECT_TRUE(m->syntax_errors.empty());
  EXPECT_EQ(m->body.size(), 1u);
  EXPECT_LE(m->arena.bytes_reserved(), size_t(256) << 20);
}

// A NUL byte is an error wherever it stands, at its own offset; the text around it still
// tokenizes as before, so nothing else is reported.
TEST(NulBytes, AreRejectedInStringsAndCommentsAsInCode) {
  const std::vector<std::pair<std::string, uint32_t>> cases = {
      {std::string("x = 1\0\n", 7), 5},
      {std::string("x = '\0'\n", 8), 5},
      {std::string("# \0\nx = 1\n", 10), 2},
      {std::string("if x:\n    # \0\n    pass\n", 23), 12},
      {std::string("x = \"\"\"a\0b\"\"\"\n", 14), 8},
      {std::string("x = b'\0'\n", 9), 6},
      {std::string("x = '\\\0'\n", 9), 6},
      {std::string("x = f'a\0{y}'\n", 13), 7},
      {std::string("x = f'{y:\0}'\n", 13), 9},
      {std::string("x = f'\\\0'\n", 10), 7},
      {std::string("x = r'\0'\n", 9), 6},
  };
  for (const auto &[source, at] : cases) {
    auto m = parse_module(source, 3, 14);
    ASSERT_EQ(m->syntax_errors.size(), 1u) << testing::dump(source);
    EXPECT_EQ(m->syntax_errors[0].message, "Source contains a NUL byte");
    EXPECT_EQ(m->syntax_errors[0].range, (SourceRange{at, at + 1})) << source.size();
  }
  std::string two("x = '\0\0'  # \0\n", 14);
  auto m = parse_module(two, 3, 14);
  ASSERT_EQ(m->syntax_errors.size(), 3u);
  EXPECT_EQ(m->syntax_errors[2].range.start, 12u);
}

UBool longest_name(void *context, UChar32, UCharNameChoice, const char *, int32_t length) {
  auto *longest = static_cast<int32_t *>(context);
  *longest = std::max(*longest, length);
  return true;
}

// Names and runs of blanks are scanned unchecked only where a byte that ends them lies ahead:
// those that run into the end of the text or into non-ASCII bytes still end where they do.
TEST(TextEnds, NamesAndBlanksRunningIntoThemEndAtTheirLastByte) {
  struct Expected {
    TokenKind kind;
    uint32_t start, end;
    uint8_t flags;
  };
  using K = TokenKind;
  const std::vector<std::pair<std::string, std::vector<Expected>>> cases = {
      {"abc", {{K::Name, 0, 3, 0}, {K::Newline, 3, 3, 0}}},
      {"ab \t\f", {{K::Name, 0, 2, 0}, {K::Newline, 5, 5, 0}}},
      {"x = y\xc3\xa9",
       {{K::Name, 0, 1, 0},
        {K::Equal, 2, 3, 0},
        {K::Name, 4, 7, kTokenNonAscii},
        {K::Newline, 7, 7, 0}}},
      {"\xc3\xa9t\xc3\xa9 + a",
       {{K::Name, 0, 5, kTokenNonAscii},
        {K::Plus, 6, 7, 0},
        {K::Name, 8, 9, 0},
        {K::Newline, 9, 9, 0}}},
      {"(a,\n \tb)",
       {{K::LPar, 0, 1, 0},
        {K::Name, 1, 2, 0},
        {K::Comma, 2, 3, 0},
        {K::Name, 6, 7, 0},
        {K::RPar, 7, 8, 0},
        {K::Newline, 8, 8, 0}}},
      {"(a\n \treturn",
       {{K::LPar, 0, 1, 0},
        {K::Name, 1, 2, 0},
        {K::Newline, 2, 2, 0},
        {K::Indent, 5, 5, 0},
        {K::KwReturn, 5, 11, 0},
        {K::Newline, 11, 11, 0},
        {K::Dedent, 11, 11, 0}}},
  };
  for (const auto &[text, expected] : cases) {
    std::vector<Token> tokens;
    std::vector<Diagnostic> errors;
    tokenize(text, tokens, errors);
    EXPECT_TRUE(errors.empty()) << testing::dump(text);
    ASSERT_EQ(tokens.size(), expected.size() + 1) << testing::dump(text);
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(tokens[i].kind, expected[i].kind) << testing::dump(text) << " token " << i;
      EXPECT_EQ(tokens[i].start, expected[i].start) << testing::dump(text) << " token " << i;
      EXPECT_EQ(tokens[i].end, expected[i].end) << testing::dump(text) << " token " << i;
      EXPECT_EQ(tokens[i].flags, expected[i].flags) << testing::dump(text) << " token " << i;
    }
    EXPECT_EQ(tokens.back().kind, K::EndMarker);
  }
}

// Names longer than the longest one are turned away unread, so the bound must hold every name.
TEST(CharacterNames, TheLengthBoundHoldsEveryNameAndAlias) {
  int32_t longest = 0;
  for (UCharNameChoice choice : {U_UNICODE_CHAR_NAME, U_CHAR_NAME_ALIAS}) {
    UErrorCode status = U_ZERO_ERROR;
    u_enumCharNames(0, 0x110000, longest_name, &longest, choice, &status);
    ASSERT_TRUE(U_SUCCESS(status));
  }
  EXPECT_LE(size_t(longest), kLongestCharacterName);
  EXPECT_GE(size_t(longest), kLongestCharacterName - 8); // not so loose that it lets junk in
}

TEST(CharacterNames, FindNamesAndAliasesInAnyCaseAndNothingElse) {
  const std::vector<std::pair<const char *, int32_t>> cases = {
      {"LATIN SMALL LETTER A", 'a'},
      {"latin small letter a", 'a'},
      {"Em Dash", 0x2014},
      {"CJK UNIFIED IDEOGRAPH-4E00", 0x4E00},
      {"HANGUL SYLLABLE GAG", 0xAC01},
      {"LATIN CAPITAL LETTER GHA", 0x1A2}, // an alias
      {"ARABIC LIGATURE KHAH WITH JEEM INITIAL FORM", 0xFCAB},
      {"", -1},
      {"X", -1},
      {"EM  DASH", -1},
      {"EM DASH ", -1},
      {"EM_DASH", -1},
      {"LATIN SMALL LETTER \xC3\xA1", -1},
      {"CJK UNIFIED IDEOGRAPH-4E0", -1},
  };
  for (const auto &[name, code_point] : cases)
    EXPECT_EQ(code_point_from_name(name), code_point) << name;
  EXPECT_EQ(code_point_from_name(std::string(kLongestCharacterName + 1, 'A')), -1);
}

struct EnumeratedNames {
  std::vector<std::pair<std::string, int32_t>> names; // in ICU's order, names before aliases
  std::unordered_map<std::string, int32_t> by_name;   // upper case; the first character kept
};

// Unicode's name aliases as NameAliases.txt lists them, which `\N{...}` accepts besides ICU's
// names and aliases.
struct UnicodeAlias {
  const char *name;
  int32_t code_point;
};
constexpr UnicodeAlias kUnicodeAliases[] = {
#include "python_syntax/name_aliases.inc"
};

UBool collect_name(void *context, UChar32 code_point, UCharNameChoice, const char *name,
                   int32_t length) {
  auto *all = static_cast<EnumeratedNames *>(context);
  std::string text(name, size_t(length));
  all->names.emplace_back(text, code_point);
  all->by_name.emplace(text, code_point);
  return true;
}

// What a search of every name and alias ICU enumerates, then of Unicode's aliases, answers, in
// any letter case.
int32_t enumerated_answer(const EnumeratedNames &all, std::string name) {
  for (char &c : name)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto it = all.by_name.find(name);
  return it == all.by_name.end() ? -1 : it->second;
}

// The lookup answers as a search of all of ICU's names and aliases and of Unicode's aliases
// would, for every one of them in upper, lower and mixed case, and for near misses of each: a
// letter or a digit more or less, a hexadecimal tail with a leading zero or spelling another
// character.
TEST(CharacterNames, EveryNameAndAliasIsFoundAsASearchOfAllNamesFindsIt) {
  EnumeratedNames all;
  for (UCharNameChoice choice : {U_UNICODE_CHAR_NAME, U_CHAR_NAME_ALIAS}) {
    UErrorCode status = U_ZERO_ERROR;
    u_enumCharNames(0, 0x110000, collect_name, &all, choice, &status);
    ASSERT_TRUE(U_SUCCESS(status));
  }
  for (const UnicodeAlias &alias : kUnicodeAliases) {
    all.names.emplace_back(alias.name, alias.code_point);
    all.by_name.emplace(alias.name, alias.code_point);
  }
  ASSERT_GT(all.names.size(), 140000u);
  size_t wrong = 0;
  auto check = [&](const std::string &name) {
    int32_t expected = name.size() <= kLongestCharacterName ? enumerated_answer(all, name) : -1;
    if (code_point_from_name(name) != expected && ++wrong <= 20)
      ADD_FAILURE() << "'" << name << "': expected " << expected;
  };
  for (const auto &[name, code_point] : all.names) {
    ASSERT_EQ(code_point_from_name(name), enumerated_answer(all, name)) << name;
    std::string lower = name, mixed = name;
    for (size_t i = 0; i < name.size(); ++i) {
      lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
      if (i % 2 == 1)
        mixed[i] = lower[i];
    }
    check(lower);
    check(mixed);
    check(name.substr(0, name.size() - 1));
    check(name + "A");
    check(name + "0");
    size_t dash = name.rfind('-');
    if (dash != std::string::npos) {
      check(name.substr(0, dash + 1) + "0" + name.substr(dash + 1));
      check(name.substr(0, dash + 1) + "4E00");
      check(name.substr(0, dash + 1) + "0041");
    }
  }
  EXPECT_EQ(wrong, 0u);
  for (const char *other :
       {"CJK UNIFIED IDEOGRAPH-", "CJK UNIFIED IDEOGRAPH-4E00-4E00", "CJK UNIFIED IDEOGRAPH-110000",
        "CJK UNIFIED IDEOGRAPH-FFFFFFFF", "CJK UNIFIED IDEOGRAPH-4E0G",
        "CJK UNIFIED IDEOGRAPH 4E00", "TANGUT IDEOGRAPH-4E00", "HANGUL SYLLABLE-AC00"})
    check(other);
}

// Unicode's name aliases, which ICU's names lack (but for the corrections), are found after
// those names in any letter case: one of each type of alias, and names that are none.
TEST(CharacterNames, FindNameAliasesOfEveryTypeInAnyCase) {
  const std::vector<std::pair<const char *, int32_t>> cases = {
      {"LAO LETTER FO FON", 0x0E9D}, // correction
      {"LINE FEED", 0x000A},         // control
      {"NULL", 0x0000},              // control, whose code point is zero
      {"null", 0x0000},
      {"BYTE ORDER MARK", 0xFEFF}, // alternate
      {"Byte Order Mark", 0xFEFF},
      {"SINGLE GRAPHIC CHARACTER INTRODUCER", 0x0099}, // figment
      {"NBSP", 0x00A0},                                // abbreviation
      {"nbsp", 0x00A0},
      {"ZWJ", 0x200D},
      {"LINE FEEDS", -1},
      {"LINE  FEED", -1},
      {"NBS", -1},
      {"NO SUCH CHARACTER NAME", -1},
  };
  for (const auto &[name, code_point] : cases)
    EXPECT_EQ(code_point_from_name(name), code_point) << name;
}

// A literal's decoding stops at its first bad escape: one error, naming that escape.
TEST(CharacterNames, ALiteralReportsItsFirstBadEscapeOnly) {
  const std::vector<std::pair<const char *, const char *>> cases = {
      {"'\\N{nope}\\x1'\n", "Unknown Unicode character name in `\\N{...}` escape"},
      {"'\\x1\\N{nope}'\n", "Truncated `\\xXX` escape"},
      {"'\\N{EM DASH}\\U00110000\\N{nope}'\n", "Illegal Unicode character in `\\U` escape"},
      {"f'{x}\\N{nope}\\x{y}'\n", "Unknown Unicode character name in `\\N{...}` escape"},
  };
  for (const auto &[source, message] : cases) {
    auto m = parse_module(source, 3, 14);
    ASSERT_EQ(m->syntax_errors.size(), 1u) << source;
    EXPECT_EQ(m->syntax_errors[0].message, message) << source;
  }
}

} // namespace
} // namespace pysyntax
