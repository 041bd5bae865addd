// Prints the tree of each given Python file in the text of CPython's ast.dump, one block per
// file: "==> PATH", then the dump line (or "ERROR start..end message" per syntax error).
// Used by compare_stdlib.py; not part of the analyzer.
//
//   python_syntax_dump [--attributes] [--target 3.X] [--unsupported] [--files-from LIST] [FILE...]
//
// --unsupported prints, instead of the dump, one "ERROR start..end message" line per syntax
// error and one "UNSUPPORTED start..end message" line per construct the target version lacks.
//
//   python_syntax_dump --check [--target 3.X] < SNIPPETS
//
// --check reads NUL-separated snippets from stdin and prints one line per snippet: "OK", or
// "ERR <count> <start> <message>" with the first syntax error, or "UNSUPPORTED <start> <message>"
// with the first construct the target lacks, for the differential scripts.
#include "ast_dump.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

int main(int argc, char **argv) {
  pysyntax::tools::DumpOptions options;
  std::vector<std::string> files;
  int major = 3, minor = 14;
  bool unsupported = false;
  bool check = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--attributes") {
      options.attributes = true;
    } else if (a == "--target" && i + 1 < argc) {
      std::sscanf(argv[++i], "%d.%d", &major, &minor);
    } else if (a == "--check") {
      check = true;
    } else if (a == "--unsupported") {
      unsupported = true;
    } else if (a == "--files-from" && i + 1 < argc) {
      std::ifstream list(argv[++i]);
      std::string line;
      while (std::getline(list, line))
        if (!line.empty())
          files.push_back(line);
    } else {
      files.push_back(a);
    }
  }
  std::string out;
  if (check) {
    std::stringstream ss;
    ss << std::cin.rdbuf();
    std::string all = ss.str();
    size_t pos = 0;
    while (pos < all.size()) {
      size_t end = all.find('\0', pos);
      if (end == std::string::npos)
        end = all.size();
      std::string text = all.substr(pos, end - pos);
      pos = end + 1;
      auto module = pysyntax::parse_module(text, major, minor);
      if (module->syntax_errors.empty() && module->unsupported.empty())
        out = "OK\n";
      else if (module->syntax_errors.empty())
        out = "UNSUPPORTED " + std::to_string(module->unsupported[0].range.start) + " " +
              module->unsupported[0].message + "\n";
      else
        out = "ERR " + std::to_string(module->syntax_errors.size()) + " " +
              std::to_string(module->syntax_errors[0].range.start) + " " +
              module->syntax_errors[0].message + "\n";
      std::fwrite(out.data(), 1, out.size(), stdout);
    }
    return 0;
  }
  for (const std::string &path : files) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0)
      text.erase(0, 3);
    auto module = pysyntax::parse_module(text, major, minor);
    out = "==> " + path + "\n";
    if (unsupported) {
      for (const auto &e : module->syntax_errors)
        out += "ERROR " + std::to_string(e.range.start) + ".." + std::to_string(e.range.end) + " " +
               e.message + "\n";
      for (const auto &e : module->unsupported)
        out += "UNSUPPORTED " + std::to_string(e.range.start) + ".." + std::to_string(e.range.end) +
               " " + e.message + "\n";
    } else if (!module->syntax_errors.empty()) {
      for (const auto &e : module->syntax_errors)
        out += "ERROR " + std::to_string(e.range.start) + ".." + std::to_string(e.range.end) + " " +
               e.message + "\n";
    } else {
      out += pysyntax::tools::dump_module(*module, options);
      out += "\n";
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
  }
  return 0;
}
