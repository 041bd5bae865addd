/*
 * Cross-checks the tables of a semantic model against each other and returns one text line per
 * broken rule, so an empty result means no tested rule failed. The checks run table by table, from
 * modules through scopes, symbols, bindings, sets, definitions, references and overload groups to
 * internal candidates, and append to one shared fault list. A fault does not stop the run, so
 * later checks cannot assume that earlier ones passed: they look rows up again and test for null
 * before reading them. Links between two tables are mostly tested from both ends. The stage
 * decides whether a few completeness rules apply, since a model before the Complete stage may
 * still lack overload groups, class effects or candidates.
 */
#include "tarvex_core/semantic/semantic_model_check.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

namespace tarvex {

namespace {

// Meant for a single run: it borrows the model, gathers faults in a member, and hands that list
// away at the end. The model must outlive it, which holds below because the checker is a temporary
// used within one expression.
class Checker {
public:
  Checker(const SemanticModel &model, SemanticModelStage stage) : m_(model), stage_(stage) {}

  std::vector<std::string> run() {
    check_modules();
    check_scopes_and_contexts();
    check_symbols();
    check_bindings();
    check_sets();
    check_definitions();
    check_references();
    check_overload_groups();
    check_internal_candidates();
    // The explicit move is needed because a member is not moved implicitly on return. It leaves
    // the list in an unspecified state, so a second run on the same object must not be relied on.
    return std::move(faults_);
  }

private:
  // The number is normally a row's position or id, as in "scope 3: parent names no scope". For
  // faults about a whole table, such as a count mismatch, it is the table's size instead.
  void fault(std::string_view table, uint32_t id, std::string_view what) {
    faults_.push_back(std::string(table) + " " + std::to_string(id) + ": " + std::string(what));
  }

  // Searches for a neighbouring pair whose first item is not less than its second, which catches
  // equal as well as descending items. For 1, 3, 3 the pair 3, 3 is found and the answer is false;
  // an empty or one-item list has no pair and passes.
  template <typename Items> static bool ascending_without_repeats(const Items &items) {
    return std::adjacent_find(items.begin(), items.end(),
                              [](const auto &a, const auto &b) { return !(a < b); }) == items.end();
  }

  // Packs each item into the four bytes of a 32-bit code, so two lists of the same item type give
  // equal keys exactly when their codes match in order. The fixed width keeps 1, 23 apart from 12,
  // 3, which joined decimal digits would not. Bytes are in the machine's own order, so the key is
  // fit for comparison within one process and not for storage.
  template <typename Items> static std::string content_key(const Items &items) {
    std::string key;
    for (const auto &item : items) {
      using Item = std::decay_t<decltype(item)>;
      uint32_t code;
      if constexpr (std::is_enum_v<Item>) {
        code = static_cast<uint32_t>(item);
      } else {
        code = item.value;
      }
      key.append(reinterpret_cast<const char *>(&code), sizeof code);
    }
    return key;
  }

  void check_modules() {
    // The first module has no predecessor, and a default-made id need not compare below it, so a
    // flag skips that comparison.
    bool first = true;
    ModuleId previous;
    for (const ModuleRecord &module : m_.modules) {
      uint32_t id = module.id.value;
      if (!first && !(previous < module.id)) {
        fault("module", id, "ids do not ascend");
      }
      first = false;
      // Moves on even after a fault, so each module is compared with its direct neighbour. For ids
      // 1, 5, 3, 4 just module 3 is reported, because 4 is then compared with 3.
      previous = module.id;
      // A module and its file share one number, so code holding either id can use it for the
      // other.
      if (module.file.value != id) {
        fault("module", id, "file id differs from the module id");
      }
      const Scope *scope = m_.scopes.find(module.scope);
      if (scope == nullptr || scope->kind != ScopeKind::Module || scope->module != module.id) {
        fault("module", id, "scope is not a module scope of this module");
      }
      const Context *context = m_.contexts.find(module.context);
      if (context == nullptr || context->kind != ContextKind::ModuleBody ||
          context->module != module.id) {
        fault("module", id, "context is not a module body of this module");
      }
    }
  }

