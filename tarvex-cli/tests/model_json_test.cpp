/*
 * Pins down the JSON that the model writers emit, both the exact text of single records and the
 * content and key order of whole tables. One builder function assembles a small semantic model
 * whose ids follow from the order of its calls, and the fixture builds it once and shares it
 * read-only among its tests. Single records go through a fresh writer and are compared as text,
 * while whole documents are parsed back with their key order kept. Small variant values are also
 * rendered without a model, and an empty model covers the case of no rows.
 */
#include "tarvex_cli/json/model_json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "tarvex_core/semantic/semantic_model_builder.h"

namespace tarvex {
namespace {

using ordered_json = nlohmann::ordered_json;

// Written as the module of each record of the main module; its scope and context are also number
// 0, so the JSON shows 0 for all three.
constexpr ModuleId kMod{0};
constexpr ModuleId kOther{2}; // module 1 failed to load: the modules table has a gap

// A function or class bound in `scope`, with its own scope and context.
DefinitionId add_def(SemanticModelBuilder &b, std::string_view name, std::string qualified,
                     SymbolId symbol, BindingKind binding_kind, DefinitionKind kind,
                     SourceRange range, SourceRange name_range, bool reportable = true,
                     bool is_async = false) {
  // The binding is made first because the definition record below needs its id. Bindings and
  // definitions are numbered separately: the second g becomes binding 5 but definition 3, since
  // the two x assignments take binding ids as well.
  BindingId binding = b.add_binding(range, name_range, kMod, symbol, binding_kind);
  // Any kind other than Function gets a class scope, so a further definition kind would need its
  // own case here.
  ScopeKind scope_kind = kind == DefinitionKind::Function ? ScopeKind::Function : ScopeKind::Class;
  // Each call yields a scope and a context together, which keeps their ids equal throughout the
  // sample. The parents are fixed at 0, so this helper suits only definitions directly in the
  // first module, and that module's scope must already have been added.
  ScopeAndContext opened = b.add_scope({.name = qualified,
                                        .parent_scope = ScopeId(0),
                                        .parent_context = ContextId(0),
                                        .range = range,
                                        .module = kMod,
                                        .kind = scope_kind});
  // The record ties together the binding, scope and context made above. Neither add_binding nor
  // add_scope is told about the definition, yet the JSON expected for them carries "definition"
  // and "owner_definition", so these ids must be the ones just returned.
  return b.add_definition({.name = b.intern_name(name),
                           .qualified_name = qualified,
                           .range = range,
                           .name_range = name_range,
                           .module = kMod,
                           .binding = binding,
                           .scope = opened.scope,
                           .context = opened.context,
                           .kind = kind,
                           .reportable = reportable,
                           .is_async = is_async,
                           .origin_domain = OriginDomain::Production});
}

// One small model that holds every optional member both present and absent and every variant
// of the reference records at least once.
//
//   scopes/contexts: 0 module pkg.mod, 1 f, 2 C, 3 g, 4 g, 5 h, 6 h, 7 module pkg.café
//   symbols: 0 f, 1 C, 2 x, 3 g, 4 h (module scope), 5 x (class C)
//   bindings: 0 f, 1 x, 2 x (replaces 1), 3 C, 4 g, 5 g, 6 h, 7 h
//   definitions: 0 f, 1 C (review), 2 g, 3 g (group 0, no implementation), 4 h, 5 h (group 1)
SemanticModel sample_model() {
  // Ids count up from 0 in call order within each table, and the tests below hard-code them. A
  // call inserted in the middle shifts every later id of that table, so new records belong at the
  // end of their kind, with the table above and the expected counts updated.
  SemanticModelBuilder b;
  // Must be the first scope: add_def and the symbols below refer to it as ScopeId(0) and
  // ContextId(0). It is given no parent, which is what makes the writer leave out the parent key.
  b.add_scope({.name = "pkg.mod", .range = {0, 200}, .module = kMod, .kind = ScopeKind::Module});
  // The order of these five calls gives the symbols ids 0 to 4, whatever the order in which the
  // names are bound later. That is why x is symbol 2 although its first binding is number 1.
  SymbolId f = b.intern_symbol(kMod, ScopeId(0), "f");
  SymbolId c = b.intern_symbol(kMod, ScopeId(0), "C");
  SymbolId x = b.intern_symbol(kMod, ScopeId(0), "x");
  SymbolId g = b.intern_symbol(kMod, ScopeId(0), "g");
  SymbolId h = b.intern_symbol(kMod, ScopeId(0), "h");

  // Takes definition 0, binding 0, and scope and context 1. The first two references below use
  // that scope as their source.
  add_def(b, "f", "pkg.mod.f", f, BindingKind::FunctionDefinition, DefinitionKind::Function,
          {0, 40}, {4, 5});
  // The two bindings of x share one symbol, so the second is expected to report that it replaces
  // the first. They have no definition, which gives bindings without a "definition" key.
  b.add_binding({41, 46}, {41, 42}, kMod, x, BindingKind::Assignment);
  b.add_binding({47, 52}, {47, 48}, kMod, x, BindingKind::AugmentedAssignment);
  // Has to be the second add_def call, since the class scope is written as the literal ScopeId(2)
  // in the symbol and reference below.
  DefinitionId class_c = add_def(b, "C", "pkg.mod.C", c, BindingKind::ClassDefinition,
                                 DefinitionKind::Class, {60, 100}, {66, 67});
  // The same name in another scope is another symbol: this x gets id 5 beside the module's x with
  // id 2. The pair serves the class-local lookup and the ambiguous target further down.
  SymbolId class_x = b.intern_symbol(kMod, ScopeId(2), "x");
  // The effects are passed in the reverse of the order in which they are expected in the JSON, so
  // the test of interned sets can tell sorting from mere copying. The set gets id 1, because the
  // table is expected to hold the empty set as id 0.
  DefinitionEffectSetId effects = b.intern_definition_effect_set(
      {DefinitionEffect::ClassBaseEvaluation, DefinitionEffect::DecoratorApplication});
  // add_def takes no effects or risk, so both are set afterwards. The same set id goes into both
  // fields, and the JSON therefore shows 1 under "definition_effects" and again inside
  // "removal_risk".
  b.definition_mut(class_c).definition_effects = effects;
  b.definition_mut(class_c).removal_risk = RemovalRisk::review(effects);

  // The two trailing arguments make this g not reportable and async. It is the only async
  // definition in the model, so the definitions test looks here for "is_async": true.
  DefinitionId g1 = add_def(b, "g", "pkg.mod.g", g, BindingKind::FunctionDefinition,
                            DefinitionKind::Function, {101, 120}, {111, 112}, false, true);
  DefinitionId g2 = add_def(b, "g", "pkg.mod.g", g, BindingKind::FunctionDefinition,
                            DefinitionKind::Function, {121, 140}, {125, 126}, false);
  // A group is built from definition ids, so both declarations must exist first. With std::nullopt
  // for the implementation, the group's JSON ends after the declarations.
  OverloadGroupId g_group = b.add_overload_group(ScopeId(0), "g", {g1, g2}, std::nullopt);
  // The group does not set these fields through this call alone as far as the sample relies on it:
  // role and group id are written into each member explicitly, and both must agree with the
  // group's own lists.
  for (DefinitionId d : {g1, g2}) {
    b.definition_mut(d).role = DefinitionRole::OverloadDeclaration;
    b.definition_mut(d).overload_group = g_group;
  }
  DefinitionId h1 = add_def(b, "h", "pkg.mod.h", h, BindingKind::FunctionDefinition,
                            DefinitionKind::Function, {141, 160}, {145, 146}, false);
  // The implementation stays reportable by default, unlike the declaration before it. It is
  // definition 5, the id expected under "implementation".
  DefinitionId h2 = add_def(b, "h", "pkg.mod.h", h, BindingKind::FunctionDefinition,
                            DefinitionKind::Function, {161, 180}, {165, 166});
  // Only h1 is listed as a declaration; h2 is passed separately as the implementation. The group's
  // JSON is therefore expected to hold [4] and 5, not [4, 5].
  OverloadGroupId h_group = b.add_overload_group(ScopeId(0), "h", {h1}, h2);
  b.definition_mut(h1).role = DefinitionRole::OverloadDeclaration;
  b.definition_mut(h2).role = DefinitionRole::OverloadImplementation;
  // Gives the model its one definition of unknown risk, next to the review risk of C and the
  // default risk of f.
  b.definition_mut(h2).removal_risk = RemovalRisk::unknown();
  for (DefinitionId d : {h1, h2})
    b.definition_mut(d).overload_group = h_group;

  // Added after all definitions so that it takes scope and context 7 and leaves the ids 1 to 6 of
  // the definitions alone. The escaped bytes are the UTF-8 form of é.
  ScopeAndContext other = b.add_scope(
      {.name = "pkg.caf\xc3\xa9", .range = {0, 10}, .module = kOther, .kind = ScopeKind::Module});

  // Passed as 2, 0 and expected back as [0, 2]. This set gets id 0 and the empty one below gets id
  // 1, so an empty binding set is a table row of its own and not a missing value.
  BindingSetId two = b.intern_binding_set({BindingId(2), BindingId(0)});
  BindingSetId none = b.intern_binding_set({});
  // Here the empty set is interned first, so id 0 means no uncertainty and id 1 holds the two
  // reasons below, again passed in the reverse of their expected order.
  FlowUncertaintySetId certain = b.intern_flow_uncertainty_set({});
  FlowUncertaintySetId uncertain = b.intern_flow_uncertainty_set(
      {FlowUncertainty::SuspensionPoint, FlowUncertainty::OpaqueCallMayMutateGlobal});

  // Reference 0 is the fully resolved case. The id is left at its default, and the tests expect
  // ids that match the order of the add_reference calls. No source context is given either; the
  // JSON is expected to show the one that belongs to the source scope.
  b.add_reference(Reference{
      .id = ReferenceId(),
      .module = kMod,
      .source_scope = ScopeId(1),
      .source_spelling = b.intern_name("x"),
      .semantic_name = b.intern_name("x"),
      .lexical_target = Resolution::resolved(x),
      .phase = ReferencePhase::BodyRuntime,
      .role = ReferenceRole::Value,
      .lookup = NameLookup::global_then_builtin(x),
      .origin_domain = OriginDomain::Production,
      .binding_state = ReferenceBindingState::analyzed(
          {ReadReachability::MayExecute, two, ResidualLookup::None, certain}),
      .span = {30, 31},
  });
  // Reference 1 combines an unresolved target with a state that was not analyzed, so two nested
  // reason objects appear in one record: one with only a kind, the other with a kind and a detail.
  b.add_reference(Reference{
      .id = ReferenceId(),
      .module = kMod,
      .source_scope = ScopeId(1),
      .source_spelling = b.intern_name("f"),
      .semantic_name = b.intern_name("f"),
      .lexical_target = Resolution::unresolved(UnresolvedReason::MissingNonlocalBinding),
      .phase = ReferencePhase::BodyRuntime,
      .role = ReferenceRole::Call,
      .lookup = NameLookup::direct(),
      .origin_domain = OriginDomain::Test,
      .binding_state = ReferenceBindingState::not_analyzed(
          FlowFailureReason::resource_budget_exceeded(FlowBudget::WorklistIterations)),
      .span = {32, 33},
  });
  // Reference 2 is the only one with the second argument, so only its JSON has
  // "annotation_semantics". Its two names differ because Python mangles a private name inside a
  // class: __y within C becomes _C__y. The writer must keep the spelling and the semantic name
  // apart.
  b.add_reference(
      Reference{
          .id = ReferenceId(),
          .module = kMod,
          .source_scope = ScopeId(2),
          .source_spelling = b.intern_name("__y"),
          .semantic_name = b.intern_name("_C__y"),
          .lexical_target = Resolution::external(),
          .phase = ReferencePhase::DefinitionTime,
          .role = ReferenceRole::Annotation,
          .lookup = NameLookup::class_local_then_global_then_builtin(class_x, x),
          .origin_domain = OriginDomain::Unknown,
          .binding_state = ReferenceBindingState::not_applicable(),
          .span = {70, 73},
      },
      AnnotationSemantics{AnnotationEvaluation::Stringified, ReferencePhase::LazyAnnotation,
                          ScopeId(2)});
  // Reference 3 uses the second set of each table, so its ids are 1 where reference 0 has 0.
  // Mixing up the binding set and its neighbours would otherwise pass unnoticed more easily.
  b.add_reference(Reference{
      .id = ReferenceId(),
      .module = kMod,
      .source_scope = ScopeId(0),
      .source_spelling = b.intern_name("x"),
      .semantic_name = b.intern_name("x"),
      .lexical_target = Resolution::ambiguous({x, class_x}),
      .phase = ReferencePhase::DefinitionTime,
      .role = ReferenceRole::BaseClass,
      .lookup = NameLookup::direct(),
      .origin_domain = OriginDomain::Production,
      .binding_state = ReferenceBindingState::analyzed(
          {ReadReachability::Unreachable, none, ResidualLookup::UnboundLocal, uncertain}),
      .span = {62, 63},
  });

  // Only contexts 1 and 2 get a status here. The other six are left alone and are expected to come
  // out as complete, so the status table still has one row for each context.
  b.set_context_flow_status(
      ContextId(1), ContextFlowStatus::unsupported(
                        FlowFailureReason::resource_budget_exceeded(FlowBudget::BlockCount)));
  b.set_context_flow_status(ContextId(2),
                            ContextFlowStatus::unsupported(FlowFailureReason::unsupported_flow()));

  // The empty list of inbound references is deliberate test data: it must be written as [] and not
  // dropped like an absent optional member.
  b.add_internal_candidate(DefinitionId(0), InternalCandidateRule::UnreferencedFunction,
                           InternalCandidateDisposition::Candidate,
                           {InternalCandidateReason::NoSameModuleReferences}, {},
                           RemovalRisk::no_known_definition_effects());
  // The reference ids 2 and 3 point at records added above, so the candidates come after the
  // references. The risk reuses the effect set of the class and is expected to show the same id,
  // 1.
  b.add_internal_candidate(class_c, InternalCandidateRule::UnreferencedClass,
                           InternalCandidateDisposition::Suppressed,
                           {InternalCandidateReason::HasSameModuleReferences,
                            InternalCandidateReason::UnresolvedOrUnsupportedReference},
                           {ReferenceId(2), ReferenceId(3)}, RemovalRisk::review(effects));

  // Module records are added last, and they take their scope and context ids as given. The domain
  // is Test here while the definitions say Production, so the test can see that a module's domain
  // is written from its own record.
  b.add_module_record(ModuleRecord{
      .id = kMod,
      .file = FileId(0),
      .name = "pkg.mod",
      .path = "src/pkg/mod.py",
      .future_annotations = true,
      .origin_domain = OriginDomain::Test,
      .origin_evidence = OriginEvidence::PytestTestPath,
      .scope = ScopeId(0),
      .context = ContextId(0),
  });
  // The path holds both a non-ASCII letter and double quotes, so a writer that failed to escape
  // the quotes would produce text that does not parse. The scope and context come from the earlier
  // add_scope call, which gives 7 for both.
  b.add_module_record(ModuleRecord{
      .id = kOther,
      .file = FileId(2),
      .name = "pkg.caf\xc3\xa9",
      .path = "src/pkg/caf\xc3\xa9 \"draft\".py",
      .future_annotations = false,
      .origin_domain = OriginDomain::Unknown,
      .origin_evidence = OriginEvidence::DefaultProduction,
      .scope = other.scope,
      .context = other.context,
  });
  // The builder is moved from and must not be used after this; the finished model is all that the
  // tests see.
  return finish_semantic_model(std::move(b));
}

// One record or variant rendered on its own, at depth 0.
template <typename Write> std::string render(Write write) {
  // A fresh writer for each call means that nothing is indented by an enclosing object, so the
  // expected strings start at column 0 and indent by two spaces for each level.
  JsonWriter w;
  write(w);
  return w.take();
}

// The table writer emits only keys with their lists, so the caller has to open and close the
// object around it. Without that the text would not be a JSON document.
std::string render_references_document(const SemanticModel &model) {
  JsonWriter w;
  w.begin_object();
  write_references_tables(w, model);
  w.end_object();
  return w.take();
}

// Gives the keys in document order, which works only because ordered_json keeps insertion order;
// plain nlohmann::json would sort them by name and hide a wrong order.
std::vector<std::string> keys_of(const ordered_json &object) {
  std::vector<std::string> keys;
  for (const auto &[key, value] : object.items())
    keys.push_back(key);
  return keys;
}

// All tests of this fixture share one model, built before the first test and handed out only as a
// const reference. No test can change what another one sees, so they can run in any order or
// alone.
class ModelJsonTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { model_ = new SemanticModel(sample_model()); }
  // Resetting the pointer leaves nothing dangling, and a repeated run of the suite starts again
  // from null.
  static void TearDownTestSuite() {
    delete model_;
    model_ = nullptr;
  }
  // Valid only between suite set-up and tear-down, because the pointer is null outside that time.
  // It must not be used to initialize a static object.
  static const SemanticModel &model() { return *model_; }
  // The whole references document of the sample model, parsed back with its key order kept.
  static ordered_json references_document() {
    // Renders and parses anew on each call. The parser throws on malformed text, so a test that
    // uses this also fails when the writer's output is not valid JSON.
    return ordered_json::parse(render_references_document(model()));
  }

private:
  static SemanticModel *model_;
};

// A static data member that is not inline needs this one definition outside the class; null is its
// value until the suite is set up.
SemanticModel *ModelJsonTest::model_ = nullptr;

// Compares whole texts, so key order, indentation and the missing final newline all count. An
// absent member has no key at all: scope 0 goes straight from "kind" to "context", where scope 1
// has "parent" between them and "owner_definition" after "context".
TEST_F(ModelJsonTest, ModuleScopeLeavesOutParentAndOwnerWhileANestedScopeHasBoth) {
  EXPECT_EQ(render([](JsonWriter &w) { serialize_scope(w, model(), model().scopes[ScopeId(0)]); }),
            "{\n"
            "  \"id\": 0,\n"
            "  \"module\": 0,\n"
            "  \"kind\": \"module\",\n"
            "  \"context\": 0,\n"
            "  \"name\": \"pkg.mod\",\n"
            "  \"range\": {\n"
            "    \"start\": 0,\n"
            "    \"end\": 200\n"
            "  }\n"
            "}");
  EXPECT_EQ(render([](JsonWriter &w) { serialize_scope(w, model(), model().scopes[ScopeId(1)]); }),
            "{\n"
            "  \"id\": 1,\n"
            "  \"module\": 0,\n"
            "  \"kind\": \"function\",\n"
            "  \"parent\": 0,\n"
            "  \"context\": 1,\n"
            "  \"owner_definition\": 0,\n"
            "  \"name\": \"pkg.mod.f\",\n"
            "  \"range\": {\n"
            "    \"start\": 0,\n"
            "    \"end\": 40\n"
            "  }\n"
            "}");
}

// Binding 1 is the first of x and ends with its name range. Binding 2 rebinds the same symbol and
// adds "replaces": 1 after it. For the second one only the kind and the tail are checked, since
// the rest has the same shape.
TEST_F(ModelJsonTest, BindingEndsWithNameRangeOrWithTheBindingItReplaces) {
  EXPECT_EQ(
      render([](JsonWriter &w) { serialize_binding(w, model(), model().bindings[BindingId(1)]); }),
      "{\n"
      "  \"id\": 1,\n"
      "  \"module\": 0,\n"
      "  \"scope\": 0,\n"
      "  \"symbol\": 2,\n"
      "  \"kind\": \"assignment\",\n"
      "  \"name\": \"x\",\n"
      "  \"order\": 1,\n"
      "  \"range\": {\n"
      "    \"start\": 41,\n"
      "    \"end\": 46\n"
      "  },\n"
      "  \"name_range\": {\n"
      "    \"start\": 41,\n"
      "    \"end\": 42\n"
      "  }\n"
      "}");
  std::string replacing =
      render([](JsonWriter &w) { serialize_binding(w, model(), model().bindings[BindingId(2)]); });
  EXPECT_NE(replacing.find("  \"kind\": \"augmented_assignment\",\n"), std::string::npos);
  // Checking the end of the text also proves that "replaces" is the last key and that a comma
  // follows the name range only when another key comes after it.
  EXPECT_TRUE(replacing.ends_with("  \"name_range\": {\n"
                                  "    \"start\": 47,\n"
                                  "    \"end\": 48\n"
                                  "  },\n"
                                  "  \"replaces\": 1\n"
                                  "}"))
      << replacing;
}

// Definition 0 has no group, so "role" is followed directly by "definition_effects". That key is
// written even for the empty set, as id 0, while the risk object holds its tag and nothing else.
TEST_F(ModelJsonTest, DefinitionOutsideAnOverloadGroupWritesItsRiskWithoutContent) {
  EXPECT_EQ(render([](JsonWriter &w) {
              serialize_definition(w, model(), model().definitions[DefinitionId(0)]);
            }),
            "{\n"
            "  \"id\": 0,\n"
            "  \"module\": 0,\n"
            "  \"binding\": 0,\n"
            "  \"scope\": 1,\n"
            "  \"context\": 1,\n"
            "  \"kind\": \"function\",\n"
            "  \"name\": \"f\",\n"
            "  \"qualified_name\": \"pkg.mod.f\",\n"
            "  \"range\": {\n"
            "    \"start\": 0,\n"
            "    \"end\": 40\n"
            "  },\n"
            "  \"name_range\": {\n"
            "    \"start\": 4,\n"
            "    \"end\": 5\n"
            "  },\n"
            "  \"reportable\": true,\n"
            "  \"is_async\": false,\n"
            "  \"role\": \"normal\",\n"
            "  \"definition_effects\": 0,\n"
            "  \"removal_risk\": {\n"
            "    \"risk\": \"no_known_definition_effects\"\n"
            "  },\n"
            "  \"origin_domain\": \"production\"\n"
            "}");
}

// The state carries its tag in "state" and its content in "value", while the reason inside uses
// "kind" and "detail". The budget name must therefore end up two levels down, in
// binding_state.value.detail.
TEST_F(ModelJsonTest, UnresolvedReferenceNotAnalysedForItsBudgetNestsTheReasonInTheState) {
  EXPECT_EQ(render([](JsonWriter &w) {
              serialize_reference(w, model(), model().references[ReferenceId(1)]);
            }),
            "{\n"
            "  \"id\": 1,\n"
            "  \"module\": 0,\n"
            "  \"source_scope\": 1,\n"
            "  \"source_context\": 1,\n"
            "  \"source_spelling\": \"f\",\n"
            "  \"semantic_name\": \"f\",\n"
            "  \"lexical_target\": {\n"
            "    \"state\": \"unresolved\",\n"
            "    \"value\": {\n"
            "      \"kind\": \"missing_nonlocal_binding\"\n"
            "    }\n"
            "  },\n"
            "  \"lookup\": {\n"
            "    \"kind\": \"direct\"\n"
            "  },\n"
            "  \"binding_state\": {\n"
            "    \"state\": \"not_analyzed\",\n"
            "    \"value\": {\n"
            "      \"kind\": \"resource_budget_exceeded\",\n"
            "      \"detail\": \"worklist_iterations\"\n"
            "    }\n"
            "  },\n"
            "  \"phase\": \"body_runtime\",\n"
            "  \"role\": \"call\",\n"
            "  \"origin_domain\": \"test\",\n"
            "  \"span\": {\n"
            "    \"start\": 32,\n"
            "    \"end\": 33\n"
            "  }\n"
            "}");
}

// Covers the optional block in its place between "origin_domain" and "span". The record also has
// two variants without content, the external target and the state that does not apply, and for
// both the "value" key is left out rather than written as null. The symbols 5 and 2 are the x of
// the class and the x of the module.
TEST_F(ModelJsonTest, ExternalAnnotationReferenceWritesItsSemanticsBeforeTheSpan) {
  EXPECT_EQ(render([](JsonWriter &w) {
              serialize_reference(w, model(), model().references[ReferenceId(2)]);
            }),
            "{\n"
            "  \"id\": 2,\n"
            "  \"module\": 0,\n"
            "  \"source_scope\": 2,\n"
            "  \"source_context\": 2,\n"
            "  \"source_spelling\": \"__y\",\n"
            "  \"semantic_name\": \"_C__y\",\n"
            "  \"lexical_target\": {\n"
            "    \"state\": \"external\"\n"
            "  },\n"
            "  \"lookup\": {\n"
            "    \"kind\": \"class_local_then_global_then_builtin\",\n"
            "    \"class_symbol\": 5,\n"
            "    \"global_symbol\": 2\n"
            "  },\n"
            "  \"binding_state\": {\n"
            "    \"state\": \"not_applicable\"\n"
            "  },\n"
            "  \"phase\": \"definition_time\",\n"
            "  \"role\": \"annotation\",\n"
            "  \"origin_domain\": \"unknown\",\n"
            "  \"annotation_semantics\": {\n"
            "    \"evaluation\": \"stringified\",\n"
            "    \"phase\": \"lazy_annotation\",\n"
            "    \"scope\": 2\n"
            "  },\n"
            "  \"span\": {\n"
            "    \"start\": 70,\n"
            "    \"end\": 73\n"
            "  }\n"
            "}");
}

// The declarations are plain definition ids, one on each line, and no comma follows the list when
// the implementation is absent. The group that has an implementation is checked in the last test.
TEST_F(ModelJsonTest, OverloadGroupWithoutImplementationEndsWithItsDeclarations) {
  EXPECT_EQ(render([](JsonWriter &w) {
              serialize_overload_group(w, model(), model().overload_groups[OverloadGroupId(0)]);
            }),
            "{\n"
            "  \"id\": 0,\n"
            "  \"scope\": 0,\n"
            "  \"name\": \"g\",\n"
            "  \"declarations\": [\n"
            "    2,\n"
            "    3\n"
            "  ]\n"
            "}");
}

// The outer "status" is the key of the entry and the inner one is the tag of the variant, so the
// name appears twice by design. Context 0 was given no status in the sample.
TEST_F(ModelJsonTest, CompleteContextStatusHasNoReason) {
  EXPECT_EQ(render([](JsonWriter &w) {
              serialize_context_flow_status_entry(w, model(),
                                                  model().context_flow_statuses[ContextId(0)]);
            }),
            "{\n"
            "  \"context\": 0,\n"
            "  \"status\": {\n"
            "    \"status\": \"complete\"\n"
            "  }\n"
            "}");
}

// Needs no model: these serializers take only the writer and a value, so ids such as 7 or 12 are
// printed as they are and need not exist anywhere.
TEST(ModelJsonVariantTest, EveryVariantWritesItsTagAndOnlyDataCarryingOnesTheirContent) {
  struct Case {
    const char *name;
    std::string text;
    const char *expected;
  };
  // Turns each lambda into finished text while the array is being initialized, so each case holds
  // plain strings and the loop only has to compare them.
  auto of = [](auto write) { return render(write); };
  const Case cases[] = {
      {"resolved",
       of([](JsonWriter &w) { serialize_resolution(w, Resolution::resolved(SymbolId(7))); }),
       R"({"state": "resolved", "value": 7})"},
      {"ambiguous", of([](JsonWriter &w) {
         // The symbols are expected in the order given, 4 before 1. Unlike the interned sets, the
         // list of an ambiguous target is not sorted here.
         serialize_resolution(w, Resolution::ambiguous({SymbolId(4), SymbolId(1)}));
       }),
       R"({"state": "ambiguous", "value": [4, 1]})"},
      {"external", of([](JsonWriter &w) { serialize_resolution(w, Resolution::external()); }),
       R"({"state": "external"})"},
      {"unresolved", of([](JsonWriter &w) {
         // The reason is an object with a "kind", not a bare string, so "value" has a nested
         // object here where a resolved target has a number.
         serialize_resolution(w, Resolution::unresolved(UnresolvedReason::UnsupportedAnnotation));
       }),
       R"({"state": "unresolved", "value": {"kind": "unsupported_annotation"}})"},
      {"direct lookup", of([](JsonWriter &w) { serialize_name_lookup(w, NameLookup::direct()); }),
       R"({"kind": "direct"})"},
      {"global lookup", of([](JsonWriter &w) {
         serialize_name_lookup(w, NameLookup::global_then_builtin(SymbolId(3)));
       }),
       R"({"kind": "global_then_builtin", "global_symbol": 3})"},
      {"class-local lookup", of([](JsonWriter &w) {
         // Distinct ids make a swap visible: 9 must come out as the class symbol and 0 as the
         // global one. The 0 also shows that a zero id is written and not taken for an absent
         // value.
         serialize_name_lookup(
             w, NameLookup::class_local_then_global_then_builtin(SymbolId(9), SymbolId(0)));
       }),
       R"({"kind": "class_local_then_global_then_builtin", "class_symbol": 9, "global_symbol": 0})"},
      {"not applicable", of([](JsonWriter &w) {
         serialize_reference_binding_state(w, ReferenceBindingState::not_applicable());
       }),
       R"({"state": "not_applicable"})"},
      {"analyzed", of([](JsonWriter &w) {
         // The two sets appear only as their ids, 5 and 6; their contents belong to the tables of
         // the document. The line break inside the expected raw string is harmless because both
         // sides are parsed.
         serialize_reference_binding_state(
             w, ReferenceBindingState::analyzed({ReadReachability::Unreachable, BindingSetId(5),
                                                 ResidualLookup::RuntimeFreeVariable,
                                                 FlowUncertaintySetId(6)}));
       }),
       R"({"state": "analyzed", "value": {"reachability": "unreachable", "bindings": 5,
           "residual": "runtime_free_variable", "uncertainty": 6}})"},
      {"not analyzed, unsupported annotation", of([](JsonWriter &w) {
         // The counterpart of the budget case: this reason has a kind but no "detail", even when
         // it is nested in a state.
         serialize_reference_binding_state(
             w, ReferenceBindingState::not_analyzed(FlowFailureReason::unsupported_annotation()));
       }),
       R"({"state": "not_analyzed", "value": {"kind": "unsupported_annotation"}})"},
      {"budget reason", of([](JsonWriter &w) {
         // Only the budget reason carries a detail, which names the budget that ran out. The same
         // reason nested in a reference is checked in the fixture tests above.
         serialize_flow_failure_reason(
             w, FlowFailureReason::resource_budget_exceeded(FlowBudget::BindingSetMemory));
       }),
       R"({"kind": "resource_budget_exceeded", "detail": "binding_set_memory"})"},
      {"unsupported flow reason", of([](JsonWriter &w) {
         serialize_flow_failure_reason(w, FlowFailureReason::unsupported_flow());
       }),
       R"({"kind": "unsupported_flow"})"},
      {"no known effects", of([](JsonWriter &w) {
         serialize_removal_risk(w, RemovalRisk::no_known_definition_effects());
       }),
       R"({"risk": "no_known_definition_effects"})"},
      {"review", of([](JsonWriter &w) {
         // Review is the one risk among the three that has content. Its set id stands beside the
         // tag as "effects", without the "value" wrapper that the resolution uses.
         serialize_removal_risk(w, RemovalRisk::review(DefinitionEffectSetId(12)));
       }),
       R"({"risk": "review", "effects": 12})"},
      {"unknown risk", of([](JsonWriter &w) { serialize_removal_risk(w, RemovalRisk::unknown()); }),
       R"({"risk": "unknown"})"},
      {"complete context",
       of([](JsonWriter &w) { serialize_context_flow_status(w, ContextFlowStatus::complete()); }),
       R"({"status": "complete"})"},
      {"unsupported context", of([](JsonWriter &w) {
         // An unsupported context puts its reason under "reason", while a reference that was not
         // analyzed puts the same kind of reason under "value".
         serialize_context_flow_status(
             w, ContextFlowStatus::unsupported(FlowFailureReason::unsupported_annotation()));
       }),
       R"({"status": "unsupported", "reason": {"kind": "unsupported_annotation"}})"},
      {"annotation semantics", of([](JsonWriter &w) {
         serialize_annotation_semantics(
             w, {AnnotationEvaluation::NeverEvaluated, ReferencePhase::TypeOnly, ScopeId(4)});
       }),
       R"({"evaluation": "never_evaluated", "phase": "type_only", "scope": 4})"},
  };
  // Parsing both sides removes differences in spacing but not in key order, since ordered_json
  // objects compare as sequences of pairs. The case name in the message tells which variant
  // failed.
  for (const Case &c : cases) {
    EXPECT_EQ(ordered_json::parse(c.text), ordered_json::parse(c.expected)) << c.name;
  }
}

