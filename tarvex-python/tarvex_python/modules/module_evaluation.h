// What every module-level name of the project may denote once its module has been imported, and
// how sure that is: the per-module doubts, the statically exported surface, and the round loop
// that runs the module facts to a fixpoint (its values in module_value.h, its namespaces in
// namespace_table.h, which facts run again in fact_schedule.h). Every table only grows, and
// every merge reports whether it added something, so the loop stops at the first round that adds
// nothing.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "python_syntax/ast.h"
#include "tarvex_core/semantic/enum_text.h"
#include "tarvex_core/semantic/text_pool.h"
#include "tarvex_core/worker_pool.h"
#include "tarvex_python/intake/analysis_options.h"
#include "tarvex_python/modules/export_kind.h"
#include "tarvex_python/modules/fact_schedule.h"
#include "tarvex_python/modules/import_cycles.h"
#include "tarvex_python/modules/model_index.h"
#include "tarvex_python/modules/module_facts.h"
#include "tarvex_python/modules/module_lookup.h"
#include "tarvex_python/modules/module_uncertainty.h"
#include "tarvex_python/modules/module_value.h"
#include "tarvex_python/modules/namespace_table.h"

namespace tarvex {

// One definition a module exports statically.
struct ExportSurfaceEntry {
  std::string public_name;
  DefinitionId definition;
  ModuleId module;
  ExportKind kind = ExportKind::ExplicitAll;
  friend bool operator==(const ExportSurfaceEntry &, const ExportSurfaceEntry &) = default;
};

// The rounds the fixpoint may run before it gives up on the values settling.
inline constexpr uint32_t kModuleEvaluationRoundLimit = 64;

class ModuleEvaluationBuilder;

// The finished evaluation: every read is const and safe from any number of threads at once.
// Made only by ModuleEvaluationBuilder::finish. It holds what the later stages read: the
// namespaces, the binding values, the doubts, the export surface and the name reads resolved
// ahead. The rounds' schedule, watch lists and scratch live beside it in the builder, and go
// with the builder's rounds.
class ModuleEvaluation {
public:
  ModuleEvaluation(ModuleEvaluation &&) = default;

  // ---- results ----
  // Read-only: once resolve_references has returned, nothing below writes, so any number of
  // threads may read at once.
  // The facts, without the assignment and call facts: only the rounds read those, and they are
  // freed with the rounds.
  const ModuleFacts &facts() const { return facts_; }
  // The value of a binding; null when nothing was merged into it.
  const ModuleValue *binding_value(BindingId binding) const;
  // The value of a module attribute; the empty value when absent.
  ModuleValue lookup_module_member_value(ModuleId module, std::string_view name) const;
  // Every namespace entry, by module and name: built for the asking, since the evaluation
  // keeps its entries by hash.
  std::map<ModuleId, std::map<std::string, ModuleValue, std::less<>>> namespaces() const;
  const ModuleUncertaintySets &uncertainty_sets() const { return uncertainty_sets_; }
  const std::vector<DefinitionId> &referenced_definitions() const {
    return referenced_definitions_;
  }
  const std::vector<ExportSurfaceEntry> &export_surface() const { return export_surface_; }
  // The modules that import a module by a computed name with no literal package in front
  // (`import_module(name)`): such an import may load any module of the project.
  const std::set<ModuleId> &unbounded_import_modules() const { return unbounded_import_modules_; }
  // Whether another loaded module takes `name` from `module` while the modules run: imports it
  // from there (`from M import name`), loads it as the module's attribute (`M.name`, through
  // whatever value the object holds), or star-imports the module (a public name); or a
  // configured root or script names it as the module's attribute (`pkg:name`). Known for the
  // names the module binds by an import in its own scope.
  bool name_taken_from(ModuleId module, std::string_view name) const;

  // A namespace package has no module of its own; each one an import names gets an id past
  // those of the discovered modules, so that its submodules are its attributes as a regular
  // package's are. Such an id has no loaded module, no doubts and nothing to run.
  bool is_namespace_package(ModuleId module) const {
    return module.index() >= first_namespace_package_;
  }
  // The dotted name of a namespace package's id; nothing for any other id.
  std::optional<std::string_view> namespace_package_name(ModuleId module) const;

