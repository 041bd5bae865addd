// The command-line definition of `tarvex` and its parsed form. Help, version and usage errors
// are decided here; everything after a successful parse is the dispatcher's.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tarvex_core/python_version.h"
#include "tarvex_core/result.h"
#include "tarvex_python/intake/analysis_options.h"

namespace CLI {
class App;
}

namespace tarvex {

enum class OutputFormat : uint8_t { Text, Json };

// Arguments shared by every command.
struct ProjectArguments {
  std::string path;
  std::vector<std::string> source_roots;
  OutputFormat format = OutputFormat::Text;
  std::optional<PythonVersion> target_python;
};

struct CheckCommand {
  ProjectArguments project;
  std::optional<Mode> mode;
  bool show_review = false;
  bool allow_partial = false;
};

struct ExplainCommand {
  std::string selector;
  ProjectArguments project;
  std::optional<Mode> mode;
  bool allow_partial = false;
};

enum class DebugKind : uint8_t { Definitions, Bindings, References, Candidates };

struct DebugCommand {
  DebugKind kind = DebugKind::Definitions;
  ProjectArguments project;
  std::optional<Mode> mode;   // candidates only
  bool allow_partial = false; // candidates only
};

using CliCommand = std::variant<CheckCommand, ExplainCommand, DebugCommand>;

// Value parsers of --format and --mode: the value, or an error listing the possible values.
Result<OutputFormat, std::string> parse_output_format_value(std::string_view text);
Result<Mode, std::string> parse_mode_value(std::string_view text);

// What parsing the process arguments ended in when no command is to run: the text to print,
// on which stream, and the exit status.
struct ParserExit {
  int status = 0;
  bool to_stderr = false;
  std::string text;
};

// The command definition with the storage its options write into.
class CliDefinition {
public:
  CliDefinition();
  ~CliDefinition();
  CliDefinition(const CliDefinition &) = delete;
  CliDefinition &operator=(const CliDefinition &) = delete;

  // Parses the arguments (argv[0] is the program name). Either a command to run, or what the
  // parser decided instead (help, version, usage error).
  Result<CliCommand, ParserExit> parse(int argc, const char *const *argv);

  CLI::App &app();

private:
  struct Storage;
  std::unique_ptr<Storage> storage_;
};

// Builds the complete definition: the root and its subcommands.
std::unique_ptr<CliDefinition> build_cli_command();

} // namespace tarvex
