// Writing to standard output and standard error. Output is not expected to fail; when it does
// (a closed pipe, a full disk) the run ends at once with status 101 and a message naming the
// stream, since a half-written report must not pass for a whole one.
#pragma once

#include <string_view>

namespace tarvex {

inline constexpr int kConsoleFailureStatus = 101;

// Makes a closed pipe an ordinary write error instead of a signal that kills the process.
void prepare_console();

void write_stdout(std::string_view text);
void write_stderr(std::string_view text);

} // namespace tarvex