  // ---- values read after evaluation (nothing is kept or bound) ----
  // Calls give the empty value wherever they stand in a chain. A name takes the read the
  // rounds resolved for it, or is resolved on the spot and dropped: a walk that meets each
  // name once would only grow the table every later read probes.
  ModuleValue resolve_reference_value(ModuleId module, const pysyntax::Expr *expression) const;
  // The reference the inventory made for the name node (see ModelIndex::name_reference).
  const Reference *find_name_reference(ModuleId module, const pysyntax::Name &name) const;
  ModuleValue value_attribute(ModuleValue base, std::string_view attribute) const;
  // `getattr(v, "name")` or `getattr(v, "name", default)` of the builtin: the object whose
  // attribute the call reads; null for any other call.
  const pysyntax::Expr *literal_getattr_object(ModuleId module, const pysyntax::Call &call) const;
  // Whether the callee may be an import function: `__import__` where the project binds no such
  // name, or a name or attribute chain over a name whose value is an import function.
  bool may_call_import_function(ModuleId module, const pysyntax::Expr *callee) const;
  // The module a call of an import function with a literal name imports: a discovered module
  // or a namespace package met during evaluation; nothing otherwise.
  std::optional<ModuleValue> literal_import_value_once(ModuleId module,
                                                       const pysyntax::Call &call) const;

private:
  friend class ModuleEvaluationBuilder;

  // What only the rounds read and write: which facts run again and who read what, the rounds'
  // own bookkeeping of what they have added, and their scratch. Kept by the builder; the
  // evaluation reaches it while the rounds run, and never after.
  struct Rounds;

  // Holds references to all four, which must outlive the evaluation. The facts are taken over.
  // What depends on the model alone is worked out on `workers` threads besides this one.
  ModuleEvaluation(const LoadedProject &loaded, const ModelIndex &index, ModuleLookup &lookup,
                   Mode mode, ModuleFacts facts, unsigned workers, Rounds &rounds);

  // Every reportable definition of every loaded module under its name in the namespace.
  void seed_namespace();
  void seed();
  // The rounds, with the model's half of the taken names found on the other threads meanwhile.
  uint32_t resolve_references(uint32_t round_limit);
  uint32_t run_rounds(uint32_t round_limit);
  void rerun_every_fact(bool every);
  // The rounds are over: nothing reaches their state from here on.
  void end_rounds() {
    rounds_ = nullptr;
    // Only the rounds read the assignments and the calls; the other facts serve the findings.
    facts_.assignment_facts = {};
    facts_.call_facts = {};
  }
  // Finds, from the settled values, what name_taken_from answers.
  void find_taken_names();
  // What the taken names need of the model alone, found in tasks: the first, the imports' and
  // the roots' names, beside the other tables the constructor makes; each other one, a slice
  // of the attribute facts that reads what the first found, beside the rounds.
  struct TakenNameSources;
  size_t taken_name_source_tasks() const;
  void find_taken_name_sources(TakenNameSources &sources, size_t task) const;

  // ---- state operations of the rounds (each reports whether it changed anything, except
  // absorption) ----
  bool merge_binding_value(BindingId binding, const ModuleValue &value);
  // The entry of its module's namespace a binding's value also goes to: that of its name, when
  // the binding is of the module's own scope.
  struct NamespaceEntry {
    std::string_view name;
    ModuleId module;
    bool present = false;
  };
  NamespaceEntry namespace_entry_of(BindingId binding) const;
  // Importing a.b.c makes b an attribute of a and c an attribute of a.b. Such an attribute
  // carries namespace_order and partial_initialization: a reader that did not import the
  // submodule itself cannot tell whether it is there yet, or whole.
  bool bind_submodule_attribute(std::string_view dotted_name, ModuleId module);
  void absorb_value_effects(const ModuleValue &value, ModuleId module);
  bool add_module_uncertainty(ModuleId module, ModuleUncertainty code);
  bool add_uncertainty_to_value_modules(ModuleId module, const ModuleValue &value,
                                        ModuleUncertainty code);
  bool record_export_entries(const ModuleValue &value, std::string_view public_name,
                             ExportKind kind, ModuleId module);