  // Modules are looked up by id rather than by position, because their ids need to ascend but may
  // leave gaps: 0, 2, 5 passes check_modules.
  bool known_module(ModuleId id) const { return m_.modules.find(id) != nullptr; }

  // Scopes and contexts are parallel tables in which row i of one describes the same region of
  // source as row i of the other. The loop therefore checks each scope first on its own and then
  // against its context.
  void check_scopes_and_contexts() {
    if (m_.scopes.size() != m_.contexts.size()) {
      fault("scopes", static_cast<uint32_t>(m_.scopes.size()), "count differs from contexts");
    }
    if (m_.context_flow_statuses.size() != m_.contexts.size()) {
      fault("context_flow_statuses", static_cast<uint32_t>(m_.context_flow_statuses.size()),
            "count differs from contexts");
    }
    // Bounded by this table's own size, so the entries that exist are still checked when the count
    // differs from the contexts.
    for (uint32_t i = 0; i < m_.context_flow_statuses.size(); ++i) {
      if (m_.context_flow_statuses[ContextId(i)].context != ContextId(i)) {
        fault("context_flow_status", i, "entry does not name the context at its position");
      }
    }
    for (uint32_t i = 0; i < m_.scopes.size(); ++i) {
      const Scope &scope = m_.scopes[ScopeId(i)];
      if (scope.id != ScopeId(i)) {
        fault("scope", i, "id differs from its position");
      }
      if (!known_module(scope.module)) {
        fault("scope", i, "module names no module record");
      }
      if (scope.parent && !m_.scopes.contains(*scope.parent)) {
        fault("scope", i, "parent names no scope");
      }
      // The two sides are equal in exactly the two bad cases: a module scope with a parent (true
      // and true) and another scope without one (false and false).
      if ((scope.kind == ScopeKind::Module) == scope.parent.has_value()) {
        fault("scope", i, "exactly the module scopes have no parent");
      }
      // The link must hold in both directions: the scope names its owner, and that definition
      // names this scope as the one it opens.
      if (scope.owner_definition) {
        const Definition *owner = m_.definitions.find(*scope.owner_definition);
        if (owner == nullptr || owner->scope != ScopeId(i)) {
          fault("scope", i, "owner definition does not open this scope");
        }
      }
      const Context *context = m_.contexts.find(scope.context());
      if (context == nullptr) {
        fault("scope", i, "context is not the context with the same id");
        // The tests below read through the context pointer, so a scope without a context ends
        // here.
        continue;
      }
      // These fields are stored in both tables, so a change to one in a scope has to be made in
      // its context too.
      if (context->id != ContextId(i) || context->module != scope.module ||
          !(context->range == scope.range) || context->owner_definition != scope.owner_definition ||
          context->kind != context_kind_of(scope.kind)) {
        fault("context", i, "does not match its scope (id, module, range, owner or kind)");
      }
      if (context->parent && !m_.contexts.contains(*context->parent)) {
        fault("context", i, "parent names no context");
      }
      if ((scope.kind == ScopeKind::Module) == context->parent.has_value()) {
        fault("context", i, "exactly the module bodies have no parent context");
      }
      // Existence is tested again because a parent that names no scope was merely reported above,
      // and this test indexes the table with it.
      if (scope.parent && m_.scopes.contains(*scope.parent) &&
          m_.scopes[*scope.parent].module != scope.module) {
        fault("scope", i, "parent is a scope of another module");
      }
      // Only functions and classes have an owner; an annotation scope, opened below the scope
      // it stands in, never has one, nor do lambdas and comprehensions.
      bool owned_kind = scope.kind == ScopeKind::Function || scope.kind == ScopeKind::Class;
      if (scope.owner_definition && !owned_kind) {
        fault("scope", i, "a scope other than a function or class has an owner definition");
      }
      // An annotation scope has two parent links, one by scope and one by context, and both must
      // lead to the same place. Missing or dangling parents are passed over here since they have
      // their own faults above.
      if (scope.kind == ScopeKind::Annotation && scope.parent && context->parent &&
          m_.contexts.contains(*context->parent) &&
          m_.contexts[*context->parent].scope() != *scope.parent) {
        fault("scope", i, "annotation scope's parent is not the scope its parent context runs");
      }
    }
  }

