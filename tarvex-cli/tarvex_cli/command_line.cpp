#include "tarvex_cli/command_line.h"

#include "tarvex_python/intake/configuration.h"
#include "tarvex_python/intake/utf8.h"

#include <CLI/CLI.hpp>
#include <optional>
#include <sstream>

namespace tarvex {
namespace {

constexpr const char *kVersion = "0.1.1";
constexpr const char *kAbout = "A fast, high-confidence Python dead-code analyzer.";

std::string invalid_value(std::string_view text, const char *possible) {
  return "invalid value '" + std::string(text) + "' (possible values: " + possible + ")";
}

// Validators return an empty text when the value is accepted.
const CLI::Validator kUnicodeText(
    [](std::string &value) -> std::string {
      return is_valid_utf8(value) ? "" : "invalid value: not valid UTF-8";
    },
    "", "UTF8");

const CLI::Validator kNonEmpty(
    [](std::string &value) -> std::string {
      return value.empty() ? "a value is required but none was supplied" : "";
    },
    "", "NONEMPTY");

const CLI::Validator kFormatValue(
    [](std::string &value) -> std::string {
      auto parsed = parse_output_format_value(value);
      return parsed.ok() ? "" : parsed.error();
    },
    "", "FORMAT");

const CLI::Validator kModeValue(
    [](std::string &value) -> std::string {
      auto parsed = parse_mode_value(value);
      return parsed.ok() ? "" : parsed.error();
    },
    "", "MODE");

const CLI::Validator kPythonVersionValue(
    [](std::string &value) -> std::string {
      auto parsed = parse_python_version(value);
      return parsed.ok() ? "" : parsed.error().display();
    },
    "", "TARGET_PYTHON");

// Raw values of one subcommand, turned into a command after a successful parse.
struct RawArguments {
  std::string selector;
  std::string path;
  std::vector<std::string> source_roots;
  std::string format;
  std::string target_python;
  std::string mode;
  bool show_review = false;
  bool allow_partial = false;
  CLI::Option *format_option = nullptr;
  CLI::Option *target_option = nullptr;
  CLI::Option *mode_option = nullptr;
};

} // namespace

Result<OutputFormat, std::string> parse_output_format_value(std::string_view text) {
  if (text == "text")
    return OutputFormat::Text;
  if (text == "json")
    return OutputFormat::Json;
  return make_error(invalid_value(text, "text, json"));
}

Result<Mode, std::string> parse_mode_value(std::string_view text) {
  if (std::optional<Mode> mode = parse_mode(text))
    return *mode;
  return make_error(invalid_value(text, "auto, application, library"));
}

struct CliDefinition::Storage {
  CLI::App root{kAbout, "tarvex"};
  CLI::App *check = nullptr;
  CLI::App *explain = nullptr;
  CLI::App *debug = nullptr;
  CLI::App *debug_commands[4] = {};
  RawArguments check_args, explain_args;
  RawArguments debug_args[4];
};

namespace {

enum Takes : unsigned {
  kSelector = 1,
  kMode = 2,
  kShowReview = 4,
  kAllowPartial = 8,
  kOptionalPath = 16
};

void add_arguments(CLI::App &command, RawArguments &args, unsigned takes) {
  if (takes & kSelector)
    command.add_option("SELECTOR", args.selector)->type_name("")->required()->check(kUnicodeText);
  CLI::Option *path = command.add_option("PATH", args.path)->type_name("")->check(kNonEmpty);
  if (takes & kOptionalPath)
    args.path = ".";
  else
    path->required();
  command.add_option("--src", args.source_roots)
      ->type_name("SOURCE_ROOTS")
      ->type_size(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->check(kNonEmpty);
  args.format_option = command.add_option("--format", args.format)
                           ->type_name("FORMAT")
                           ->multi_option_policy(CLI::MultiOptionPolicy::Throw)
                           ->check(kUnicodeText & kFormatValue);
  args.target_option = command.add_option("--target-python", args.target_python)
                           ->type_name("TARGET_PYTHON")
                           ->multi_option_policy(CLI::MultiOptionPolicy::Throw)
                           ->check(kUnicodeText & kPythonVersionValue);
  if (takes & kMode)
    args.mode_option = command.add_option("--mode", args.mode)
                           ->type_name("MODE")
                           ->multi_option_policy(CLI::MultiOptionPolicy::Throw)
                           ->check(kUnicodeText & kModeValue);
  if (takes & kShowReview)
    command.add_flag("--show-review", args.show_review)
        ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
  if (takes & kAllowPartial)
    command.add_flag("--allow-partial", args.allow_partial)
        ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
}

ProjectArguments project_arguments(const RawArguments &args, OutputFormat default_format) {
  ProjectArguments project;
  project.path = args.path;
  project.source_roots = args.source_roots;
  project.format = args.format_option->count() > 0 ? parse_output_format_value(args.format).value()
                                                   : default_format;
  if (args.target_option->count() > 0)
    project.target_python = parse_python_version(args.target_python).value();
  return project;
}

std::optional<Mode> mode_argument(const RawArguments &args) {
  if (args.mode_option == nullptr || args.mode_option->count() == 0)
    return std::nullopt;
  return parse_mode_value(args.mode).value();
}

} // namespace

CliDefinition::CliDefinition() : storage_(std::make_unique<Storage>()) {
  Storage &s = *storage_;
  s.root.set_version_flag("-V,--version", std::string("tarvex ") + kVersion);
  s.root.require_subcommand(1);

  s.check = s.root.add_subcommand("check");
  add_arguments(*s.check, s.check_args, kMode | kShowReview | kAllowPartial);
  s.explain = s.root.add_subcommand("explain");
  add_arguments(*s.explain, s.explain_args, kSelector | kOptionalPath | kMode | kAllowPartial);

  // Hidden from the root's help: an empty group name leaves it out of the listing.
  s.debug = s.root.add_subcommand("debug")->group("");
  const char *names[4] = {"definitions", "bindings", "references", "candidates"};
  for (int i = 0; i < 4; ++i) {
    // Subcommands inherit their parent's group; these must be listed in `debug`'s help.
    s.debug_commands[i] = s.debug->add_subcommand(names[i])->group("Subcommands");
    add_arguments(*s.debug_commands[i], s.debug_args[i], i == 3 ? (kMode | kAllowPartial) : 0u);
  }
}

CliDefinition::~CliDefinition() = default;

CLI::App &CliDefinition::app() { return storage_->root; }

Result<CliCommand, ParserExit> CliDefinition::parse(int argc, const char *const *argv) {
  Storage &s = *storage_;
  if (argc <= 1)
    return make_error(ParserExit{2, true, s.root.help()});

  try {
    s.root.parse(argc, argv);
  } catch (const CLI::ParseError &e) {
    std::ostringstream out, err;
    s.root.exit(e, out, err);
    bool is_request = dynamic_cast<const CLI::Success *>(&e) != nullptr ||
                      dynamic_cast<const CLI::CallForHelp *>(&e) != nullptr ||
                      dynamic_cast<const CLI::CallForAllHelp *>(&e) != nullptr ||
                      dynamic_cast<const CLI::CallForVersion *>(&e) != nullptr;
    if (is_request)
      return make_error(ParserExit{0, false, out.str()});
    return make_error(ParserExit{2, true, err.str()});
  }

  if (s.check->parsed()) {
    CheckCommand command;
    command.project = project_arguments(s.check_args, OutputFormat::Text);
    command.mode = mode_argument(s.check_args);
    command.show_review = s.check_args.show_review;
    command.allow_partial = s.check_args.allow_partial;
    return CliCommand(std::move(command));
  }
  if (s.explain->parsed()) {
    ExplainCommand command;
    command.selector = s.explain_args.selector;
    command.project = project_arguments(s.explain_args, OutputFormat::Text);
    command.mode = mode_argument(s.explain_args);
    command.allow_partial = s.explain_args.allow_partial;
    return CliCommand(std::move(command));
  }
  for (int i = 0; i < 4; ++i) {
    if (!s.debug_commands[i]->parsed())
      continue;
    DebugCommand command;
    command.kind = static_cast<DebugKind>(i);
    command.project = project_arguments(s.debug_args[i], OutputFormat::Json);
    command.mode = mode_argument(s.debug_args[i]);
    command.allow_partial = s.debug_args[i].allow_partial;
    return CliCommand(std::move(command));
  }
  // `debug` without one of its commands shows its help as a usage error.
  return make_error(ParserExit{2, true, s.debug->help("tarvex")});
}

std::unique_ptr<CliDefinition> build_cli_command() { return std::make_unique<CliDefinition>(); }

} // namespace tarvex