// Builds the envelope by hand, with a version before the tables and a list after them. This shows
// that the table writer can be placed between other fields of an open object and that the commas
// on both sides come out right.
TEST_F(ModelJsonTest, ReferencesDocumentHoldsTheThirteenTablesInOrder) {
  JsonWriter w;
  w.begin_object();
  w.field_number("schema_version", 1);
  write_references_tables(w, model());
  w.key("diagnostics");
  w.begin_array();
  w.end_array();
  w.end_object();
  ordered_json doc = ordered_json::parse(w.text());
  EXPECT_EQ(keys_of(doc), (std::vector<std::string>{
                              "schema_version", "modules", "scopes", "contexts", "symbols",
                              "bindings", "binding_sets", "flow_uncertainty_sets", "definitions",
                              "references", "context_flow_statuses", "definition_effect_sets",
                              "overload_groups", "internal_candidates", "diagnostics"}));
  // Two modules and six definitions make eight scopes. Contexts are created along with them, and
  // the status table has a row for each context, so all three counts must stay equal.
  EXPECT_EQ(doc["scopes"].size(), 8u);
  EXPECT_EQ(doc["contexts"].size(), 8u);
  EXPECT_EQ(doc["context_flow_statuses"].size(), 8u);
  // Five names in the module scope plus the x of the class. The repeated g, h and x add bindings
  // but no symbols, which is why there are eight bindings: six from definitions and two
  // assignments.
  EXPECT_EQ(doc["symbols"].size(), 6u);
  EXPECT_EQ(doc["bindings"].size(), 8u);
  EXPECT_EQ(doc["definitions"].size(), 6u);
  EXPECT_EQ(doc["references"].size(), 4u);
}