  void check_symbols() {
    std::unordered_set<uint64_t> seen;
    for (uint32_t i = 0; i < m_.symbols.size(); ++i) {
      const Symbol &symbol = m_.symbols[SymbolId(i)];
      if (symbol.id != SymbolId(i)) {
        fault("symbol", i, "id differs from its position");
      }
      const Scope *scope = m_.scopes.find(symbol.scope);
      if (scope == nullptr || scope->module != symbol.module) {
        fault("symbol", i, "scope names no scope of its module");
      }
      if (symbol.name.index() >= m_.names.size()) {
        fault("symbol", i, "name is not in the name table");
      }
      // Joins scope and name into one number with the scope in the upper half: scope 3 and name 7
      // give 3 * 2^32 + 7. The cast must come before the shift, since shifting a 32-bit value by
      // 32 bits is undefined.
      uint64_t key = (static_cast<uint64_t>(symbol.scope.value) << 32) | symbol.name.value;
      if (!seen.insert(key).second) {
        fault("symbol", i, "repeats the scope and name of an earlier symbol");
      }
    }
  }

  // Replays the bindings in table order while keeping the last binding of each symbol and a
  // running count for each module. Take bindings 0, 1, 2 of symbols A, B, A: binding 2 must
  // replace binding 0, and the other two must replace nothing. If B is in another module, their
  // orders must be 0, 0, 1.
  void check_bindings() {
    std::vector<std::optional<BindingId>> latest(m_.symbols.size());
    std::unordered_map<ModuleId, uint32_t> count;
    for (uint32_t i = 0; i < m_.bindings.size(); ++i) {
      const Binding &binding = m_.bindings[BindingId(i)];
      if (binding.id != BindingId(i)) {
        fault("binding", i, "id differs from its position");
      }
      // The binding's scope, module and name are its symbol's.
      const Symbol *symbol = m_.symbols.find(binding.symbol);
      if (symbol == nullptr) {
        fault("binding", i, "symbol names no symbol");
        // Without a symbol there is no module to count in and no slot in the list of latest
        // bindings, so the binding takes no part in either.
        continue;
      }
      // The increment happens whether or not the order matches, so the count follows the table and
      // one wrong order does not shift the numbers expected later.
      if (m_.binding_order(BindingId(i)) != count[symbol->module]++) {
        fault("binding", i, "order does not count the earlier bindings of its module");
      }
      // A reference into the list, so the assignment further down updates the symbol's slot. It
      // must stay a reference: with a copy, each binding would seem to be the first of its symbol.
      std::optional<BindingId> &last = latest[binding.symbol.index()];
      if (binding.replaces != last) {
        fault("binding", i, "does not replace the binding of its symbol made just before it");
      }
      // Set even after a mismatch, so the next binding of the symbol is measured against this one
      // and a single broken link is reported once.
      last = BindingId(i);
      if (binding.definition) {
        const Definition *definition = m_.definitions.find(*binding.definition);
        if (definition == nullptr || definition->binding != BindingId(i)) {
          fault("binding", i, "definition is not introduced by this binding");
        }
      }
    }
  }

  // Holds the rules shared by the set tables: id equals position, items strictly ascending, and no
  // two sets with the same contents. Together these give each set one form and one id, so equal
  // ids and equal contents mean the same thing. Two empty sets both give the empty key, so a table
  // may hold at most one. Rows are reached through the iterator because the id type differs from
  // table to table.
  template <typename Table, typename Items>
  void check_set_table(std::string_view table_name, const Table &table, Items items_of) {
    std::unordered_set<std::string> contents;
    for (uint32_t i = 0; i < table.size(); ++i) {
      const auto &record = table.begin()[i];
      const auto &items = items_of(record);
      if (record.id.value != i) {
        fault(table_name, i, "id differs from its position");
      }
      if (!ascending_without_repeats(items)) {
        fault(table_name, i, "items are not ascending without repeats");
      }
      // The key depends on item order, so 1, 2 and 2, 1 count as different here; the ascending
      // test above is what reports the second.
      if (!contents.insert(content_key(items)).second) {
        fault(table_name, i, "repeats the contents of an earlier set");
      }
    }
  }

