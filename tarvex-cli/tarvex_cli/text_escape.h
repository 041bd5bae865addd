// The one way the text reports write a path, name or message taken from the project: a control
// character in it would move the terminal's cursor, recolour it or start a line that looks like
// a finding of its own, so each is written as an escape and every report line stays one line.
#pragma once

#include <string>
#include <string_view>

namespace tarvex {

// Appends `text` with its C0 control characters, DEL and C1 control characters written as
// escapes: "\n", "\r" and "\t" for those three, "\x1b" and "\x7f" for the other one-byte ones and
// "\u0085" for the C1 characters (U+0080 to U+009F), hexadecimal in lower case. A backslash is
// doubled only where the text after it would otherwise read as one of these escapes (or as "\\");
// every other byte, invalid UTF-8 included, is copied.
void append_escaped_text(std::string &out, std::string_view text);

// `text` as append_escaped_text writes it.
std::string escaped_text(std::string_view text);

} // namespace tarvex
