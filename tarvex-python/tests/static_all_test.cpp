/*
 * Parses small Python sources and checks what read_module_static_all reads from the top-level
 * assignments to __all__. Each row of the table holds a source with the expected names and two
 * flags, and a single parameterised test compares all three. The flags are independent of the
 * names: a row can expect names that were read and still be dynamic or possibly unset.
 */
#include "tarvex_python/modules/static_all.h"

#include <gtest/gtest.h>

namespace tarvex {
namespace {

struct StaticAllCase {
  // Becomes part of the test's name, so it must be unique in the table and use only letters,
  // digits or underscores.
  std::string_view name;
  std::string_view source;
  // A set, so order and repeats in the source do not matter: ['b', 'a', 'b'] is expected as a and
  // b.
  std::set<std::string, std::less<>> names;
  // True when some path through the top level leaves __all__ without a value that was read, as an
  // if without else does. A lone assignment from an unreadable value also counts, so NameValue
  // expects both flags.
  bool maybe_unset;
  // True when __all__ is given or changed in a way not read as literal names. Names read earlier
  // stay: after ['a'] and += ['b'] only a is expected, with this flag set.
  bool dynamic;
};

class StaticAllTest : public ::testing::TestWithParam<StaticAllCase> {};

TEST_P(StaticAllTest, ReadsTheTopLevel) {
  const StaticAllCase &c = GetParam();
  ModuleInput input;
  input.name = "m";
  input.display_path = "m.py";
  input.source = c.source;
  auto parsed = parse_source(input);
  // The result is dereferenced next, so a source that does not parse has to end the test here.
  ASSERT_TRUE(parsed.ok());
  StaticAll all = read_module_static_all(*parsed);
  EXPECT_EQ(all.names, c.names);
  EXPECT_EQ(all.maybe_unset, c.maybe_unset);
  EXPECT_EQ(all.dynamic, c.dynamic);
}

// Branches are joined by union. In ElifChainWithElse the value starts as z; the if branch replaces
// it with a, the elif branch keeps z but its append sets dynamic, and the else branch keeps z.
// That gives a and z, and since every path has a value, maybe_unset is false. In
// OtherBlocksAreNotEntered the assignments inside try, for and def count for nothing, so the
// result equals that of NoAll.
INSTANTIATE_TEST_SUITE_P(
    Cases, StaticAllTest,
    ::testing::Values(
        StaticAllCase{"NoAll", "x = 1\n", {}, true, false},
        StaticAllCase{
            "DuplicatesCollapse", "__all__ = ['b', 'a', 'b']\n", {"a", "b"}, false, false},
        StaticAllCase{"EmptyList", "__all__ = []\n", {}, false, false},
        StaticAllCase{
            "LastAssignmentWins", "__all__ = ['a']\n__all__ = ('b',)\n", {"b"}, false, false},
        StaticAllCase{
            "AugmentedIsDynamic", "__all__ = ['a']\n__all__ += ['b']\n", {"a"}, false, true},
        StaticAllCase{
            "MethodCallIsDynamic", "__all__ = ['a']\n__all__.extend(['b'])\n", {"a"}, false, true},
        StaticAllCase{"NameValue", "__all__ = PUBLIC\n", {}, true, true},
        StaticAllCase{"StarredElement", "__all__ = ['a', *extra]\n", {}, true, true},
        StaticAllCase{
            "BytesAndFStringsAreNoNames", "__all__ = [b'a']\n__all__ = [f'{x}']\n", {}, true, true},
        StaticAllCase{"IfElseUnion",
                      "if flag:\n    __all__ = ['a']\nelse:\n    __all__ = ['b']\n",
                      {"a", "b"},
                      false,
                      false},
        StaticAllCase{
            "IfWithoutElseMayLeaveUnset", "if flag:\n    __all__ = ['a']\n", {"a"}, true, false},
        StaticAllCase{"ElifChainWithElse",
                      "__all__ = ['z']\nif a:\n    __all__ = ['a']\nelif b:\n    "
                      "__all__.append('q')\nelse:\n    pass\n",
                      {"a", "z"},
                      false,
                      true},
        StaticAllCase{"OtherBlocksAreNotEntered",
                      "try:\n    __all__ = ['a']\nexcept E:\n    pass\nfor x in y:\n    "
                      "__all__ = ['b']\ndef f():\n    __all__ = ['c']\n",
                      {},
                      true,
                      false},
        // An annotated assignment exports like the plain form; a bare annotation binds nothing.
        StaticAllCase{"AnnotatedAll", "__all__: list[str] = ['f']\n", {"f"}, false, false},
        StaticAllCase{"AnnotationWithoutValue", "__all__: list[str]\n", {}, true, false},
        StaticAllCase{"AnnotatedDynamic", "__all__: list[str] = names()\n", {}, true, true},
        StaticAllCase{"ChainedTarget", "x = __all__ = ['a']\n", {"a"}, false, false},
        StaticAllCase{"SubscriptTargetIsNoName", "__all__[0] = 'a'\n", {}, true, false},
        StaticAllCase{"ConcatenatedLiteral", "__all__ = ['a' 'b']\n", {"ab"}, false, false}),
    [](const ::testing::TestParamInfo<StaticAllCase> &info) {
      return std::string(info.param.name);
    });

} // namespace
} // namespace tarvex