  void check_sets() {
    check_set_table(
        "binding_set", m_.binding_sets,
        [](const BindingSet &set) -> const auto & { return set.bindings; });
    for (const BindingSet &set : m_.binding_sets) {
      // Reports once for each unknown binding, so one set can give several faults, while the
      // effect check below gives at most one per set.
      for (BindingId binding : set.bindings) {
        if (!m_.bindings.contains(binding)) {
          fault("binding_set", set.id.value, "names a binding that does not exist");
        }
      }
    }
    check_set_table(
        "flow_uncertainty_set", m_.flow_uncertainty_sets,
        [](const FlowUncertaintySet &set) -> const auto & { return set.uncertainties; });
    check_set_table(
        "definition_effect_set", m_.definition_effect_sets,
        [](const DefinitionEffectSet &set) -> const auto & { return set.effects; });
    for (const DefinitionEffectSet &set : m_.definition_effect_sets) {
      // Codes count from zero, so with n effects the codes 0 to n - 1 pass and n is the first one
      // rejected.
      if (std::any_of(set.effects.begin(), set.effects.end(), [](DefinitionEffect effect) {
            return enum_code(effect) >= enum_count<DefinitionEffect>();
          })) {
        fault("definition_effect_set", set.id.value, "holds an effect that does not exist");
      }
    }
  }

  // Whether a definition's effect set holds the effect.
  bool has_effect(const Definition &definition, DefinitionEffect effect) const {
    // An id that names no set counts as not holding the effect. At the Complete stage a class with
    // such an id therefore gets two faults, one for the missing set and one for the missing class
    // effect.
    const DefinitionEffectSet *set = m_.definition_effect_sets.find(definition.definition_effects);
    return set != nullptr &&
           std::find(set->effects.begin(), set->effects.end(), effect) != set->effects.end();
  }

  void check_definitions() {
    for (uint32_t i = 0; i < m_.definitions.size(); ++i) {
      const Definition &definition = m_.definitions[DefinitionId(i)];
      const DefinitionId id(i);
      if (definition.id != id) {
        fault("definition", i, "id differs from its position");
      }
      const Binding *binding = m_.bindings.find(definition.binding);
      const Scope *scope = m_.scopes.find(definition.scope);
      const Context *context = m_.contexts.find(definition.context());
      // The links from binding and scope back to the definition are optional, and an empty one
      // never equals the id, so a missing back link fails just like a wrong one.
      if (binding == nullptr || binding->definition != id || scope == nullptr ||
          scope->owner_definition != id || context == nullptr || context->owner_definition != id) {
        fault("definition", i, "binding, scope or context does not name it back");
      }
      // Stays null when the binding or its symbol cannot be found. The module and name tests then
      // pass over it, so a missing row is not also reported as a mismatch.
      const Symbol *bound = binding != nullptr ? m_.symbols.find(binding->symbol) : nullptr;
      if ((bound != nullptr && bound->module != definition.module) ||
          (scope != nullptr && scope->module != definition.module)) {
        fault("definition", i, "binding or scope is of another module");
      }
      if (bound != nullptr && bound->name != definition.name) {
        fault("definition", i, "name differs from its binding's");
      }
      // The removal risk must follow from the effect set. An empty set calls for
      // no_known_definition_effects, while a non-empty set 4 calls for a review built from id 4.
      // Changing a definition's effects therefore means updating its risk as well.
      const DefinitionEffectSet *effects =
          m_.definition_effect_sets.find(definition.definition_effects);
      if (effects == nullptr) {
        fault("definition", i, "definition_effects names no set");
      } else if (effects->effects.empty()) {
        if (definition.removal_risk != RemovalRisk::no_known_definition_effects()) {
          fault("definition", i, "removal risk without effects is not no_known_definition_effects");
        }
      } else if (definition.removal_risk != RemovalRisk::review(definition.definition_effects)) {
        fault("definition", i, "removal risk with effects is not review of its own set");
      }
      if (stage_ == SemanticModelStage::Complete && definition.kind == DefinitionKind::Class &&
          !has_effect(definition, DefinitionEffect::ClassBodyExecution)) {
        fault("definition", i, "class without class_body_execution among its effects");
      }
      bool grouped_role = definition.role != DefinitionRole::Normal;
      // The role decides where the group must list the definition: an overload declaration among
      // the declarations, any other role as the implementation. A Normal definition with a group
      // fails in either case through the role test. A role without a group is tolerated until the
      // Complete stage.
      if (definition.overload_group) {
        const OverloadGroup *group = m_.overload_groups.find(*definition.overload_group);
        bool listed = group != nullptr &&
                      (definition.role == DefinitionRole::OverloadDeclaration
                           ? std::find(group->declarations.begin(), group->declarations.end(),
                                       id) != group->declarations.end()
                           : group->implementation == id);
        if (!grouped_role || !listed) {
          fault("definition", i, "overload group does not list it in its role");
        }
      } else if (grouped_role && stage_ == SemanticModelStage::Complete) {
        fault("definition", i, "overload role without an overload group");
      }
    }
  }

