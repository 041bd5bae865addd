// Times flow analysis on crafted modules and, given a directory, on every Python file under it
// (site-packages and __pycache__ skipped), with the inventory run before it as in loading:
//
//   wide:   5,000 module-level names and 2,000 functions that each call one of them
//   nested: 30 nested `while` loops that each rebind their own name, or all the same name
//   classes: 40,000 module-level functions, each followed by a class whose body calls it
//   DIR:    parse, inventory and flow per file; the flow's share is reported on its own
//
//   tarvex_flow_bench [--repeat N] [DIR]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tarvex_core/semantic/semantic_model_builder.h"
#include "tarvex_python/flow/module_flow.h"
#include "tarvex_python/intake/decode.h"
#include "tarvex_python/intake/directory_walk.h"
#include "tarvex_python/intake/parser_frontend.h"
#include "tarvex_python/inventory/module_inventory.h"

namespace fs = std::filesystem;
using namespace tarvex;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The seconds flow takes on a source given as text, with the inventory run first.
double flow_of_source(const std::string &source) {
  SemanticModelBuilder builder;
  std::vector<Diagnostic> diagnostics;
  ModuleInput input{"bench", "bench.py", source, 0, 0, kDefaultTargetPython};
  auto parsed = parse_source(input);
  if (!parsed) {
    std::fprintf(stderr, "crafted module does not parse\n");
    return -1;
  }
  NameReferences names;
  SyntaxLinks links;
  build_module_inventory(builder, diagnostics, input, *parsed, OriginDomain::Production,
                         OriginEvidence::DefaultProduction, &names, &links);
  auto start = Clock::now();
  analyze_module_flow(builder, ModuleId(0), parsed->statements(), source, names, links);
  return seconds_since(start);
}

double wide_module() {
  std::string source;
  const int globals = 5000, functions = 2000;
  for (int i = 0; i < globals; ++i)
    source += "g" + std::to_string(i) + " = 0\n";
  for (int j = 0; j < functions; ++j)
    source +=
        "def f" + std::to_string(j) + "():\n    return g" + std::to_string(j % globals) + "()\n";
  return flow_of_source(source);
}

// With `shared_name`, every loop rebinds the same name, so each inner loop is entered with a
// state its enclosing loop's next iteration changes.
double nested_loops(bool shared_name) {
  std::string source;
  for (int depth = 0; depth < 30; ++depth) {
    std::string indent(depth * 4, ' ');
    std::string name = shared_name ? "v" : "v" + std::to_string(depth);
    source += indent + "while c:\n" + indent + "    " + name + " = " + std::to_string(depth) + "\n";
  }
  return flow_of_source(source);
}

// Every class body starts from the module's state, which holds a fact for every name bound so
// far, and its call marks them all: a copy or a pass over that state per class is quadratic.
double many_classes() {
  std::string source;
  for (int i = 0; i < 40000; ++i) {
    std::string n = std::to_string(i);
    source += "def f" + n + "():\n    return " + n + "\nclass C" + n + ":\n    x = f" + n + "()\n";
  }
  return flow_of_source(source);
}

std::vector<fs::path> python_files(const fs::path &root) {
  std::vector<fs::path> files;
  DirectoryWalk walk(root, [](const WalkEntry &entry) {
    auto name = fs::path(entry.path).filename();
    return !(entry.type == WalkEntryType::Directory &&
             (name == "site-packages" || name == "__pycache__"));
  });
  while (auto item = walk.next())
    if (item->entry && item->entry->type == WalkEntryType::File &&
        fs::path(item->entry->path).extension() == ".py")
      files.push_back(item->entry->path);
  std::sort(files.begin(), files.end());
  return files;
}

void directory(const fs::path &root) {
  std::vector<fs::path> files = python_files(root);
  SemanticModelBuilder builder;
  std::vector<Diagnostic> diagnostics;
  double inventory_seconds = 0, flow_seconds = 0;
  size_t analysed = 0;
  for (uint32_t id = 0; id < files.size(); ++id) {
    std::ifstream in(files[id], std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    std::string text = bytes.str();
    auto decoded = decode_source(std::string_view(text));
    if (!decoded)
      continue;
    std::string source(decoded->text());
    std::string display = files[id].string();
    ModuleInput input{"m", display, source, id, id, kDefaultTargetPython};
    auto parsed = parse_source(input);
    if (!parsed)
      continue;
    auto start = Clock::now();
    NameReferences names;
    SyntaxLinks links;
    build_module_inventory(builder, diagnostics, input, *parsed, OriginDomain::Production,
                           OriginEvidence::DefaultProduction, &names, &links);
    inventory_seconds += seconds_since(start);
    start = Clock::now();
    analyze_module_flow(builder, ModuleId(id), parsed->statements(), source, names, links);
    flow_seconds += seconds_since(start);
    ++analysed;
  }
  const SemanticModel &model = builder.model();
  std::printf("directory: %zu files, %zu references, %zu bindings: inventory %.3f s, flow %.3f s\n",
              analysed, model.references.size(), model.bindings.size(), inventory_seconds,
              flow_seconds);
}

} // namespace

int main(int argc, char **argv) {
  int repeat = 1;
  std::string root;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--repeat" && i + 1 < argc)
      repeat = std::stoi(argv[++i]);
    else
      root = arg;
  }
  for (int run = 0; run < repeat; ++run) {
    std::printf("wide: %.3f s\n", wide_module());
    std::printf("nested, one name per loop: %.3f s\n", nested_loops(false));
    std::printf("nested, one name for all loops: %.3f s\n", nested_loops(true));
    std::printf("classes: %.3f s\n", many_classes());
    if (!root.empty())
      directory(root);
  }
  return 0;
}
