// `# noqa` comments, read in one place for every rule. A bare `# noqa` keeps what its lines hold
// from every rule; `# noqa: F401, E501` only from the rules its codes name, so that a comment
// about line length does not keep an unused import.
#pragma once

#include <initializer_list>
#include <string_view>

#include "tarvex_core/source_range.h"

namespace tarvex {

// Whether a `# noqa` comment on the lines the range spans (from its start to the end of the line
// its end stands on) exempts a finding that answers to one of `codes`: a bare comment, or one
// whose colon is followed by no code, exempts every finding; one with codes (letters then
// digits, separated by commas or blanks, in any case) only those whose code it names.
[[nodiscard]] bool noqa_exempts(std::string_view text, SourceRange range,
                                std::initializer_list<std::string_view> codes);

} // namespace tarvex
