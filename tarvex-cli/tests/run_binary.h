// Runs the built `tarvex` binary as a user would and captures what it printed.
#pragma once

#include <string>
#include <vector>

namespace tarvex::testing {

struct RunOutput {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the binary with `args` in directory `cwd` (empty: the current one). When
// `closed_stdout` is set, standard output is a pipe whose reading end is already closed.
RunOutput run_tarvex(const std::vector<std::string> &args, const std::string &cwd = "",
                     bool closed_stdout = false);

} // namespace tarvex::testing