  // ---- the rounds' reads ----
  // Where a read has a const twin among the results, the two differ only in what they keep and
  // watch: the rounds' own keeps the name reads it resolves and tells the schedule what the
  // running fact read.
  ModuleValue lookup_module_member_value(ModuleId module, std::string_view name);
  ModuleValue value_attribute(ModuleValue base, std::string_view attribute);
  std::vector<std::pair<std::string, ModuleValue>> collect_public_member_values(ModuleId module);
  // Calls included: a call of an import function with a literal name is the module it imports.
  ModuleValue evaluate_expression_value(ModuleId module, const pysyntax::Expr *expression);
  bool is_builtin_import_callee(ModuleId module, const pysyntax::Expr *callee);
  std::optional<ModuleValue> evaluate_call_value(ModuleId module, const pysyntax::Call &call);
  ModuleValue evaluate_import_from_value(ModuleId importer, uint32_t level,
                                         std::optional<std::string_view> module,
                                         std::string_view member);

  // The bindings a read may see: a span in twelve bytes, whose tail the read fills, so that a
  // kept read is sixteen bytes rather than thirty-two (the rounds keep one per name they read).
  class ReadBindings {
  public:
    ReadBindings() = default;
    ReadBindings(std::span<const BindingId> bindings)
        : data_(bindings.data()), size_(static_cast<uint32_t>(bindings.size())) {}
    const BindingId *begin() const { return data_; }
    const BindingId *end() const { return data_ + size_; }
    bool empty() const { return size_ == 0; }

  private:
    const BindingId *data_ = nullptr;
    uint32_t size_ = 0;
  };
  struct NameRead {
    [[no_unique_address]] ReadBindings bindings;
    bool has_reference = false; // the name has a reference, found in the model
    // Nothing the read may see can ever hold a value: no binding an import, an assignment or a
    // definition writes, and no star import to fall back on.
    bool inert = true;
  };
  static_assert(sizeof(NameRead) == 16, "the rounds keep a read per name they read");