// The sample model does contain references, flow sets and groups, so their absence here comes from
// the writer's choice of tables and not from a lack of data. The six that remain keep their
// relative order.
TEST_F(ModelJsonTest, BindingsTablesLeaveOutTheFlowTablesTheModelHolds) {
  JsonWriter w;
  w.begin_object();
  write_bindings_tables(w, model());
  w.end_object();
  ordered_json doc = ordered_json::parse(w.text());
  EXPECT_EQ(keys_of(doc), (std::vector<std::string>{"modules", "scopes", "contexts", "symbols",
                                                    "bindings", "definitions"}));
  // The shared tables are written exactly as in the references document.
  ordered_json references = references_document();
  // Guards against the two documents drifting apart: a change to the rendering of a shared table
  // has to show up in both.
  for (const char *table : {"modules", "scopes", "contexts", "symbols", "bindings", "definitions"})
    EXPECT_EQ(doc[table], references[table]) << table;
}

// A builder that received no calls must still finish into a valid model. An empty list stays on
// the line of its key as [], without a line break between the brackets.
TEST(ModelJsonEmptyTest, EmptyModelWritesEveryTableAsAnEmptyListOnItsKeyLine) {
  SemanticModel empty = finish_semantic_model(SemanticModelBuilder());
  JsonWriter w;
  w.begin_object();
  write_bindings_tables(w, empty);
  w.end_object();
  EXPECT_EQ(w.text(), "{\n"
                      "  \"modules\": [],\n"
                      "  \"scopes\": [],\n"
                      "  \"contexts\": [],\n"
                      "  \"symbols\": [],\n"
                      "  \"bindings\": [],\n"
                      "  \"definitions\": []\n"
                      "}");
  // For the larger document the start and the end are checked: modules come first,
  // internal_candidates last, and no comma follows the last list.
  std::string references = render_references_document(empty);
  EXPECT_TRUE(references.starts_with("{\n  \"modules\": [],\n")) << references;
  EXPECT_TRUE(references.ends_with("  \"overload_groups\": [],\n"
                                   "  \"internal_candidates\": []\n"
                                   "}"))
      << references;
}

