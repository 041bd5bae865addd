/*
 * Checks the lookups that tell standard library names from others: whether a module name is
 * standard, whether a global exists without being bound, and whether an import or attribute may
 * look up project code. The last kind works in steps: standard_import gives a flag and a watched
 * value, and standard_attribute takes that value to judge the next attribute. The lists pair names
 * that must match with near misses that must not, and a failure prints the name concerned.
 */
#include "tarvex_python/modules/standard_library.h"

#include <gtest/gtest.h>

namespace tarvex {
namespace {

// The union over the versions: modules removed since 3.10 and added up to 3.15 count alike.
TEST(StandardLibraryTest, KnowsTheModulesOfEveryVersionInRange) {
  for (std::string_view name : {"os", "sys", "_thread", "binhex", "distutils", "asyncore", "cgi",
                                "lib2to3", "tomllib", "_colorize", "annotationlib", "compression",
                                "profiling", "cProfile", "__future__", "zoneinfo"})
    EXPECT_TRUE(is_standard_module(name)) << name;
  // The whole string has to match, with its case: "os" is known, but "Os" and the dotted "os.path"
  // are not. The empty name is simply unknown.
  for (std::string_view name : {"", "requests", "flask", "typing_extensions", "os.path", "Os",
                                "test", "__main__", "zzz", "_"})
    EXPECT_FALSE(is_standard_module(name)) << name;
}

// The builtins as the target Python has them, and the names every module from a file is given;
// anything else a module does not bind is unbound.
TEST(StandardLibraryTest, KnowsTheGlobalsAModuleHasWithoutBindingThem) {
  // At the oldest version, names that came later must still be unknown: ExceptionGroup is false
  // here and true from 3.11.
  PythonVersion oldest{3, 10};
  for (std::string_view name : {"print", "len", "ArithmeticError", "ZeroDivisionError", "None",
                                "__import__", "__build_class__", "__debug__", "aiter", "exit",
                                "__name__", "__file__", "__spec__", "__builtins__", "__cached__",
                                "WindowsError"})
    EXPECT_TRUE(is_predefined_global(name, oldest)) << name;
  for (std::string_view name : {"", "bluch", "Print", "__path__", "__main__", "_", "reload",
                                "unicode", "ExceptionGroup", "PythonFinalizationError"})
    EXPECT_FALSE(is_predefined_global(name, oldest)) << name;
  EXPECT_TRUE(is_predefined_global("ExceptionGroup", {3, 11}));
  // Both sides of the version boundary: absent for 3.12, present for 3.13.
  EXPECT_FALSE(is_predefined_global("PythonFinalizationError", {3, 12}));
  EXPECT_TRUE(is_predefined_global("PythonFinalizationError", {3, 13}));
  // This builtin came with Python 3.11, so the line also requires the default target to be at
  // least that.
  EXPECT_TRUE(is_predefined_global("BaseExceptionGroup", kDefaultTargetPython));
}

TEST(StandardLibraryTest, KeepsTheDoubtOnlyWhereNamesAreData) {
  for (std::string_view name :
       {"importlib", "importlib.metadata", "unittest.mock", "pickle", "logging.config",
        "multiprocessing.pool", "xmlrpc.server", "concurrent.futures.process", "builtins",
        "inspect", "traceback.walk_stack"})
    EXPECT_TRUE(standard_import(name).looks_up_project_code) << name;
  // The answer belongs to the exact name and does not spread between parent and child: "logging"
  // is clear while "logging.config" is in doubt, and "concurrent.futures" is clear while its
  // "process" module is not.
  for (std::string_view name : {"os", "os.path", "json", "xml.etree.ElementTree", "logging",
                                "logging.handlers", "concurrent.futures", "sys", "http.server"})
    EXPECT_FALSE(standard_import(name).looks_up_project_code) << name;
  // Followed down the attributes of a watched module.
  WatchedName sys = standard_import("sys").watched;
  // Zero means there is nothing to follow, so the attribute checks below need a nonzero value to
  // start from. Importing sys raises no doubt itself, yet it is watched for the sake of
  // sys.modules.
  ASSERT_NE(sys, 0);
  EXPECT_TRUE(standard_attribute(sys, "modules").looks_up_project_code);
  EXPECT_FALSE(standard_attribute(sys, "argv").looks_up_project_code);
  // The trail ends here: argv is neither in doubt nor watched any further.
  EXPECT_EQ(standard_attribute(sys, "argv").watched, 0);
  WatchedName futures =
      standard_attribute(standard_import("concurrent").watched, "futures").watched;
  // Going through the attribute of "concurrent" and importing the dotted name must arrive at the
  // same watched value, so that both spellings get the same answers afterwards.
  EXPECT_EQ(futures, standard_import("concurrent.futures").watched);
  EXPECT_TRUE(standard_attribute(futures, "ProcessPoolExecutor").looks_up_project_code);
  EXPECT_FALSE(standard_attribute(futures, "ThreadPoolExecutor").looks_up_project_code);
  // When the value stands for several watched names, "path" is in doubt, although importing
  // "os.path" by itself is not.
  EXPECT_TRUE(standard_attribute(kSeveralWatched, "path").looks_up_project_code);
  EXPECT_EQ(standard_import("os").watched, 0);
}

} // namespace
} // namespace tarvex
