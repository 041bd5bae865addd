// libFuzzer target over both parser entries. The first input byte picks the target version
// (3.10 to 3.15); the rest is the source text. Every string literal of the parsed module is
// then parsed again as a string annotation, and every tree is walked, so that a bad range or
// a broken node shows up under the sanitizers.
#include "python_syntax/parser.h"
#include "python_syntax/walk.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0)
    return 0;
  int minor = 10 + data[0] % 6;
  std::string_view text(reinterpret_cast<const char *>(data + 1), size - 1);
  auto module = pysyntax::parse_module(text, 3, minor);
  if (!module)
    return 0;

  auto check_range = [&](pysyntax::SourceRange r) {
    if (r.start > r.end || r.end > text.size())
      __builtin_trap();
  };
  for (const pysyntax::Diagnostic &d : module->syntax_errors)
    check_range(d.range);
  for (const pysyntax::Diagnostic &d : module->unsupported)
    check_range(d.range);

  pysyntax::walk(module->body, [&](const pysyntax::Node *node) {
    check_range(node->range);
    if (const auto *constant = node->as<pysyntax::Constant>()) {
      for (const pysyntax::StringPart &part : constant->parts) {
        pysyntax::StringAnnotation annotation = pysyntax::parse_string_annotation(text, part);
        if (annotation.error)
          check_range(annotation.error->range);
        else if (annotation.expression)
          pysyntax::walk(annotation.expression, [&](const pysyntax::Node *inner) {
            check_range(inner->range);
            return true;
          });
      }
    }
    return true;
  });
  return 0;
}