// The second row has id 2 at position 1, so a module must be looked up by its id and not by its
// index. The backslashes in the raw string are JSON escapes and parse to the same plain quotes
// that the sample's path contains. The é matches the sample's bytes only while this source file
// stays in UTF-8.
TEST_F(ModelJsonTest, ModulesKeepTheirDiscoveryIdsAcrossAGap) {
  EXPECT_EQ(references_document()["modules"], ordered_json::parse(R"([
    {"id": 0, "file": 0, "name": "pkg.mod", "path": "src/pkg/mod.py", "future_annotations": true,
     "origin_domain": "test", "origin_evidence": "pytest_test_path", "scope": 0, "context": 0},
    {"id": 2, "file": 2, "name": "pkg.café", "path": "src/pkg/café \"draft\".py",
     "future_annotations": false, "origin_domain": "unknown",
     "origin_evidence": "default_production", "scope": 7, "context": 7}
  ])"));
}

// Contexts use their own kind names, module_body and class_body, where scopes say module and
// class. Context 7 starts a second module, so it has no parent although other contexts were
// created before it.
TEST_F(ModelJsonTest, ContextsHaveNoNameAndOmitAbsentParentAndOwner) {
  ordered_json contexts = references_document()["contexts"];
  EXPECT_EQ(contexts[0], ordered_json::parse(R"({"id": 0, "module": 0, "kind": "module_body",
      "scope": 0, "range": {"start": 0, "end": 200}})"));
  EXPECT_EQ(contexts[2], ordered_json::parse(R"({"id": 2, "module": 0, "kind": "class_body",
      "scope": 2, "parent": 0, "owner_definition": 1, "range": {"start": 60, "end": 100}})"));
  EXPECT_EQ(contexts[7], ordered_json::parse(R"({"id": 7, "module": 2, "kind": "module_body",
      "scope": 7, "range": {"start": 0, "end": 10}})"));
}