  std::string_view text(ModuleId module, pysyntax::NameId id) const;
  // The namespace entry, or null: read in place where a copy is not needed. The rounds' own
  // makes the key of an absent entry, so that its readers hear when it appears.
  const ModuleValue *find_member(ModuleId module, std::string_view name) const;
  const ModuleValue *find_member(ModuleId module, std::string_view name);
  // Whether the reader may take the attribute `name` of `parent` without those two doubts: the
  // attribute holds nothing but submodules bound by imports, the reader has imported each of
  // them itself before it reads (by the from-import that reads it, when `read` is null, or else
  // because every binding the name `read` may see is an `import` through that submodule), and
  // the reader is on no import cycle with the parent or with any of them. `member` is the
  // attribute's value.
  bool reads_settled_submodule(ModuleId reader, const NameRead *read, ModuleId parent,
                               std::string_view name, const ModuleValue &member);
  // Whether every binding the read may see is an `import` (without an as-name) of the module
  // or of one below it: once the name is bound, that module has been imported.
  bool read_imports_module(const NameRead &read, ModuleId module);
  // `submodule`: the merge is the binding of a submodule by an import, which the entry's
  // writers record (see reads_settled_submodule).
  bool merge_namespace(ModuleId module, std::string_view name, const ModuleValue &value,
                       bool submodule = false);
  bool module_scope_binds(ModuleId module, std::string_view name) const;
  bool is_package_init(ModuleId module) const;
  std::span<const BindingId> read_bindings(const Reference &reference) const;
  const NameRead &name_read(ModuleId module, const pysyntax::Name &name);
  // The read the rounds kept, or one resolved now.
  NameRead name_read(ModuleId module, const pysyntax::Name &name) const;
  // Each module's facts, as a range of each list whose reads are resolved ahead (assignments,
  // calls, attributes, dynamic calls): the lists hold them together, in module order. Each list
  // is grouped by a task of its own, writing only its own column and order.
  struct FactRanges {
    static constexpr size_t kLists = 4;
    struct Ranges {
      std::array<uint32_t, kLists> begin{}, end{};
    };
    std::vector<Ranges> modules; // by module id
    // Each list's modules in the order their facts stand, and whether the list holds each
    // module's facts together.
    std::array<std::vector<ModuleId>, kLists> order;
    std::array<bool, kLists> grouped{};
  };
  void group_fact_list(FactRanges &ranges, size_t list) const;
  // The tables the reads resolved ahead fill, sized with nothing resolved yet.
  void size_fact_name_reads();
  // Resolves, on `workers` threads besides this one, the read each fact starts from, so that
  // the first round finds them kept; the tasks `beside`, which must touch none of that, run
  // first among the modules' (all of them, where nothing is resolved ahead).
  void resolve_fact_name_reads(const FactRanges &ranges, unsigned workers,
                               std::span<const std::function<void()>> beside);
  NameRead resolve_name_read(ModuleId module, const pysyntax::Name &name) const;
  // The read through the name's reference, found already; null for a name with none.
  NameRead read_of_reference(ModuleId module, const Reference *reference) const;
  // What a plain name that makes this read holds: `evaluate` of the name alone. `live` is set
  // when the read may ever give something.
  ModuleValue value_of_read(ModuleId module, const NameRead &read, pysyntax::NameId name,
                            bool *live);
  ModuleValue value_of_binding_set(ModuleId module, const NameRead &read, pysyntax::NameId name);
  // value_of_read(...).import_function, watching the same inputs, without building the value:
  // the import-call pass asks it of every plain-name callee, and almost none holds one.
  bool read_holds_import_function(ModuleId module, const NameRead &read, pysyntax::NameId name,
                                  bool *live);
  // `live`, when given, is cleared when the value is empty now and in every later round.
  ModuleValue evaluate(ModuleId module, const pysyntax::Expr *expression, bool calls,
                       bool *live = nullptr);
  // The reads shared by the rounds (`Self` the evaluation) and by the read-only results
  // (`Self` const): the overloads `self` picks decide whether anything is kept or watched.
  // `name` is the read's spelling in the module: its text is looked up only for a star import.
  template <typename Self>
  static ModuleValue binding_set_value(Self &self, ModuleId module, const NameRead &read,
                                       pysyntax::NameId name);
  // The base is only read: taken by reference, a chain of attributes moves no value into it.
  // `origin`, in the rounds, is the read of the name the chain starts from, if it is one, and
  // `reader` the module reading: a submodule that read has certainly imported comes without
  // the doubts of its binding (see reads_settled_submodule).
  template <typename Self>
  static ModuleValue attribute_value(Self &self, const ModuleValue &base,
                                     std::string_view attribute, ModuleId reader = ModuleId(),
                                     const NameRead *origin = nullptr);
  template <typename Self>
  static ModuleValue evaluate_in(Self &self, ModuleId module, const pysyntax::Expr *expression,
                                 bool calls, bool *live);
  ModuleValue import_lookup_value(std::string_view name, bool bind_submodule);
  bool is_outside_standard_module(std::string_view name);
  // The object of a literal getattr call of the builtin, read as the rounds read names.
  const pysyntax::Expr *getattr_object(ModuleId module, const pysyntax::Call &call, bool *live);
  // `getattr(v, "name")` with two or three plain arguments, by its syntax alone.
  bool is_literal_getattr_call(ModuleId module, const pysyntax::Call &call) const;
  // The id of a namespace package's value, given on first asking.
  ModuleId namespace_package_id(std::string_view name);
  // The id the lookup gives a name as a package or a module: the module's, a namespace
  // package's, or nothing.
  std::optional<ModuleId> package_or_module_id(std::string_view name);
  // The same from the lookup of that name already made.
  std::optional<ModuleId> package_or_module_id(PrefixLookup found, std::string_view name);
  // The name an import call with a literal first argument imports (`__import__` without a
  // fromlist imports the top package).
  std::optional<std::string_view> literal_import_name(ModuleId module,
                                                      const pysyntax::Call &call) const;
  // A computed name with a literal package in front (`f"plugins.{name}"`) may name only modules
  // under that package: they get dynamic_import. Without one, the importer gets it and is
  // recorded as importing any module. Counted.
  bool note_computed_import(ModuleId module, const pysyntax::Call &call);
  // The names `from P import *` brings in, with their values, in name order.
  std::vector<std::pair<std::string, ModuleValue>> star_imported_pairs(ModuleId provider);
  bool star_imports_name(ModuleId provider, std::string_view name) const;

