// Identities of findings and subjects: BLAKE3 over a canonical text of the subject, the first
// 16 bytes in base32. The text holds only what makes a subject that subject (file, range, kind,
// names), so an identity stays the same between runs while the subject does.
#pragma once

#include <string>
#include <string_view>

#include "tarvex_python/findings/finding.h"

namespace tarvex {

// The prefix (7 characters) and the subject's identifying fields, joined by NUL bytes; a range
// is written "start:end", enumerations by their display names.
std::string subject_canonical_text(std::string_view prefix, const Subject &subject);

// "TRVX00n-" and 26 base32 characters.
std::string make_finding_id(Rule rule, const Subject &subject);

// "SUBJECT-" and 26 base32 characters: the same for every finding about the subject.
std::string make_subject_id(const Subject &subject);

// A finding of `rule` about `subject` with what the rule and subject decide already set: its
// identity, the rule's finding type and status reported. The rule sections fill in the rest.
Finding start_finding(Rule rule, Subject subject);

} // namespace tarvex