// Readers may index these tables directly by id, and this holds them to it. The modules table is
// left out because its ids have a gap.
TEST_F(ModelJsonTest, EveryIdTableIsWrittenWithPositionEqualToId) {
  ordered_json doc = references_document();
  for (const char *table : {"scopes", "contexts", "symbols", "bindings", "binding_sets",
                            "flow_uncertainty_sets", "definitions", "references",
                            "definition_effect_sets", "overload_groups", "internal_candidates"}) {
    for (size_t i = 0; i < doc[table].size(); ++i)
      EXPECT_EQ(doc[table][i]["id"], i) << table << " " << i;
  }
  // This table has no "id" key; its rows are identified by the context they describe, which must
  // equal the position just the same.
  for (size_t i = 0; i < doc["context_flow_statuses"].size(); ++i)
    EXPECT_EQ(doc["context_flow_statuses"][i]["context"], i);
}

// Symbol 5 has the same name as symbol 2, so the scope field is what tells them apart. The names
// of the bindings repeat for each rebinding, while their order numbers run from 0 to 7 without a
// repeat.
TEST_F(ModelJsonTest, SymbolsAndBindingsCarryTheirInternedNames) {
  ordered_json doc = references_document();
  EXPECT_EQ(doc["symbols"][5],
            ordered_json::parse(R"({"id": 5, "module": 0, "scope": 2, "name": "x"})"));
  std::vector<std::string> names;
  std::vector<uint32_t> orders;
  for (const ordered_json &binding : doc["bindings"]) {
    names.push_back(binding["name"].get<std::string>());
    orders.push_back(binding["order"].get<uint32_t>());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"f", "x", "x", "C", "g", "g", "h", "h"}));
  EXPECT_EQ(orders, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  // A definition binding names its definition; a rebinding names the binding it replaces.
  EXPECT_EQ(doc["bindings"][5]["definition"], 3);
  EXPECT_EQ(doc["bindings"][5]["replaces"], 4);
  // Binding 5 has both optional keys, so it fixes their order: "definition" first and "replaces"
  // last. Binding 0 is the first of its symbol and therefore stops at "definition".
  EXPECT_EQ(keys_of(doc["bindings"][5]).back(), "replaces");
  EXPECT_FALSE(doc["bindings"][0].contains("replaces"));
  EXPECT_EQ(keys_of(doc["bindings"][0]).back(), "definition");
}

