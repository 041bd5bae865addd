#include "tarvex_python/modules/module_provider_index.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <sys/stat.h>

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
                           "exclude = [\"src/gone\", \"src/skipped.py\", \"src/hidden\"]\n"},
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
        {"src/hidden/readme.txt", ""}, // a directory discovery never lists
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
// namespace packages met, and where the search of every prefix stood, so that asking for those
// names or their prefixes again searches nothing.
TEST_F(ModuleProviderTest, BuildingTheIndexSearchesEveryPrefixOfTheDiscoveredNames) {
  const Project &project = fixture.loaded->project;
  ModuleProviderIndex index(project);
  EXPECT_TRUE(index.is_namespace_package("ns")); // met on the way to ns.mod
  EXPECT_EQ(index.file_system_inquiries(), 0u);  // every directory searched was listed
  for (std::string_view prefix : {"ns", "pkg", "both", "modir"})
    EXPECT_EQ(index.resolve(prefix), fixture.providers->resolve(prefix)) << prefix;
  EXPECT_EQ(index.file_system_inquiries(), 0u);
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
  ModuleProviderIndex index(project);
  EXPECT_EQ(index.resolve("pkg"), ModuleProviderLookup::included(ModuleId(0)));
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

TEST_F(ModuleProviderTest, BelowAnUnlistedDirectoryEachCandidatePathIsInquiredOnce) {
  ModuleProviderIndex &index = *fixture.providers;
  // Listed directories answer without the file system, whatever the name.
  EXPECT_EQ(index.resolve("lonely.a").kind(), Kind::NotFound);
  EXPECT_EQ(index.file_system_inquiries(), 0u);
  // src/hidden is excluded, so discovery saw it in src but never listed it: hidden/__init__.py,
  // then hidden/a/__init__.py, hidden/a.py and hidden/a are asked.
  EXPECT_EQ(index.resolve("hidden.a").kind(), Kind::NotFound);
  EXPECT_EQ(index.file_system_inquiries(), 4u);
  EXPECT_TRUE(index.is_namespace_package("hidden"));
  // The shared prefix's paths are known: only hidden/b/__init__.py, hidden/b.py and hidden/b
  // are new.
  EXPECT_EQ(index.resolve("hidden.b").kind(), Kind::NotFound);
  EXPECT_EQ(index.file_system_inquiries(), 7u);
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

// Every piece an identifier: ASCII ones, or any other the full rule takes.
TEST(DottedModuleNameTest, EveryPieceIsAnIdentifier) {
  for (std::string_view name : {"a", "a.b", "_a1.b_2.C", "caf\xC3\xA9.m"})
    EXPECT_TRUE(is_dotted_module_name(name)) << name;
  for (std::string_view name : {"", ".", "a.", ".a", "a..b", "1a", "a.1b", "a-b", "a.b c",
                                "caf\xC3\xA9.", "\xFF"})
    EXPECT_FALSE(is_dotted_module_name(name)) << name;
}

// The provider search as the path rules put it, asking the file system for every candidate
// path and comparing paths component by component: the reference the index must agree with.
ModuleProviderLookup searched_on_the_file_system(const Project &project, std::string_view name) {
  namespace fs = std::filesystem;
  if (name.empty() || !is_dotted_module_name(name))
    return ModuleProviderLookup::not_found();
  auto exists = [](const fs::path &path) {
    std::error_code error;
    return fs::exists(fs::status(path, error)) && !error;
  };
  auto is_directory = [](const fs::path &path) {
    std::error_code error;
    return fs::is_directory(fs::status(path, error)) && !error;
  };
  auto module_file = [&](const fs::path &path) -> std::optional<ModuleId> {
    for (const DiscoveredModule &module : project.modules)
      if (module.path == path)
        return ModuleId(module.module_id);
    return std::nullopt;
  };
  std::vector<fs::path> directories;
  for (const SourceRoot &root : project.source_roots)
    directories.push_back(root.path);
  std::optional<ModuleId> found;
  size_t start = 0;
  while (true) {
    size_t dot = name.find('.', start);
    std::string segment(name.substr(start, dot - start));
    found.reset();
    std::vector<fs::path> next, portions;
    for (const fs::path &directory : directories) {
      fs::path package = directory / segment;
      if (exists(package / "__init__.py")) {
        if (!(found = module_file(package / "__init__.py")))
          return ModuleProviderLookup::outside_included(
              "regular package provider is outside included modules: " +
              display_path(package / "__init__.py"));
        next.push_back(package);
        break;
      }
      if (exists(directory / (segment + ".py"))) {
        if (!(found = module_file(directory / (segment + ".py"))))
          return ModuleProviderLookup::outside_included(
              "module provider is outside included modules: " +
              display_path(directory / (segment + ".py")));
        break;
      }
      if (is_directory(package))
        portions.push_back(package);
    }
    if (!found) {
      if (portions.empty())
        return ModuleProviderLookup::not_found();
      next = std::move(portions);
    }
    if (dot == std::string_view::npos)
      break;
    directories = std::move(next);
    start = dot + 1;
  }
  return found ? ModuleProviderLookup::included(*found)
               : ModuleProviderLookup::namespace_package(std::string(name));
}

// Every name a tree of packages, stubs, links and shadowed providers offers, and names below
// them that are missing, resolve as a search of the file system resolves them, whether the
// index answers from the listings of discovery or from the file system, and in any order.
TEST(ModuleProviderOracleTest, AgreesWithASearchOfTheFileSystem) {
  namespace fs = std::filesystem;
  ModuleFixture fixture;
  testing::TempDirectory outside;
  outside.write("realpkg/__init__.py");
  outside.write("realpkg/sub.py");
  outside.write("realmod.py");
  fs::path src = fixture.dir.mkdir("src");
  fs::create_directories(src / "dirpy.py");
  fs::create_directory_symlink(outside.path() / "realpkg", src / "linked");
  fs::create_symlink(outside.path() / "realmod.py", src / "alias.py");
  fs::create_symlink(outside.path() / "nothing.py", src / "dangling.py");
  fs::create_directory_symlink(outside.path() / "nowhere", src / "dangling");
  ASSERT_EQ(::mkfifo((src / "fifo.py").c_str(), 0600), 0);
  fixture.load({
      {"pyproject.toml", "[tool.tarvex]\nsrc = [\"src\", \"lib\", \"missing_root\"]\n"
                         "exclude = [\"src/excluded\"]\n"},
      {"src/app/__init__.py", ""},
      {"src/app/core.py", ""},
      {"src/app/core.pyi", ""},
      {"src/app/sub/__init__.pyi", ""}, // a stub makes no regular package
      {"src/app/sub/leaf.py", ""},
      {"src/app/corex/__init__.py", ""}, // shares bytes, not a segment, with app.core
      {"src/app/corex/y.py", ""},
      {"src/app_more.py", ""},
      {"src/both/__init__.py", ""},
      {"src/both.py", ""},
      {"src/mod.py", ""},
      {"src/mod/x.py", ""},
      {"src/ns/a.py", ""},
      {"src/shadow.py", ""},
      {"src/excluded/__init__.py", ""},
      {"src/excluded/inner.py", ""},
      {"src/build/__init__.py", ""}, // a directory discovery never enters
      {"src/dirpy.py/x.py", ""},
      {"src/plain", ""},
      {"src/only_stub.pyi", ""},
      {"src/types-stubs/__init__.pyi", ""},
      {"lib/ns/b.py", ""},
      {"lib/ns/deep/c.py", ""},
      {"lib/ns/empty/readme.txt", ""},
      {"lib/shadow/__init__.py", ""},
      {"lib/app/__init__.py", ""},
      {"lib/app/extra.py", ""},
      {"lib/onlylib/__init__.py", ""},
      {"lib/onlylib/a/b/c/__init__.py", ""},
      {"lib/onlylib/a/b/c/d.py", ""},
  });
  const Project &project = fixture.loaded->project;
  ASSERT_TRUE(project.listed_directories);

  // Dotted names of every entry below the roots (links not followed), each also with a
  // missing segment after it, every prefix of them, and names found nowhere.
  std::set<std::string> names = {"missing",    "os.path", "linked.sub",  "linked.nothing",
                                 "dangling.x", "realpkg", "missing_root"};
  for (const char *root : {"src", "lib"})
    for (const fs::directory_entry &entry :
         fs::recursive_directory_iterator(fixture.dir.path() / root)) {
      std::string dotted;
      for (const fs::path &part : entry.path().lexically_relative(fixture.dir.path() / root)) {
        std::string text = part.string();
        for (std::string_view suffix : {".pyi", ".py"})
          if (text.ends_with(suffix))
            text.resize(text.size() - suffix.size());
        dotted += (dotted.empty() ? "" : ".") + text;
        names.insert(dotted);
        names.insert(dotted + ".missing");
      }
    }
  ASSERT_GT(names.size(), 60u);

  std::vector<std::string> forward(names.begin(), names.end());
  std::vector<std::string> backward(names.rbegin(), names.rend());
  for (const std::vector<std::string> *order : {&forward, &backward}) {
    ModuleProviderIndex index(project);
    for (const std::string &name : *order)
      EXPECT_EQ(index.resolve(name), searched_on_the_file_system(project, name)) << name;
  }
  // Searched on several threads, the names give the same outcomes and leave the index as one
  // by one: the same paths inquired, the same namespace packages met.
  ModuleProviderIndex one_by_one(project);
  for (const std::string &name : forward)
    (void)one_by_one.resolve(name);
  for (unsigned workers : {0u, 4u}) {
    ModuleProviderIndex index(project);
    ModuleLookup lookup(index);
    lookup.resolve_all(std::vector<std::string_view>(forward.begin(), forward.end()), workers);
    EXPECT_EQ(lookup.cached_names(), forward.size()) << workers;
    EXPECT_EQ(index.file_system_inquiries(), one_by_one.file_system_inquiries()) << workers;
    for (const std::string &name : forward) {
      EXPECT_EQ(lookup.resolve(name), searched_on_the_file_system(project, name)) << name;
      EXPECT_EQ(index.is_namespace_package(name), one_by_one.is_namespace_package(name)) << name;
    }
    EXPECT_EQ(index.file_system_inquiries(), one_by_one.file_system_inquiries()) << workers;
  }
  // The prefixes of a name, walked at once, are what resolving each would give.
  ModuleProviderIndex walked(project);
  ModuleLookup lookup(walked);
  for (const std::string &name : forward) {
    std::vector<PrefixLookup> expected;
    for (size_t dot = name.find('.'); dot != std::string::npos; dot = name.find('.', dot + 1)) {
      ModuleProviderLookup found = searched_on_the_file_system(project, name.substr(0, dot));
      expected.push_back({found.kind(), found.is_included() ? found.module() : ModuleId()});
    }
    EXPECT_EQ(lookup.prefix_lookups(name), expected) << name;
  }
}

TEST(RelativeImportTest, ResolvesLeadingDotsAgainstTheImportersPackage) {
  ModuleFixture fixture;
  fixture.load({{"app/__init__.py", ""},
                {"app/views.py", ""},
                {"tool.py", ""},
                {"app/sub/__init__.py", ""},
                {"app/sub/deep.py", ""}});
  const ModuleProviderIndex &index = *fixture.providers;
  ModuleId views = fixture.id("app.views"), app = fixture.id("app"), tool = fixture.id("tool");
  ModuleId sub = fixture.id("app.sub"), deep = fixture.id("app.sub.deep");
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
      {deep, 1, "x.y", "app.sub.x.y"},
      {deep, 2, std::nullopt, "app"},
      {deep, 2, "views", "app.views"},
      {deep, 3, "top", "top"},
      {deep, 3, std::nullopt, std::nullopt},
      {deep, 4, "top", std::nullopt},
      {sub, 2, std::nullopt, "app"},
      {sub, 3, "", ""}, // an empty text still fills an empty base
      {sub, 1, "", "app.sub."},
  };
  for (const Case &c : cases)
    EXPECT_EQ(resolve_relative_import(index, c.importer, c.level, c.module), c.expected)
        << c.importer.value << " level " << c.level << " " << c.module.value_or("<none>");
}

} // namespace
} // namespace tarvex