  bool known_symbol(SymbolId id) const { return m_.symbols.contains(id); }

  void check_references() {
    for (uint32_t i = 0; i < m_.references.size(); ++i) {
      const Reference &reference = m_.references[ReferenceId(i)];
      if (reference.id != ReferenceId(i)) {
        fault("reference", i, "id differs from its position");
      }
      const Scope *scope = m_.scopes.find(reference.source_scope);
      const Context *context = m_.contexts.find(reference.source_context());
      if (scope == nullptr || scope->module != reference.module || context == nullptr ||
          context->module != reference.module) {
        fault("reference", i, "source scope or context is not of its module");
      }
      const Resolution &target = reference.lexical_target;
      // Gathers the lexical target and the lookup into one answer, so a reference gets one fault
      // however many of its symbols are unknown. Each accessor is called just under the kind it
      // belongs to, so a new kind that carries symbols needs its own branch here.
      bool symbols_known = true;
      if (target.kind() == ResolutionKind::Resolved) {
        symbols_known = known_symbol(target.symbol());
      } else if (target.kind() == ResolutionKind::Ambiguous) {
        symbols_known = std::all_of(target.symbols().begin(), target.symbols().end(),
                                    [this](SymbolId s) { return known_symbol(s); });
      }
      const NameLookup &lookup = reference.lookup;
      // Every kind but Direct is taken to carry a global symbol, and the class-local kind carries
      // a class symbol in addition.
      if (lookup.kind() != NameLookupKind::Direct) {
        symbols_known = symbols_known && known_symbol(lookup.global_symbol());
      }
      if (lookup.kind() == NameLookupKind::ClassLocalThenGlobalThenBuiltin) {
        symbols_known = symbols_known && known_symbol(lookup.class_symbol());
      }
      if (!symbols_known) {
        // The module test has to sit in the else branch, because it indexes the symbol table and
        // may do so just once the symbol is known to exist.
        fault("reference", i, "lexical target or lookup names a symbol that does not exist");
      } else if (target.kind() == ResolutionKind::Resolved &&
                 m_.symbols[target.symbol()].module != reference.module) {
        fault("reference", i, "resolves to a symbol of another module");
      }
      if (reference.binding_state.kind() == ReferenceBindingStateKind::Analyzed) {
        AnalyzedBindingState state = reference.binding_state.analyzed_state();
        const BindingSet *set = m_.binding_sets.find(state.bindings);
        if (set == nullptr || !m_.flow_uncertainty_sets.contains(state.uncertainty)) {
          // Testing for null first lets the next branch read the set's bindings. A binding that is
          // missing, or whose symbol is missing, gives null there and passes, since the set and
          // binding checks report those.
          fault("reference", i, "flow state names a set that does not exist");
        } else if (std::any_of(set->bindings.begin(), set->bindings.end(), [&](BindingId b) {
                     const Symbol *bound =
                         m_.bindings.contains(b) ? m_.symbols.find(m_.bindings[b].symbol) : nullptr;
                     return bound != nullptr && bound->module != reference.module;
                   })) {
          fault("reference", i, "flow state sees a binding of another module");
        }
      }
    }
    // The annotation list: one entry per annotated reference, in reference order, each naming
    // a scope of the reference's module.
    for (size_t at = 0; at < m_.reference_annotations.size(); ++at) {
      const ReferenceAnnotation &entry = m_.reference_annotations[at];
      // The strict comparison with the entry before enforces both order and uniqueness: for
      // references 2, 5, 5 the third entry fails. The existence test also guards the lookup by
      // reference below, which the skip keeps from running.
      if (!m_.references.contains(entry.reference) ||
          (at > 0 && !(m_.reference_annotations[at - 1].reference < entry.reference))) {
        fault("reference", entry.reference.value,
              "annotation semantics name no reference or are out of order");
        continue;
      }
      const Scope *evaluated = m_.scopes.find(entry.semantics.scope);
      if (evaluated == nullptr || evaluated->module != m_.references[entry.reference].module) {
        fault("reference", entry.reference.value,
              "annotation semantics name no scope of its module");
      }
    }
  }