// Compares one definition without a group, the class C, with members of both groups. Definition 2
// is the first g, and definition 5 is the h that implements group 1.
TEST_F(ModelJsonTest, DefinitionsWriteOverloadGroupsRolesAndRisks) {
  ordered_json defs = references_document()["definitions"];
  EXPECT_EQ(defs[1]["definition_effects"], 1);
  EXPECT_EQ(defs[1]["removal_risk"], ordered_json::parse(R"({"risk": "review", "effects": 1})"));
  EXPECT_EQ(defs[1]["kind"], "class");
  EXPECT_FALSE(defs[1].contains("overload_group"));

  // Lists the full key order with "overload_group" present. It stands between "role" and
  // "definition_effects", the place where definition 0 has nothing.
  EXPECT_EQ(keys_of(defs[2]),
            (std::vector<std::string>{"id", "module", "binding", "scope", "context", "kind", "name",
                                      "qualified_name", "range", "name_range", "reportable",
                                      "is_async", "role", "overload_group", "definition_effects",
                                      "removal_risk", "origin_domain"}));
  EXPECT_EQ(defs[2]["overload_group"], 0);
  EXPECT_EQ(defs[2]["role"], "overload_declaration");
  EXPECT_EQ(defs[2]["reportable"], false);
  EXPECT_EQ(defs[2]["is_async"], true);

  EXPECT_EQ(defs[5]["role"], "overload_implementation");
  EXPECT_EQ(defs[5]["overload_group"], 1);
  EXPECT_EQ(defs[5]["removal_risk"], ordered_json::parse(R"({"risk": "unknown"})"));
}

