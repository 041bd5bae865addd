// The reader of `# noqa` comments and their codes.
#include "tarvex_python/findings/noqa_comments.h"

#include <algorithm>
#include <cctype>

namespace tarvex {

namespace {

char lower(char c) { return char(std::tolower(static_cast<unsigned char>(c))); }

bool same_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lower(x) == lower(y); });
}

bool is_letter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// What follows the word `noqa` of one comment: whether it exempts a finding with one of the
// codes.
bool comment_exempts(std::string_view rest, std::initializer_list<std::string_view> codes) {
  if (rest.empty() || rest.front() != ':')
    return true; // bare, or `# noqa E501`, which the linters also read as bare
  size_t at = 1;
  bool named_any = false;
  while (true) {
    while (at < rest.size() && (rest[at] == ' ' || rest[at] == '\t' || rest[at] == ','))
      ++at;
    size_t start = at;
    while (at < rest.size() && is_letter(rest[at]))
      ++at;
    size_t digits = at;
    while (at < rest.size() && is_digit(rest[at]))
      ++at;
    if (digits == start || at == digits)
      break; // not a code: the list ends here
    named_any = true;
    std::string_view code = rest.substr(start, at - start);
    if (std::any_of(codes.begin(), codes.end(),
                    [&](std::string_view wanted) { return same_ignoring_case(code, wanted); }))
      return true;
  }
  return !named_any;
}

} // namespace

bool noqa_exempts(std::string_view text, SourceRange range,
                  std::initializer_list<std::string_view> codes) {
  size_t start = std::min<size_t>(range.start, text.size());
  // The end of the line the range ends on, at its first '\r' or '\n': a search for the one
  // character, then for the other before it, each as fast as the library's memchr, where one
  // for either would step through the line a byte at a time (a long line is asked about once
  // per finding on it).
  size_t from = std::max<size_t>(start, std::min<size_t>(range.end, text.size()));
  size_t newline = text.find('\n', from);
  size_t end = newline == std::string_view::npos ? text.size() : newline;
  if (size_t cr = text.substr(from, end - from).find('\r'); cr != std::string_view::npos)
    end = from + cr;
  std::string_view lines = text.substr(start, end - start);
  constexpr std::string_view kWord = "noqa";
  for (size_t hash = lines.find('#'); hash != std::string_view::npos;
       hash = lines.find('#', hash + 1)) {
    size_t word = lines.find_first_not_of(' ', hash + 1);
    if (word == std::string_view::npos || lines.size() - word < kWord.size() ||
        !same_ignoring_case(lines.substr(word, kWord.size()), kWord))
      continue;
    if (comment_exempts(lines.substr(word + kWord.size()), codes))
      return true;
  }
  return false;
}

} // namespace tarvex
