// Parses every .py file under a directory (site-packages and __pycache__ skipped) in one
// process, keeping all trees alive, and reports throughput and tree memory. With --python it
// also times CPython's ast.parse over the same files in one process, in the same run.
//
//   python_syntax_bench [--python python3] [--repeat N] [DIR]   (DIR: the standard library)
#include "python_syntax/parser.h"
#include "python_syntax/tokenizer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// Walks the tree once and keeps regular files whose extension is exactly `.py`. The skipped
// directories are pruned whole, so nothing below them is visited.
static std::vector<std::string> collect(const fs::path &root) {
  std::vector<std::string> files;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const auto name = it->path().filename().string();
    if (it->is_directory() && (name == "site-packages" || name == "__pycache__")) {
      // Has to come before the loop's `++it`: the increment is what would descend into the
      // directory just reached.
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file() && it->path().extension() == ".py")
      files.push_back(it->path().string());
  }
  // Directory iteration order is unspecified; sorting gives every run over the same tree the same
  // parse order, and so a comparable allocation pattern.
  std::sort(files.begin(), files.end());
  return files;
}

// Loads all sources first, then times the tokenizer, the parser and optionally CPython over the
// same file list, so disk reads stay out of the first two measurements.
int main(int argc, char **argv) {
  std::string dir = "/root/.pyenv/versions/3.11.7/lib/python3.11";
  std::string python;
  int repeat = 5;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--python" && i + 1 < argc)
      python = argv[++i];
    else if (a == "--repeat" && i + 1 < argc)
      repeat = std::max(1, std::atoi(argv[++i]));
    else
      dir = a;
  }
  std::vector<std::string> files = collect(dir);
  // Must outlive the modules built below, since the texts in a tree may point into its source
  // instead of being copies.
  std::vector<std::string> texts;
  texts.reserve(files.size());
  size_t bytes = 0;
  for (const auto &f : files) {
    std::ifstream in(f, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    texts.push_back(ss.str());
    bytes += texts.back().size();
  }
  using clock = std::chrono::steady_clock;

  // Tokenizer alone, one reused vector.
  double tok_best = 1e30;
  {
    std::vector<pysyntax::Token> tokens;
    std::vector<pysyntax::Diagnostic> errors;
    for (int r = 0; r < repeat; ++r) {
      auto t0 = clock::now();
      size_t count = 0;
      for (const auto &t : texts) {
        // `clear` keeps the vector's capacity, so once it has grown to the largest file,
        // tokenizing no longer pays for reallocation.
        tokens.clear();
        pysyntax::tokenize(t, tokens, errors);
        count += tokens.size();
      }
      double s = std::chrono::duration<double>(clock::now() - t0).count();
      tok_best = std::min(tok_best, s);
      // Reading `count` here makes the token totals observable, which keeps the timed loop from
      // being optimised away.
      if (count == 0)
        std::puts("");
    }
  }

  // Parsing, every tree kept alive until the end of a round.
  double best = 1e30, first = 0;
  size_t tree_bytes = 0, tree_reserved = 0, errors = 0;
  for (int r = 0; r < repeat; ++r) {
    // Declared inside the round, so all trees are destroyed at its end, after the time has been
    // taken. Destruction is therefore not measured, and the next round can reuse the pages of the
    // arena chunk this thread still holds.
    std::vector<std::unique_ptr<pysyntax::ParsedModule>> modules;
    modules.reserve(texts.size());
    auto t0 = clock::now();
    for (const auto &t : texts)
      modules.push_back(pysyntax::parse_module(t, 3, 14));
    double s = std::chrono::duration<double>(clock::now() - t0).count();
    best = std::min(best, s);
    if (r == 0)
      first = s; // the cold round: every arena page is touched for the first time
    // Reset each round so that the totals describe one full set of trees; summed over five rounds
    // they would be five times too large.
    tree_bytes = tree_reserved = errors = 0;
    for (const auto &m : modules) {
      // Name table memory counts in both totals, so used and reserved differ only by what the
      // arenas hold beyond the bytes handed out: alignment padding and unused block tails.
      tree_bytes += m->arena.bytes_used() + m->names.memory_bytes();
      tree_reserved += m->arena.bytes_reserved() + m->names.memory_bytes();
      errors += m->syntax_errors.empty() ? 0 : 1;
    }
  }
  // Megabytes here are 10^6 bytes, as in the memory figures below, not 2^20.
  double mb = double(bytes) / 1e6;
  std::printf("files: %zu, source: %.1f MB, files with syntax errors: %zu\n", files.size(), mb,
              errors);
  std::printf("tokenize: %.3f s, %.0f MB/s\n", tok_best, mb / tok_best);
  std::printf("parse (best of %d): %.3f s, %.0f MB/s; first round %.3f s, %.0f MB/s\n", repeat,
              best, mb / best, first, mb / first);
  std::printf("tree memory, all trees alive: %.1f MB used (%.2f bytes per source byte), %.1f MB "
              "reserved (%.2f per byte)\n",
              tree_bytes / 1e6, double(tree_bytes) / double(bytes), tree_reserved / 1e6,
              double(tree_reserved) / double(bytes));

  if (!python.empty()) {
    std::string list = (fs::temp_directory_path() / "python_syntax_bench_files.txt").string();
    {
      // The inner block closes the stream, and so flushes the list to disk, before the interpreter
      // is started to read it.
      std::ofstream out(list);
      for (const auto &f : files)
        out << f << "\n";
    }
    // Mirrors the C++ rounds: sources are read as bytes before the clock starts, trees stay alive
    // through a round, and they are deleted after the time is taken. A file that fails to parse
    // adds no tree, but the time spent on it still counts. `first` is set in round one and kept,
    // being nonzero from then on.
    std::string script = "import ast, sys, time\n"
                         "paths = [l.rstrip('\\n') for l in open(sys.argv[1])]\n"
                         "srcs = [open(p, 'rb').read() for p in paths]\n"
                         "best = 1e30\n"
                         "first = 0\n"
                         "for r in range(int(sys.argv[2])):\n"
                         "    trees = []\n"
                         "    t0 = time.perf_counter()\n"
                         "    for s in srcs:\n"
                         "        try:\n"
                         "            trees.append(ast.parse(s))\n"
                         "        except Exception:\n"
                         "            pass\n"
                         "    best = min(best, time.perf_counter() - t0)\n"
                         "    first = first or time.perf_counter() - t0\n"
                         "    del trees\n"
                         "print(best, first)\n";
    std::string sp = (fs::temp_directory_path() / "python_syntax_bench.py").string();
    {
      std::ofstream out(sp);
      out << script;
    }
    // CPython gets at most three rounds: with the default of 5, ours is the best of 5 and
    // CPython's the best of 3.
    int py_repeat = std::min(repeat, 3);
    std::string cmd = python + " " + sp + " " + list + " " + std::to_string(py_repeat);
    FILE *p = popen(cmd.c_str(), "r");
    double py = 0, py_first = 0;
    // Both numbers must arrive and the best time must be positive, because it is a divisor below.
    // A missing interpreter or a script that dies early prints no numbers and ends in the failure
    // message.
    if (p && std::fscanf(p, "%lf %lf", &py, &py_first) == 2 && py > 0) {
      std::printf("CPython ast.parse (best of %d): %.3f s, %.1f MB/s; first round %.3f s\n",
                  py_repeat, py, mb / py, py_first);
      std::printf("ours is %.1fx faster (best against best), %.1fx (first round against first)\n",
                  py / best, py_first / first);
    } else {
      std::printf("CPython timing failed\n");
    }
    if (p)
      pclose(p);
  }
  return 0;
}