// The sample passes each of the filled sets in reverse, for example 2, 0 for the bindings, so
// these lists show the sorting. The effects are not in alphabetical order: "decorator_application"
// comes before "class_base_evaluation", so sorting them by their text would break this.
TEST_F(ModelJsonTest, InternedSetsListTheirSortedContents) {
  ordered_json doc = references_document();
  EXPECT_EQ(doc["binding_sets"], ordered_json::parse(R"([
    {"id": 0, "bindings": [0, 2]},
    {"id": 1, "bindings": []}
  ])"));
  EXPECT_EQ(doc["flow_uncertainty_sets"], ordered_json::parse(R"([
    {"id": 0, "uncertainties": []},
    {"id": 1, "uncertainties": ["opaque_call_may_mutate_global", "suspension_point"]}
  ])"));
  EXPECT_EQ(doc["definition_effect_sets"], ordered_json::parse(R"([
    {"id": 0, "effects": []},
    {"id": 1, "effects": ["decorator_application", "class_base_evaluation"]}
  ])"));
}

// References 0 and 3 share the analyzed state but point to different sets, 0 and 1 in both tables.
// The ids can be followed into the binding and uncertainty tables, where set 1 of the first is the
// empty one and set 1 of the second is the filled one.
TEST_F(ModelJsonTest, AnalysedReferencesNameTheirSetsAndAmbiguousOnesListTheirSymbols) {
  ordered_json refs = references_document()["references"];
  EXPECT_EQ(refs[0]["lexical_target"], ordered_json::parse(R"({"state": "resolved", "value": 2})"));
  EXPECT_EQ(refs[0]["lookup"],
            ordered_json::parse(R"({"kind": "global_then_builtin", "global_symbol": 2})"));
  EXPECT_EQ(refs[0]["binding_state"], ordered_json::parse(R"({"state": "analyzed", "value":
      {"reachability": "may_execute", "bindings": 0, "residual": "none", "uncertainty": 0}})"));
  EXPECT_FALSE(refs[0].contains("annotation_semantics"));

  EXPECT_EQ(refs[3]["lexical_target"],
            ordered_json::parse(R"({"state": "ambiguous", "value": [2, 5]})"));
  EXPECT_EQ(refs[3]["binding_state"], ordered_json::parse(R"({"state": "analyzed", "value":
      {"reachability": "unreachable", "bindings": 1, "residual": "unbound_local",
       "uncertainty": 1}})"));
  EXPECT_EQ(refs[3]["role"], "base_class");
  // The full key order of a reference without annotation semantics: "span" directly follows
  // "origin_domain", where reference 2 has the extra block.
  EXPECT_EQ(keys_of(refs[3]), (std::vector<std::string>{
                                  "id", "module", "source_scope", "source_context",
                                  "source_spelling", "semantic_name", "lexical_target", "lookup",
                                  "binding_state", "phase", "role", "origin_domain", "span"}));
}

