#include "tarvex_python/findings/finding.h"

namespace tarvex {

const std::string &subject_file(const Subject &subject) {
  return std::visit([](const auto &s) -> const std::string & { return s.file; }, subject);
}

uint32_t subject_start(const Subject &subject) {
  return std::visit(
      Overloaded{[](const ImportBindingSubject &s) { return s.statement_range.start; },
                 [](const auto &s) { return s.range.start; }},
      subject);
}

} // namespace tarvex
