// What every rule section of classification shares: the inputs, the indexes built once before
// the sections run, and the lists the early sections hand to the later ones.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "python_syntax/ast.h"
#include "tarvex_core/semantic/semantic_ids.h"
#include "tarvex_core/source_range.h"
#include "tarvex_python/findings/classification.h"
#include "tarvex_python/findings/finding.h"
#include "tarvex_python/findings/inbound_references.h"
#include "tarvex_python/findings/newline_table.h"
#include "tarvex_python/findings/rule_checks.h"
#include "tarvex_python/findings/string_paths.h"
#include "tarvex_python/reachability/definition_bodies.h"

namespace tarvex {

// Statements after a return, raise, break or continue of the same block.
struct UnreachableRange {
  uint32_t start = 0;
  uint32_t end = 0;
  uint64_t statement_count = 0;
  ModuleId module;
  ContextId context;
  // The range holds a `yield` of its own function and the function yields nowhere else outside
  // unreachable code: removing it would turn a generator into a plain function, so it gets no
  // finding (other rules still skip what lies inside it).
  bool holds_generator_marker = false;
  // The range holds a `global` or `nonlocal` statement of its own function.
  bool holds_scope_declaration = false;
};

// One name bound by an import statement.
struct ImportBindingRecord {
  std::string bound_name;
  std::string semantic_name;
  std::string requested_module_or_member;
  SourceRange statement_range;
  SourceRange name_range;
  BindingId binding;
  ModuleId module;
  ImportKind import_kind = ImportKind::Import;
  // The import names its binding with `as`: the alias is the bound name, held once.
  bool aliased = false;
  // Where the statement stands: in a try statement with handlers or a with statement (an
  // availability probe or its fallback), or in the body of `if TYPE_CHECKING:`.
  bool in_guarded_try = false;
  bool in_type_checking = false;

  [[nodiscard]] std::optional<std::string> alias() const {
    return aliased ? std::optional<std::string>(bound_name) : std::nullopt;
  }
};

// A scope and a name, ordered by scope id, then by the name's bytes.
using ScopeName = std::pair<ScopeId, std::string_view>;

// One flag per binding id: reads mark bindings millions of times on a large project, so marking
// is a store into a dense table rather than a tree insert.
class BindingFlags {
public:
  void reserve(size_t binding_count) { flags_.reserve(binding_count); }
  void insert(BindingId id) {
    if (id.index() >= flags_.size())
      flags_.resize(id.index() + 1, 0);
    flags_[id.index()] = 1;
  }
  template <class It> void insert(It first, It last) {
    for (; first != last; ++first)
      insert(*first);
  }
  void erase(BindingId id) {
    if (id.index() < flags_.size())
      flags_[id.index()] = 0;
  }
  [[nodiscard]] bool contains(BindingId id) const {
    return id.index() < flags_.size() && flags_[id.index()] != 0;
  }
  [[nodiscard]] size_t count(BindingId id) const { return contains(id) ? 1 : 0; }
  // Room for every id below the count, for `insert_shared`.
  void presize(size_t binding_count) {
    if (flags_.size() < binding_count)
      flags_.resize(binding_count, 0);
  }
  // The same mark, from any number of threads at once: each only ever stores a 1. Ids beyond
  // the presized count are none of the model's bindings and are not kept. A flag already set
  // is only read: the same bindings are marked over and over, and a store to a line other
  // cores are reading would take it from them each time.
  void insert_shared(BindingId id) {
    if (id.index() >= flags_.size())
      return;
    std::atomic_ref<uint8_t> flag(flags_[id.index()]);
    if (flag.load(std::memory_order_relaxed) == 0)
      flag.store(1, std::memory_order_relaxed);
  }
  template <class It> void insert_shared(It first, It last) {
    for (; first != last; ++first)
      insert_shared(*first);
  }

private:
  std::vector<uint8_t> flags_;
};

// A set of (scope, name) pairs held as one sorted table of (scope id, name id) keys: built from
// millions of reads, asked once per candidate binding.
class ScopeNameSet {
public:
  [[nodiscard]] static uint64_t key(ScopeId scope, NameId name) {
    return uint64_t{scope.value} << 32 | name.value;
  }
  // The pairs of the keys, given in any order and with repeats.
  void assign(std::vector<uint64_t> keys, const NameTable &names) {
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    keys_ = std::move(keys);
    names_ = &names;
  }
  // The pairs of the keys, given ascending and each once.
  void assign_sorted(std::vector<uint64_t> keys, const NameTable &names) {
    keys_ = std::move(keys);
    names_ = &names;
  }
  // The pairs of the keys joined to those assigned before: the few keys given are sorted and
  // merged in, where sorting them together with the many assigned would cost far more.
  void add(std::vector<uint64_t> keys) {
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    std::vector<uint64_t> joined;
    joined.reserve(keys_.size() + keys.size());
    std::set_union(keys_.begin(), keys_.end(), keys.begin(), keys.end(),
                   std::back_inserter(joined));
    keys_ = std::move(joined);
  }
  [[nodiscard]] bool contains(ScopeId scope, NameId name) const {
    return std::binary_search(keys_.begin(), keys_.end(), key(scope, name));
  }
  [[nodiscard]] bool contains(const ScopeName &pair) const {
    std::optional<NameId> name = names_ ? names_->find(pair.second) : std::nullopt;
    return name && contains(pair.first, *name);
  }

