// Selector matching of `explain` over the candidate list.
#include "tarvex_cli/explain_selector.h"

#include "tarvex_cli/check_text.h"

namespace tarvex {
namespace {

// Who a binding or statement range belongs to in its display name.
std::string_view owner_of(const OptionalSharedText &owner_definition,
                          const std::string &module) {
  // The view points into the argument it came from, so the subject must outlive it.
  return owner_definition ? std::string_view(*owner_definition) : std::string_view(module);
}

// The display name as its two parts around "::", so that matching needs no new text.
struct DisplayParts {
  std::string_view owner; // empty for a definition, whose qualified name stands alone
  std::string_view name;
  std::optional<uint32_t> unreachable_at; // a statement range's start, shown in the name
};

// Both parts are views into `subject` and are valid only as long as it is. The visitor has one
// case per kind of subject, so a new kind does not compile until it is given its parts here.
DisplayParts display_parts(const Subject &subject) {
  return std::visit(
      Overloaded{
          [](const DefinitionRef &d) {
            return DisplayParts{{}, d.qualified_name, std::nullopt};
          },
          [](const BindingSubject &b) {
            return DisplayParts{owner_of(b.owner_definition, b.module), b.name, std::nullopt};
          },
          [](const ImportBindingSubject &b) {
            return DisplayParts{b.module, b.bound_name, std::nullopt};
          },
          [](const StatementRangeSubject &s) {
            // The name stays empty for a statement range. Callers must test `unreachable_at`
            // before they use `name`.
            return DisplayParts{owner_of(s.owner_definition, s.module), {}, s.range.start};
          }},
      subject);
}

// Whether `text` is exactly `head`, "::" and `tail`.
bool equals_joined(std::string_view text, std::string_view head, std::string_view tail) {
  // The length test comes first for two reasons: it keeps substr() within the text, and it stops
  // head and tail from overlapping. For "pkg.mod::run" with "pkg.mod" and "run" the lengths are 7
  // + 2 + 3 = 12, so the comparisons go on.
  return text.size() == head.size() + 2 + tail.size() && text.starts_with(head) &&
         text.substr(head.size(), 2) == "::" && text.ends_with(tail);
}

// Must accept exactly the text format_subject_display_name() builds for the same subject; a change
// to one form needs the same change in the other.
bool matches_display_name(std::string_view selector, const Subject &subject) {
  DisplayParts parts = display_parts(subject);
  // A definition has no owner part, and joining an empty owner would demand a leading "::".
  if (std::holds_alternative<DefinitionRef>(subject))
    return selector == parts.name;
  if (!parts.unreachable_at)
    return equals_joined(selector, parts.owner, parts.name);
  // The one case that builds new text: a range starting at 40 gives "<unreachable@40>", which is
  // then compared as the part after "::".
  std::string tail = "<unreachable@" + std::to_string(*parts.unreachable_at) + ">";
  return equals_joined(selector, parts.owner, tail);
}

// Works for any kind of subject that has a `module` string. The result refers into `subject`.
const std::string &subject_module(const Subject &subject) {
  return std::visit([](const auto &s) -> const std::string & { return s.module; }, subject);
}

} // namespace

std::string format_subject_display_name(const Subject &subject) {
  DisplayParts parts = display_parts(subject);
  if (std::holds_alternative<DefinitionRef>(subject))
    return std::string(parts.name);
  std::string name(parts.owner);
  name += "::";
  if (parts.unreachable_at) {
    name += "<unreachable@";
    name += std::to_string(*parts.unreachable_at);
    name += '>';
  } else {
    name += parts.name;
  }
  return name;
}

bool candidate_matches_selector(std::string_view selector, const Candidate &candidate) {
  const Subject &subject = candidate.subject;
  if (selector == candidate.subject_id || matches_display_name(selector, subject))
    return true;
  std::string_view plain = subject_plain_name(subject);
  if (selector == plain)
    return true;
  // For a binding owned by a definition the display name starts with that definition, so this test
  // is what lets the module stand in front instead. Statement ranges are left out and match only
  // by the three forms tested above.
  return !std::holds_alternative<StatementRangeSubject>(subject) &&
         equals_joined(selector, subject_module(subject), plain);
}

CandidateMatch make_candidate_match(const Candidate &candidate) {
  SubjectLocation location = subject_location(candidate.subject);
  // Designated initialisers must stay in the order in which CandidateMatch declares its members.
  return CandidateMatch{.candidate_id = candidate.candidate_id,
                        .rule_id = candidate.rule_id,
                        .status = candidate.status,
                        .confidence = candidate.confidence,
                        .qualified_name = format_subject_display_name(candidate.subject),
                        .file = std::string(location.file),
                        .line = location.line,
                        .column = location.column};
}

std::vector<CandidateMatch> explain_collect_matches(std::span<const Candidate> candidates,
                                                    std::string_view selector) {
  std::vector<CandidateMatch> matches;
  for (const Candidate &candidate : candidates)
    if (candidate_matches_selector(selector, candidate))
      matches.push_back(make_candidate_match(candidate));
  return matches;
}

ExplainOutcome resolve_explain_selector(std::span<const Candidate> candidates,
                                        std::string_view selector) {
  // A linear scan that returns the first candidate with this id, as a pointer into `candidates`,
  // or null.
  auto with_id = [&](std::string_view id) -> const Candidate * {
    for (const Candidate &candidate : candidates)
      if (candidate.candidate_id == id)
        return &candidate;
    return nullptr;
  };
  // No branch below sets a status when nothing matches, so the default status of a fresh outcome
  // is what the caller gets then.
  ExplainOutcome outcome;
  // An exact id wins before names are looked at, even if the same text would also match other
  // candidates. An id taken from an ambiguous listing therefore settles the choice when passed
  // back as the selector.
  if (const Candidate *exact = with_id(selector)) {
    outcome.status = ExplainStatus::Found;
    outcome.candidate = *exact;
    return outcome;
  }
  std::vector<CandidateMatch> matches = explain_collect_matches(candidates, selector);
  if (matches.size() == 1) {
    // A match carries only the id and display fields, so the full candidate is looked up again in
    // the same list the match came from.
    if (const Candidate *single = with_id(matches.front().candidate_id)) {
      outcome.status = ExplainStatus::Found;
      outcome.candidate = *single;
    }
    return outcome;
  }
  if (matches.size() >= 2) {
    outcome.status = ExplainStatus::Ambiguous;
    outcome.matches = std::move(matches);
  }
  return outcome;
}

} // namespace tarvex
