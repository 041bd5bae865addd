#include "tarvex_python/modules/module_provider_index.h"

#include <gtest/gtest.h>

#include <chrono>

#include "module_fixture.h"
#include "tarvex_python/intake/display_path.h"
#include "tarvex_python/modules/module_lookup.h"

namespace tarvex {
namespace {

using Kind = ModuleProviderLookup::Kind;

} // namespace

void PrintTo(const ModuleProviderLookup &lookup, std::ostream *out) {
  *out << "{kind " << static_cast<int>(lookup.kind()) << ", module " << lookup.module().value
       << ", \"" << lookup.text() << "\"}";
}

namespace {

using testing::ModuleFixture;

class ModuleProviderTest : public ::testing::Test {
protected:
  void SetUp() override {
    fixture.load({
        {"pyproject.toml", "[tool.tarvex]\nsrc = [\"src\", \"lib\"]\n"
                           "exclude = [\"src/gone\", \"src/skipped.py\"]\n"},
        {"src/pkg/readme.txt", ""}, // a namespace portion before the regular package
        {"lib/pkg/__init__.py", ""},
        {"src/both/__init__.py", ""},
        {"src/both.py", ""},
        {"src/a.py", ""},
        {"src/ns/readme.txt", ""},
        {"lib/ns/mod.py", ""},
        {"src/lonely/readme.txt", ""},
        {"src/gone/__init__.py", ""},
        {"src/skipped.py", ""},
        {"src/dup.py", ""},
        {"lib/dup.py", ""},
        {"src/modir.py", ""}, // a module file that is also a directory name
        {"src/modir/x.py", ""},
    });
  }

  std::string path_of(std::string_view relative) const {
    return display_path(fixture.loaded->project.source_roots[0].path.parent_path() / relative);
  }

