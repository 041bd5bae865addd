#include "tarvex_cli/command_line.h"

#include "tarvex_python/intake/configuration.h"
#include "tarvex_python/intake/utf8.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <optional>
#include <sstream>

namespace tarvex {
namespace {

constexpr const char *kVersion = "0.1.1";
constexpr const char *kAbout = "A fast, high-confidence Python dead-code analyzer.";

std::string invalid_value(std::string_view text, const char *possible) {
  return "invalid value '" + std::string(text) + "' (possible values: " + possible + ")";
}

// Validators return an empty text when the value is accepted. A text-valued argument is first
// checked for UTF-8 so that a bad value gives one error that does not echo its raw bytes.
template <typename Parse>
CLI::Validator text_value(std::string description, std::string name, Parse parse) {
  return CLI::Validator(
      [parse](std::string &value) -> std::string {
        if (!is_valid_utf8(value))
          return "invalid value: not valid UTF-8";
        return parse(value);
      },
      std::move(description), std::move(name));
}

const CLI::Validator kUnicodeText =
    text_value("", "UTF8", [](const std::string &) { return std::string(); });

const CLI::Validator kNonEmpty(
    [](std::string &value) -> std::string {
      return value.empty() ? "a value is required but none was supplied" : "";
    },
    "", "NONEMPTY");

// The possible values in help texts, in the order the error texts list them.
const CLI::Validator kFormatValue =
    text_value("{text,json}", "FORMAT", [](const std::string &value) -> std::string {
      auto parsed = parse_output_format_value(value);
      return parsed.ok() ? "" : parsed.error();
    });

const CLI::Validator kModeValue =
    text_value("{auto,application,library}", "MODE", [](const std::string &value) -> std::string {
      auto parsed = parse_mode_value(value);
      return parsed.ok() ? "" : parsed.error();
    });

const CLI::Validator kPythonVersionValue =
    text_value("", "TARGET_PYTHON", [](const std::string &value) -> std::string {
      auto parsed = parse_python_version(value);
      return parsed.ok() ? "" : parsed.error().display();
    });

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
  if (takes & kOptionalPath) {
    args.path = ".";
    path->default_str(args.path);
  } else
    path->required();
  command.add_option("--src", args.source_roots)
      ->type_name("SOURCE_ROOTS")
      ->type_size(1)
      ->expected(1) // one value per occurrence; occurrences accumulate
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->check(kNonEmpty);
  args.format_option = command.add_option("--format", args.format)
                           ->type_name("FORMAT")
                           ->multi_option_policy(CLI::MultiOptionPolicy::Throw)
                           ->check(kFormatValue);
  args.target_option = command.add_option("--target-python", args.target_python)
                           ->type_name("TARGET_PYTHON")
                           ->multi_option_policy(CLI::MultiOptionPolicy::Throw)
                           ->check(kPythonVersionValue);
  if (takes & kMode)
    args.mode_option = command.add_option("--mode", args.mode)
                           ->type_name("MODE")
                           ->multi_option_policy(CLI::MultiOptionPolicy::Throw)
                           ->check(kModeValue);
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
  s.debug = s.root.add_subcommand("debug")->group("")->require_subcommand(1);
  const char *names[4] = {"definitions", "bindings", "references", "candidates"};
  for (int i = 0; i < 4; ++i) {
    // Subcommands inherit their parent's group; these must be listed in `debug`'s help.
    s.debug_commands[i] = s.debug->add_subcommand(names[i])->group("Subcommands");
    add_arguments(*s.debug_commands[i], s.debug_args[i], i == 3 ? (kMode | kAllowPartial) : 0u);
  }
}

CliDefinition::~CliDefinition() = default;

CLI::App &CliDefinition::app() { return storage_->root; }

namespace {

// A flag is an option that takes no value: help, version, --show-review, --allow-partial.
bool is_flag_of(const CLI::App &command, std::string_view name) {
  for (const CLI::Option *option : command.get_options())
    if (option->get_expected_max() == 0 && option->check_lname(std::string(name)))
      return true;
  return false;
}

// The parser would read `--flag=VALUE` as setting the flag to VALUE ("false", "0", "no"...),
// and even refusing overrides it lets "=true" through; a flag takes no value at all. Values
// never start with "--", so following the subcommand words up to a "--" separator finds every
// such argument and the command it was given to.
void refuse_flag_values(CLI::App &root, const std::vector<std::string> &args) {
  CLI::App *command = &root;
  for (const std::string &arg : args) {
    if (arg == "--")
      return;
    size_t equals = arg.find('=');
    if (arg.starts_with("--") && equals != std::string::npos) {
      std::string_view name = std::string_view(arg).substr(2, equals - 2);
      if (is_flag_of(*command, name))
        throw CLI::ArgumentMismatch("--" + std::string(name) + " is a flag and takes no value",
                                    CLI::ExitCodes::ArgumentMismatch);
      continue;
    }
    for (CLI::App *sub : command->get_subcommands({}))
      if (sub->get_name() == arg) {
        command = sub;
        break;
      }
  }
}

// What the parser left unconsumed in any command, in command-line order (the parser's own
// message lists them backwards). Bytes that are not UTF-8 are shown as U+FFFD.
std::vector<std::string> unexpected_arguments(const CLI::App &root,
                                              const std::vector<std::string> &args) {
  std::vector<std::string> left = root.remaining(true);
  std::vector<bool> taken(args.size(), false);
  std::vector<std::pair<size_t, std::string>> ordered;
  for (const std::string &arg : left) {
    size_t at = 0;
    while (at < args.size() && (taken[at] || args[at] != arg))
      ++at;
    if (at < args.size())
      taken[at] = true;
    std::string shown;
    append_utf8_lossy(shown, arg);
    ordered.emplace_back(at, std::move(shown));
  }
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const auto &a, const auto &b) { return a.first < b.first; });
  std::vector<std::string> result;
  for (auto &entry : ordered)
    result.push_back(std::move(entry.second));
  return result;
}

