// The dotted paths and frame-globals keys of a project's strings, looked for in one pass over
// the modules. A module's string literals are first read in its raw text: only the nodes of its
// tree around a wanted `module.name` pair there, or around `f_globals`, are visited for the
// strings that hold them.
#include "tarvex_python/findings/string_paths.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "python_syntax/walk.h"
#include "tarvex_core/worker_pool.h"
#include "tarvex_python/findings/string_identifiers.h"

namespace tarvex {
namespace {

using namespace pysyntax;

// Calls `take(head, tail)` for every two identifiers of the text joined by one `.` or `:`
// whose first is a wanted head: `a.b.c` gives (a, b) and (b, c), `pkg.mod:Name` (pkg, mod) and
// (mod, Name).
template <class Heads, class F>
void for_each_path_pair(std::string_view text, const Heads &heads, F &&take) {
  const size_t size = text.size();
  auto run_end = [&](size_t at) {
    while (at < size && identifier_byte(text[at]))
      ++at;
    return at;
  };
  size_t at = 0;
  while (at < size) {
    while (at < size && !identifier_byte(text[at]))
      ++at;
    size_t start = at;
    at = run_end(at);
    while (at + 1 < size && (text[at] == '.' || text[at] == ':') && identifier_byte(text[at + 1])) {
      size_t next = at + 1;
      size_t end = run_end(next);
      std::string_view head = text.substr(start, at - start);
      std::string_view tail = text.substr(next, end - next);
      if (heads.contains(head))
        take(head, tail);
      // In source text, `"import tool\ntool.check()"` spells the head after an escape.
      else if (start > 0 && text[start - 1] == '\\' && heads.contains(head.substr(1)))
        take(head.substr(1), tail);
      start = next;
      at = end;
    }
  }
}

// Calls `take(text)` with the text between the quotes of every string literal of Python source,
// as a tokenizer finds them without a tree: a `#` outside a string opens a comment to the end
// of the line; a backslash in a string escapes the next byte; a one-quote string ends at its
// line's end when it is not closed there.
template <class F> void for_each_string_text(std::string_view text, F &&take) {
  static constexpr std::array<bool, 256> kOpens = [] {
    std::array<bool, 256> table{};
    table['#'] = table['\''] = table['"'] = true;
    return table;
  }();
  const size_t size = text.size();
  size_t at = 0;
  while (at < size) {
    while (at < size && !kOpens[static_cast<unsigned char>(text[at])])
      ++at;
    if (at == size)
      return;
    const char quote = text[at];
    if (quote == '#') {
      size_t end = text.find('\n', at);
      at = end == std::string_view::npos ? size : end + 1;
      continue;
    }
    const bool triple = at + 2 < size && text[at + 1] == quote && text[at + 2] == quote;
    const size_t open = at + (triple ? 3 : 1);
    size_t close = open;
    while (close < size) {
      char byte = text[close];
      if (byte == '\\') {
        close += 2;
        continue;
      }
      if (byte == quote &&
          (!triple || (close + 2 < size && text[close + 1] == quote && text[close + 2] == quote)))
        break;
      if (byte == '\n' && !triple)
        break;
      ++close;
    }
    close = std::min(close, size);
    take(text.substr(open, close - open));
    at = close + (close < size && text[close] == quote ? (triple ? 3 : 1) : 1);
  }
}

// The last segment of a module name, under which an importer's text spells it before a name:
// `app.middleware` is `middleware`, a package `app` (its `__init__`) is `app`.
std::string_view last_segment(std::string_view module_name) {
  constexpr std::string_view kInit = ".__init__";
  if (module_name.size() > kInit.size() && module_name.ends_with(kInit))
    module_name.remove_suffix(kInit.size());
  size_t dot = module_name.rfind('.');
  return dot == std::string_view::npos ? module_name : module_name.substr(dot + 1);
}

// What the project's definitions are looked for as: a (module segment, name) key per
// reportable definition, the segments numbered by their text.
struct WantedPaths {
  WantedNames heads;
  std::unordered_map<std::string_view, uint32_t> segment_ids;
  std::unordered_set<uint64_t> keys;
  const NameTable *names = nullptr;

  static uint64_t key(uint32_t segment, NameId name) {
    return uint64_t{segment} << 32 | name.value;
  }
  // The key of the pair when it is a wanted one.
  std::optional<uint64_t> find(uint32_t segment, std::string_view tail) const {
    std::optional<NameId> name = names->find(tail);
    if (!name || !keys.contains(key(segment, *name)))
      return std::nullopt;
    return key(segment, *name);
  }
};

// The heads one module's text may spell a module by: the last segments of the project's
// modules, and the names its own imports bind to a module of such a segment under another
// name (`from . import kwargs as kwtypes`, then `'kwtypes.FuncTest'` in an annotation).
class ModuleHeads {
public:
  ModuleHeads(const WantedPaths &wanted, const ParsedSource &source) : wanted_(wanted) {
    walk(source, source.statements());
  }

