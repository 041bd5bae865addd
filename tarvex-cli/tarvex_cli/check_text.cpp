/*
 * Turns a check report into readable text and writes it to the two output streams. Each finding
 * passes through one template, which picks the visible ones, asks the subject helpers for a header
 * and a claim, and appends the evidence to a shared buffer. The caller supplies the flush step, so
 * the same layout serves a string held whole and a stream written in pieces. Text taken from the
 * project is escaped as it is appended, while fixed wording goes in as it is.
 */
#include "tarvex_cli/check_text.h"

#include "tarvex_cli/console.h"
#include "tarvex_cli/text_escape.h"

namespace tarvex {

// The location has three forms. A path `a.py` with range 3 to 7 gives `a.py:bytes 3..7`, the range
// alone gives `bytes 3..7`, and neither gives `<project>`. Path and message are escaped; the code
// and the severity are not.
std::string format_diagnostic_line(const Diagnostic &diagnostic) {
  std::string line;
  if (diagnostic.path) {
    line = escaped_text(*diagnostic.path);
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
  append_escaped_text(line, diagnostic.message);
  return line;
}

namespace {

// The word for what the subject is, as the unreferenced and unreachable sentences begin.
std::string_view subject_kind_word(const Subject &subject) {
  return std::visit(
      Overloaded{[](const DefinitionRef &d) { return enum_display(d.kind); },
                 [](const BindingSubject &) { return std::string_view("Binding"); },
                 [](const ImportBindingSubject &) { return std::string_view("Import binding"); },
                 [](const StatementRangeSubject &) { return std::string_view("Statement range"); }},
      subject);
}

// "{prefix}`{name}`{suffix}".
std::string quoted_sentence(std::string_view prefix, std::string_view name,
                            std::string_view suffix) {
  std::string sentence;
  // The 2 counts the backticks. Escaping can make the name longer, in which case the string simply
  // grows.
  sentence.reserve(prefix.size() + name.size() + suffix.size() + 2);
  sentence += prefix;
  sentence += '`';
  append_escaped_text(sentence, name);
  sentence += '`';
  sentence += suffix;
  return sentence;
}

// `first`, then `second` (text of the project, escaped), then a line feed.
void append_line(std::string &out, std::string_view first, std::string_view second = {}) {
  // Only `second` is escaped, so anything passed as `first` must be fixed wording or already
  // escaped, as the header and claim sentences are.
  out += first;
  append_escaped_text(out, second);
  out += '\n';
}

} // namespace

// The statement range needs its own lambda because its position fields have other names; the
// generic one takes every other alternative. The returned `file` is a view, so use it while the
// subject's text is alive.
SubjectLocation subject_location(const Subject &subject) {
  return std::visit(Overloaded{[](const StatementRangeSubject &s) {
                                 return SubjectLocation{s.file, s.start_line, s.start_column};
                               },
                               [](const auto &s) {
                                 return SubjectLocation{s.file, s.line, s.column};
                               }},
                    subject);
}

std::string_view subject_plain_name(const Subject &subject) {
  // std::visit needs the same result type from every lambda, so each one spells out string_view;
  // the literal would otherwise be deduced as a char pointer.
  return std::visit(
      Overloaded{[](const DefinitionRef &d) -> std::string_view { return d.name; },
                 [](const BindingSubject &b) -> std::string_view { return b.name; },
                 [](const ImportBindingSubject &b) -> std::string_view { return b.bound_name; },
                 [](const StatementRangeSubject &) -> std::string_view {
                   return "<unreachable statements>";
                 }},
      subject);
}

std::string finding_header_line(const Subject &subject, Rule rule) {
  SubjectLocation location = subject_location(subject);
  std::string line = escaped_text(location.file);
  line += ':';
  line += std::to_string(location.line);
  line += ':';
  line += std::to_string(location.column);
  line += ' ';
  line += rule_code(rule);
  line += ' ';
  line += rule_name(rule);
  return line;
}

std::string format_finding_message(FindingType type, const Subject &subject) {
  std::string_view name = subject_plain_name(subject);
  switch (type) {
  case FindingType::Unreferenced:
  // Both types share the opening and differ in the ending. This is the one case where the first
  // words depend on the subject's kind.
  case FindingType::RootUnreachable: {
    std::string prefix(subject_kind_word(subject));
    prefix += ' ';
    return quoted_sentence(prefix, name,
                           type == FindingType::Unreferenced
                               ? " has no resolved inbound references under Tarvex's static model."
                               : " has no runtime path from Tarvex's recognized roots.");
  }
  case FindingType::UnusedImport:
    return quoted_sentence("Import binding ", name,
                           " has no may-execute references to the exact binding.");
  case FindingType::UnusedLocalBinding:
    return quoted_sentence("Local binding ", name,
                           " has no may-execute reads of the exact binding.");
  case FindingType::UnreachableStatement:
    return "Statement range cannot execute after a preceding terminal statement.";
  case FindingType::UnusedPrivateMethod:
    return quoted_sentence("Private method ", name,
                           " has no resolved method references under Tarvex's static model.");
  }
  // Reached when the value matches none of the cases; the claim is then empty.
  return {};
}

namespace {

// How much text the report gathers before it goes to standard output: a report of a million
// findings is hundreds of megabytes, which need never be held at once.
constexpr size_t kTextFlushBytes = 256 * 1024;

// Appends the findings part of the report to `out`; `flush(out)` is called whenever `out` holds
// kTextFlushBytes or more, and may empty it.
template <typename Flush>
void append_check_findings(std::string &out, const CheckReport &report, bool show_review,
                           Flush flush) {
  // Kept apart from `out.empty()`, because a flush may empty the buffer between two findings and
  // the blank line between them would be lost.
  bool first = true;
  for (const Finding &finding : report.findings) {
    // Skipping comes before the separator, so a hidden finding leaves no stray blank line.
    if (!show_review && finding.confidence != Confidence::High)
      continue;
    if (!first)
      out += '\n';
    first = false;
    append_line(out, finding_header_line(finding.subject, finding.rule_id));
    append_line(out, format_finding_message(finding.finding_type, finding.subject));
    append_line(out, "");
    append_line(out, "Confidence: ", confidence_json(finding.confidence));
    append_line(out, "");
    append_line(out, "Evidence:");
    for (const FindingText &text : finding.detail->explanation)
      append_line(out, "- ", text);
    for (const Uncertainty &uncertainty : finding.detail->uncertainty)
      append_line(out, "- uncertainty: ", uncertainty.detail);
    // Tested after a whole finding, so the buffer can pass the threshold by up to one finding's
    // text.
    if (out.size() >= kTextFlushBytes)
      flush(out);
  }
}

} // namespace

std::string format_check_findings(const CheckReport &report, bool show_review) {
  std::string out;
  // This flush keeps the text, so past the threshold it is called again after each shown finding,
  // without effect.
  append_check_findings(out, report, show_review, [](std::string &) {});
  return out;
}

void write_check_text(const CheckReport &report, bool show_review) {
  std::string out;
  out.reserve(kTextFlushBytes + 4096);
  append_check_findings(out, report, show_review, [](std::string &text) {
    write_stdout(text);
    text.clear();
  });
  // Writes what was gathered since the last flush; without it the end of the report would be lost.
  write_stdout(out);
  std::string errors;
  for (const Diagnostic &diagnostic : report.diagnostics) {
    errors += format_diagnostic_line(diagnostic);
    errors += '\n';
  }
  write_stderr(errors);
}

} // namespace tarvex
