/*
 * Runs the binary in a forked child whose output goes to two temporary files, waits for it to end,
 * then reads the files back along with the exit status and peak memory. Both public functions go
 * through one helper and differ only in the closed pipe and the address limit.
 */
#include "run_binary.h"

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarvex::testing {
namespace {

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// 0 for `address_limit`: no limit.
RunOutput run_child(const std::vector<std::string> &args, const std::string &cwd,
                    bool closed_stdout, size_t address_limit) {
  char out_path[] = "/tmp/tarvex-test-out-XXXXXX";
  char err_path[] = "/tmp/tarvex-test-err-XXXXXX";
  // Files rather than pipes: the parent reads only after the child has ended, and a full pipe
  // would block the child forever.
  int out_fd = mkstemp(out_path);
  int err_fd = mkstemp(err_path);
  int pipe_fds[2] = {-1, -1};
  // With the reading end closed before the fork, nobody can read the pipe, so the child's writes
  // to it fail; the output file then stays empty.
  if (closed_stdout && pipe(pipe_fds) == 0)
    close(pipe_fds[0]);

  pid_t pid = fork();
  if (pid == 0) {
    if (!cwd.empty() && chdir(cwd.c_str()) != 0)
      _exit(127);
    dup2(closed_stdout ? pipe_fds[1] : out_fd, STDOUT_FILENO);
    dup2(err_fd, STDERR_FILENO);
    int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, STDIN_FILENO);
    std::vector<char *> argv;
    std::string binary = TARVEX_BINARY;
    argv.push_back(binary.data());
    // execv takes pointers to mutable chars, so the arguments are copied; the copies must outlive
    // argv.
    std::vector<std::string> copies = args;
    for (std::string &arg : copies)
      argv.push_back(arg.data());
    argv.push_back(nullptr);
    // Last: the test's own address space may be larger than the limit.
    if (address_limit != 0) {
      rlimit limit{address_limit, address_limit};
      if (setrlimit(RLIMIT_AS, &limit) != 0)
        _exit(127);
    }
    execv(binary.c_str(), argv.data());
    // Reached only if execv fails. Status 127 also stands for a failed chdir or setrlimit.
    _exit(127);
  }
  if (closed_stdout)
    close(pipe_fds[1]);
  int wait_status = 0;
  rusage usage{};
  wait4(pid, &wait_status, 0, &usage);
  close(out_fd);
  close(err_fd);

  RunOutput result;
  result.signal = WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0;
  // A run ended by signal 9 gives status 137 (128 + 9).
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + result.signal;
  // Linux reports ru_maxrss in kilobytes: 2048 becomes 2097152 bytes.
  result.peak_bytes = static_cast<size_t>(usage.ru_maxrss) * 1024;
  result.out = read_file(out_path);
  result.err = read_file(err_path);
  unlink(out_path);
  unlink(err_path);
  return result;
}

} // namespace

RunOutput run_tarvex(const std::vector<std::string> &args, const std::string &cwd,
                     bool closed_stdout) {
  return run_child(args, cwd, closed_stdout, 0);
}

RunOutput run_tarvex_with_address_limit(const std::vector<std::string> &args, size_t bytes,
                                        const std::string &cwd) {
  return run_child(args, cwd, false, bytes);
}

} // namespace tarvex::testing
