// Identities of subjects: the canonical text, field by field, and the digest of that text.
// The expected identities were computed from the texts below, checked by hand, with a separate
// BLAKE3 build and Python's base64.b32encode (padding removed), not with this program.
#include <gtest/gtest.h>

#include "tarvex_python/findings/identity.h"

namespace tarvex {
namespace {

using namespace std::string_literals;

// Pins the identity strings of findings and subjects to fixed expected values. load_rows and
// engine_import build sample subjects shared by several tests; identity_cases adds more, and the
// first test runs each through subject_canonical_text and then make_subject_id or make_finding_id.
// Later tests change fields to see which of them reach the identity, and check that start_finding
// fills in the same one. The last tests take the text types through copies, moves and appends, and
// keep an absent text apart from an empty one.
DefinitionRef load_rows() {
  // Ranges are half-open: name_range 14 to 23 covers the nine characters of load_rows. It begins 4
  // past the start of range, which gives column 5 when counted from 1.
  return DefinitionRef{.def_id = DefinitionId(7),
                       .kind = DefinitionKind::Function,
                       .name = "load_rows",
                       .qualified_name = "pkg.mod::load_rows",
                       .module = "pkg.mod",
                       .file = "pkg/mod.py",
                       .range = {10, 42},
                       .name_range = {14, 23},
                       .line = 2,
                       .column = 5};
}

ImportBindingSubject engine_import() {
  return ImportBindingSubject{.binding_id = BindingId(3),
                              .import_kind = ImportKind::ImportFrom,
                              .bound_name = "Engine",
                              .semantic_name = "Engine",
                              .requested_module_or_member = "pkg.core.Engine",
                              .module = "pkg",
                              .file = "pkg/__init__.py",
                              .statement_range = {0, 33},
                              .name_range = {19, 25},
                              .line = 1,
                              .column = 20};
}

// A prefix of SUBJECT selects make_subject_id; any other prefix must be a seven-character rule
// code, because its last digit is turned into a Rule.
struct IdentityCase {
  const char *what;
  std::string prefix;
  Subject subject;
  std::string canonical_text;
  std::string identity;
};

std::vector<IdentityCase> identity_cases() {
  DefinitionRef loader{.kind = DefinitionKind::Class,
                       .name = "Loader",
                       .qualified_name = "pkg.mod::Loader",
                       .module = "pkg.mod",
                       .file = "pkg/mod.py",
                       .range = {50, 120}};
  // owner_definition and replaces are set but do not show up in the expected text, which ends with
  // the binding's own id, 17.
  BindingSubject total{.binding_id = BindingId(17),
                       .binding_kind = BindingKind::Assignment,
                       .name = "total",
                       .semantic_name = "total",
                       .module = "app.x",
                       .owner_definition = "app.x::run",
                       .file = "app/x.py",
                       .range = {5, 9},
                       .replaces = BindingId(16)};
  // Shares its statement range with engine_import, so the two texts differ in name and id alone.
  // semantic_name stays Engine while the text says Motor, so bound_name is the one that counts.
  ImportBindingSubject motor = engine_import();
  motor.binding_id = BindingId(4);
  motor.bound_name = "Motor";
  StatementRangeSubject statements{
      .module = "m", .file = "m.py", .range = {100, 140}, .statement_count = 2};
  // An empty name still takes up a field: two NULs stand together between module m and id 0. The
  // unset range reads 0:0.
  BindingSubject unnamed{.binding_id = BindingId(0),
                         .binding_kind = BindingKind::Parameter,
                         .module = "m",
                         .file = "m.py"};
  // NUL separates the fields. Before a field that starts with a digit it is written with three
  // zeros, because an octal escape takes up to three digits: \00010:42 is NUL and then 10:42. The
  // s suffix keeps the text beyond its first NUL, where a plain literal would be cut short.
  return {
      {"function definition", "TRVX001", load_rows(),
       "TRVX001\0pkg/mod.py\00010:42\0Function\0pkg.mod::load_rows\0pkg.mod"s,
       "TRVX001-NZ5KRMJ4STXBETIK7CTELXPEMI"},
      {"subject prefix", "SUBJECT", load_rows(),
       "SUBJECT\0pkg/mod.py\00010:42\0Function\0pkg.mod::load_rows\0pkg.mod"s,
       "SUBJECT-IIQUKJ3BAL2S5YSXXLT63JHGXE"},
      {"class definition", "TRVX004", loader,
       "TRVX004\0pkg/mod.py\00050:120\0Class\0pkg.mod::Loader\0pkg.mod"s,
       "TRVX004-M7WEXKG5W7NKOIVTYGNQYTOGN4"},
      {"local binding", "TRVX006", total,
       "TRVX006\0app/x.py\0005:9\0Assignment\0app.x\0total\00017"s,
       "TRVX006-2P2KDAJTM2TVGLAWZAWZH4JJPY"},
      {"import binding", "TRVX005", engine_import(),
       "TRVX005\0pkg/__init__.py\0000:33\0ImportFrom\0pkg\0Engine\0003"s,
       "TRVX005-7OOUXOEI5OYIRKDQAJZBE6ACNI"},
      {"second name of the same import statement", "TRVX005", motor,
       "TRVX005\0pkg/__init__.py\0000:33\0ImportFrom\0pkg\0Motor\0004"s,
       "TRVX005-APV7DR72K5O66MNAZEY32J2GDU"},
      {"statement range", "TRVX007", statements, "TRVX007\0m.py\000100:140\0m\0002"s,
       "TRVX007-QBH6O3JX22MUTB7NVL3QPVSVME"},
      {"empty name keeps its separators", "TRVX006", unnamed,
       "TRVX006\0m.py\0000:0\0Parameter\0m\0\0000"s, "TRVX006-PQPT54LXVCJDYHV3DJG56T6DDY"},
  };
}

TEST(SubjectIdentity, CanonicalTextAndIdentityOfEachSubjectVariant) {
  for (const IdentityCase &c : identity_cases()) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(subject_canonical_text(c.prefix, c.subject), c.canonical_text);
    // Rule codes count from 1 and Rule from 0: TRVX005 gives '5' - '1' = 4, which must be the
    // value of Rule::UnusedImport. Reordering Rule breaks this, and so would a code above 009, as
    // a single digit is read.
    std::string identity = c.prefix == "SUBJECT"
                               ? make_subject_id(c.subject)
                               : make_finding_id(static_cast<Rule>(c.prefix[6] - '1'), c.subject);
    EXPECT_EQ(identity, c.identity);
    // Seven characters of prefix, a dash and 26 of base32, the unpadded length of 16 bytes (128
    // bits at 5 per character).
    ASSERT_EQ(identity.size(), 34u);
    // Starts at 8 to skip the prefix and dash, since 0, 1 and the dash are outside the base32
    // alphabet.
    EXPECT_EQ(identity.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567", 8), std::string::npos);
  }
}

TEST(SubjectIdentity, PositionAndIdOfADefinitionDoNotCountButItsRangeDoes) {
  DefinitionRef moved = load_rows();
  moved.def_id = DefinitionId(99);
  moved.line = 40;
  moved.column = 1;
  moved.name_range = {0, 1};
  EXPECT_EQ(make_finding_id(Rule::UnreferencedFunction, moved),
            make_finding_id(Rule::UnreferencedFunction, load_rows()));
  // The text now holds 10:43 in place of 10:42, which is enough for a new identity.
  moved.range.end = 43;
  EXPECT_NE(make_finding_id(Rule::UnreferencedFunction, moved),
            make_finding_id(Rule::UnreferencedFunction, load_rows()));
}

TEST(SubjectIdentity, OnlyThePrefixDiffersBetweenRulesOfOneSubject) {
  std::string unreferenced = make_finding_id(Rule::UnreferencedFunction, load_rows());
  std::string unreachable = make_finding_id(Rule::UnreachableFunction, load_rows());
  EXPECT_EQ(unreferenced.substr(0, 8), "TRVX001-");
  EXPECT_EQ(unreachable.substr(0, 8), "TRVX003-");
  // The prefix is also the first field of the hashed text, so two rules on one subject differ in
  // their digests too.
  EXPECT_NE(unreferenced.substr(8), unreachable.substr(8));
}

TEST(SubjectIdentity, AStartedFindingCarriesItsIdentityTypeAndDefinition) {
  Finding unreachable = start_finding(Rule::UnreachableFunction, load_rows());
  EXPECT_EQ(unreachable.finding_id, make_finding_id(Rule::UnreachableFunction, load_rows()));
  EXPECT_EQ(unreachable.finding_type, FindingType::RootUnreachable);
  EXPECT_EQ(unreachable.status, FindingStatus::Reported);
  ASSERT_NE(unreachable.definition(), nullptr);
  EXPECT_EQ(unreachable.definition()->qualified_name, "pkg.mod::load_rows");

  Finding unused = start_finding(Rule::UnusedImport, engine_import());
  EXPECT_EQ(unused.finding_id, "TRVX005-7OOUXOEI5OYIRKDQAJZBE6ACNI");
  EXPECT_EQ(unused.finding_type, FindingType::UnusedImport);
  // The subject is an import binding and not a DefinitionRef, so there is no definition to point
  // to and callers must expect null.
  EXPECT_EQ(unused.definition(), nullptr);
}

// A text reads as itself whether it stands in the record or, past the bytes the record holds
// (34 for an identity, 15 or 12 for a subject's name), on the heap, and keeps it through copies,
// moves and appended suffixes.
template <typename Text> void expect_text_kept(const std::string &text) {
  Text held = text;
  Text copy = held;
  Text moved = std::move(copy);
  EXPECT_EQ(held, text);
  EXPECT_EQ(moved, text);
  EXPECT_EQ(moved.str(), text);
  EXPECT_EQ(moved.size(), text.size());
  // Assigns over a value already in place, then appends a char and a string. A text of 15
  // characters grows to 18 here and may have to leave the record; held must not change with it.
  moved = held;
  moved += '-';
  moved += "12";
  EXPECT_EQ(moved, text + "-12");
  EXPECT_EQ(held, text);
}

TEST(IdentityText, KeepsItsTextShortOrLong) {
  const std::string identity = make_finding_id(Rule::UnusedImport, engine_import());
  // Lengths 12 and 13, 15 and 16, and 34 (the identity) and 35 lie on either side of the three
  // limits.
  for (std::string text :
       {std::string(), std::string("TRVX001-A"), std::string(12, 'n'), std::string(13, 'n'),
        std::string(15, 'n'), std::string(16, 'n'), std::string(35, 'n'), identity, identity + "-2",
        identity + "-" + std::string(60, '9')}) {
    SCOPED_TRACE(text);
    expect_text_kept<IdentityText>(text);
    expect_text_kept<NameText>(text);
    expect_text_kept<ShortNameText>(text);
  }
}

TEST(OptionalSharedText, NoneAndTheEmptyTextStayApartThroughCopies) {
  struct Case {
    OptionalSharedText text;
    bool present;
    std::string value;
  };
  // The first three cases are ways to say none; the next two hold a text that is present but
  // empty.
  const Case cases[] = {{{}, false, ""},
                        {std::nullopt, false, ""},
                        {std::optional<std::string>(), false, ""},
                        {"", true, ""},
                        {std::optional<std::string>(""), true, ""},
                        {"app.x::run", true, "app.x::run"},
                        {std::string(40, 'q'), true, std::string(40, 'q')}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    OptionalSharedText copy = c.text;
    EXPECT_EQ(copy.has_value(), c.present);
    EXPECT_EQ(static_cast<bool>(copy), c.present);
    if (c.present) {
      EXPECT_EQ(*copy, c.value);
    }
    EXPECT_EQ(copy, c.text);
    // A default value is none, so equality with it must hold for the absent cases and fail for the
    // empty text.
    EXPECT_EQ(copy == OptionalSharedText(), !c.present);
    copy.reset();
    EXPECT_FALSE(copy.has_value());
  }
}

} // namespace
} // namespace tarvex