std::string joined(const std::vector<std::string> &parts) {
  std::string text;
  for (const std::string &part : parts)
    text += (text.empty() ? "" : " ") + part;
  return text;
}

} // namespace

Result<CliCommand, ParserExit> CliDefinition::parse(int argc, const char *const *argv) {
  Storage &s = *storage_;
  if (argc <= 1)
    return make_error(ParserExit{2, true, s.root.help()});

  // The parser takes its arguments last first.
  std::vector<std::string> args(argv + 1, argv + argc);
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    refuse_flag_values(s.root, args);
    s.root.parse(reversed);
  } catch (const CLI::ParseError &e) {
    std::ostringstream out, err;
    bool is_request = dynamic_cast<const CLI::Success *>(&e) != nullptr ||
                      dynamic_cast<const CLI::CallForHelp *>(&e) != nullptr ||
                      dynamic_cast<const CLI::CallForAllHelp *>(&e) != nullptr ||
                      dynamic_cast<const CLI::CallForVersion *>(&e) != nullptr;
    if (is_request) {
      s.root.exit(e, out, err);
      return make_error(ParserExit{0, false, out.str()});
    }
    // A missing subcommand or PATH is usually a misspelt word or option: name that instead.
    bool is_missing = dynamic_cast<const CLI::RequiredError *>(&e) != nullptr;
    bool is_extra = dynamic_cast<const CLI::ExtrasError *>(&e) != nullptr;
    std::vector<std::string> unexpected =
        is_missing || is_extra ? unexpected_arguments(s.root, args) : std::vector<std::string>{};
    if (!unexpected.empty()) {
      const char *lead = unexpected.size() > 1 ? "The following arguments were not expected: "
                                               : "The following argument was not expected: ";
      s.root.exit(CLI::ExtrasError(lead + joined(unexpected), CLI::ExitCodes::ExtrasError), out,
                  err);
      return make_error(ParserExit{2, true, err.str()});
    }
    // `debug` without one of its commands shows its help as a usage error.
    if (is_missing && s.debug->parsed() && s.debug->get_subcommands().empty())
      return make_error(ParserExit{2, true, s.debug->help("tarvex")});
    s.root.exit(e, out, err);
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
  // The root and `debug` each require a subcommand, so one of the above was parsed.
  return make_error(ParserExit{2, true, s.root.help()});
}

std::unique_ptr<CliDefinition> build_cli_command() { return std::make_unique<CliDefinition>(); }

} // namespace tarvex