  using WatchList = FactSchedule::WatchList;
  using NamespaceKey = NamespaceTable::Key;
  static constexpr uint32_t kNone = FactSchedule::kNone;
  void mark_every_fact_dirty();
  void clear_inner_attribute_slots();
  // Who read the namespace key, or the written binding in that slot.
  WatchList &namespace_readers(uint32_t key);
  WatchList &binding_readers(size_t slot);
  void note_module_uncertainty(ModuleId module, ModuleUncertainty code, bool added);

  Rounds *rounds_ = nullptr;              // while the rounds run
  std::vector<uint8_t> has_getattr_hook_; // by module id: its doubts hold module_getattr
  NamespaceTable namespace_;

  bool pass_imports();
  bool pass_assignments();
  bool pass_import_calls();
  bool pass_dynamic_calls();
  bool pass_namespace_introspection();
  bool pass_attributes();
  bool pass_star_imports();
  bool pass_export_surface();

  const LoadedProject *loaded_;
  const ModelIndex *index_;
  ModuleLookup *lookup_;
  Mode mode_;
  unsigned workers_; // threads besides this one for the seed's searches
  ModuleFacts facts_;

  // What each binding an import or assignment writes holds (who read it is the rounds'). Most
  // bindings of a project are written by neither, so they get no slot: a full table by binding
  // id would be tens of megabytes of pages touched for nothing.
  struct WrittenBinding {
    ModuleValue value;
    bool merged = false; // something was merged, if only the empty value
  };
  std::vector<uint32_t> written_index_; // by binding id: into written_bindings_, or kNone
  std::vector<WrittenBinding> written_bindings_;
  const WrittenBinding *written_binding(BindingId binding) const {
    uint32_t at = binding.index() < written_index_.size() ? written_index_[binding.index()] : kNone;
    return at != kNone ? &written_bindings_[at] : nullptr;
  }
  WrittenBinding *written_binding(BindingId binding) {
    return const_cast<WrittenBinding *>(std::as_const(*this).written_binding(binding));
  }
  ModuleUncertaintySets uncertainty_sets_;
  ImportCycles import_cycles_;
  std::vector<DefinitionId> referenced_definitions_;
  std::vector<ExportSurfaceEntry> export_surface_;
  std::set<ModuleId> unbounded_import_modules_;
  // (module, name) another module takes, ascending; the names as the takers spell them, kept
  // in the parsed modules and the project's configuration. And the modules star-imported by
  // another, ascending.
  std::vector<std::pair<ModuleId, std::string_view>> taken_names_;
  std::vector<ModuleId> star_taken_modules_;
  uint32_t first_namespace_package_ = 0;
  std::vector<std::string> namespace_package_names_; // by id, from first_namespace_package_
  std::map<std::string, ModuleId, std::less<>> namespace_package_ids_;
  // Attribute names under which some module's namespace holds an import function: an
  // attribute by any other name (but import_module) can never be one.
  std::set<std::string, std::less<>> import_function_names_; // but import_module
  bool may_import(ModuleId module, const pysyntax::Expr *callee) const;
  // Whether a callee attribute of this name may be an import function.
  bool is_import_function_name(ModuleId module, pysyntax::NameId name) const;
  // Whether a loaded name so spelled can never see a binding that holds a value (false for an
  // invalid id).
  bool read_is_inert(ModuleId module, pysyntax::NameId name) const;

  // Per module, the included modules it star-imports, ascending.
  std::map<ModuleId, std::vector<ModuleId>> star_imported_;

