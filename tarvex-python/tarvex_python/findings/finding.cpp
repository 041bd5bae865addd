/*
 * Reads a subject's display path and start offset from whichever alternative it holds; an import
 * binding starts where its whole import statement starts.
 */
#include "tarvex_python/findings/finding.h"

namespace tarvex {

std::string_view subject_file(const Subject &subject) {
  return std::visit([](const auto &s) { return s.file.view(); }, subject);
}

uint32_t subject_start(const Subject &subject) {
  return std::visit(
      Overloaded{[](const ImportBindingSubject &s) { return s.statement_range.start; },
                 [](const auto &s) { return s.range.start; }},
      subject);
}

} // namespace tarvex
