// What every module-level name of the project may denote once its module has been imported, and
// how sure that is: the abstract values, the per-module doubts, the statically exported surface,
// and the round loop that runs the module facts to a fixpoint. Every table only grows, and every
// merge reports whether it added something, so the loop stops at the first round that adds
// nothing.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "python_syntax/ast.h"
#include "tarvex_core/semantic/enum_text.h"
#include "tarvex_core/semantic/text_pool.h"
#include "tarvex_python/intake/analysis_options.h"
#include "tarvex_python/loading/module_order.h"
#include "tarvex_python/modules/export_kind.h"
#include "tarvex_python/modules/model_index.h"
#include "tarvex_python/modules/module_facts.h"
#include "tarvex_python/modules/module_lookup.h"
#include "tarvex_python/modules/module_uncertainty.h"

namespace tarvex {

// The ids of a module value, ascending. Almost every list holds one or two, kept in place: the
// evaluation copies and merges values by the million, and a heap block per list cost more than
// the rest of the copy.
template <typename Id> class ValueIds {
  static_assert(std::is_trivially_copyable_v<Id> && sizeof(Id) == sizeof(uint32_t));

public:
  using value_type = Id;
  using iterator = Id *;
  using const_iterator = const Id *;
  using size_type = size_t;

  ValueIds() = default;
  ValueIds(std::initializer_list<Id> ids) { assign(ids.begin(), ids.end()); }
  ValueIds(const ValueIds &other) { assign(other.begin(), other.end()); }
  ValueIds(ValueIds &&other) noexcept { take(other); }
  ValueIds &operator=(const ValueIds &other) {
    if (this != &other)
      assign(other.begin(), other.end());
    return *this;
  }
  ValueIds &operator=(ValueIds &&other) noexcept {
    if (this != &other) {
      release();
      take(other);
    }
    return *this;
  }
  ~ValueIds() { release(); }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  Id *data() { return on_heap() ? storage_.heap : reinterpret_cast<Id *>(storage_.local); }
  const Id *data() const {
    return on_heap() ? storage_.heap : reinterpret_cast<const Id *>(storage_.local);
  }
  iterator begin() { return data(); }
  iterator end() { return data() + size_; }
  const_iterator begin() const { return data(); }
  const_iterator end() const { return data() + size_; }
  Id &operator[](size_t i) { return data()[i]; }
  const Id &operator[](size_t i) const { return data()[i]; }
  const Id &front() const { return data()[0]; }
  const Id &back() const { return data()[size_ - 1]; }

  void clear() { size_ = 0; }
  void reserve(size_t count) {
    if (count > capacity_)
      grow(count);
  }
  void push_back(Id id) {
    if (size_ == capacity_)
      grow(size_t{capacity_} * 2);
    data()[size_++] = id;
  }
  iterator insert(const_iterator at, Id id) {
    size_t position = size_t(at - data());
    if (size_ == capacity_)
      grow(size_t{capacity_} * 2);
    Id *ids = data();
    std::memmove(ids + position + 1, ids + position, (size_ - position) * sizeof(Id));
    ids[position] = id;
    ++size_;
    return ids + position;
  }

  friend bool operator==(const ValueIds &a, const ValueIds &b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

private:
  static constexpr uint32_t kInPlace = 2;

  bool on_heap() const { return capacity_ > kInPlace; }
  void grow(size_t count) {
    Id *ids = static_cast<Id *>(::operator new(count * sizeof(Id)));
    std::memcpy(ids, data(), size_ * sizeof(Id));
    release();
    storage_.heap = ids;
    capacity_ = uint32_t(count);
  }
  void release() {
    if (on_heap())
      ::operator delete(storage_.heap);
    capacity_ = kInPlace;
  }
  // Leaves `other` empty and in place.
  void take(ValueIds &other) {
    size_ = other.size_;
    capacity_ = other.capacity_;
    storage_ = other.storage_;
    other.size_ = 0;
    other.capacity_ = kInPlace;
  }
  void assign(const Id *first, const Id *last) {
    size_t count = size_t(last - first);
    reserve(count);
    Id *ids = data();
    if (count > kInPlace) {
      std::memcpy(ids, first, count * sizeof(Id));
    } else {
      // In place, without a call for the one or two ids most lists hold.
      for (size_t i = 0; i < count && i < kInPlace; ++i)
        ids[i] = first[i];
    }
    size_ = uint32_t(count);
  }

  union Storage {
    alignas(Id) unsigned char local[kInPlace * sizeof(Id)];
    Id *heap;
  } storage_{};
  uint32_t size_ = 0;
  uint32_t capacity_ = kInPlace;
};

// What an expression or a name may denote at import time. The id lists are ascending without
// repeats; the doubts are one bit per code.
struct ModuleValue {
  ValueIds<ModuleId> modules;
  ValueIds<DefinitionId> definitions;
  uint16_t uncertainty_bits = 0;
  bool external = false;         // something no project module provides
  bool importlib_module = false; // the standard module importlib itself
  bool import_function = false;  // `__import__` or importlib's import_module

  bool has(ModuleUncertainty code) const { return uncertainty_bits & bit(code); }
  void add(ModuleUncertainty code) { uncertainty_bits |= bit(code); }
  // The codes, ascending.
  std::vector<ModuleUncertainty> uncertainties() const;
  // Some module, definition or flag; doubts alone do not make a value known.
  bool known() const {
    return !modules.empty() || !definitions.empty() || external || importlib_module ||
           import_function;
  }

  static uint16_t bit(ModuleUncertainty code) { return uint16_t(1u << uint8_t(code)); }
  friend bool operator==(const ModuleValue &, const ModuleValue &) = default;
};

// Merges the source into the target; true when any list grew or any flag turned true.
bool merge_module_value(ModuleValue &target, const ModuleValue &source);
ModuleValue new_module_value_of_module(ModuleId module);
ModuleValue new_module_value_with_code(ModuleValue value, ModuleUncertainty code);
// A module no project module provides. Its value carries external_import, except for the
// modules that hold only annotation helpers and never look project code up: the compiler
// directives of `__future__`, `typing`, `typing_extensions` and `collections.abc`.
ModuleValue new_external_module_value(std::string_view name);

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

class ModuleEvaluation {
public:
  // Holds references to all four, which must outlive the evaluation. The facts are taken over.
  // What depends on the model alone is worked out on `workers` threads besides this one.
  ModuleEvaluation(const LoadedProject &loaded, const ModelIndex &index, ModuleLookup &lookup,
                   Mode mode, ModuleFacts facts, unsigned workers = analysis_worker_count());

  // Every reportable definition of every loaded module under its name in the namespace, then
  // partial_initialization for every module of an import cycle.
  void seed();

  // Runs the passes over the facts until a round adds nothing or `round_limit` rounds have run
  // (then every loaded module gets unsupported_namespace). Returns the rounds run.
  //
  // After the first round a fact runs again only when something it read last time has changed
  // since: a binding value, a namespace entry, or the public names of a namespace. A fact whose
  // inputs are unchanged would add nothing, so the rounds, their change flags and every table
  // (lists in their order included) are those of running every fact in every round;
  // `rerun_every_fact` does the latter, for comparison, and then takes every fact's value
  // through its syntax rather than from what was resolved ahead for the fact.
  uint32_t resolve_references(uint32_t round_limit = kModuleEvaluationRoundLimit);
  void rerun_every_fact(bool every) { rerun_every_fact_ = every; }

  // ---- results ----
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

  // A namespace package has no module of its own; each one an import names gets an id past
  // those of the discovered modules, so that its submodules are its attributes as a regular
  // package's are. Such an id has no loaded module, no doubts and nothing to run.
  bool is_namespace_package(ModuleId module) const {
    return module.index() >= first_namespace_package_;
  }
  // The dotted name of a namespace package's id; nothing for any other id.
  std::optional<std::string_view> namespace_package_name(ModuleId module) const;

  // ---- state operations (each reports whether it changed anything, except absorption) ----
  bool merge_binding_value(BindingId binding, const ModuleValue &value);
  // Importing a.b.c makes b an attribute of a and c an attribute of a.b.
  bool bind_submodule_attribute(std::string_view dotted_name, ModuleId module);
  void absorb_value_effects(const ModuleValue &value, ModuleId module);
  bool add_module_uncertainty(ModuleId module, ModuleUncertainty code);
  bool add_uncertainty_to_value_modules(ModuleId module, const ModuleValue &value,
                                        ModuleUncertainty code);
  bool record_export_entries(const ModuleValue &value, std::string_view public_name,
                             ExportKind kind, ModuleId module);
  std::vector<std::pair<std::string, ModuleValue>>
  collect_public_member_values(ModuleId module) const;

  // ---- value resolution ----
  // Calls included: a call of an import function with a literal name is the module it imports.
  ModuleValue evaluate_expression_value(ModuleId module, const pysyntax::Expr *expression);
  // Calls give the empty value wherever they stand in a chain.
  ModuleValue resolve_reference_value(ModuleId module, const pysyntax::Expr *expression);
  // The same for a name read once after evaluation: resolved without being kept, since a walk
  // that meets each name once would only grow the table every later read probes.
  // Once resolve_references has returned, it and value_attribute write nothing, so any number
  // of threads may call them at once.
  ModuleValue resolve_name_value_once(ModuleId module, const pysyntax::Name &name);
  // With a cursor, the search of the module's reference sites starts where the previous one
  // with it ended (see ModelIndex::reference_site).
  const Reference *find_name_reference(ModuleId module, const pysyntax::Name &name,
                                       uint32_t *cursor = nullptr) const;
  ModuleValue value_attribute(ModuleValue base, std::string_view attribute) const;
  bool is_builtin_import_callee(ModuleId module, const pysyntax::Expr *callee);
  std::optional<ModuleValue> evaluate_call_value(ModuleId module, const pysyntax::Call &call);

  // ---- calls read after evaluation (any thread; nothing is kept or bound) ----
  // `getattr(v, "name")` or `getattr(v, "name", default)` of the builtin: the object whose
  // attribute the call reads; null for any other call.
  const pysyntax::Expr *literal_getattr_object(ModuleId module, const pysyntax::Call &call);
  // Whether the callee may be an import function: `__import__` where the project binds no such
  // name, or a name or attribute chain over a name whose value is an import function.
  bool may_call_import_function(ModuleId module, const pysyntax::Expr *callee);
  // The module a call of an import function with a literal name imports: a discovered module
  // or a namespace package met during evaluation; nothing otherwise.
  std::optional<ModuleValue> literal_import_value_once(ModuleId module, const pysyntax::Call &call);
  ModuleValue evaluate_import_from_value(ModuleId importer, uint32_t level,
                                         std::optional<std::string_view> module,
                                         std::string_view member);

private:
  struct NameRead {
    const Reference *reference = nullptr;
    std::span<const BindingId> bindings;
    // Nothing the read may see can ever hold a value: no binding an import, an assignment or a
    // definition writes, and no star import to fall back on.
    bool inert = true;
  };

  std::string_view text(ModuleId module, pysyntax::NameId id) const;
  // The namespace entry, or null: read in place where a copy is not needed.
  const ModuleValue *find_member(ModuleId module, std::string_view name) const;
  bool merge_namespace(ModuleId module, std::string_view name, const ModuleValue &value);
  bool module_scope_binds(ModuleId module, std::string_view name) const;
  bool is_package_init(ModuleId module) const;
  std::span<const BindingId> read_bindings(const Reference &reference) const;
  const NameRead &name_read(ModuleId module, const pysyntax::Name &name);
  // Resolves, on `workers` threads besides this one, the read each fact starts from, so that
  // the first round finds them kept.
  void resolve_fact_name_reads(unsigned workers);
  NameRead resolve_name_read(ModuleId module, const pysyntax::Name &name,
                             uint32_t *cursor = nullptr) const;
  // What a plain name that makes this read holds: `evaluate` of the name alone. `live` is set
  // when the read may ever give something.
  ModuleValue value_of_read(ModuleId module, const NameRead &read, pysyntax::NameId name,
                            bool *live);
  ModuleValue value_of_name(ModuleId module, const pysyntax::Name &name);
  ModuleValue value_of_binding_set(ModuleId module, const NameRead &read, std::string_view name);
  // `live`, when given, is cleared when the value is empty now and in every later round.
  ModuleValue evaluate(ModuleId module, const pysyntax::Expr *expression, bool calls,
                       bool *live = nullptr);
  ModuleValue import_lookup_value(std::string_view name, bool bind_submodule);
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
  std::vector<std::pair<std::string, ModuleValue>> star_imported_pairs(ModuleId provider) const;
  bool star_imports_name(ModuleId provider, std::string_view name) const;

  // ---- change-driven re-runs ----
  // Facts are numbered across the eight passes in pass order (a slot each; pass 8 has one per
  // loaded module). Each input keeps a list of the slots that read it, threaded through
  // `watches_`; a change marks them dirty.
  static constexpr uint32_t kNone = UINT32_MAX;
  struct Watch {
    uint32_t slot;
    uint32_t next;
  };
  struct WatchList {
    uint32_t head = kNone;
    uint32_t last_slot = kNone; // skips a repeated read by the fact that is running
  };
  // One (module, name) of the namespace, present or not yet: readers of an absent entry must
  // hear when it appears. The entry's value lives here, found by the one hash probe.
  struct NamespaceKey {
    ModuleId module;
    uint32_t name_size : 31 = 0;
    uint32_t present : 1 = 0;
    const char *name_data = nullptr; // kept in `key_names_`
    ModuleValue value;               // the entry, when present
    WatchList readers;

    std::string_view name() const { return {name_data, name_size}; }
  };
  static_assert(sizeof(NamespaceKey) == 64,
                "a key per module-level name: the name's size shares a word with the module id");
  // Starts the fact in `slot` when it has to run; false when it may be skipped.
  bool start_fact(uint32_t slot);
  void watch(WatchList &list) const;
  void notify(WatchList &list);
  void mark_every_fact_dirty();
  void clear_inner_attribute_slots();
  // The first fact at or after `i` of the pass (0 to 7) whose slot is dirty, or the pass's fact
  // count: later rounds find their few dirty facts without stepping over every clean one.
  size_t next_dirty(size_t pass, size_t i) const;
  NamespaceKey &namespace_key(ModuleId module, std::string_view name) const {
    return keys_[namespace_key_index(module, name)];
  }
  uint32_t namespace_key_index(ModuleId module, std::string_view name) const;
  // The same without making one: null when the entry was never asked for.
  const NamespaceKey *existing_namespace_key(ModuleId module, std::string_view name) const;
  void note_module_uncertainty(ModuleId module, ModuleUncertainty code, bool added);

  bool rerun_every_fact_ = false;
  uint32_t running_ = kNone;
  std::vector<uint8_t> dirty_;
  std::array<uint32_t, 9> pass_slots_{}; // first slot of each pass, then the slot count
  mutable std::vector<Watch> watches_;
  mutable std::vector<WatchList> public_listing_readers_; // by module id
  mutable std::vector<WatchList> getattr_readers_;        // by module id, while it has no hook
  std::vector<uint8_t> has_getattr_hook_; // by module id: its doubts hold module_getattr
  // By module id, a subset of its doubts as bits (those added through this evaluation), so
  // that adding one it already has costs no set search.
  std::vector<uint16_t> module_doubt_bits_;
  mutable std::deque<NamespaceKey> keys_;
  // The names of the keys side by side in a few large blocks: a string per key would take 32
  // bytes, more than most module-level names and twice the key's view of it.
  mutable TextPool key_names_;
  mutable std::vector<uint32_t> key_slots_; // open addressing over keys_, a power of two
  static uint64_t key_hash(ModuleId module, std::string_view name);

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
  ModuleFacts facts_;

  // What each binding an import or assignment writes holds, and who read it. Most bindings
  // of a project are written by neither, so they get no slot: a full table by binding id would
  // be tens of megabytes of pages touched for nothing.
  struct WrittenBinding {
    ModuleValue value;
    WatchList readers;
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
  // By module id: the keys of its present entries, sorted by name when `members_sorted_` says
  // so (a listing sorts them; a new entry appends).
  mutable std::vector<std::vector<uint32_t>> module_members_;
  mutable std::vector<uint8_t> members_sorted_;
  ModuleUncertaintySets uncertainty_sets_;
  std::vector<DefinitionId> referenced_definitions_;
  std::vector<bool> referenced_seen_; // by definition id, for absorption
  std::vector<ExportSurfaceEntry> export_surface_;
  std::set<ModuleId> unbounded_import_modules_;
  uint32_t first_namespace_package_ = 0;
  std::vector<std::string> namespace_package_names_; // by id, from first_namespace_package_
  std::map<std::string, ModuleId, std::less<>> namespace_package_ids_;
  std::set<std::tuple<std::string, uint32_t, uint32_t, ExportKind>, std::less<>> export_keys_;
  uint64_t namespace_growth_ = 0; // namespace merges that added something
  // Attribute names under which some module's namespace holds an import function: an
  // attribute by any other name (but import_module) can never be one.
  std::set<std::string, std::less<>> import_function_names_; // but import_module
  bool may_import(ModuleId module, const pysyntax::Expr *callee) const;
  // Whether a callee attribute of this name may be an import function.
  bool is_import_function_name(ModuleId module, pysyntax::NameId name) const;
  // Whether a loaded name so spelled can never see a binding that holds a value (false for an
  // invalid id).
  bool read_is_inert(ModuleId module, pysyntax::NameId name) const;

  // Names bound in each module's own scope, sorted: decided before evaluation, so whether
  // `from P import x` takes a member or a submodule does not depend on module order.
  std::vector<std::vector<uint32_t>> module_scope_names_; // by module id: model name ids
  // Per module, the included modules it star-imports, ascending.
  std::map<ModuleId, std::vector<ModuleId>> star_imported_;

  // Bindings that an import or assignment fact writes or that introduce a definition.
  std::vector<bool> valued_bindings_;
  // Name reads, resolved once: the reference and the bindings it may read. Each module keeps
  // its own, so that the reads of its facts can be resolved and kept on a worker, every module
  // apart. Open addressing over the node's address: one probe per read in the common case,
  // where a node-based map costs several cache misses. Reads live in a deque so references stay
  // valid.
  struct NameSlot {
    const pysyntax::Name *node = nullptr;
    uint32_t read = 0;
  };
  struct ModuleNameReads {
    std::vector<NameSlot> slots; // a power of two in size (or none), at most half full
    std::deque<NameRead> reads;
    // The slot of the node: its own, or the empty one where it would go. Needs a slot table.
    size_t slot(const pysyntax::Name *node) const;
    const NameRead &keep(size_t slot, const pysyntax::Name &name, NameRead read);
  };
  std::vector<ModuleNameReads> module_name_reads_; // by module id
  // The kept read of the plain name an attribute run starts from (by the run's first fact) and
  // of a call's plain-name callee (by call fact): the rounds take it from here rather than
  // from the syntax nodes and the read table. Null where it was not resolved ahead.
  std::vector<const NameRead *> attribute_base_reads_, callee_reads_;
  // By assignment fact: its value is found, while the reads are resolved ahead, to be empty in
  // every round whatever the state, so the first round merges the empty value without
  // evaluating it.
  std::vector<uint8_t> empty_assignments_;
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
  // Facts whose expression evaluates to nothing in every round (by position in their list).
  std::vector<uint8_t> inert_assignments_, inert_attributes_, inert_calls_;
  std::vector<ModuleValue> chain_values_;    // scratch of the attribute pass
  std::vector<uint32_t> attribute_run_last_; // by the first fact of a run: its last fact
  // Scratch of `evaluate`: the operations after a chain's base and the pending branches.
  struct ChainOperation {
    const pysyntax::Expr *node;
    int32_t next;
    bool getattr = false; // a literal getattr call: the attribute of the value below
  };
  struct PendingBranch {
    const pysyntax::Expr *expression;
    int32_t operations;
  };
  std::vector<ChainOperation> operation_scratch_;
  std::vector<PendingBranch> pending_scratch_;
  bool evaluating_ = false;
};

// The three calls every fact makes, here where the passes can inline them.

inline bool ModuleEvaluation::start_fact(uint32_t slot) {
  if (!rerun_every_fact_ && !dirty_[slot]) {
    running_ = kNone;
    return false;
  }
  dirty_[slot] = 0;
  running_ = slot;
  return true;
}

inline void ModuleEvaluation::watch(WatchList &list) const {
  if (running_ == kNone || rerun_every_fact_ || list.last_slot == running_)
    return;
  list.last_slot = running_;
  watches_.push_back({running_, list.head});
  list.head = uint32_t(watches_.size() - 1);
}

inline size_t ModuleEvaluation::next_dirty(size_t pass, size_t i) const {
  size_t count = pass_slots_[pass + 1] - pass_slots_[pass];
  if (rerun_every_fact_ || i >= count)
    return std::min(i, count);
  const uint8_t *slots = dirty_.data() + pass_slots_[pass];
  // In the first round every slot is dirty: no search for the next one.
  if (slots[i])
    return i;
  const void *found = std::memchr(slots + i, 1, count - i);
  return found != nullptr ? size_t(static_cast<const uint8_t *>(found) - slots) : count;
}

} // namespace tarvex
