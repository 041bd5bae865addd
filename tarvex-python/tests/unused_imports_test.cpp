/*
 * Checks how Python imports that nothing reads are recorded, picked out and graded. Tests of the
 * rule load small projects into a RuleFixture, and some then alter its frame by hand (ranges, read
 * sets, the partial flag) before asking the rule, since the rule takes its facts from that frame.
 * They go from the import records, through the search for wanted names in text, to a table of
 * whole projects and the finished findings. unread() turns candidates into short strings, so that
 * the table can compare them in order and in full.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rule_fixture.h"
#include "tarvex_python/findings/string_identifiers.h"
#include "tarvex_python/findings/unused_imports.h"

namespace tarvex {
namespace {

using testing::RuleFixture;

// What the rule keeps of one unread import: its bound name and, when capped, the blocker texts.
std::vector<std::string> unread(RuleFixture &fixture) {
  // The candidates stay in the order the rule gives them, with no sorting, so the callers check
  // order and duplicates along with the names.
  std::vector<std::string> out;
  for (const UnusedImportCandidate &candidate : select_unused_imports(*fixture.frame)) {
    // The grade is that of the candidate, before its uncertainties are turned into a cap: a star
    // import leaves `json high ? star import ...` here, while add_unused_import_findings makes
    // such an import Review.
    std::string line =
        candidate.record->bound_name + (candidate.finding.capped() ? " review" : " high");
    // Blockers come first, each after " | ", and uncertainties follow, each after " ? ", so an
    // expected line shows which of the two a text belongs to.
    for (const Blocker &blocker : candidate.finding.blockers())
      line += " | " + blocker.detail;
    for (const Uncertainty &uncertainty : candidate.finding.uncertainties())
      line += " ? " + uncertainty.detail;
    out.push_back(line);
  }
  return out;
}

// Pins what each field holds for one bound name. The star import and the `__future__` import are
// in the sources but not in the expected list: neither gives a record. The import inside f() does,
// so records are not limited to module level.
TEST(ImportBindingRecordTest, NamesRangesAndRequestsOfEachForm) {
  RuleFixture fixture;
  // The package files are given before app.py, yet the records of app come out first: the order of
  // the records is not the order given here.
  fixture.load({{"pkg/__init__.py", "from . import util\nfrom .sub import x\n"
                                    "from __future__ import annotations\n"},
                {"pkg/util.py", ""},
                {"pkg/sub.py", "x = 1\n"},
                {"app.py", "import os.path\nfrom pkg import util as m\nfrom pkg.sub import *\n"
                           "def f():\n    import json\n"}});
  std::vector<std::string> seen;
  for (const ImportBindingRecord &r : fixture.frame->import_binding_records) {
    // The ranges are offsets into the text of the record's own module, so that module has to be
    // looked up before they can be cut out.
    const LoadedModule &module = *fixture.index->loaded_module(r.module);
    std::string_view text = module.source.text();
    // Written as module, bound name, semantic name, requested path and alias (`-` for none), then
    // the source text under the name range and under the statement range, then the kind. Cutting
    // the text out checks both ends of each range at once; the ends are exclusive.
    seen.push_back(
        std::string(module.name) + ": " + r.bound_name + " " + r.semantic_name + " " +
        r.requested_module_or_member + " " + r.alias().value_or("-") + " [" +
        std::string(text.substr(r.name_range.start, r.name_range.end - r.name_range.start)) +
        "] [" +
        std::string(
            text.substr(r.statement_range.start, r.statement_range.end - r.statement_range.start)) +
        "] " + (r.import_kind == ImportKind::Import ? "import" : "import_from"));
  }
  // `import os.path` binds only `os` but requests `os.path`, and its name range covers the whole
  // dotted name. With `as m` the name range covers the alias alone, while the request is the full
  // `pkg.util`. Relative forms lose their dots: `from .sub import x` requests `sub.x`.
  std::vector<std::string> expected = {
      "app: os os os.path - [os.path] [import os.path] import",
      "app: m m pkg.util m [m] [from pkg import util as m] import_from",
      "app: json json json - [json] [import json] import",
      "pkg: util util util - [util] [from . import util] import_from",
      "pkg: x x sub.x - [x] [from .sub import x] import_from",
  };
  EXPECT_EQ(seen, expected);
}

// The records, their order and their binding ids must not depend on how many threads collect them.
// The four modules put imports in a guarded try, in a function and under TYPE_CHECKING, so the
// flags are compared as well as the names.
TEST(ImportBindingRecordTest, SameOnOneThreadAsOnFour) {
  RuleFixture fixture;
  fixture.load({{"a.py", "import os\nfrom b import x\n"},
                {"b.py", "x = 1\ntry:\n    import json\nexcept ImportError:\n    pass\n"},
                {"c.py", "def f():\n    import re as r\n    from a import os\n"},
                {"d.py", "from typing import TYPE_CHECKING\nif TYPE_CHECKING:\n    import b\n"}});
  // Module and binding ids are part of the text, so two runs agree only if they name the same
  // bindings in the same order. A flag shows up only when it is set.
  auto describe = [](const std::vector<ImportBindingRecord> &records) {
    std::vector<std::string> seen;
    for (const ImportBindingRecord &r : records)
      seen.push_back(std::to_string(r.module.value) + " " + r.bound_name + " " +
                     std::to_string(r.binding.value) + (r.in_guarded_try ? " try" : "") +
                     (r.in_type_checking ? " typing" : ""));
    return seen;
  };
  // The fixture collected them module by module on this thread.
  std::vector<std::string> one = describe(fixture.frame->import_binding_records);
  // a.py gives 2 records, b.py 1, c.py 2 and d.py 2. Without this check two empty runs would agree
  // and the comparison below would prove nothing.
  ASSERT_EQ(one.size(), 7u);
  // Emptied first, so that the comparison sees only what the next call collects and not the
  // fixture's own records.
  fixture.frame->import_binding_records.clear();
  // Three workers beside the calling thread make the four of the test's name.
  fixture.input->workers = 3;
  collect_import_bindings(*fixture.frame);
  EXPECT_EQ(describe(fixture.frame->import_binding_records), one);
}

// The names sought in strings: only whole identifiers that are exactly one of them, whatever
// their first byte and length (the filter before the hash lookup must not turn one away).
TEST(WantedNamesTest, FindsExactlyTheInsertedNames) {
  // Two names of the same repeated byte that differ only in length, 70 against 71. Only the
  // shorter is inserted, so a lookup that stops comparing early would take the longer one for it.
  std::string long_name(70, 'q');
  std::string longer_name(71, 'q');
  WantedNames wanted;
  // The last name starts with a byte above 127, the first of a two-byte UTF-8 letter, so first
  // bytes outside ASCII are covered too.
  for (std::string_view name : {"os", "_x", "sys", "\xc3\xa9t\xc3\xa9"})
    wanted.insert(name);
  wanted.insert(long_name);
  // The first pair is spelled out because the braced ones after it give the compiler no type to
  // deduce. The misses are near ones: `o` and `sy` are beginnings of wanted names, `osx` runs past
  // one, and `_y` shares first byte and length with `_x`.
  for (auto [identifier, found] : {std::pair<std::string_view, bool>("os", true),
                                   {"_x", true},
                                   {"sys", true},
                                   {"\xc3\xa9t\xc3\xa9", true},
                                   {long_name, true},
                                   {longer_name, false},
                                   {"o", false},
                                   {"osx", false},
                                   {"_y", false},
                                   {"", false},
                                   {"sy", false}})
    EXPECT_EQ(wanted.contains(identifier), found) << identifier;
  // The text yields import, os, os, path, sys_, and, sys, _x. `sys_` is one identifier and no hit
  // for `sys`, a repeated name is reported each time, and the word after the hash sign counts,
  // because the scan works on plain text and not on Python syntax.
  std::vector<std::string_view> hits;
  for_each_identifier("import os; os.path, sys_ and (sys) # _x", [&](std::string_view id) {
    if (wanted.contains(id))
      hits.push_back(id);
  });
  EXPECT_EQ(hits, (std::vector<std::string_view>{"os", "os", "sys", "_x"}));
}

// The scan for wanted names finds what testing every identifier of the text finds, in the same
// order: with names that share one first byte (searched for that byte alone) and with names of
// several first bytes, on texts of identifier and other bytes in every arrangement.
TEST(WantedNamesTest, ScanMatchesTestingEveryIdentifier) {
  // The first set shares one first byte and holds names that begin other names (`_`, `_a`, `_ab`),
  // the second starts with five different bytes, and the third is a single one-byte name.
  std::vector<std::vector<std::string_view>> name_sets = {
      {"_a", "_ab", "_", "__b"}, {"_a", "a_", "b", "\xc3\xa9", "9x"}, {"a"}};
  // Identifier bytes and the bytes that end them; runs of every length up to a few bytes.
  constexpr std::string_view kAlphabet = "_ab9 .\xc3\xa9'\n";
  // A fixed seed gives the same texts on every run, so a failure can be repeated.
  uint64_t state = 12345;
  // A linear congruential generator whose unsigned product is meant to wrap modulo 2^64. The low
  // bits of such a state repeat after short periods, so the result is taken from the top 31 bits.
  auto next = [&] {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<size_t>(state >> 33);
  };
  // The generator is not restarted between the sets, so each set meets its own 2000 texts.
  for (const std::vector<std::string_view> &names : name_sets) {
    WantedNames wanted;
    for (std::string_view name : names)
      wanted.insert(name);
    for (int round = 0; round < 2000; ++round) {
      std::string text;
      // One draw sets the length, 0 to 23, and then one draw picks each byte. The two bytes of the
      // non-ASCII letter are drawn separately, so a text can hold half a letter, and the two scans
      // must agree on that too.
      for (size_t length = next() % 24; length > 0; --length)
        text.push_back(kAlphabet[next() % kAlphabet.size()]);
      // The plain way serves as the reference: each identifier is cut out and looked up on its
      // own.
      std::vector<std::string_view> expected;
      for_each_identifier(text, [&](std::string_view id) {
        if (wanted.contains(id))
          expected.push_back(id);
      });
      // Both lists hold views into `text`, which must stay unchanged until the pointer comparison
      // below is done.
      std::vector<std::string_view> found;
      wanted.for_each_in(text, [&](std::string_view id) { found.push_back(id); });
      // An ASSERT and not an EXPECT, since the loop below indexes both lists by the size of one
      // and needs the sizes to be equal.
      ASSERT_EQ(found, expected) << text;
      // The same pieces of the text, not equal text elsewhere.
      for (size_t at = 0; at < found.size(); ++at)
        ASSERT_EQ(found[at].data(), expected[at].data()) << text;
    }
  }
  // With no name inserted there is no first byte to look for, and the scan must report nothing
  // although the text has identifiers.
  WantedNames none;
  std::vector<std::string_view> found;
  none.for_each_in("a _a", [&](std::string_view id) { found.push_back(id); });
  EXPECT_TRUE(found.empty());
}

// One row of the table: a project as path and source pairs, the mode it is loaded in, and the
// exact lines unread() must return for it. The name becomes the test's name through the lambda at
// the end of the table, so it must be unique and keep to letters, digits and underscores.
struct ImportCase {
  const char *name;
  std::vector<std::pair<std::string_view, std::string_view>> files;
  Mode mode;
  // An empty list is a real expectation: no import of the project may be reported.
  std::vector<std::string> expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ImportCase. Without it a failure would print the case as raw bytes.
void PrintTo(const ImportCase &c, std::ostream *os) { *os << c.name; }

class UnusedImportTest : public ::testing::TestWithParam<ImportCase> {};

TEST_P(UnusedImportTest, KeepsExactlyTheUnreadImports) {
  const ImportCase &c = GetParam();
  RuleFixture fixture;
  // The fixture takes an initializer list; the cases hold at most four files.
  auto f = c.files;
  // The copy is filled up with empty pairs so that f[0] to f[3] exist whatever the case holds. The
  // switch goes by the case's own count, so the padding is not loaded for smaller projects. A case
  // of five files would lose its last one here.
  f.resize(4, {"", ""});
  switch (c.files.size()) {
  case 1:
    fixture.load({f[0]}, c.mode);
    break;
  case 2:
    fixture.load({f[0], f[1]}, c.mode);
    break;
  case 3:
    fixture.load({f[0], f[1], f[2]}, c.mode);
    break;
  // Meant for four files. A case without files would land here as well, so a case must hold at
  // least one.
  default:
    fixture.load({f[0], f[1], f[2], f[3]}, c.mode);
    break;
  }
  // The whole list is compared, so an import reported by mistake fails the case just as a missing
  // one does.
  EXPECT_EQ(unread(fixture), c.expected);
}

// These texts must match the blockers' details word for word, and each opens with the separator
// unread() writes. They are plain character pointers, so a case wraps its first piece in
// std::string before adding one.
const char *kPublic = " | public import binding is conservative outside application mode";
// One mention is enough: `decimal` inside a string statement and `List` in a type comment both
// earn it in name_in_a_string_literal.
const char *kString = " | imported name appears in a string literal or type comment of its module "
                      "and may be used there";
// A try with only `finally` does not count: in availability_probe the csv import there stays high,
// while the imports in the body and in the handler of the other try are both capped.
const char *kProbe =
    " | import inside a try statement with handlers or a with statement may probe availability";
// A bare mark earns this in upper or lower case, and also on the line of one name inside a
// parenthesized import.
const char *kNoqa = " | import is marked noqa, which keeps an unused-looking import on purpose";
// Making a class from a base counts as a call: models.py calls nothing else at module level but
// has `class Item(Base)` and is capped. quiet.py, with a class without bases and a call inside a
// function, is not.
const char *kEffects =
    " | imported project module makes module-level calls and may be imported for its effects";
// A `del` of an item counts as a store, also under an `if` at module level, as in patch_item.py.
const char *kStores = " | imported project module assigns attributes or items at module level "
                      "and may be imported for its effects";
// `import xml.dom.minidom` binds only `xml`, so what it loads can be in use through `x.dom` while
// `xml` itself is never read.
const char *kSubmodule =
    " | dotted import loads a submodule that may be read as an attribute through another name";

// Expected lines name each unread binding by itself, so simplejson, imported in a try body and
// again in its handler, gives two lines. In re_export_read_as_attribute the reader is another
// module: `print(pkg.Engine)` in app.py keeps Engine in pkg/__init__.py, while Spare, which
// nothing asks for, is high. In sibling_submodules_share_a_name the one read of `pkg` serves both
// `import pkg.a` and `import pkg.b`, since both bind that name, so nothing is reported.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnusedImportTest,
    ::testing::Values(
        ImportCase{"read_and_unread",
                   {{"app.py", "import os\nimport json\nprint(os.sep)\n"}},
                   Mode::Application,
                   {"json high"}},
        ImportCase{"public_surface_outside_application",
                   {{"app.py", "import json\nimport json as _json\n"}},
                   Mode::Auto,
                   {std::string("json review") + kPublic, "_json high"}},
        // Nothing outside a function reads its locals; a `global` import binds the module's
        // name, and a class body's import is the class's attribute.
        ImportCase{"function_import_is_no_public_surface",
                   {{"app.py", "import json\ndef f():\n    import csv\n    global zlib\n"
                               "    import zlib\nclass C:\n    import re\n"}},
                   Mode::Auto,
                   {std::string("json review") + kPublic, "csv high",
                    std::string("zlib review") + kPublic, std::string("re review") + kPublic}},
        ImportCase{"static_all_exports_the_name",
                   {{"app.py", "__all__ = ['json']\nimport json\nimport csv\n"}},
                   Mode::Application,
                   {"csv high"}},
        ImportCase{"dynamic_all",
                   {{"app.py", "__all__ = ['a'] + extra\nimport json\n"}},
                   Mode::Application,
                   {"json high ? dynamic export surface may hide references ? dynamic __all__ "
                    "prevents high-confidence unused-import reporting"}},
        ImportCase{
            "star_import_in_module",
            {{"app.py", "from os.path import *\nimport json\n"}},
            Mode::Application,
            {"json high ? star import in this module makes local name provenance ambiguous"}},
        ImportCase{"del_reads_what_it_deletes",
                   {{"app.py", "try:\n    import numpy\nexcept ImportError:\n    pass\nelse:\n"
                               "    del numpy\n"}},
                   Mode::Application,
                   {}},
        ImportCase{"re_export_imported_elsewhere",
                   {{"pkg/__init__.py", "from .core import Engine\nfrom .core import Spare\n"},
                    {"pkg/core.py", "class Engine: pass\nclass Spare: pass\n"},
                    {"app.py", "from pkg import Engine\nprint(Engine)\n"}},
                   Mode::Application,
                   {"Spare high"}},
        ImportCase{"re_export_read_as_attribute",
                   {{"pkg/__init__.py", "from .core import Engine\nfrom .core import Spare\n"},
                    {"pkg/core.py", "class Engine: pass\nclass Spare: pass\n"},
                    {"app.py", "import pkg\nprint(pkg.Engine)\n"}},
                   Mode::Application,
                   {"Spare high"}},
        ImportCase{"re_export_through_star_import",
                   {{"pkg/__init__.py", "from .core import Engine\nfrom .core import _hidden\n"},
                    {"pkg/core.py", "class Engine: pass\n_hidden = 1\n"},
                    {"app.py", "from pkg import *\nprint(Engine)\n"}},
                   Mode::Application,
                   {"_hidden high"}},
        ImportCase{"object_named_by_a_script",
                   {{"pyproject.toml", "[project]\nname = 'demo'\n"
                                       "scripts = { tool = 'pkg:main', other = 'pkg.cli:main' }\n"},
                    {"pkg/__init__.py", "from .cli import main\nfrom .cli import spare\n"},
                    {"pkg/cli.py", "def main(): pass\ndef spare(): pass\n"}},
                   Mode::Application,
                   {"spare high"}},
        ImportCase{"explicit_re_export_forms",
                   {{"app.py", "from os import path as path\nimport json as json\n"
                               "from os import sep as other\n"}},
                   Mode::Application,
                   {"other high"}},
        ImportCase{"read_inside_an_assignment_target",
                   {{"app.py", "from os import sep\nimport json\nimport csv\nimport re\nd = {}\n"
                               "class C:\n    d[sep] = 1\n"
                               "def f(rows):\n    json.x = 1\n    for csv.y in rows: pass\n"
                               "import string\n"}},
                   Mode::Application,
                   // `json.x = 1` stores into a known value that is no project module.
                   {"re high ? dynamic module attribute mutation may affect the namespace",
                    "string high ? dynamic module attribute mutation may affect the namespace"}},
        ImportCase{"class_body_import_read_as_attribute",
                   {{"app.py", "class Editor:\n    from os import sep\n    from os import linesep\n"
                               "    def run(self):\n        return self.sep\n"}},
                   Mode::Application,
                   {"linesep high"}},
        ImportCase{"sibling_submodules_share_a_name",
                   {{"pkg/__init__.py", ""},
                    {"pkg/a.py", "def f(): pass\n"},
                    {"app.py", "import pkg.a\nimport pkg.b\npkg.a.f()\n"}},
                   Mode::Application,
                   {}},
        ImportCase{
            "type_checking_import_named_by_an_annotation",
            {{"app.py", "from typing import TYPE_CHECKING\nif TYPE_CHECKING:\n"
                        "    from decimal import Decimal\n    from fractions import Fraction\n"
                        "else:\n    Decimal = object\n"
                        "def f(x: 'Decimal') -> None:\n    pass\n"}},
            Mode::Application,
            {"Fraction high"}},
        // Each module's own references decide: the name the other module spells keeps nothing.
        ImportCase{"type_checking_imports_named_in_the_other_module",
                   {{"a.py", "from typing import TYPE_CHECKING\nif TYPE_CHECKING:\n"
                             "    from decimal import Decimal\n    from fractions import Fraction\n"
                             "else:\n    Decimal = Fraction = object\n"
                             "def f(x: 'Decimal') -> None:\n    pass\n"},
                    {"b.py", "from typing import TYPE_CHECKING\nif TYPE_CHECKING:\n"
                             "    from decimal import Decimal\n    from fractions import Fraction\n"
                             "else:\n    Decimal = Fraction = object\n"
                             "def g(x: 'Fraction') -> None:\n    pass\n"}},
                   Mode::Application,
                   {"Fraction high", "Decimal high"}},
        ImportCase{"used_only_in_annotations",
                   {{"app.py", "from __future__ import annotations\nfrom decimal import Decimal\n"
                               "from fractions import Fraction\nimport array\n"
                               "def f(x: Decimal) -> 'Fraction':\n    return x\n"}},
                   Mode::Application,
                   {"array high"}},
        ImportCase{
            "name_in_a_string_literal",
            {{"app.py", "import typing\nimport decimal\nfrom fractions import Fraction\n"
                        "x = typing.cast('Fraction', 1)\n'''>>> decimal.Decimal(1)'''\n"
                        "from typing import List\nx = []  # type: List[int]\nimport json\n"}},
            Mode::Application,
            // The type a cast takes as a string is a string annotation: Fraction is read.
            {std::string("decimal review") + kString, std::string("List review") + kString,
             "json high"}},
        ImportCase{"availability_probe",
                   {{"app.py", "try:\n    import simplejson\nexcept ImportError:\n"
                               "    import json as simplejson\ntry:\n    import csv\n"
                               "finally:\n    pass\nimport contextlib\n"
                               "with contextlib.suppress(ImportError):\n    import readline\n"}},
                   Mode::Application,
                   {std::string("simplejson review") + kProbe,
                    std::string("simplejson review") + kProbe, "csv high",
                    std::string("readline review") + kProbe}},
        ImportCase{"marked_noqa",
                   {{"app.py", "import readline  # noqa: F401\nimport json  # NOQA\n"
                               "from os import (\n    sep,  # noqa\n)\nimport csv  # see notes\n"
                               "import zlib  # noqa: E501\nimport re  # noqa: E501, TRVX005\n"
                               "import gzip  # noqa: F841\n"}},
                   Mode::Application,
                   // A noqa that names codes keeps the import only when one is this rule's.
                   {std::string("readline review") + kNoqa, std::string("json review") + kNoqa,
                    std::string("sep review") + kNoqa, "csv high", "zlib high",
                    std::string("re review") + kNoqa, "gzip high"}},
        ImportCase{"unittest_load_tests_protocol",
                   {{"pkg/__init__.py", "def load_tests(*args): pass\n"},
                    {"pkg/__main__.py", "from . import load_tests\nimport unittest\n"
                                        "unittest.main()\n"}},
                   Mode::Application,
                   {}},
        ImportCase{"project_module_imported_for_its_effects",
                   {{"plugins.py", "registry = {}\nregistry.update(a=1)\n"},
                    {"models.py", "class Base: pass\nclass Item(Base): pass\n"
                                  "def f():\n    print(1)\n"},
                    {"quiet.py", "class Plain:\n    pass\ndef f():\n    print(1)\n"},
                    {"app.py", "import plugins\nimport models\nimport quiet\n"}},
                   Mode::Application,
                   {std::string("plugins review") + kEffects,
                    std::string("models review") + kEffects, "quiet high"}},
        // A module whose top level patches other objects is imported for that; stores inside
        // function bodies run only when called.
        ImportCase{"project_module_imported_for_its_stores",
                   {{"patch_attr.py", "import json\njson.dumps = repr\n"},
                    {"patch_item.py", "import os\nif os.environ:\n    del os.environ['TZ']\n"},
                    {"lazy.py", "class Box:\n    def put(self, v):\n        self.v = v\n"
                                "def f(d):\n    d['k'] = 1\n"},
                    {"app.py", "import patch_attr\nimport patch_item\nimport lazy\n"}},
                   Mode::Application,
                   {std::string("patch_attr review") + kStores,
                    std::string("patch_item review") + kStores, "lazy high"}},
        // The unread `import xml.dom.minidom` is what sets `dom` on the module `x` reads.
        ImportCase{
            "submodule_read_through_another_name",
            {{"app.py", "import xml as x\nimport xml.dom.minidom\n"
                        "x.dom.minidom.parseString('<a/>')\n"
                        "def parse(text):\n    import xml as y\n"
                        "    import xml.dom.minidom\n"
                        "    return y.dom.minidom.parseString(text)\n"}},
            Mode::Application,
            {std::string("xml review") + kSubmodule, std::string("xml review") + kSubmodule}},
        // Any module's load of a submodule's name counts, aliased imports too; the first
        // component names no submodule, and a store reads nothing.
        ImportCase{"submodule_names_read_anywhere_in_the_project",
                   {{"a.py", "import email.mime.text\nimport xml.dom as d\nimport json.decoder\n"
                             "import xml.sax.handler as h\n"},
                    {"b.py", "import email, xml\nprint(email.text, xml.sax)\n"
                             "def show(obj):\n    obj.dom = 1\n    print(obj.json, obj.xml)\n"}},
                   Mode::Application,
                   {std::string("email review") + kSubmodule, "d high", "json high",
                    std::string("h review") + kSubmodule}}),
    [](const ::testing::TestParamInfo<ImportCase> &info) { return std::string(info.param.name); });

// Imports in a statement range that cannot run belong to that range's finding.
TEST(UnusedImportRangeTest, SkipsImportsInsideUnreachableRanges) {
  RuleFixture fixture;
  // No mode is passed, and the module-level csv still comes out high, as it does in application
  // mode.
  fixture.load({{"app.py", "def f():\n    return 1\n    import json\nimport csv\n"}});
  UnreachableRange range;
  range.module = fixture.id("app");
  // The first line takes 9 bytes and the second 13, so the third starts at 22 and its statement,
  // after four blanks, at 26. The statement is 11 bytes long, which puts the exclusive end at 37.
  range.start = 26; // `import json`
  range.end = 37;
  // The range has to be in the frame before unread() runs the rule.
  fixture.frame->unreachable_ranges.push_back(range);
  EXPECT_EQ(unread(fixture), std::vector<std::string>{"csv high"});
}

// The `else: Decimal = object` stub hides the import from the flow reading of the annotation
// and of the base class; the type checker still reads the import under those spellings.
TEST(UnusedImportTypeCheckingTest, SpellingReadsAnImportNoFlowReaches) {
  RuleFixture fixture;
  // Decimal is spelled in a string annotation in a class body, Fraction in one at module level,
  // and Protocol as a base class. The two guards are written differently, `TYPE_CHECKING` and
  // `t.TYPE_CHECKING`, and both must be recognised.
  fixture.load(
      {{"app.py", "from typing import TYPE_CHECKING\nimport typing as t\n"
                  "if TYPE_CHECKING:\n"
                  "    from decimal import Decimal\nelse:\n    Decimal = object\n"
                  "if t.TYPE_CHECKING:\n    from fractions import Fraction\n"
                  "    from typing import Protocol\nelse:\n    Protocol = object\n"
                  "class C:\n    x: 'Decimal'\ny: 'Fraction' = 1\nclass P(Protocol): pass\n"}});
  // Takes away the flow reads of the imports, so that only the reading by spelling can still keep
  // one.
  for (const ImportBindingRecord &record : fixture.frame->import_binding_records)
    fixture.frame->read_sets.read_bindings.erase(record.binding);
  // The two imports outside the guards have lost their reads, and spelling does not save them
  // although both names are written in the code: that way of reading serves the imports made for
  // the type checker.
  std::vector<std::string> expected = {"TYPE_CHECKING high", "t high"};
  EXPECT_EQ(unread(fixture), expected);
}

// Under partial analysis a finding capped by the public-surface rule keeps that reason and gains
// only the partial-analysis blocker.
TEST(UnusedImportFindingTest, PartialAnalysisAddsItsBlockerAfterTheRulesOwn) {
  RuleFixture fixture;
  // The star import gives no finding of its own but makes the other two uncertain. Auto mode
  // treats `json` as public surface, while `_csv` is private by its underscore, so a different
  // reason caps each.
  fixture.load({{"app.py", "from os.path import *\nimport json\nimport csv as _csv\n"}},
               Mode::Auto);
  // Marked partial before the findings are made, since they take the blocker from the frame while
  // being built.
  fixture.frame->partial = true;
  fixture.frame->skipped_file_count = 2;
  std::vector<Finding> findings;
  add_unused_import_findings(*fixture.frame, findings);
  // Stops the test if a finding is missing, because both are indexed below.
  ASSERT_EQ(findings.size(), 2u);
  auto blockers = [](const Finding &finding) {
    std::vector<BlockerKind> kinds;
    for (const Blocker &blocker : finding.detail->blockers)
      kinds.push_back(blocker.kind);
    return kinds;
  };
  // `json` carries the star-import uncertainty as well, but with the public-surface cap already in
  // place it gains no second blocker for it.
  EXPECT_EQ(blockers(findings[0]),
            (std::vector{BlockerKind::PublicSurfacePolicy, BlockerKind::PartialProjectAnalysis}));
  // The reason stays that of the first cap and is not replaced by the partial analysis added after
  // it.
  EXPECT_EQ(findings[0].detail->mode_effect->reason,
            "public import binding is conservative outside application mode");
  // The private one is capped by its star-import uncertainty, then by partial analysis.
  EXPECT_EQ(blockers(findings[1]),
            (std::vector{BlockerKind::AnalysisUncertainty, BlockerKind::PartialProjectAnalysis}));
  EXPECT_EQ(findings[1].detail->mode_effect->reason,
            "analysis uncertainty prevents a high-confidence claim");
  // Whichever reason capped them, both findings carry one uncertainty and close their evidence
  // with the removal risk.
  for (const Finding &finding : findings) {
    EXPECT_EQ(finding.confidence, Confidence::Review);
    EXPECT_EQ(finding.detail->uncertainty.size(), 1u);
    EXPECT_EQ(finding.detail->evidence.back().summary, "removal risk is unknown");
  }
}

} // namespace
} // namespace tarvex
