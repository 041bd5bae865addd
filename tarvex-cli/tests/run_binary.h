// Runs the built `tarvex` binary as a user would and captures what it printed.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tarvex::testing {

struct RunOutput {
  int status = -1;       // the exit status, or 128 plus the signal that ended the run
  int signal = 0;        // the signal that ended the run; 0 when it exited
  size_t peak_bytes = 0; // the most memory the run held resident
  std::string out;
  std::string err;
};

// Runs the binary with `args` in directory `cwd` (empty: the current one). When
// `closed_stdout` is set, standard output is a pipe whose reading end is already closed.
RunOutput run_tarvex(const std::vector<std::string> &args, const std::string &cwd = "",
                     bool closed_stdout = false);

// Runs the binary with `args` under a limit of `bytes` on its address space (set in the child
// before it starts the binary).
RunOutput run_tarvex_with_address_limit(const std::vector<std::string> &args, size_t bytes,
                                        const std::string &cwd = "");

} // namespace tarvex::testing
