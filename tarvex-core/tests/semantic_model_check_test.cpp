/*
 * Builds one small consistent model, then checks that check_semantic_model finds no fault in it
 * and names the expected fault once part of it has been altered. The table of cases takes a fresh
 * model for each entry, applies a lambda that edits the model's records directly, and looks for an
 * exact message in the returned list. Those edits address records by fixed ids, so they depend on
 * the order in which the model is built. The last test compares the two stages: Inventoried
 * accepts a missing overload group and missing candidates, which Complete reports.
 */
#include "tarvex_core/semantic/semantic_model_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tarvex_core/semantic/semantic_model_builder.h"

namespace tarvex {
namespace {

// A small model as the walk, the flow analysis and definition effects would leave it:
//   module 1 (module 0 failed to load):  def f(): ...   f()   with f rebound once.
SemanticModel well_formed_model() {
  // Ids count from 0 in order of creation and the cases below rely on that: scope and context 0
  // belong to the module and 1 to the body of f, binding 0 is the def and binding 1 the later
  // assignment. Adding a record earlier in this function shifts the ids that the cases edit.
  SemanticModelBuilder builder;
  const ModuleId module(1);
  ScopeAndContext top = builder.add_scope(
      {.name = "pkg", .range = SourceRange{0, 60}, .module = module, .kind = ScopeKind::Module});
  builder.add_module_record(
      ModuleRecord{module, FileId(1), "pkg", "pkg/__init__.py", false, OriginDomain::Production,
                   OriginEvidence::DefaultProduction, top.scope, top.context});
  SymbolId f = builder.intern_symbol(module, top.scope, "f");
  BindingId f_binding =
      builder.add_binding({0, 20}, {4, 5}, module, f, BindingKind::FunctionDefinition);
  ScopeAndContext body = builder.add_scope({.name = "pkg::f",
                                            .parent_scope = top.scope,
                                            .parent_context = top.context,
                                            .range = {0, 20},
                                            .module = module,
                                            .kind = ScopeKind::Function});
  // The definition ties the binding of f in the module scope to the scope and context of its body.
  // All three must name the definition back, which is why the binding and the body are added
  // first.
  DefinitionId definition = builder.add_definition({.name = builder.intern_name("f"),
                                                    .qualified_name = "pkg::f",
                                                    .range = {0, 20},
                                                    .name_range = {4, 5},
                                                    .module = module,
                                                    .binding = f_binding,
                                                    .scope = body.scope,
                                                    .context = body.context,
                                                    .kind = DefinitionKind::Function,
                                                    .reportable = true,
                                                    .is_async = false,
                                                    .origin_domain = OriginDomain::Production});
  // This rebinding starts at 40, after the read at 30, so the read sees binding 0 alone. Binding 1
  // has order 1 in its module and replaces binding 0, because both bind the same symbol.
  builder.add_binding({40, 45}, {40, 41}, module, f, BindingKind::Assignment);

  Reference read;
  read.module = module;
  read.source_scope = top.scope;
  read.source_spelling = read.semantic_name = builder.intern_name("f");
  read.lexical_target = Resolution::resolved(f);
  read.lookup = NameLookup::global_then_builtin(f);
  read.role = ReferenceRole::Call;
  read.span = {30, 31};
  // The read sees a set holding just the def's binding, and its uncertainty set is empty. Cases
  // below reach both sets as id 0.
  read.binding_state = ReferenceBindingState::analyzed(
      {ReadReachability::MayExecute, builder.intern_binding_set({f_binding}), ResidualLookup::None,
       builder.intern_flow_uncertainty_set({})});
  ReferenceId reference = builder.add_reference(std::move(read));

  // The call at 30 is in the module of f, so the candidate is suppressed, with that reason and
  // that reference listed. Disposition, reasons and references must agree, and the removal risk
  // must equal the one on the definition.
  builder.add_internal_candidate(definition, InternalCandidateRule::UnreferencedFunction,
                                 InternalCandidateDisposition::Suppressed,
                                 {InternalCandidateReason::HasSameModuleReferences}, {reference},
                                 RemovalRisk::no_known_definition_effects());
  return finish_semantic_model(std::move(builder));
}

TEST(CheckSemanticModel, AWellFormedModelHasNoFaults) {
  SemanticModel model = well_formed_model();
  EXPECT_EQ(check_semantic_model(model, SemanticModelStage::Complete), std::vector<std::string>{});
  // An empty model passes even when complete: it has no records to fault, and its zero candidates
  // match its zero definitions.
  EXPECT_EQ(check_semantic_model(SemanticModel(), SemanticModelStage::Complete),
            std::vector<std::string>{});
}

TEST(CheckSemanticModel, EachBrokenRuleIsNamed) {
  struct Case {
    const char *name;
    std::function<void(SemanticModel &)> corrupt;
    std::string expected;
  };
  const Case cases[] = {
      {"scope and context disagree on the range",
       [](SemanticModel &m) {
         // Scope 1 keeps {0, 20}, so its context now ends one short of it.
         m.contexts[ContextId(1)].range = {0, 19};
       },
       "context 1: does not match its scope (id, module, range, owner or kind)"},
      {"context kind does not correspond",
       [](SemanticModel &m) { m.contexts[ContextId(1)].kind = ContextKind::ClassBody; },
       "context 1: does not match its scope (id, module, range, owner or kind)"},
      {"a binding replaces the wrong one",
       [](SemanticModel &m) { m.bindings[BindingId(1)].replaces.reset(); },
       "binding 1: does not replace the binding of its symbol made just before it"},
      {"a binding's order skips",
       [](SemanticModel &m) {
         // Binding 1 has one earlier binding in its module, so its order must be 1; the added run
         // makes it start at 2.
         m.binding_runs.push_back(BindingRun{.first = BindingId(1), .first_order = 2});
       },
       "binding 1: order does not count the earlier bindings of its module"},
      {"a definition's binding does not name it",
       [](SemanticModel &m) { m.bindings[BindingId(0)].definition.reset(); },
       "definition 0: binding, scope or context does not name it back"},
      {"review risk without effects",
       [](SemanticModel &m) {
         // The definition has no effects, so a risk that asks for review has nothing to rest on.
         m.definitions[DefinitionId(0)].removal_risk =
             RemovalRisk::review(DefinitionEffectSetId(0));
       },
       "definition 0: removal risk without effects is not no_known_definition_effects"},
      {"an unsorted binding set",
       [](SemanticModel &m) {
         // Both bindings exist, so the descending order is what breaks the set.
         m.binding_sets[BindingSetId(0)].bindings = {BindingId(1), BindingId(0)};
       },
       "binding_set 0: items are not ascending without repeats"},
      {"a repeated set",
       [](SemanticModel &m) {
         // Set 0 is already empty. Interned sets must differ in contents, so that equal ids and
         // equal contents mean the same thing.
         m.flow_uncertainty_sets.push_back(FlowUncertaintySet{FlowUncertaintySetId(1), {}});
       },
       "flow_uncertainty_set 1: repeats the contents of an earlier set"},
      {"two symbols for one scope and name",
       [](SemanticModel &m) {
         // Id 1 is the next free position; the clash is with symbol 0, which has the same scope
         // and name.
         m.symbols.push_back(
             Symbol{SymbolId(1), ModuleId(1), ScopeId(0), m.symbols[SymbolId(0)].name});
       },
       "symbol 1: repeats the scope and name of an earlier symbol"},
      {"a read sees a binding set that does not exist",
       [](SemanticModel &m) {
         // The uncertainty set 0 exists and binding set 5 does not, so one bad id out of two is
         // enough.
         m.references[ReferenceId(0)].binding_state =
             ReferenceBindingState::analyzed({ReadReachability::MayExecute, BindingSetId(5),
                                              ResidualLookup::None, FlowUncertaintySetId(0)});
       },
       "reference 0: flow state names a set that does not exist"},
      {"a read of an unknown symbol",
       [](SemanticModel &m) {
         // The first target is real and the second is not, so the check has to look past the first
         // one.
         m.references[ReferenceId(0)].lexical_target =
             Resolution::ambiguous({SymbolId(0), SymbolId(8)});
       },
       "reference 0: lexical target or lookup names a symbol that does not exist"},
      {"annotation semantics evaluated in no scope",
       [](SemanticModel &m) {
         m.reference_annotations.push_back(
             {ReferenceId(0),
              {AnnotationEvaluation::Eager, ReferencePhase::DefinitionTime, ScopeId(9)}});
       },
       "reference 0: annotation semantics name no scope of its module"},
      {"annotation semantics of no reference",
       [](SemanticModel &m) {
         // Here the scope is valid and the reference is not, the reverse of the case before.
         m.reference_annotations.push_back(
             {ReferenceId(3),
              {AnnotationEvaluation::Eager, ReferencePhase::DefinitionTime, ScopeId(0)}});
       },
       "reference 3: annotation semantics name no reference or are out of order"},
      {"a status entry out of place",
       [](SemanticModel &m) { m.context_flow_statuses[ContextId(1)].context = ContextId(0); },
       "context_flow_status 1: entry does not name the context at its position"},
      {"a module record whose scope is a function scope",
       [](SemanticModel &m) {
         // The record is copied before push_back, which could otherwise move the element it came
         // from. Scope 1 is the body of f and belongs to module 1, so it cannot be the module
         // scope of module 2.
         ModuleRecord record = *m.modules.find(ModuleId(1));
         record.id = ModuleId(2);
         record.file = FileId(2);
         record.scope = ScopeId(1);
         record.context = ContextId(0);
         m.modules.push_back(record);
       },
       "module 2: scope is not a module scope of this module"},
      {"an overload declaration without its group once complete",
       [](SemanticModel &m) {
         m.definitions[DefinitionId(0)].role = DefinitionRole::OverloadDeclaration;
       },
       "definition 0: overload role without an overload group"},
      {"a class that does not run its body",
       [](SemanticModel &m) { m.definitions[DefinitionId(0)].kind = DefinitionKind::Class; },
       "definition 0: class without class_body_execution among its effects"},
      {"an effect code beyond the enumeration",
       [](SemanticModel &m) {
         // The cast gives the enumeration a value past its last effect, which the check must
         // reject as a number.
         m.definition_effect_sets.push_back(
             DefinitionEffectSet{DefinitionEffectSetId(1), {static_cast<DefinitionEffect>(8)}});
       },
       "definition_effect_set 1: holds an effect that does not exist"},
      {"a group listing a normal definition as a declaration",
       [](SemanticModel &m) {
         // Definition 0 keeps its normal role and stays reportable, so it cannot be listed as a
         // declaration.
         m.overload_groups.push_back(OverloadGroup{OverloadGroupId(0),
                                                   ScopeId(0),
                                                   m.definitions[DefinitionId(0)].name,
                                                   {DefinitionId(0)},
                                                   std::nullopt});
       },
       "overload_group 0: a declaration is not a non-reportable overload declaration of this "
       "group"},
      {"a group in another scope than its members'",
       [](SemanticModel &m) {
         // Role, reportability and group id are all set to agree with the group, which leaves the
         // scope as the mismatch. Scope 1 is the definition's own body; the name f is bound in
         // scope 0, and that is where its group belongs.
         Definition &d = m.definitions[DefinitionId(0)];
         d.role = DefinitionRole::OverloadDeclaration;
         d.reportable = false;
         d.overload_group = OverloadGroupId(0);
         m.overload_groups.push_back(OverloadGroup{
             OverloadGroupId(0), ScopeId(1), d.name, {DefinitionId(0)}, std::nullopt});
       },
       "overload_group 0: a member is not a definition of its name in its scope"},
      {"a candidate under the class rule for a function",
       [](SemanticModel &m) {
         m.internal_candidates[InternalCandidateId(0)].rule =
             InternalCandidateRule::UnreferencedClass;
       },
       "internal_candidate 0: rule does not follow the definition's kind"},
      {"a candidate with another removal risk",
       [](SemanticModel &m) {
         m.internal_candidates[InternalCandidateId(0)].removal_risk = RemovalRisk::unknown();
       },
       "internal_candidate 0: removal risk differs from the definition's"},
      {"a candidate that is referenced",
       [](SemanticModel &m) {
         // The reason and the reference still say that f is used, which contradicts an open
         // candidate.
         m.internal_candidates[InternalCandidateId(0)].disposition =
             InternalCandidateDisposition::Candidate;
       },
       "internal_candidate 0: disposition does not match its reasons and references"},
      {"a reportable definition judged as an overload declaration",
       [](SemanticModel &m) {
         // The definition is still normal and reportable, so this reason does not follow from it.
         m.internal_candidates[InternalCandidateId(0)].reasons = {
             InternalCandidateReason::OverloadDeclaration};
       },
       "internal_candidate 0: reasons do not follow the definition's role and reportability"},
      {"a definition without its candidate once complete",
       [](SemanticModel &m) { m.internal_candidates = {}; },
       "internal_candidates 0: count differs from definitions"},
  };
  for (const Case &c : cases) {
    SemanticModel model = well_formed_model();
    c.corrupt(model);
    std::vector<std::string> faults = check_semantic_model(model, SemanticModelStage::Complete);
    // One edit can break several rules, so the expected text has to be among the faults rather
    // than the whole list. The message prints the full list to show what was reported instead.
    EXPECT_NE(std::find(faults.begin(), faults.end(), c.expected), faults.end())
        << c.name << ": got " << ::testing::PrintToString(faults);
  }
}

TEST(CheckSemanticModel, OverloadRolesAndCandidatesMayWaitUntilDefinitionEffects) {
  SemanticModel model = well_formed_model();
  model.definitions[DefinitionId(0)].role = DefinitionRole::OverloadDeclaration;
  model.internal_candidates = {};
  EXPECT_EQ(check_semantic_model(model, SemanticModelStage::Inventoried),
            std::vector<std::string>{});
  // The two faults are the overload role without a group and the candidate count of 0 against one
  // definition, both of which the table above shows one by one.
  EXPECT_EQ(check_semantic_model(model, SemanticModelStage::Complete).size(), 2u);
}

} // namespace
} // namespace tarvex