  // Bindings that an import or assignment fact writes or that introduce a definition.
  std::vector<bool> valued_bindings_;
  // Name reads, resolved once: the reference and the bindings it may read. Each module keeps
  // its own, so that the reads of its facts can be resolved and kept on a worker, every module
  // apart, by the name's place in the module's link from syntax to records. Reads live in a
  // deque so references stay valid.
  struct ModuleNameReads {
    std::vector<uint32_t> slots; // by place in the link: the read plus one, 0 for none yet
    std::deque<NameRead> reads;
  };
  // The module's kept read of the name, resolved when first asked; a name no reference was
  // made for reads nothing.
  const NameRead &kept_name_read(ModuleNameReads &kept, ModuleId module,
                                 const pysyntax::Name &name) const;
  std::vector<ModuleNameReads> module_name_reads_; // by module id
  // By module id, then by the parsed module's name id: whether a read so spelled may see a
  // binding that can hold a value (or must be looked up for another reason).
  std::vector<std::vector<uint8_t>> names_worth_reading_;
  // By module id: the parsed module's ids of the names the evaluation compares most often.
  struct SpecialNames {
    pysyntax::NameId dunder_import; // `__import__`
    pysyntax::NameId import_module;
    pysyntax::NameId getattr;
  };
  std::vector<SpecialNames> special_names_;
  bool is_special(ModuleId module, pysyntax::NameId id,
                  pysyntax::NameId SpecialNames::*which) const {
    return module.index() < special_names_.size() && id.valid() &&
           id == special_names_[module.index()].*which;
  }
  const NameRead inert_read_{};
  // The work lists of `evaluate`: the operations after a chain's base and the pending branches.
  struct ChainOperation {
    const pysyntax::Expr *node;
    int32_t next;
    bool getattr = false; // a literal getattr call: the attribute of the value below
  };
  struct PendingBranch {
    const pysyntax::Expr *expression;
    int32_t operations;
  };
};

struct ModuleEvaluation::TakenNameSources {
  // (module, model name id) of the names each module binds by an import in its own scope,
  // ascending, and by model name id whether any module does.
  std::vector<std::pair<uint32_t, uint32_t>> imported;
  std::vector<uint8_t> imported_anywhere;
  // What the from-imports, the roots and the scripts take, and the modules star-imported.
  std::vector<std::pair<ModuleId, std::string_view>> taken;
  std::vector<ModuleId> star_taken;
  // A load of `M.name` the settled values must finish, of a name some module binds by an
  // import: its fact, and the model id of the member's name (kNone for a name not all ASCII,
  // which is always kept).
  struct Load {
    uint32_t fact;
    uint32_t name;
  };
  std::vector<std::vector<Load>> loads; // by slice of the attribute facts
  bool found = false;
};

struct ModuleEvaluation::Rounds {
  // Facts are numbered across the eight passes in pass order (pass 8 has one per loaded module).
  FactSchedule schedule;
  std::vector<WatchList> namespace_readers;      // by namespace key
  std::vector<WatchList> binding_readers;        // by written binding slot
  std::vector<WatchList> public_listing_readers; // by module id
  std::vector<WatchList> getattr_readers;        // by module id, while it has no hook
  // By module id, a subset of its doubts as bits (those added through this evaluation), so
  // that adding one it already has costs no set search.
  std::vector<uint16_t> module_doubt_bits;
  // By module id: the keys of its present entries, sorted by name when `members_sorted` says
  // so (a listing sorts them; a new entry appends).
  std::vector<std::vector<uint32_t>> module_members;
  std::vector<uint8_t> members_sorted;
  std::vector<bool> referenced_seen; // by definition id, for absorption
  std::set<std::tuple<std::string, uint32_t, uint32_t, ExportKind>, std::less<>> export_keys;
  uint64_t namespace_growth = 0; // namespace merges that added something
  // Names bound in each module's own scope, sorted: decided before evaluation, so whether
  // `from P import x` takes a member or a submodule does not depend on module order.
  std::vector<std::vector<uint32_t>> module_scope_names; // by module id: model name ids
  // The kept read of the plain name an attribute run starts from (by the run's first fact) and
  // of a call's plain-name callee (by call fact): the rounds take it from here rather than
  // from the syntax nodes and the read table. Null where it was not resolved ahead.
  std::vector<const NameRead *> attribute_base_reads, callee_reads;
  // By slot of the bindings the facts write, found before the rounds on the workers: the
  // namespace entry each one's value also goes to (a slot made later finds it when written).
  std::vector<NamespaceEntry> written_entries;
  // By assignment fact: its value is found, while the reads are resolved ahead, to be empty in
  // every round whatever the state, so the first round merges the empty value without
  // evaluating it.
  std::vector<uint8_t> empty_assignments;
  std::vector<uint32_t> attribute_run_last; // by the first fact of a run: its last fact
  // The dotted names whose every submodule link is bound, by the digest of their text.
  std::unordered_set<TextKey, TextKeyHash> bound_chains;
  // By namespace key: who wrote the entry, as the bits below.
  static constexpr uint8_t kWrittenBySubmodule = 1, kWrittenOtherwise = 2;
  std::vector<uint8_t> entry_writers;
  // The binding of every `import a.b` without an as-name, with the dotted name, by binding;
  // made when first asked.
  std::vector<std::pair<BindingId, std::string_view>> dotted_imports;
  bool dotted_imports_made = false;
  std::vector<ModuleValue> chain_values; // scratch of the attribute pass
  // The work lists `evaluate` keeps between calls, so that a fact costs no allocation.
  std::vector<ChainOperation> operation_scratch;
  std::vector<PendingBranch> pending_scratch;
  bool evaluating = false;
  TakenNameSources taken_name_sources;
};

// A key or a slot made since the last asking gets its list here: keys and slots are numbered
// as they are made, so the lists grow to the tables' sizes. Inline, as every read and every
// change in the rounds asks for one.
inline ModuleEvaluation::WatchList &ModuleEvaluation::namespace_readers(uint32_t key) {
  std::vector<WatchList> &readers = rounds_->namespace_readers;
  if (readers.size() <= key) [[unlikely]]
    readers.resize(namespace_.keys().size());
  return readers[key];
}

inline ModuleEvaluation::WatchList &ModuleEvaluation::binding_readers(size_t slot) {
  std::vector<WatchList> &readers = rounds_->binding_readers;
  if (readers.size() <= slot) [[unlikely]]
    readers.resize(written_bindings_.size());
  return readers[slot];
}

// Runs module-level evaluation to its fixpoint, then hands over the finished, read-only result.
class ModuleEvaluationBuilder {
public:
  // Holds references to all four, which must outlive the evaluation. The facts are taken over.
  // What depends on the model alone is worked out on `workers` threads besides this one.
  ModuleEvaluationBuilder(const LoadedProject &loaded, const ModelIndex &index,
                          ModuleLookup &lookup, Mode mode, ModuleFacts facts,
                          unsigned workers = analysis_worker_count())
      : rounds_(std::make_unique<ModuleEvaluation::Rounds>()),
        evaluation_(loaded, index, lookup, mode, std::move(facts), workers, *rounds_) {}