  bool contains(std::string_view head) const {
    return wanted_.heads.contains(head) ||
           (!aliases_.empty() &&
            std::any_of(aliases_.begin(), aliases_.end(),
                        [&](const auto &alias) { return alias.first == head; }));
  }
  std::optional<uint64_t> find(std::string_view head, std::string_view tail) const {
    for (const auto &[alias, segment] : aliases_)
      if (alias == head)
        return wanted_.find(segment, tail);
    auto segment = wanted_.segment_ids.find(head);
    return segment == wanted_.segment_ids.end() ? std::nullopt
                                                : wanted_.find(segment->second, tail);
  }

private:
  void alias(const ParsedSource &source, const Alias &alias, std::string_view imported) {
    if (!alias.asname.present())
      return;
    size_t dot = imported.rfind('.');
    auto segment = wanted_.segment_ids.find(
        dot == std::string_view::npos ? imported : imported.substr(dot + 1));
    if (segment != wanted_.segment_ids.end())
      aliases_.emplace_back(source.name(alias.asname.id), segment->second);
  }
  // The module's own statements and the blocks of its `if` and `try` statements, where the
  // imports that bind module-level names stand (`if TYPE_CHECKING:`, `try: ... except
  // ImportError:`); the parser bounds their nesting.
  void walk(const ParsedSource &source, StmtList statements) {
    for (const Stmt *statement : statements) {
      if (const auto *plain = statement->as<Import>()) {
        for (const Alias &each : plain->names)
          alias(source, each, source.name(each.name.id));
      } else if (const auto *from = statement->as<ImportFrom>()) {
        for (const Alias &each : from->names)
          alias(source, each, source.name(each.name.id));
      } else if (const auto *branch = statement->as<If>()) {
        walk(source, branch->body);
        for (const IfClause &clause : branch->clauses)
          walk(source, clause.body);
      } else if (const auto *attempt = statement->as<Try>()) {
        walk(source, attempt->body);
        for (const ExceptHandler &handler : attempt->handlers)
          walk(source, handler.body);
        walk(source, attempt->orelse);
        walk(source, attempt->finalbody);
      }
    }
  }

