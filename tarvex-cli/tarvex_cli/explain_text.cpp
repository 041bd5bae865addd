// The explain text: kind, status and confidence words are the CamelCase display names.
#include "tarvex_cli/explain_text.h"

#include <vector>

#include "tarvex_cli/check_text.h"
#include "tarvex_cli/console.h"
#include "tarvex_cli/text_escape.h"

namespace tarvex {
namespace {

void append_line(std::string &out, std::string_view text) {
  out += text;
  out += '\n';
}

// An empty line, the heading, then "- {kind}: {text}" per entry.
template <typename Entries, typename Text>
void append_section(std::string &out, std::string_view heading, const Entries &entries, Text text) {
  // The section opens with its own blank line, so the caller must have ended the previous line
  // already and adds no spacing itself.
  out += '\n';
  append_line(out, heading);
  for (const auto &entry : entries) {
    out += "- ";
    out += enum_display(entry.kind);
    out += ": ";
    append_escaped_text(out, text(entry));
    out += '\n';
  }
}

void append_candidate(std::string &out, const Candidate &c) {
  append_line(out, finding_header_line(c.subject, c.rule_id));
  append_line(out, format_finding_message(c.finding_type, c.subject));
  out += '\n';
  out += "Candidate ID: ";
  append_line(out, c.candidate_id);
  out += "Status: ";
  append_line(out, enum_display(c.status));
  // Text output drops the line when there is no confidence, where the JSON form writes null.
  if (c.confidence) {
    out += "Confidence: ";
    append_line(out, confidence_name(*c.confidence));
  }
  // The explicit string_view return type matters in these lambdas: a deduced type would return the
  // field by value and copy it for each entry.
  if (!c.blockers.empty())
    append_section(out, "Blockers:", c.blockers,
                   [](const Blocker &b) -> std::string_view { return b.detail; });
  if (!c.suppression_reasons.empty())
    append_section(out, "Suppression:", c.suppression_reasons,
                   [](const SuppressionReason &r) -> std::string_view { return r.detail; });
  // Unlike the two sections above, this heading is printed even when the list is empty.
  append_section(out, "Evidence:", c.evidence,
                 [](const Evidence &e) -> std::string_view { return e.summary; });
}

// "{id} {rule} {status} {name} {file}:{line}:{column}".
void append_match(std::string &out, const CandidateMatch &m) {
  // Gives for example "{id} {rule} {status} pkg.run pkg.py:12:5". The id leads so that it can be
  // copied as the next selector.
  out += m.candidate_id;
  out += ' ';
  out += rule_code(m.rule_id);
  out += ' ';
  out += enum_display(m.status);
  out += ' ';
  append_escaped_text(out, m.qualified_name);
  out += ' ';
  append_escaped_text(out, m.file);
  out += ':';
  out += std::to_string(m.line);
  out += ':';
  append_line(out, std::to_string(m.column));
}

} // namespace

std::string format_explain_text(const ExplainOutcome &outcome, std::string_view selector) {
  std::string out;
  switch (outcome.status) {
  case ExplainStatus::Found:
    // Found requires `candidate` to be set; resolve_explain_selector() assigns the two together.
    append_candidate(out, *outcome.candidate);
    break;
  case ExplainStatus::Ambiguous:
    out += "selector `";
    append_escaped_text(out, selector);
    // The second line feed leaves an empty line between this sentence and the matches.
    out += "` is ambiguous\n\n";
    for (const CandidateMatch &match : outcome.matches)
      append_match(out, match);
    break;
  case ExplainStatus::NotFound:
    out += "selector `";
    append_escaped_text(out, selector);
    out += "` did not match any candidate\n";
    break;
  }
  return out;
}

void write_explain_text(const ExplainOutcome &outcome, std::string_view selector) {
  // The whole text is built before anything is written, so output goes out through a single call.
  write_stdout(format_explain_text(outcome, selector));
}

} // namespace tarvex