  // Tests the link from group to definition, the counterpart of the overload part of
  // check_definitions. A change to membership has to update the group's list and the definition's
  // role and group id together.
  void check_overload_groups() {
    for (uint32_t i = 0; i < m_.overload_groups.size(); ++i) {
      const OverloadGroup &group = m_.overload_groups[OverloadGroupId(i)];
      if (group.id != OverloadGroupId(i)) {
        fault("overload_group", i, "id differs from its position");
      }
      if (!m_.scopes.contains(group.scope)) {
        fault("overload_group", i, "scope names no scope");
      }
      bool known = std::all_of(group.declarations.begin(), group.declarations.end(),
                               [this](DefinitionId d) { return m_.definitions.contains(d); });
      if (!known || (group.implementation && !m_.definitions.contains(*group.implementation))) {
        fault("overload_group", i, "names a definition that does not exist");
        // The remaining tests index the definition table with these ids, so a group with an
        // unknown member is left here.
        continue;
      }
      if (group.declarations.empty() || !ascending_without_repeats(group.declarations)) {
        // Being in the else branch guarantees a non-empty list before its last item is read. With
        // declarations 4 and 6 an implementation of 9 passes, while 5 or 6 fails.
        fault("overload_group", i, "declarations are empty or not in definition order");
      } else if (group.implementation && !(group.declarations.back() < *group.implementation)) {
        fault("overload_group", i, "implementation does not follow its declarations");
      }
      for (DefinitionId id : group.declarations) {
        const Definition &declaration = m_.definitions[id];
        if (declaration.role != DefinitionRole::OverloadDeclaration ||
            declaration.overload_group != group.id || declaration.reportable) {
          fault("overload_group", i,
                "a declaration is not a non-reportable overload declaration of this group");
        }
      }
      if (group.implementation) {
        const Definition &implementation = m_.definitions[*group.implementation];
        if (implementation.role != DefinitionRole::OverloadImplementation ||
            implementation.overload_group != group.id) {
          fault("overload_group", i, "implementation is not the overload implementation of it");
        }
      }
      // A copy, because the implementation is appended for the common test below and the model
      // itself is const.
      auto members = group.declarations;
      if (group.implementation) {
        members.push_back(*group.implementation);
      }
      for (DefinitionId id : members) {
        const Definition &member = m_.definitions[id];
        const Binding *binding = m_.bindings.find(member.binding);
        // The scope of a member is reached through its binding's symbol, as the scope stored in a
        // definition is the one it opens, not the one it is bound in.
        const Symbol *bound = binding != nullptr ? m_.symbols.find(binding->symbol) : nullptr;
        if (member.name != group.name || bound == nullptr || bound->scope != group.scope) {
          fault("overload_group", i, "a member is not a definition of its name in its scope");
        }
      }
    }
  }

