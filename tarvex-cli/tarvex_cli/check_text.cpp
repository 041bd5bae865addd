#include "tarvex_cli/check_text.h"

#include "tarvex_cli/console.h"

namespace tarvex {

std::string format_diagnostic_line(const Diagnostic &diagnostic) {
  std::string line;
  if (diagnostic.path) {
    line = *diagnostic.path;
    if (diagnostic.range)
      line += ":bytes " + std::to_string(diagnostic.range->start) + ".." +
              std::to_string(diagnostic.range->end);
  } else if (diagnostic.range) {
    line = "bytes " + std::to_string(diagnostic.range->start) + ".." +
           std::to_string(diagnostic.range->end);
  } else {
    line = "<project>";
  }
  line += ' ';
  line += diagnostic.code;
  line += ' ';
  line += severity_name(diagnostic.severity);
  line += ": ";
  line += diagnostic.message;
  return line;
}

void write_check_text(const CheckReport &report, bool show_review) {
  // Findings carry no text yet; only their presence is known to the report.
  (void)show_review;
  std::string errors;
  for (const Diagnostic &diagnostic : report.diagnostics) {
    errors += format_diagnostic_line(diagnostic);
    errors += '\n';
  }
  write_stderr(errors);
}

} // namespace tarvex
