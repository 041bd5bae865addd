#include "tarvex_cli/console.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace tarvex {
namespace {

// Returns 0 on success, else the errno of the failed write.
int write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR)
        continue;
      return errno;
    }
    text.remove_prefix(static_cast<size_t>(written));
  }
  return 0;
}

[[noreturn]] void fail(const char *stream, int error) {
  std::string message =
      std::string("tarvex: failed to write to ") + stream + ": " + std::strerror(error) + "\n";
  // If standard error itself is gone there is no one left to tell.
  (void)write_all(STDERR_FILENO, message);
  std::_Exit(kConsoleFailureStatus);
}

} // namespace

void prepare_console() { std::signal(SIGPIPE, SIG_IGN); }

void write_stdout(std::string_view text) {
  if (int error = write_all(STDOUT_FILENO, text))
    fail("standard output", error);
}

void write_stderr(std::string_view text) {
  if (int error = write_all(STDERR_FILENO, text))
    fail("standard error", error);
}

} // namespace tarvex
