// The tokenizer: turns source text into the token stream the parser reads, with the indentation
// tokens, implicit line joining inside brackets and the PEP 701 f-string token modes. It appends
// to a caller's vector (reserved once from the text size), so no token allocates.
#pragma once

#include "python_syntax/diagnostic.h"
#include "python_syntax/error_budget.h"
#include "python_syntax/token.h"

#include <string_view>
#include <vector>

namespace pysyntax {

struct TokenizeOptions {
  uint32_t begin = 0;    // where to start in the text (offsets stay those of the text)
  int initial_depth = 0; // start as if inside this many brackets (no newlines, no indentation)
};

// Appends the tokens of `text` to `tokens`, ending with EndMarker, and the first
// `ErrorBudget::kLimit` tokenizer errors to `errors`; returns the budget with the count of the
// errors it left out. Never fails: after an error it goes on with the next character.
ErrorBudget tokenize(std::string_view text, std::vector<Token> &tokens,
                     std::vector<Diagnostic> &errors, const TokenizeOptions &options = {});

} // namespace pysyntax