  const WantedPaths &wanted_;
  std::vector<std::pair<std::string_view, uint32_t>> aliases_;
};

// `X.f_globals`.
bool is_frame_globals(const Expr *expression, const ParsedSource &source) {
  const auto *attribute = expression != nullptr ? expression->as<Attribute>() : nullptr;
  return attribute != nullptr && source.name(attribute->attr.id) == "f_globals";
}

const Constant *string_constant(const Expr *expression) {
  const auto *constant = expression != nullptr ? expression->as<Constant>() : nullptr;
  return constant != nullptr && constant->value_kind == ConstantKind::Str ? constant : nullptr;
}

// The key a frame's globals are read with: `X.f_globals["name"]`, `X.f_globals.get("name")`
// (or any other method given the name first).
const Constant *frame_globals_key(const Node &node, const ParsedSource &source) {
  if (const auto *subscript = node.as<Subscript>())
    return is_frame_globals(subscript->value, source) ? string_constant(subscript->slice)
                                                      : nullptr;
  if (const auto *call = node.as<Call>()) {
    const auto *method = call->func->as<Attribute>();
    if (method != nullptr && is_frame_globals(method->value, source) && !call->args.empty())
      return string_constant(call->args[0]);
  }
  return nullptr;
}

struct ModuleHits {
  std::vector<uint64_t> keys;       // the wanted pairs its strings hold
  std::vector<NameId> global_keys;  // the names its frame-globals reads take
};

ModuleHits hits_of(const LoadedModule &module, const WantedPaths &wanted) {
  ModuleHits hits;
  // Where the raw text holds a wanted pair or spells `f_globals`; only the nodes around those
  // places are visited.
  std::string_view text = module.source.text();
  const ModuleHeads heads(wanted, module.parsed);
  std::vector<uint32_t> places;
  for_each_string_text(text, [&](std::string_view literal) {
    for_each_path_pair(literal, heads, [&](std::string_view head, std::string_view tail) {
      if (heads.find(head, tail))
        places.push_back(static_cast<uint32_t>(head.data() - text.data()));
    });
  });
  constexpr std::string_view kFrameGlobals = "f_globals";
  for (size_t at = text.find(kFrameGlobals); at != std::string_view::npos;
       at = text.find(kFrameGlobals, at + kFrameGlobals.size()))
    places.push_back(static_cast<uint32_t>(at));
  if (places.empty())
    return hits;
  std::sort(places.begin(), places.end());
  auto covers_place = [&](const Node &node) {
    auto first = std::lower_bound(places.begin(), places.end(), node.range.start);
    return first != places.end() && *first < node.range.end;
  };
  auto scan = [&](std::string_view value) {
    for_each_path_pair(value, heads, [&](std::string_view head, std::string_view tail) {
      if (std::optional<uint64_t> key = heads.find(head, tail))
        hits.keys.push_back(*key);
    });
  };
  auto scan_parts = [&](Span<StringPart> parts) {
    for (const StringPart &part : parts) {
      if (!part.is_f() && !part.is_t()) {
        scan(part.value);
        continue;
      }
      for (const FStringElement &element : part.elements)
        if (!element.is_interpolation)
          scan(element.value);
    }
  };
  const ParsedSource &source = module.parsed;
  std::vector<const Node *> stack;
  for (const Stmt *statement : source.statements()) {
    if (!covers_place(*statement))
      continue;
    walk_below_unordered(statement, stack, [&](const Node *node) {
      if (!covers_place(*node))
        return false;
      if (const auto *constant = node->as<Constant>()) {
        if (constant->value_kind == ConstantKind::Str || constant->value_kind == ConstantKind::Bytes)
          scan(constant->value);
      } else if (const auto *joined = node->as<JoinedStr>()) {
        scan_parts(joined->parts);
      } else if (const auto *templated = node->as<TemplateStr>()) {
        scan_parts(templated->parts);
      } else if (const Constant *key = frame_globals_key(*node, source)) {
        if (std::optional<NameId> name = wanted.names->find(key->value))
          hits.global_keys.push_back(*name);
      }
      return true;
    });
  }
  return hits;
}

} // namespace

StringNamedDefinitions string_named_definitions(const std::vector<LoadedModule> &modules,
                                                const ModelIndex &index, unsigned workers) {
  const SemanticModel &model = index.model();
  WantedPaths wanted;
  wanted.names = &model.names;
  std::vector<uint32_t> segment_of_module;
  for (const LoadedModule &module : modules) {
    std::string_view segment = last_segment(module.name);
    auto [entry, added] =
        wanted.segment_ids.emplace(segment, static_cast<uint32_t>(wanted.segment_ids.size()));
    if (added)
      wanted.heads.insert(segment);
    if (segment_of_module.size() <= module.module_id)
      segment_of_module.resize(module.module_id + 1, UINT32_MAX);
    segment_of_module[module.module_id] = entry->second;
  }
  auto key_of = [&](const Definition &definition) -> std::optional<uint64_t> {
    if (!definition.reportable || definition.module.index() >= segment_of_module.size() ||
        segment_of_module[definition.module.index()] == UINT32_MAX)
      return std::nullopt;
    return WantedPaths::key(segment_of_module[definition.module.index()], definition.name);
  };
  for (const Definition &definition : model.definitions)
    if (std::optional<uint64_t> key = key_of(definition))
      wanted.keys.insert(*key);
  if (wanted.keys.empty())
    return {};

  std::vector<ModuleHits> per_module(modules.size());
  for_each_index_in_parallel(modules.size(), workers, [&](size_t at) {
    per_module[at] = hits_of(modules[at], wanted);
  });
  std::unordered_set<uint64_t> found;
  std::vector<uint8_t> global_key(model.names.size(), 0);
  for (const ModuleHits &hits : per_module) {
    found.insert(hits.keys.begin(), hits.keys.end());
    for (NameId name : hits.global_keys)
      if (name.index() < global_key.size())
        global_key[name.index()] = 1;
  }
  std::vector<uint8_t> flags(model.definitions.size(), 0);
  for (const Definition &definition : model.definitions) {
    std::optional<uint64_t> key = key_of(definition);
    if (!key || definition.id.index() >= flags.size())
      continue;
    if (found.contains(*key))
      flags[definition.id.index()] |= StringNamedDefinitions::kDottedPath;
    if (definition.name.index() < global_key.size() && global_key[definition.name.index()])
      flags[definition.id.index()] |= StringNamedDefinitions::kFrameGlobalsKey;
  }
  return StringNamedDefinitions(std::move(flags));
}

} // namespace tarvex
