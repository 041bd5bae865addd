/*
 * Runs parse_python_version over spellings it must accept or refuse, then checks its error text
 * and how parsed versions compare.
 */
#include "tarvex_core/python_version.h"

#include <gtest/gtest.h>

namespace tarvex {
namespace {

struct Accepted {
  const char *text;
  uint8_t minor;
};

TEST(PythonVersionTest, AcceptsEveryWrittenForm) {
  // Without a dot the first digit is the major version and the rest the minor, so "312" is 3.12
  // and "3015" is 3.15.
  const Accepted cases[] = {
      {"3.10", 10},   {"3.15", 15},       {"  3.12\t", 12},   {"PY3.13", 13},
      {"pY3.13", 13}, {"python3.11", 11}, {"Python3.11", 11}, {"312", 12},
      {"py311", 11},  {"python310", 10},  {"3015", 15},       {"3010", 10},
      {"03.12", 12},  {"3.012", 12},      {"+3.+12", 12},     {"\u00a03.12\u3000", 12},
  };
  for (const Accepted &c : cases) {
    auto result = parse_python_version(c.text);
    ASSERT_TRUE(result.ok()) << c.text;
    EXPECT_EQ(result->major, 3) << c.text;
    EXPECT_EQ(result->minor, c.minor) << c.text;
  }
}

TEST(PythonVersionTest, RefusesEverythingElse) {
  // 3.9 and 3.16 lie just outside the accepted minors. 259 is 3 modulo 256, so a number narrowed
  // to eight bits before the range check would let "259.12" pass as 3.12.
  const char *cases[] = {"3.9",          "3.16",  "2.7",    "4.0",  "3",           "31",
                         "3.",           ".12",   "3.12.1", "3.1x", "python 3.12", "py",
                         "python",       "-3.12", "3.-12",  "+312", "3.256",       "",
                         "pypython3.12", "3.1 2", "259.12"};
  for (const char *text : cases)
    EXPECT_FALSE(parse_python_version(text).ok()) << text;
}

TEST(PythonVersionTest, ErrorKeepsCaseAndTrimsOnlyTheEnds) {
  auto result = parse_python_version(" Py3.9 ");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().display(), "invalid Python version `Py3.9`");
  EXPECT_EQ(parse_python_version(" py 3.9 ").error().text, "py 3.9");
}

TEST(PythonVersionTest, ComparesByMajorThenMinor) {
  EXPECT_TRUE((PythonVersion{3, 12}.at_least(3, 12)));
  EXPECT_FALSE((PythonVersion{3, 11}.at_least(3, 12)));
  // A higher major wins even though minor 0 is below 12.
  EXPECT_TRUE((PythonVersion{4, 0}.at_least(3, 12)));
}

} // namespace
} // namespace tarvex