// Checks the rows that hang on other tables. Contexts 1 and 2 show an unsupported status with and
// without a detail, and the loop covers the six contexts that were never given one.
TEST_F(ModelJsonTest, ContextStatusesOverloadGroupsAndCandidates) {
  ordered_json doc = references_document();
  EXPECT_EQ(doc["context_flow_statuses"][1], ordered_json::parse(R"({"context": 1, "status":
      {"status": "unsupported", "reason":
       {"kind": "resource_budget_exceeded", "detail": "block_count"}}})"));
  EXPECT_EQ(doc["context_flow_statuses"][2], ordered_json::parse(R"({"context": 2, "status":
      {"status": "unsupported", "reason": {"kind": "unsupported_flow"}}})"));
  for (size_t c : {0, 3, 4, 5, 6, 7})
    EXPECT_EQ(doc["context_flow_statuses"][c]["status"],
              ordered_json::parse(R"({"status": "complete"})"))
        << c;

  // Definition 5 appears only under "implementation", which comes last, and not among the
  // declarations.
  EXPECT_EQ(doc["overload_groups"][1], ordered_json::parse(R"({"id": 1, "scope": 0, "name": "h",
      "declarations": [4], "implementation": 5})"));

  // The reasons and the inbound references are lists of their own, and the risk is nested in the
  // same form as in a definition. The suppressed entry stays in the table with its reasons, so a
  // reader has to look at "disposition" and not merely at the presence of a row.
  EXPECT_EQ(doc["internal_candidates"], ordered_json::parse(R"([
    {"id": 0, "definition": 0, "rule": "unreferenced_function", "disposition": "candidate",
     "reasons": ["no_same_module_references"], "inbound_references": [],
     "removal_risk": {"risk": "no_known_definition_effects"}},
    {"id": 1, "definition": 1, "rule": "unreferenced_class", "disposition": "suppressed",
     "reasons": ["has_same_module_references", "unresolved_or_unsupported_reference"],
     "inbound_references": [2, 3], "removal_risk": {"risk": "review", "effects": 1}}
  ])"));
}

} // namespace
} // namespace tarvex