  // Adds module_getattr to every module that binds `__getattr__`. The namespace already holds
  // every reportable definition of every loaded module under its name, and every module of an
  // import cycle has partial_initialization: the constructor did both beside its own work.
  void seed() { evaluation_.seed(); }

  // Runs the passes over the facts until a round adds nothing or `round_limit` rounds have run
  // (then every loaded module gets unsupported_namespace). Returns the rounds run.
  //
  // After the first round a fact runs again only when something it read last time has changed
  // since: a binding value, a namespace entry, or the public names of a namespace. A fact whose
  // inputs are unchanged would add nothing, so the rounds, their change flags and every table
  // (lists in their order included) are those of running every fact in every round;
  // `rerun_every_fact` does the latter, for comparison, and then takes every fact's value
  // through its syntax rather than from what was resolved ahead for the fact.
  uint32_t resolve_references(uint32_t round_limit = kModuleEvaluationRoundLimit) {
    return evaluation_.resolve_references(round_limit);
  }
  void rerun_every_fact(bool every) { evaluation_.rerun_every_fact(every); }

  // The result; the rounds' state is freed and the builder is spent.
  ModuleEvaluation finish() && {
    evaluation_.find_taken_names();
    evaluation_.end_rounds();
    rounds_.reset();
    return std::move(evaluation_);
  }

private:
  std::unique_ptr<ModuleEvaluation::Rounds> rounds_;
  ModuleEvaluation evaluation_;
};

} // namespace tarvex
