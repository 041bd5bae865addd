// The canonical text is built into one reserved buffer and hashed in one call.
#include "tarvex_python/findings/identity.h"

#include <charconv>
#include <span>

#include "tarvex_core/base32.h"
#include "tarvex_core/digest.h"

namespace tarvex {

namespace {

// Turns a subject into a stable identity. std::visit picks the CanonicalFields overload for the
// subject's kind, which appends that kind's fields to a CanonicalText; make_identity hashes the
// finished text and puts the prefix before the encoded digest. Finding and subject identities
// share this path and differ only in their prefix. The order and form of the appended fields are
// part of the identity, so changing either changes the identities made from them.
class CanonicalText {
public:
  explicit CanonicalText(std::string_view prefix) {
    text_.reserve(160);
    text_ += prefix;
  }

  CanonicalText &text(std::string_view field) {
    // The separator keeps field boundaries in the hash: without it "ab", "c" and "a", "bc" would
    // give the same text.
    text_ += '\0';
    text_ += field;
    return *this;
  }

  CanonicalText &number(uint64_t value) {
    text_ += '\0';
    append_decimal(value);
    return *this;
  }

  CanonicalText &range(SourceRange range) {
    // A range from 12 to 40 adds a NUL and then "12:40".
    text_ += '\0';
    append_decimal(range.start);
    text_ += ':';
    append_decimal(range.end);
    return *this;
  }

  // Moves the buffer out, so the builder is finished after this call.
  std::string take() { return std::move(text_); }

private:
  void append_decimal(uint64_t value) {
    // The largest 64-bit value, 18446744073709551615, has 20 digits, so to_chars cannot run out of
    // room and its error code need not be checked.
    char digits[20];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    text_.append(digits, end);
  }

  std::string text_;
};

struct CanonicalFields {
  // Held by reference so that the fields land in the caller's builder, not in a copy.
  CanonicalText &out;

  void operator()(const DefinitionRef &d) const {
    out.text(d.file)
        .range(d.range)
        .text(enum_display(d.kind))
        .text(d.qualified_name)
        .text(d.module);
  }
  void operator()(const BindingSubject &b) const {
    out.text(b.file)
        .range(b.range)
        .text(enum_display(b.binding_kind))
        .text(b.module)
        .text(b.name)
        .number(b.binding_id.value);
  }
  void operator()(const ImportBindingSubject &b) const {
    out.text(b.file)
        .range(b.statement_range)
        .text(enum_display(b.import_kind))
        .text(b.module)
        .text(b.bound_name)
        .number(b.binding_id.value);
  }
  void operator()(const StatementRangeSubject &s) const {
    out.text(s.file).range(s.range).text(s.module).number(s.statement_count);
  }
};

// "{prefix}-{26 base32 characters}": the prefix heads both the hashed text and the identity.
std::string make_identity(std::string_view prefix, const Subject &subject) {
  Blake3Digest digest = blake3_digest(subject_canonical_text(prefix, subject));
  std::string identity(prefix);
  identity += '-';
  // 16 bytes are 128 bits; at 5 bits a character that takes 26 characters, the last one partly
  // filled.
  identity += base32_encode(std::span<const uint8_t>(digest.data(), 16));
  return identity;
}

} // namespace

std::string subject_canonical_text(std::string_view prefix, const Subject &subject) {
  CanonicalText out(prefix);
  std::visit(CanonicalFields{out}, subject);
  return out.take();
}

std::string make_finding_id(Rule rule, const Subject &subject) {
  return make_identity(rule_code(rule), subject);
}

std::string make_subject_id(const Subject &subject) { return make_identity("SUBJECT", subject); }

Finding start_finding(Rule rule, Subject subject) {
  Finding finding;
  // Must come before the subject is moved into the finding below.
  finding.finding_id = make_finding_id(rule, subject);
  finding.rule_id = rule;
  finding.finding_type = rule_row(rule).finding_type;
  finding.subject = std::move(subject);
  finding.status = FindingStatus::Reported;
  return finding;
}

} // namespace tarvex