  // The pairs, by scope id and then name id.
  class const_iterator {
  public:
    const_iterator(const uint64_t *at, const NameTable *names) : at_(at), names_(names) {}
    ScopeName operator*() const {
      return {ScopeId{static_cast<uint32_t>(*at_ >> 32)},
              names_->text(NameId{static_cast<uint32_t>(*at_)})};
    }
    const_iterator &operator++() {
      ++at_;
      return *this;
    }
    bool operator==(const const_iterator &other) const { return at_ == other.at_; }

  private:
    const uint64_t *at_;
    const NameTable *names_;
  };
  [[nodiscard]] const_iterator begin() const { return {keys_.data(), names_}; }
  [[nodiscard]] const_iterator end() const { return {keys_.data() + keys_.size(), names_}; }

private:
  std::vector<uint64_t> keys_;
  const NameTable *names_ = nullptr;
};

// What the names of a function's unreachable range do to the rest of the function.
struct RangeNameEffects {
  bool closure_cell = false;    // a nested scope in it reads a local of an enclosing function
  bool binds_read_name = false; // it binds a name of its function read outside it
};

struct BindingReadSets {
  BindingFlags read_bindings;
  ScopeNameSet unresolved_reads;
  ScopeNameSet uncertain_reads;
};

struct ClassificationFrame {
  const ClassificationInput &input;
  // Partial analysis: skipped files cap every finding at Review.
  uint64_t skipped_file_count = 0;
  bool partial = false;
  std::string_view partial_detail; // the partial blocker's detail
  // By module id: whether the module's dotted name leads back to that module (the provider of
  // its name is the module itself and not another file that claims the same name).
  std::vector<uint8_t> module_name_owned;
  // Per definition, the references that may read the binding introducing it (model order).
  InboundReferences inbound_references;
  // How often each definition occurs among the evaluation's module-level references.
  std::map<DefinitionId, uint32_t> module_level_references;
  std::map<DefinitionId, std::vector<const ExportSurfaceEntry *>> export_entries_by_definition;
  // Loaded modules by module id.
  std::map<ModuleId, const LoadedModule *> modules_by_id;
  BindingReadSets read_sets;
  std::vector<UnreachableRange> unreachable_ranges;
  // Per unreachable range, what its names do: made by the unreachable-code rule unless given.
  std::optional<std::vector<RangeNameEffects>> unreachable_name_effects;
  std::vector<ImportBindingRecord> import_binding_records;
  // The definitions strings name by a dotted path or as a frame-globals key.
  StringNamedDefinitions string_named;
  std::set<DefinitionId> dead_cluster_members;
  std::set<DefinitionId> metaclass_affected_definitions;
  bool has_resolved_production_root = false;
  std::set<DefinitionId> reported_class_ids;
  // The candidates the rules' own checks skipped, beyond the rules' steps.
  SkippedCandidates skipped_candidates;
  // The members of each definition's body and the statement of each definition, indexed once:
  // the input's, or else the frame's own.
  const BodyScopeDefinitions *body_scopes = nullptr;
  const DefinitionStatements *definition_statements = nullptr;
  std::optional<BodyScopeDefinitions> own_body_scopes;
  std::optional<DefinitionStatements> own_definition_statements;
  // Per module, its line ends: made up front for every module by classification, else on the
  // first position asked in the module.
  std::map<ModuleId, NewlineTable> newline_offsets;
};

// ---- shared conventions ----
[[nodiscard]] bool reads_may_be_hidden(const BindingReadSets &sets, ScopeId scope,
                                       std::string_view name);
[[nodiscard]] bool reads_may_be_hidden(const BindingReadSets &sets, ScopeId scope, NameId name);
// The module's dotted name, or "<module:{id}>" for a module without one.
[[nodiscard]] std::string module_display_name(const ModelIndex &index, ModuleId module);
// False for a module whose name another module of the project claims, and for a module without
// a name: the findings of such a module would speak of a module no import reaches.
[[nodiscard]] bool module_name_matches(const ClassificationFrame &frame, ModuleId module);
[[nodiscard]] SourcePosition source_position(std::string_view text, uint32_t offset);
// The offsets of the last bytes of the text's line ends ("\n", "\r\n" or a lone "\r", see
// ends_line_at), and the position of an offset found from them.
[[nodiscard]] std::vector<uint32_t> newline_offsets_of(std::string_view text);
[[nodiscard]] SourcePosition position_from_newlines(std::span<const uint32_t> newlines,
                                                    size_t text_size, uint32_t offset);
// The same position through the module's newline table: a search instead of a scan from the
// start of the file, for sections that place many subjects in one module.
[[nodiscard]] SourcePosition module_source_position(ClassificationFrame &frame,
                                                    const LoadedModule &module, uint32_t offset);

// The definitions bound directly in the scope the definition opens, in model order.
[[nodiscard]] std::span<const DefinitionId> body_scope_definitions(const ClassificationFrame &frame,
                                                                   const Definition &definition);
// The class's statement, or null when it was not found.
[[nodiscard]] const pysyntax::ClassDef *class_statement(const ClassificationFrame &frame,
                                                        DefinitionId definition);
// True when the first `metaclass=` keyword of the class statement names, as a module-level
// value, no project class or more than one: its construction may run code we cannot see.
[[nodiscard]] bool class_has_metaclass_keyword(const ClassificationFrame &frame,
                                               const Definition &definition);

// For each (module, range), the innermost function, lambda or comprehension scope holding the
// range, or nothing when it stands at module or class level.
[[nodiscard]] std::vector<std::optional<ScopeId>>
innermost_local_scopes(const ModelIndex &index,
                       std::span<const std::pair<ModuleId, SourceRange>> ranges);

// ---- preparation, in the order classification runs it ----
// The members of every definition's body and the statement of every definition: the input's,
// or else made from the index. `collect_body_scopes` and `collect_definition_statements` are its
// two halves, which do not touch the same fields.
void collect_definition_structure(ClassificationFrame &frame);
void collect_body_scopes(ClassificationFrame &frame);
void collect_definition_statements(ClassificationFrame &frame);
// The inbound-reference index, the module-level references and the export entries.
void collect_definition_references(ClassificationFrame &frame);
void collect_binding_read_sets(ClassificationFrame &frame);
// The read sets but for the reads of the scopes `locals()` or a bare `vars()` hands out, and the
// (scope, name) keys of those, found from the module facts of such calls, which
// `add_introspected_scope_reads` adds to the frame's sets. The three make
// `collect_binding_read_sets`.
[[nodiscard]] BindingReadSets model_binding_read_sets(const ModelIndex &index, unsigned workers);
[[nodiscard]] std::vector<uint64_t>
introspected_scope_reads(const ModelIndex &index,
                         std::span<const NamespaceIntrospectionFact> facts);
void add_introspected_scope_reads(ClassificationFrame &frame, std::vector<uint64_t> keys);
// `globals()`, and a bare `vars()` outside every function, hand out every name of their module,
// imported ones too: the bindings of those modules' own scopes, all read.
[[nodiscard]] std::vector<BindingId>
globals_read_bindings(const ModelIndex &index, std::span<const NamespaceIntrospectionFact> facts);
// The module's unreachable ranges in source order; reads only the index and the module.
[[nodiscard]] std::vector<UnreachableRange> unreachable_statements_of(const ModelIndex &index,
                                                                      const LoadedModule &module);
// Appends the module's unreachable ranges to the frame's.
void collect_unreachable_statements(ClassificationFrame &frame, const LoadedModule &module);
// Whether the range lies inside one of the module's unreachable ranges (which other rules skip).
[[nodiscard]] bool lies_in_unreachable_range(const ClassificationFrame &frame, ModuleId module,
                                             SourceRange range);
[[nodiscard]] bool lies_in_unreachable_range(const std::vector<UnreachableRange> &ranges,
                                             ModuleId module, SourceRange range);
// Per range of `ranges` (every module's, in module and source order), what its names do.
[[nodiscard]] std::vector<RangeNameEffects>
range_name_effects(const ModelIndex &index, const std::vector<UnreachableRange> &ranges,
                   unsigned workers);
void collect_import_bindings(ClassificationFrame &frame, const LoadedModule &module);
// The same for every loaded module, module by module on the frame's workers, kept in module
// order.
void collect_import_bindings(ClassificationFrame &frame);
[[nodiscard]] std::vector<ImportBindingRecord>
import_binding_records(const std::vector<LoadedModule> &modules, const ModelIndex &index,
                       unsigned workers);
// The unreached definitions (those that pass the candidate filter) that only reach each other.
void collect_unreached_candidates(ClassificationFrame &frame);
// Classes whose construction may dispatch through a metaclass we cannot resolve, their members
// and everything those reference.
void collect_metaclass_affected_definitions(ClassificationFrame &frame);

// ---- the rule sections, in report-section order; each appends its findings ----
void add_definition_findings(ClassificationFrame &frame, std::vector<Finding> &out); // 001-004
void add_unreachable_code_findings(ClassificationFrame &frame, std::vector<Finding> &out); // 007
void add_unused_import_findings(ClassificationFrame &frame, std::vector<Finding> &out);    // 005
void add_unused_local_findings(ClassificationFrame &frame, std::vector<Finding> &out);     // 006
void add_unused_private_method_findings(ClassificationFrame &frame,
                                        std::vector<Finding> &out); // 008

} // namespace tarvex