  ModuleFixture fixture;
};

TEST_F(ModuleProviderTest, FindsProvidersByPythonsPathRules) {
  ModuleProviderIndex &index = *fixture.providers;
  struct Case {
    std::string_view name;
    ModuleProviderLookup expected;
  };
  const Case cases[] = {
      // A regular package in a later root wins over a namespace portion in an earlier one.
      {"pkg", ModuleProviderLookup::included(fixture.id("pkg"))},
      // Within one directory the package wins over the module file of the same name.
      {"both", ModuleProviderLookup::included(fixture.id_at("src/both/__init__.py"))},
      {"a.b", ModuleProviderLookup::not_found()}, // a module file has no submodules
      {"ns.mod", ModuleProviderLookup::included(fixture.id("ns.mod"))},
      {"ns", ModuleProviderLookup::namespace_package("ns")},
      {"lonely.x", ModuleProviderLookup::not_found()},
      {"gone", ModuleProviderLookup::outside_included(
                   "regular package provider is outside included modules: " +
                   path_of("src/gone/__init__.py"))},
      {"gone.x", ModuleProviderLookup::outside_included(
                     "regular package provider is outside included modules: " +
                     path_of("src/gone/__init__.py"))},
      {"skipped", ModuleProviderLookup::outside_included(
                      "module provider is outside included modules: " + path_of("src/skipped.py"))},
      {"modir", ModuleProviderLookup::included(fixture.id("modir"))},
      {"modir.x", ModuleProviderLookup::not_found()},
      {"missing", ModuleProviderLookup::not_found()},
  };
  for (const Case &c : cases)
    EXPECT_EQ(index.resolve(c.name), c.expected) << c.name;
  // A namespace prefix met on the way to a longer name is remembered.
  EXPECT_TRUE(index.is_namespace_package("lonely"));
}

// The names searched while the index is built leave what resolve() would have left: the
// namespace packages met, and every path inquired, so that no later search of those names or
// their prefixes asks the file system again; on one thread and on several alike.
TEST_F(ModuleProviderTest, SeveralWorkersBuildTheIndexOfOne) {
  const Project &project = fixture.loaded->project;
  ModuleProviderIndex one(project, 0), four(project, 4);
  EXPECT_EQ(four.file_system_inquiries(), one.file_system_inquiries());
  for (ModuleProviderIndex *index : {&one, &four}) {
    EXPECT_TRUE(index->is_namespace_package("ns")); // met on the way to ns.mod
    uint64_t before = index->file_system_inquiries();
    for (std::string_view prefix : {"ns", "pkg", "both", "modir"})
      EXPECT_EQ(index->resolve(prefix), fixture.providers->resolve(prefix)) << prefix;
    EXPECT_EQ(index->file_system_inquiries(), before);
  }
}

// The same file discovered twice under two spellings of its path: the first module still
// provides it, as the comparison of paths component by component decides, whichever
// spelling a search builds.
TEST_F(ModuleProviderTest, FirstModuleOfAFileWinsWhateverTheSpellingOfItsPath) {
  Project project;
  std::filesystem::path lib = fixture.dir.path() / "lib";
  project.source_roots.push_back({lib});
  for (uint32_t id : {0u, 1u}) {
    DiscoveredModule module;
    module.name = "pkg";
    module.path = id == 0 ? lib / "pkg//__init__.py" : lib / "pkg" / "__init__.py";
    module.file_id = module.module_id = id;
    project.modules.push_back(module);
  }
  for (unsigned workers : {0u, 4u}) {
    ModuleProviderIndex index(project, workers);
    EXPECT_EQ(index.resolve("pkg"), ModuleProviderLookup::included(ModuleId(0))) << workers;
  }
}

TEST_F(ModuleProviderTest, FirstSourceRootWinsForOneNameInTwoRoots) {
  EXPECT_EQ(fixture.providers->resolve("dup"),
            ModuleProviderLookup::included(fixture.id_at("src/dup.py")));
}

TEST_F(ModuleProviderTest, ProjectModulesAreAnsweredWithoutTheFileSystem) {
  ModuleProviderIndex &index = *fixture.providers;
  uint64_t before = index.file_system_inquiries();
  // modir/x.py is discovered but shadowed: modir.py has no submodules.
  for (const DiscoveredModule &module : fixture.loaded->project.modules)
    EXPECT_EQ(index.resolve(module.name).is_included(), module.name != "modir.x") << module.name;
  EXPECT_EQ(index.file_system_inquiries(), before);
}

TEST_F(ModuleProviderTest, HostileNamesAreNotFoundWithoutTouchingTheFileSystem) {
  ModuleProviderIndex &index = *fixture.providers;
  std::string pieces;
  for (int i = 0; i < 10'000; ++i)
    pieces += i == 0 ? "a" : ".a";
  const std::string names[] = {
      "",
      "../../etc/passwd",
      "/etc/passwd",
      "..",
      "pkg/../a",
      std::string("a\0b", 3),
      "pkg.",          // an empty piece would probe the search directory itself
      ".a",            // as would a leading dot
      "pkg..a",        //
      "a b",           // not an identifier
      "pkg.__init__.", //
      "." + pieces,
      std::string(100'000, 'x') + "/",
  };
  uint64_t before = index.file_system_inquiries();
  for (const std::string &name : names)
    EXPECT_EQ(index.resolve(name).kind(), Kind::NotFound) << name.substr(0, 40);
  EXPECT_EQ(index.file_system_inquiries(), before);

  // Well-formed but absurd names end at their first missing segment, quickly.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(index.resolve("a." + pieces).kind(), Kind::NotFound);
  EXPECT_EQ(index.resolve(std::string(100'000, 'x')).kind(), Kind::NotFound);
  EXPECT_EQ(index.resolve("zz" + pieces.substr(1)).kind(), Kind::NotFound);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST_F(ModuleProviderTest, CachedLookupSearchesEachNameOnce) {
  ModuleLookup lookup(*fixture.providers);
  ModuleProviderLookup first = lookup.resolve("lonely.y");
  uint64_t after_first = fixture.providers->file_system_inquiries();
  EXPECT_EQ(lookup.resolve("lonely.y"), first);
  EXPECT_EQ(fixture.providers->file_system_inquiries(), after_first);
  EXPECT_EQ(lookup.cached_names(), 1u);
}

TEST_F(ModuleProviderTest, ADiscoveredNameIsAnsweredAsResolveAnswersItWithoutSearching) {
  ModuleProviderIndex &index = *fixture.providers;
  uint64_t before = index.file_system_inquiries();
  // Discovered names, one a package, one the file of a name both a package and a file provide;
  // then names only a search could answer, and names that are no module name at all.
  for (std::string_view name : {"a", "pkg", "both", "ns.mod"}) {
    SCOPED_TRACE(name);
    std::optional<ModuleId> found = index.discovered_module(name);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(index.module(*found)->name, name);
  }
  for (std::string_view name : {"ns", "lonely", "gone", "skipped", "nothing.here", "", "a.", "a b"})
    EXPECT_FALSE(index.discovered_module(name).has_value()) << name;
  EXPECT_EQ(index.file_system_inquiries(), before);
  for (std::string_view name : {"a", "pkg", "both", "ns.mod"})
    EXPECT_EQ(index.resolve(name), ModuleProviderLookup::included(*index.discovered_module(name)));
}

TEST_F(ModuleProviderTest, EachCandidatePathIsInquiredOnce) {
  ModuleProviderIndex &index = *fixture.providers;
  EXPECT_EQ(index.resolve("lonely.a").kind(), Kind::NotFound);
  uint64_t after_first = index.file_system_inquiries();
  // The shared prefix's paths are known: only lonely/b/__init__.py, lonely/b.py and lonely/b
  // are new.
  EXPECT_EQ(index.resolve("lonely.b").kind(), Kind::NotFound);
  EXPECT_EQ(index.file_system_inquiries(), after_first + 3);
}

TEST(ModuleProviderSymlinkTest, SymlinkedPackageIsFollowedLikeADirectory) {
  ModuleFixture fixture;
  testing::TempDirectory outside;
  outside.write("real/__init__.py", "");
  outside.write("real/sub.py", "");
  std::filesystem::create_directories(fixture.dir.path());
  std::filesystem::create_directory_symlink(outside.path() / "real", fixture.dir.path() / "link");
  fixture.load({{"main.py", "import link.sub\n"}});
  ModuleProviderIndex &index = *fixture.providers;
  bool discovered = false;
  for (const DiscoveredModule &module : fixture.loaded->project.modules)
    discovered |= module.name == "link.sub";
  // Whatever discovery decides about the link, the lookup agrees with it: a discovered module
  // behind the link is included, an undiscovered one is outside the included modules.
  if (discovered)
    EXPECT_EQ(index.resolve("link.sub"), ModuleProviderLookup::included(fixture.id("link.sub")));
  else
    EXPECT_EQ(index.resolve("link.sub").kind(), Kind::OutsideIncluded);
}

TEST(RelativeImportTest, ResolvesLeadingDotsAgainstTheImportersPackage) {
  ModuleFixture fixture;
  fixture.load({{"app/__init__.py", ""}, {"app/views.py", ""}, {"tool.py", ""}});
  const ModuleProviderIndex &index = *fixture.providers;
  ModuleId views = fixture.id("app.views"), app = fixture.id("app"), tool = fixture.id("tool");
  struct Case {
    ModuleId importer;
    uint32_t level;
    std::optional<std::string_view> module;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {views, 1, "models", "app.models"},
      {app, 1, "models", "app.models"},
      {app, 1, std::nullopt, "app"},
      {views, 2, "util", "util"}, // every package segment dropped, the text fills the base
      {views, 3, "util", std::nullopt},
      {tool, 1, "helpers", "helpers"},
      {tool, 1, std::nullopt, std::nullopt},
      {tool, 0, "os.path", "os.path"},
      {views, 0, std::nullopt, std::nullopt},
      {ModuleId(999), 0, "os", std::nullopt}, // an importer the index does not know
      {ModuleId(999), 1, "os", std::nullopt},
  };
  for (const Case &c : cases)
    EXPECT_EQ(resolve_relative_import(index, c.importer, c.level, c.module), c.expected)
        << c.importer.value << " level " << c.level << " " << c.module.value_or("<none>");
}

} // namespace
} // namespace tarvex