  void check_internal_candidates() {
    // Before the Complete stage the table may be empty or shorter than the definitions, but rows
    // already present are still checked in full.
    if (stage_ == SemanticModelStage::Complete &&
        m_.internal_candidates.size() != m_.definitions.size()) {
      fault("internal_candidates", static_cast<uint32_t>(m_.internal_candidates.size()),
            "count differs from definitions");
    }
    for (uint32_t i = 0; i < m_.internal_candidates.size(); ++i) {
      const InternalCandidate &candidate = m_.internal_candidates[InternalCandidateId(i)];
      if (candidate.id != InternalCandidateId(i)) {
        fault("internal_candidate", i, "id differs from its position");
      }
      if (candidate.definition != DefinitionId(i)) {
        fault("internal_candidate", i, "does not judge the definition with its id");
      }
      if (!ascending_without_repeats(candidate.reasons) ||
          !ascending_without_repeats(candidate.inbound_references)) {
        fault("internal_candidate", i, "reasons or inbound references are not ascending");
      }
      bool known =
          std::all_of(candidate.inbound_references.begin(), candidate.inbound_references.end(),
                      [this](ReferenceId r) { return m_.references.contains(r); });
      if (!known) {
        fault("internal_candidate", i, "names a reference that does not exist");
        // The verdict check indexes the reference table with the inbound references, so it must
        // not run while one of them is unknown.
        continue;
      }
      const Definition *definition = m_.definitions.find(candidate.definition);
      if (definition == nullptr) {
        continue;
      }
      check_candidate_verdict(i, candidate, *definition);
    }
  }

  // The verdict agrees with its definition: rule by kind, the same removal risk, the reasons the
  // definition's role and reportability call for, and inbound reads of its own module only.
  void check_candidate_verdict(uint32_t i, const InternalCandidate &candidate,
                               const Definition &definition) {
    using Reason = InternalCandidateReason;
    if (candidate.rule != internal_candidate_rule_for(definition.kind)) {
      fault("internal_candidate", i, "rule does not follow the definition's kind");
    }
    if (candidate.removal_risk != definition.removal_risk) {
      fault("internal_candidate", i, "removal risk differs from the definition's");
    }
    if (std::any_of(candidate.inbound_references.begin(), candidate.inbound_references.end(),
                    [&](ReferenceId r) { return m_.references[r].module != definition.module; })) {
      fault("internal_candidate", i, "an inbound reference is of another module");
    }
    // The comparison is by exact content and order, so a candidate must carry both reasons and no
    // others.
    const std::vector<Reason> unreferenced{Reason::NoSameModuleReferences,
                                           Reason::CrossModuleAnalysisDeferred};
    const bool is_candidate = candidate.disposition == InternalCandidateDisposition::Candidate;
    // Works both ways: a Candidate without exactly this pair fails, and so does another
    // disposition that has the pair. A Candidate must also have no inbound references, in line
    // with its first reason.
    if (is_candidate != (candidate.reasons == unreferenced) ||
        (is_candidate && !candidate.inbound_references.empty())) {
      fault("internal_candidate", i, "disposition does not match its reasons and references");
    }
    std::vector<Reason> expected;
    // The overload role is tested first because overload declarations are themselves
    // non-reportable. Such a definition must give the overload reason alone, not the
    // non-reportable one.
    if (definition.role == DefinitionRole::OverloadDeclaration) {
      expected = {Reason::OverloadDeclaration};
    } else if (!definition.reportable) {
      expected = {Reason::NonReportableDefinition};
    }
    const bool judged_by_definition =
        candidate.reasons == std::vector<Reason>{Reason::OverloadDeclaration} ||
        candidate.reasons == std::vector<Reason>{Reason::NonReportableDefinition};
    // When nothing is expected, the definition is reportable and no overload declaration, so
    // neither of the two reasons reserved for those cases may stand alone as its verdict.
    // Otherwise the reasons must equal the expected list exactly.
    if (expected.empty() ? judged_by_definition : candidate.reasons != expected) {
      fault("internal_candidate", i,
            "reasons do not follow the definition's role and reportability");
    }
  }

  const SemanticModel &m_;
  SemanticModelStage stage_;
  std::vector<std::string> faults_;
};

} // namespace

// Faults come back in the order the checks run and, within one pass over a table, in row order, so
// the result is the same for the same model and stage.
std::vector<std::string> check_semantic_model(const SemanticModel &model,
                                              SemanticModelStage stage) {
  return Checker(model, stage).run();
}

} // namespace tarvex
