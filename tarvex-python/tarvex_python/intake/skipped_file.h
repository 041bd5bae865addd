// A discovered file (or link) that takes no part in the analysis, and why: made by discovery for
// the links it leaves unread and by the loading for files that fail to read, decode or parse.
#pragma once

#include <string>

namespace tarvex {

struct SkippedFile {
  std::string path; // display path
  std::string reason;
  std::string diagnostic_code;
};

} // namespace tarvex
