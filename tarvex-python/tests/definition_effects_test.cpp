// Definition effects, removal risks, overload groups and internal candidates, on models made
// through the builder directly, so that each stage is pinned apart from the walks that feed it.
#include "tarvex_python/definition_effects/definition_effects.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tarvex_core/semantic/semantic_model_check.h"

namespace tarvex {
namespace {

using Effect = DefinitionEffect;
using Reason = InternalCandidateReason;

// A project of builder-made modules, definitions and references, run through the four stages.
struct Project {
  // Holds the model while a test is being set up. analyze moves it away, so helpers that read or
  // add through the builder must be called before that.
  SemanticModelBuilder builder;
  std::vector<Diagnostic> diagnostics;
  // Stays empty until analyze fills it; definition and effects read from here and so make sense
  // only afterwards.
  SemanticModel model;
  ScopeAndContext top; // the module scope of the last module added

  // Every project starts with module 0 in place, so a test with one module can define and refer at
  // once.
  Project() { add_module(0, "pkg.mod", "pkg/mod.py"); }

  // Also makes the new module current: later calls that name no parent or scope go into it. The
  // one number serves as both module id and file id.
  ScopeAndContext add_module(uint32_t id, const std::string &name, const std::string &path) {
    top = builder.add_scope(
        {.name = name, .range = {0, 100000}, .module = ModuleId(id), .kind = ScopeKind::Module});
    builder.add_module_record(
        ModuleRecord{ModuleId(id), FileId(id), name, path, false, OriginDomain::Production,
                     OriginEvidence::DefaultProduction, top.scope, top.context});
    return top;
  }

  // Asks the scope rather than the current module, so a definition or reference placed in an older
  // scope is still recorded under the module it belongs to.
  ModuleId module_of(ScopeId scope) const { return builder.model().scopes[scope].module; }

  // Tests fill this with designated initializers, which must follow the order of declaration;
  // moving a field would break callers that name both it and a neighbour.
  struct DefinitionSpec {
    std::string name;
    SourceRange range = {};
    SourceRange name_range = {};
    DefinitionKind kind = DefinitionKind::Function;
    std::optional<ScopeAndContext> parent = std::nullopt; // the current module's scope when absent
    // Only the starting value. The overload stage clears it for declarations, even though declare
    // leaves it true.
    bool reportable = true;
    DefinitionRole role = DefinitionRole::Normal;
  };

  // Builds the records in the order they depend on each other: the symbol for the name, the
  // binding of that symbol, the scope of the body, then the definition that ties them together.
  // The body scope hangs under the parent scope, which is what body_of later hands out for
  // nesting.
  DefinitionId define(DefinitionSpec spec) {
    ScopeAndContext parent = spec.parent.value_or(top);
    ModuleId module = module_of(parent.scope);
    // Interning gives the same symbol for a name used again in the same scope. Two functions
    // called f in one module thus have one symbol and two bindings, which the rebinding tests rely
    // on.
    SymbolId symbol = builder.intern_symbol(module, parent.scope, spec.name);
    BindingId binding =
        builder.add_binding(spec.range, spec.name_range, module, symbol,
                            spec.kind == DefinitionKind::Class ? BindingKind::ClassDefinition
                                                               : BindingKind::FunctionDefinition);
    bool is_class = spec.kind == DefinitionKind::Class;
    ScopeAndContext body =
        builder.add_scope({.name = spec.name,
                           .parent_scope = parent.scope,
                           .parent_context = parent.context,
                           .range = spec.range,
                           .module = module,
                           .kind = is_class ? ScopeKind::Class : ScopeKind::Function});
    // The qualified name gets the same pkg.mod prefix whatever the module or parent, so it cannot
    // tell nested definitions or modules apart. Tests compare ids instead.
    DefinitionId id = builder.add_definition({.name = builder.intern_name(spec.name),
                                              .qualified_name = "pkg.mod::" + spec.name,
                                              .range = spec.range,
                                              .name_range = spec.name_range,
                                              .module = module,
                                              .binding = binding,
                                              .scope = body.scope,
                                              .context = body.context,
                                              .kind = spec.kind,
                                              .reportable = spec.reportable});
    // The role is not among the values passed to the builder above, so it is written into the
    // stored record afterwards.
    builder.definition_mut(id).role = spec.role;
    return id;
  }

  // An `@overload` declaration of a module-level function.
  DefinitionId declare(std::string name, SourceRange range, SourceRange name_range) {
    // No parent is passed on, so the declaration lands in the module added last.
    return define({.name = std::move(name),
                   .range = range,
                   .name_range = name_range,
                   .role = DefinitionRole::OverloadDeclaration});
  }

  // The scope and context a definition opens, for nesting definitions in it.
  ScopeAndContext body_of(DefinitionId id) const {
    // Reads the builder, so it works only before analyze. The definition must already exist, since
    // its body scope is created by define.
    const Definition &definition = builder.model().definitions[id];
    return {definition.scope, definition.context()};
  }

  // The defaults describe a harmless read: it runs at definition time, points outside the project
  // and has no flow result. A test sets only the fields its rule depends on.
  struct ReferenceSpec {
    ReferenceRole role = ReferenceRole::Value;
    SourceRange span = {};
    ReferencePhase phase = ReferencePhase::DefinitionTime;
    std::optional<ScopeAndContext> scope = std::nullopt;
    // External by default, so a reference made only for its role or position is never counted as a
    // use of some definition.
    Resolution target = Resolution::external();
    NameLookup lookup = NameLookup::direct();
    ReferenceBindingState state = ReferenceBindingState::not_applicable();
  };

  // Fills a reference from the spec and returns its id. Ids follow the order of the calls, which
  // is why the first one in a fresh project is expected as ReferenceId(0).
  ReferenceId refer(ReferenceSpec spec) {
    ScopeAndContext scope = spec.scope.value_or(top);
    Reference reference;
    reference.module = module_of(scope.scope);
    reference.source_scope = scope.scope;
    // Every reference gets the same name n; what it reaches is set by the target, the lookup and
    // the binding state, not by the spelling.
    reference.source_spelling = reference.semantic_name = builder.intern_name("n");
    reference.lexical_target = std::move(spec.target);
    reference.lookup = spec.lookup;
    reference.binding_state = spec.state;
    reference.phase = spec.phase;
    reference.role = spec.role;
    reference.span = spec.span;
    return builder.add_reference(std::move(reference));
  }

  // An analysed read that may see exactly these bindings.
  ReferenceBindingState sees(std::vector<BindingId> bindings,
                             ResidualLookup residual = ResidualLookup::None,
                             std::vector<FlowUncertainty> uncertainties = {}) {
    // With no residual lookup and no uncertainty the read is settled: it can see the listed
    // bindings and nothing else. Either extra makes it unsettled, which the candidate stage treats
    // differently.
    return ReferenceBindingState::analyzed(
        {ReadReachability::MayExecute, builder.intern_binding_set(std::move(bindings)), residual,
         builder.intern_flow_uncertainty_set(std::move(uncertainties))});
  }

  // Reads the finished model, unlike the two helpers below, which read the builder and are
  // therefore for use before analyze.
  const Definition &definition(DefinitionId id) const { return model.definitions[id]; }
  BindingId binding_of(DefinitionId id) const { return builder.model().definitions[id].binding; }
  SymbolId symbol_of(DefinitionId id) const {
    return builder.model().bindings[binding_of(id)].symbol;
  }

  // Runs the stages and finishes the model; the finished model keeps every rule.
  void analyze(unsigned workers = 0) {
    analyze_definition_effects(builder, diagnostics, workers);
    // Moves the builder into the finished model, so a project can be analysed only once. This is
    // why the table tests create a new project for each case.
    model = finish_semantic_model(std::move(builder));
    // Checks the whole model for every test that calls analyze, so a stage that breaks a general
    // rule fails here even when the test looks at something else.
    EXPECT_EQ(check_semantic_model(model, SemanticModelStage::Complete),
              std::vector<std::string>{});
  }

  std::vector<Effect> effects(DefinitionId id) const {
    // A definition stores only the id of its effect set, so the list is found through the model's
    // table, where equal sets are shared.
    return model.definition_effect_sets[definition(id).definition_effects].effects;
  }
};

// --- stage 1 and 2: effects and removal risk ---

TEST(DefinitionEffectsTest, EachRoleGivesItsEffect) {
  // Each case places one reference at 110 to 115, inside a function spanning 100 to 200, so only
  // the role and the phase can change the outcome.
  struct Case {
    const char *name;
    ReferenceRole role;
    ReferencePhase phase;
    std::vector<Effect> expected;
  };
  const Case cases[] = {
      {"a default value",
       ReferenceRole::DefaultValue,
       ReferencePhase::DefinitionTime,
       {Effect::DefaultExpressionEvaluation}},
      {"an eager annotation",
       ReferenceRole::Annotation,
       ReferencePhase::DefinitionTime,
       {Effect::EagerAnnotationEvaluation}},
      {"a stringified annotation", ReferenceRole::Annotation, ReferencePhase::TypeOnly, {}},
      {"a lazy annotation",
       ReferenceRole::Annotation,
       ReferencePhase::LazyAnnotation,
       {Effect::LazyAnnotationIntrospectionRisk}},
      {"an annotation read in the body",
       ReferenceRole::Annotation,
       ReferencePhase::BodyRuntime,
       {}},
      {"a base class",
       ReferenceRole::BaseClass,
       ReferencePhase::DefinitionTime,
       {Effect::ClassBaseEvaluation}},
      {"a class keyword",
       ReferenceRole::ClassKeyword,
       ReferencePhase::DefinitionTime,
       {Effect::ClassKeywordEvaluation}},
      {"a metaclass",
       ReferenceRole::Metaclass,
       ReferencePhase::DefinitionTime,
       {Effect::MetaclassEvaluation}},
      {"a decorator inside the range",
       ReferenceRole::Decorator,
       ReferencePhase::DefinitionTime,
       {Effect::DecoratorApplication}},
      {"a plain call", ReferenceRole::Call, ReferencePhase::BodyRuntime, {}},
  };
  // For annotations the phase decides: evaluated at definition time they give the eager effect,
  // read lazily they give the introspection risk, and in the type-only or body phase they give
  // nothing.
  for (const Case &c : cases) {
    Project project;
    DefinitionId f = project.define({.name = "f", .range = {100, 200}, .name_range = {104, 105}});
    project.refer({.role = c.role, .span = {110, 115}, .phase = c.phase});
    project.analyze();
    // The whole list is compared, so a missing, extra or repeated effect fails the case.
    EXPECT_EQ(project.effects(f), c.expected) << c.name;
    // The risk must follow from the effects: an empty list means no known effects, and anything
    // else gives a risk that carries the id of the definition's effect set.
    if (c.expected.empty())
      EXPECT_EQ(project.definition(f).removal_risk, RemovalRisk::no_known_definition_effects())
          << c.name;
    else
      EXPECT_EQ(project.definition(f).removal_risk,
                RemovalRisk::review(project.definition(f).definition_effects))
          << c.name;
  }
}

// A span counts when it starts at 100 or later and ends at 200 or earlier. The empty span at 200
// meets both conditions, while 200 to 201 fails the second.
TEST(DefinitionEffectsTest, AReferenceCountsOnlyWhenItLiesWithinTheRange) {
  // The definition spans [100, 200); each case's spans are default values.
  struct Case {
    const char *name;
    // Added as references in the order listed, so a case can put a span that overruns the end
    // before one that lies inside.
    std::vector<SourceRange> spans;
    bool counts;
  };
  const Case cases[] = {
      {"at the very start", {{100, 101}}, true},
      {"ending at the end", {{195, 200}}, true},
      {"empty, at the end", {{200, 200}}, true},
      {"starting before", {{99, 101}}, false},
      {"running past the end", {{198, 201}}, false},
      {"after the end", {{200, 201}}, false},
      // A span running past the end must neither hide a later one inside nor count itself.
      {"one running past the end, then one inside", {{150, 300}, {160, 170}}, true},
      {"one inside, then one running past the end", {{110, 120}, {150, 300}}, true},
      {"one before and one running past", {{50, 120}, {150, 300}}, false},
  };
  for (const Case &c : cases) {
    Project project;
    DefinitionId f = project.define({.name = "f", .range = {100, 200}, .name_range = {104, 105}});
    for (SourceRange span : c.spans)
      project.refer({.role = ReferenceRole::DefaultValue, .span = span});
    project.analyze();
    // Every reference here is a default value, so having any effect at all means that at least one
    // span was counted.
    EXPECT_EQ(!project.effects(f).empty(), c.counts) << c.name;
  }
}

TEST(DefinitionEffectsTest, AReferenceOfAnotherModuleDoesNotCount) {
  Project project;
  DefinitionId f = project.define({.name = "f", .range = {100, 200}, .name_range = {104, 105}});
  // Changes the current module, so the reference below goes to module 1. Its offsets lie inside
  // f's range, but they are offsets into another file.
  project.add_module(1, "pkg.other", "pkg/other.py");
  project.refer({.role = ReferenceRole::DefaultValue, .span = {110, 115}});
  project.analyze();
  EXPECT_EQ(project.effects(f), std::vector<Effect>{});
}

TEST(DefinitionEffectsTest, ADecoratorCountsHoweverFarBeforeTheNameItEnds) {
  // A decorator call's arguments may run on for kilobytes after its last name.
  struct Case {
    const char *name;
    uint32_t gap; // bytes from the decorator's end to the name's start
  };
  const Case cases[] = {
      {"on the line before", 5},           {"256 bytes before", 256}, {"257 bytes before", 257},
      {"after a long argument list", 900}, {"right at the name", 0},
  };
  for (const Case &c : cases) {
    Project project;
    DefinitionId f =
        project.define({.name = "f", .range = {996, 1100}, .name_range = {1000, 1001}});
    // Both ends work out to 1000 - gap, so the span is empty and sits exactly that far before the
    // name. A gap of 900 puts it at 100, a gap of 5 at 995, one byte before the range begins, and
    // a gap of 0 at the name itself, inside the range.
    project.refer({.role = ReferenceRole::Decorator, .span = {990 - c.gap + 10, 1000 - c.gap}});
    project.analyze();
    EXPECT_EQ(project.effects(f), std::vector<Effect>{Effect::DecoratorApplication}) << c.name;
  }
}

// The decorator ends at 2, and the next name after it is f at 7, so f takes it. For g at 20 the
// name of f lies in between, which cuts the link.
TEST(DefinitionEffectsTest, ADecoratorBelongsOnlyToTheFirstDefinitionAfterIt) {
  // @d            (0..2)
  // def f(): ...  (3..15), name at 7
  // def g(): ...  (16..28), name at 20
  Project project;
  project.refer({.role = ReferenceRole::Decorator, .span = {1, 2}});
  DefinitionId f = project.define({.name = "f", .range = {3, 15}, .name_range = {7, 8}});
  DefinitionId g = project.define({.name = "g", .range = {16, 28}, .name_range = {20, 21}});
  project.analyze();
  EXPECT_EQ(project.effects(f), std::vector<Effect>{Effect::DecoratorApplication});
  EXPECT_EQ(project.effects(g), std::vector<Effect>{});
}

TEST(DefinitionEffectsTest, ANameOfAnotherModuleDoesNotSeparateADecoratorFromItsDefinition) {
  Project project;
  // Added before the definition it decorates. The link is found by position in the module, not by
  // the order in which records were made.
  project.refer({.role = ReferenceRole::Decorator, .span = {1, 2}});
  DefinitionId f = project.define({.name = "f", .range = {10, 20}, .name_range = {14, 15}});
  project.add_module(1, "pkg.other", "pkg/other.py");
  // In plain numbers its name at 7 lies between the decorator's end at 2 and f's name at 14, so a
  // search that ignored modules would give the decorator to h.
  project.define({.name = "h", .range = {3, 9}, .name_range = {7, 8}});
  project.analyze();
  EXPECT_EQ(project.effects(f), std::vector<Effect>{Effect::DecoratorApplication});
}

TEST(DefinitionEffectsTest, ClassesRunTheirBodyAndInheritTheEffectsInside) {
  // class C:           (0..60)
  //   @staticmethod    (10..22)
  //   def m(x=d): ...  (25..60), default at 33
  // class E: pass      (70..80)
  Project project;
  DefinitionId c = project.define(
      {.name = "C", .range = {0, 60}, .name_range = {6, 7}, .kind = DefinitionKind::Class});
  // Counts twice. It lies within C's range of 0 to 60, and m at 29 is the first name after its end
  // at 22, so both the class and the method get the effect.
  project.refer({.role = ReferenceRole::Decorator, .span = {11, 22}, .scope = project.body_of(c)});
  DefinitionId m = project.define({.name = "m",
                                   .range = {25, 60},
                                   .name_range = {29, 30},
                                   .parent = project.body_of(c),
                                   .reportable = false});
  // No scope is given, so it is recorded in the module scope. It still counts for m and for C,
  // because the match is by position within their ranges.
  project.refer({.role = ReferenceRole::DefaultValue, .span = {33, 34}});
  DefinitionId e = project.define(
      {.name = "E", .range = {70, 80}, .name_range = {76, 77}, .kind = DefinitionKind::Class});
  project.analyze();
  // The class gathers the effects found inside it and adds the run of its own body. The order here
  // is the expected order of the list, not the order in the source.
  EXPECT_EQ(project.effects(c),
            (std::vector<Effect>{Effect::DecoratorApplication, Effect::DefaultExpressionEvaluation,
                                 Effect::ClassBodyExecution}));
  EXPECT_EQ(project.effects(m), (std::vector<Effect>{Effect::DecoratorApplication,
                                                     Effect::DefaultExpressionEvaluation}));
  // Shows that an empty class still has an effect, since its body runs when the class statement
  // does.
  EXPECT_EQ(project.effects(e), std::vector<Effect>{Effect::ClassBodyExecution});
}

TEST(DefinitionEffectsTest, EqualEffectsShareOneSetNumberedByFirstUse) {
  Project project;
  DefinitionId plain = project.define({.name = "f", .range = {0, 10}, .name_range = {4, 5}});
  DefinitionId a = project.define(
      {.name = "A", .range = {20, 30}, .name_range = {26, 27}, .kind = DefinitionKind::Class});
  DefinitionId g = project.define({.name = "g", .range = {40, 50}, .name_range = {44, 45}});
  project.refer({.role = ReferenceRole::DefaultValue, .span = {46, 47}});
  DefinitionId b = project.define(
      {.name = "B", .range = {60, 70}, .name_range = {66, 67}, .kind = DefinitionKind::Class});
  project.analyze();
  // The empty list is a set like any other and takes id 0 because f comes first. A brings the
  // class body set as 1, g the default value set as 2, and B reuses 1, so four definitions need
  // three sets.
  EXPECT_EQ(project.definition(plain).definition_effects, DefinitionEffectSetId(0));
  EXPECT_EQ(project.definition(a).definition_effects, DefinitionEffectSetId(1));
  EXPECT_EQ(project.definition(g).definition_effects, DefinitionEffectSetId(2));
  EXPECT_EQ(project.definition(b).definition_effects, DefinitionEffectSetId(1));
  EXPECT_EQ(project.model.definition_effect_sets.size(), 3u);
}

TEST(DefinitionEffectsTest, AProjectWithoutDefinitionsGetsNoSetsGroupsOrCandidates) {
  Project project;
  // A decorator with no definition after it must be left alone and must not give rise to a result
  // or a warning.
  project.refer({.role = ReferenceRole::Decorator, .span = {0, 1}});
  project.analyze();
  EXPECT_TRUE(project.model.definition_effect_sets.empty());
  EXPECT_TRUE(project.model.overload_groups.empty());
  EXPECT_TRUE(project.model.internal_candidates.empty());
  EXPECT_TRUE(project.diagnostics.empty());
}

// --- stage 3: overload groups ---

TEST(OverloadGroupsTest, AnImplementationClosesTheDeclarationsBeforeIt) {
  // Declarations of the same name in the same scope collect in an open group until a definition
  // that is not a declaration arrives and closes it as the implementation.
  Project project;
  DefinitionId d1 = project.declare("f", {10, 20}, {14, 15});
  DefinitionId d2 = project.declare("f", {30, 40}, {34, 35});
  DefinitionId impl = project.define({.name = "f", .range = {50, 60}, .name_range = {54, 55}});
  project.analyze();
  ASSERT_EQ(project.model.overload_groups.size(), 1u);
  const OverloadGroup &group = project.model.overload_groups[OverloadGroupId(0)];
  EXPECT_EQ(group.scope, project.top.scope);
  EXPECT_EQ(project.model.name(group.name), "f");
  EXPECT_EQ(group.declarations, (std::vector<DefinitionId>{d1, d2}));
  EXPECT_EQ(group.implementation, impl);
  for (DefinitionId d : {d1, d2}) {
    EXPECT_EQ(project.definition(d).role, DefinitionRole::OverloadDeclaration);
    EXPECT_EQ(project.definition(d).overload_group, OverloadGroupId(0));
    // The specs left this true, so the stage itself must have cleared it; the implementation below
    // stays reportable and stands for the group.
    EXPECT_FALSE(project.definition(d).reportable);
  }
  EXPECT_EQ(project.definition(impl).role, DefinitionRole::OverloadImplementation);
  EXPECT_EQ(project.definition(impl).overload_group, OverloadGroupId(0));
  EXPECT_TRUE(project.definition(impl).reportable);
  EXPECT_TRUE(project.diagnostics.empty());
}

TEST(OverloadGroupsTest, DeclarationsLeftOpenGiveAGroupWithoutImplementationAndAWarning) {
  Project project;
  // Takes definition id 0, so the ids in the group differ from the group's own id and a mix-up of
  // the two would show.
  project.define({.name = "other", .range = {0, 5}, .name_range = {4, 5}});
  DefinitionId d1 = project.declare("f", {10, 20}, {14, 15});
  DefinitionId d2 = project.declare("f", {30, 40}, {34, 35});
  project.analyze();
  ASSERT_EQ(project.model.overload_groups.size(), 1u);
  const OverloadGroup &group = project.model.overload_groups[OverloadGroupId(0)];
  EXPECT_EQ(group.declarations, (std::vector<DefinitionId>{d1, d2}));
  EXPECT_FALSE(group.implementation.has_value());
  ASSERT_EQ(project.diagnostics.size(), 1u);
  const Diagnostic &warning = project.diagnostics[0];
  EXPECT_EQ(warning.code, "TRVX_P1107");
  EXPECT_EQ(warning.severity, Severity::Warning);
  EXPECT_EQ(warning.message, "overload declarations for `f` have no implementation");
  EXPECT_EQ(warning.path, "pkg/mod.py");
  // The warning points at the name of the first declaration, not at the latest one or at the whole
  // statement.
  EXPECT_EQ(warning.range, (SourceRange{14, 15}));
}

// Closing a group also ends it. The later declaration cannot join group 0 and opens group 1, which
// has no implementation and causes the only warning, at 54 to 55.
TEST(OverloadGroupsTest, ADeclarationAfterTheImplementationStartsANewGroup) {
  Project project;
  DefinitionId d1 = project.declare("f", {10, 20}, {14, 15});
  DefinitionId impl = project.define({.name = "f", .range = {30, 40}, .name_range = {34, 35}});
  DefinitionId d2 = project.declare("f", {50, 60}, {54, 55});
  project.analyze();
  ASSERT_EQ(project.model.overload_groups.size(), 2u);
  EXPECT_EQ(project.model.overload_groups[OverloadGroupId(0)].declarations,
            std::vector<DefinitionId>{d1});
  EXPECT_EQ(project.model.overload_groups[OverloadGroupId(0)].implementation, impl);
  EXPECT_EQ(project.model.overload_groups[OverloadGroupId(1)].declarations,
            std::vector<DefinitionId>{d2});
  EXPECT_FALSE(project.model.overload_groups[OverloadGroupId(1)].implementation);
  ASSERT_EQ(project.diagnostics.size(), 1u);
  EXPECT_EQ(project.diagnostics[0].range, (SourceRange{54, 55}));
}

TEST(OverloadGroupsTest, OnlyTheSameNameInTheSameScopeCloses) {
  // A class of the same name closes; the same name in a class body or another name does not.
  Project project;
  DefinitionId holder = project.define(
      {.name = "K", .range = {0, 5}, .name_range = {1, 2}, .kind = DefinitionKind::Class});
  DefinitionId d = project.declare("f", {10, 20}, {14, 15});
  project.define({.name = "g", .range = {21, 25}, .name_range = {22, 23}});
  // Belongs to K through its parent scope alone, as its range of 26 to 29 lies outside K's 0 to 5.
  // It has the right name but the wrong scope, so the group must stay open.
  project.define({.name = "f",
                  .range = {26, 29},
                  .name_range = {27, 28},
                  .parent = project.body_of(holder),
                  .reportable = false});
  // Shows that the kind does not matter: a class rebinding the name closes the group just as a
  // function would.
  DefinitionId closing = project.define(
      {.name = "f", .range = {30, 40}, .name_range = {36, 37}, .kind = DefinitionKind::Class});
  project.analyze();
  ASSERT_EQ(project.model.overload_groups.size(), 1u);
  EXPECT_EQ(project.model.overload_groups[OverloadGroupId(0)].declarations,
            std::vector<DefinitionId>{d});
  EXPECT_EQ(project.model.overload_groups[OverloadGroupId(0)].implementation, closing);
}

TEST(OverloadGroupsTest, OpenGroupsFollowByScopeThenNameBytesNotNameIds) {
  // "zeta" is interned before "alpha", so its name id is the smaller; the texts decide.
  Project project;
  DefinitionId zeta = project.declare("zeta", {10, 20}, {14, 18});
  DefinitionId alpha = project.declare("alpha", {30, 40}, {34, 39});
  // The only group with an implementation. It was declared last yet gets id 0, because groups are
  // numbered as they close and those still open at the end come after.
  DefinitionId closed_d = project.declare("mid", {50, 60}, {54, 57});
  DefinitionId closed_impl =
      project.define({.name = "mid", .range = {70, 80}, .name_range = {74, 77}});
  project.analyze();
  ASSERT_EQ(project.model.overload_groups.size(), 3u);
  const auto &groups = project.model.overload_groups;
  EXPECT_EQ(groups[OverloadGroupId(0)].declarations, std::vector<DefinitionId>{closed_d});
  EXPECT_EQ(groups[OverloadGroupId(0)].implementation, closed_impl);
  EXPECT_EQ(groups[OverloadGroupId(1)].declarations, std::vector<DefinitionId>{alpha});
  EXPECT_EQ(groups[OverloadGroupId(2)].declarations, std::vector<DefinitionId>{zeta});
  // Warnings follow the order of the open groups, so alpha comes before zeta although zeta stands
  // first in the source.
  ASSERT_EQ(project.diagnostics.size(), 2u);
  EXPECT_EQ(project.diagnostics[0].message,
            "overload declarations for `alpha` have no implementation");
  EXPECT_EQ(project.diagnostics[1].message,
            "overload declarations for `zeta` have no implementation");
}

// --- stage 4: internal candidates ---

struct CandidateView {
  // The parts of a candidate that the tests compare together, so one failed check shows the
  // disposition, the reasons and the references side by side.
  InternalCandidateDisposition disposition;
  std::vector<Reason> reasons;
  std::vector<ReferenceId> inbound;

  // Compares the lists element by element, so the order of reasons and of inbound references is
  // part of what each test expects.
  friend bool operator==(const CandidateView &, const CandidateView &) = default;
  // The test library finds this by argument lookup and uses it to print a readable view when a
  // comparison fails.
  friend void PrintTo(const CandidateView &view, std::ostream *out) {
    *out << enum_json(view.disposition) << " [";
    for (Reason reason : view.reasons)
      *out << enum_json(reason) << " ";
    *out << "] refs [";
    for (ReferenceId reference : view.inbound)
      *out << reference.value << " ";
    *out << "]";
  }
};

// Candidates run parallel to definitions, one for each with the same number, so the definition id
// serves as the index. Both rules checked inside are thus tested by every caller. They use EXPECT
// because ASSERT cannot be used in a function that returns a value.
CandidateView candidate_of(const Project &project, DefinitionId id) {
  const InternalCandidate &candidate =
      project.model.internal_candidates[InternalCandidateId(id.value)];
  EXPECT_EQ(candidate.definition, id);
  EXPECT_EQ(candidate.removal_risk, project.definition(id).removal_risk);
  return {candidate.disposition, candidate.reasons, candidate.inbound_references};
}

constexpr auto kCandidate = InternalCandidateDisposition::Candidate;
constexpr auto kSuppressed = InternalCandidateDisposition::Suppressed;

TEST(InternalCandidatesTest, AnUnreachedFunctionIsACandidate) {
  Project project;
  DefinitionId f = project.define({.name = "f", .range = {0, 10}, .name_range = {4, 5}});
  DefinitionId c = project.define(
      {.name = "C", .range = {20, 30}, .name_range = {26, 27}, .kind = DefinitionKind::Class});
  project.analyze();
  // The second reason limits the claim: nothing in the same module uses the definition, but other
  // modules have not been looked at in this stage.
  const CandidateView expected{
      kCandidate, {Reason::NoSameModuleReferences, Reason::CrossModuleAnalysisDeferred}, {}};
  EXPECT_EQ(candidate_of(project, f), expected);
  EXPECT_EQ(candidate_of(project, c), expected);
  EXPECT_EQ(project.model.internal_candidates[InternalCandidateId(0)].rule,
            InternalCandidateRule::UnreferencedFunction);
  EXPECT_EQ(project.model.internal_candidates[InternalCandidateId(1)].rule,
            InternalCandidateRule::UnreferencedClass);
  // The class runs its body when defined and so carries a risk, yet it is still a candidate. Risk
  // is reported beside the disposition and does not suppress.
  EXPECT_EQ(project.model.internal_candidates[InternalCandidateId(1)].removal_risk,
            RemovalRisk::review(project.definition(c).definition_effects));
}

TEST(InternalCandidatesTest, ASettledReadThatSeesTheBindingSuppressesIt) {
  Project project;
  DefinitionId f = project.define({.name = "f", .range = {0, 10}, .name_range = {4, 5}});
  SymbolId symbol = project.symbol_of(f);
  // Resolved to f's symbol and seeing exactly f's binding, with nothing left open, so the use is
  // certain and gives just the one reason.
  ReferenceId read = project.refer({.role = ReferenceRole::Call,
                                    .span = {20, 21},
                                    .target = Resolution::resolved(symbol),
                                    .lookup = NameLookup::global_then_builtin(symbol),
                                    .state = project.sees({project.binding_of(f)})});
  project.analyze();
  EXPECT_EQ(candidate_of(project, f),
            (CandidateView{kSuppressed, {Reason::HasSameModuleReferences}, {read}}));
}

TEST(InternalCandidatesTest, AnUnsettledReadCountsForEveryBindingOfItsSymbols) {
  // f is rebound by g's binding of the same name; one read sees only the rebinding but carries
  // an uncertainty, another has no flow result, a third sees f with a residual lookup.
  struct Case {
    const char *name;
    // Together with the uncertainties, this decides whether the read is settled. A settled read
    // counts only for the bindings it sees; an unsettled one also counts for the other bindings of
    // its symbol.
    ResidualLookup residual;
    std::vector<FlowUncertainty> uncertainties;
    // Chooses between the first and the second definition's binding; it has no influence when
    // no_result is set.
    bool sees_f;
    bool no_result;
    CandidateView expected;
  };
  // The last case is the contrast to the first: the same read of the rebinding without the
  // uncertainty leaves f unused, so f is a candidate. The residual case gives two reasons, since
  // the read sees f and also may look elsewhere.
  const Case cases[] = {
      {"an uncertainty on a read of the rebinding",
       ResidualLookup::None,
       {FlowUncertainty::OpaqueCallMayMutateGlobal},
       false,
       false,
       {kSuppressed, {Reason::UnresolvedOrUnsupportedReference}, {ReferenceId(0)}}},
      {"a residual lookup on a read of f",
       ResidualLookup::RuntimeGlobalThenBuiltin,
       {},
       true,
       false,
       {kSuppressed,
        {Reason::HasSameModuleReferences, Reason::UnresolvedOrUnsupportedReference},
        {ReferenceId(0)}}},
      {"no flow result",
       ResidualLookup::None,
       {},
       false,
       true,
       {kSuppressed, {Reason::UnresolvedOrUnsupportedReference}, {ReferenceId(0)}}},
      {"a settled read of the rebinding",
       ResidualLookup::None,
       {},
       false,
       false,
       {kCandidate, {Reason::NoSameModuleReferences, Reason::CrossModuleAnalysisDeferred}, {}}},
  };
  for (const Case &c : cases) {
    Project project;
    DefinitionId f = project.define({.name = "f", .range = {0, 10}, .name_range = {4, 5}});
    // Carries the same name in the same scope, so it shares f's symbol but has a binding of its
    // own.
    DefinitionId g = project.define({.name = "f", .range = {20, 30}, .name_range = {24, 25}});
    SymbolId symbol = project.symbol_of(f);
    ReferenceBindingState state =
        c.no_result ? ReferenceBindingState::not_applicable()
                    : project.sees({c.sees_f ? project.binding_of(f) : project.binding_of(g)},
                                   c.residual, c.uncertainties);
    project.refer({.role = ReferenceRole::Value,
                   .span = {40, 41},
                   .target = Resolution::resolved(symbol),
                   .state = state});
    project.analyze();
    EXPECT_EQ(candidate_of(project, f), c.expected) << c.name;
  }
}

TEST(InternalCandidatesTest, TheLookupsGlobalSymbolIsAFallbackTarget) {
  // A read in a class body resolving to the class's own symbol still may fall back to the
  // module's f when its flow is not analysed.
  Project project;
  DefinitionId f = project.define({.name = "f", .range = {0, 10}, .name_range = {4, 5}});
  DefinitionId k = project.define(
      {.name = "K", .range = {20, 60}, .name_range = {26, 27}, .kind = DefinitionKind::Class});
  ScopeAndContext body = project.body_of(k);
  // Interned in the class scope, so it differs from the module's f despite the same name. The
  // target alone would not lead to f; only the lookup below carries the module's symbol.
  SymbolId class_f = project.builder.intern_symbol(ModuleId(0), body.scope, "f");
  ReferenceId read = project.refer(
      {.role = ReferenceRole::Call,
       .span = {40, 41},
       .scope = body,
       .target = Resolution::resolved(class_f),
       .lookup = NameLookup::class_local_then_global_then_builtin(class_f, project.symbol_of(f)),
       .state = ReferenceBindingState::not_analyzed(FlowFailureReason::unsupported_flow())});
  project.analyze();
  // With no analysed flow the read may reach either symbol, so f is suppressed as uncertain rather
  // than as certainly used, and the read is listed as inbound.
  EXPECT_EQ(candidate_of(project, f),
            (CandidateView{kSuppressed, {Reason::UnresolvedOrUnsupportedReference}, {read}}));
}

TEST(InternalCandidatesTest, AnUnparsableAnnotationSuppressesEveryReportableDefinition) {
  Project project;
  DefinitionId f = project.define({.name = "f", .range = {0, 10}, .name_range = {4, 5}});
  // The text of the annotation is unknown, so it could name anything in its module. It has no
  // target symbol, which is why f is suppressed with no inbound reference to show.
  project.refer({.role = ReferenceRole::Annotation,
                 .span = {6, 9},
                 .target = Resolution::unresolved(UnresolvedReason::UnsupportedAnnotation)});
  project.add_module(1, "pkg.other", "pkg/other.py");
  DefinitionId g = project.define({.name = "g", .range = {0, 10}, .name_range = {4, 5}});
  project.analyze();
  EXPECT_EQ(candidate_of(project, f),
            (CandidateView{kSuppressed, {Reason::UnresolvedOrUnsupportedReference}, {}}));
  // Being in another module, g is untouched by the annotation and remains a candidate.
  EXPECT_EQ(candidate_of(project, g).disposition, kCandidate);
}

// These two reasons are decided before any use is weighed. A declaration is reported as an
// overload declaration even though the overload stage has also made it non-reportable, so that
// test must come first.
TEST(InternalCandidatesTest, MethodsAndOverloadDeclarationsAreSuppressedFirst) {
  Project project;
  DefinitionId k = project.define(
      {.name = "K", .range = {0, 40}, .name_range = {6, 7}, .kind = DefinitionKind::Class});
  DefinitionId m = project.define({.name = "m",
                                   .range = {10, 20},
                                   .name_range = {14, 15},
                                   .parent = project.body_of(k),
                                   .reportable = false});
  DefinitionId d = project.declare("f", {50, 60}, {54, 55});
  DefinitionId impl = project.define({.name = "f", .range = {70, 80}, .name_range = {74, 75}});
  // Has no flow result, so it counts for every binding of the symbol, which the declaration and
  // the implementation share. Both list it as inbound, but only the implementation gives it as the
  // reason.
  project.refer({.role = ReferenceRole::Value,
                 .span = {90, 91},
                 .target = Resolution::resolved(project.symbol_of(d))});
  project.analyze();
  EXPECT_EQ(candidate_of(project, m),
            (CandidateView{kSuppressed, {Reason::NonReportableDefinition}, {}}));
  EXPECT_EQ(candidate_of(project, d),
            (CandidateView{kSuppressed, {Reason::OverloadDeclaration}, {ReferenceId(0)}}));
  EXPECT_EQ(
      candidate_of(project, impl),
      (CandidateView{kSuppressed, {Reason::UnresolvedOrUnsupportedReference}, {ReferenceId(0)}}));
}

} // namespace
} // namespace tarvex

namespace tarvex {
namespace {

// --- all stages on the workers ---

// Several modules of rebound functions, classes and overloads, with decorators, defaults, bases,
// lazy annotations and reads of every flow outcome: enough references and definitions that the
// workers get many slices of each.
void fill_large_project(Project &project) {
  // A fixed start value makes each call produce the same project, without which the two results
  // could not be compared.
  uint32_t seed = 12345;
  // A small generator relying on unsigned wraparound, which is well defined. The shift drops the
  // low bits, which repeat soonest in this kind of generator. The bound must not be zero.
  auto next = [&seed](uint32_t bound) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % bound;
  };
  for (uint32_t m = 0; m < 6; ++m) {
    // Module 0 already exists from the constructor, so only the later ones are added.
    if (m > 0)
      project.add_module(m, "pkg.m" + std::to_string(m), "pkg/m" + std::to_string(m) + ".py");
    // Starts afresh for each module, so the reads below stay within the module whose definitions
    // they pick from.
    std::vector<DefinitionId> defined;
    for (uint32_t i = 0; i < 2000; ++i) {
      // Each round has its own 50-byte slot, with the decorator before the definition and the
      // other references inside it. The last definition ends at 99995, within the module's range
      // of 100000.
      const uint32_t base = i * 50;
      const bool is_class = i % 7 == 3;
      // Names repeat every 300 rounds, so f0 is defined at rounds 0, 300, 600, 900, 1200 and 1800,
      // while round 1500 makes o0. An o name would recur only after 3900 rounds, so within one
      // module each is declared once and has no later definition to close it.
      const std::string name = (i % 13 == 5 ? "o" : "f") + std::to_string(i % 300);
      DefinitionId id = project.define(
          {.name = name,
           .range = {base + 3, base + 45},
           .name_range = {base + 6, base + 8},
           .kind = is_class ? DefinitionKind::Class : DefinitionKind::Function,
           .role = i % 13 == 5 ? DefinitionRole::OverloadDeclaration : DefinitionRole::Normal});
      if (i % 3 == 0)
        project.refer({.role = ReferenceRole::Decorator, .span = {base + 1, base + 2}});
      if (i % 2 == 0)
        project.refer({.role = ReferenceRole::DefaultValue, .span = {base + 12, base + 13}});
      if (is_class)
        project.refer({.role = ReferenceRole::BaseClass, .span = {base + 16, base + 17}});
      if (i % 5 == 0)
        project.refer({.role = ReferenceRole::Annotation,
                       .span = {base + 20, base + 21},
                       .phase = ReferencePhase::LazyAnnotation});
      // Happens once in the whole project and marks every reportable definition of module 3 as
      // uncertain, leaving the other modules to be decided by their own reads.
      if (m == 3 && i == 900)
        project.refer({.role = ReferenceRole::Annotation,
                       .span = {base + 24, base + 25},
                       .target = Resolution::unresolved(UnresolvedReason::UnsupportedAnnotation)});
      // Skips the first round, where there is nothing to read yet and the bound passed to the
      // generator would be zero.
      if (!defined.empty()) {
        DefinitionId read = defined[next(static_cast<uint32_t>(defined.size()))];
        SymbolId symbol = project.symbol_of(read);
        // One outcome in four has no flow result, one has a residual lookup, and the other two are
        // settled reads of the chosen binding.
        const uint32_t outcome = next(4);
        ReferenceBindingState state =
            outcome == 0 ? ReferenceBindingState::not_applicable()
            : outcome == 1
                ? project.sees({project.binding_of(read)}, ResidualLookup::RuntimeGlobalThenBuiltin)
                : project.sees({project.binding_of(read)});
        project.refer({.role = ReferenceRole::Call,
                       .span = {base + 30, base + 31},
                       .target = Resolution::resolved(symbol),
                       .lookup = NameLookup::global_then_builtin(symbol),
                       .state = state});
      }
      // Added only after the read was made, so a round never picks its own definition.
      defined.push_back(id);
    }
  }
}

// Everything the stages wrote, one line per record.
std::string stage_results(const Project &project) {
  std::ostringstream out;
  const SemanticModel &model = project.model;
  for (const Definition &definition : model.definitions) {
    out << "d" << definition.id.value << " set " << definition.definition_effects.value << " [";
    for (Effect effect : model.definition_effect_sets[definition.definition_effects].effects)
      out << enum_json(effect) << " ";
    // Only whether the risk is the empty one is written, as 1 or 0; the effect set id is already
    // on the line. A missing overload group appears as -1, and the wider signed type keeps that
    // apart from any 32-bit id.
    out << "] " << (definition.removal_risk == RemovalRisk::no_known_definition_effects())
        << " role " << static_cast<int>(definition.role) << " group "
        << (definition.overload_group ? int64_t(definition.overload_group->value) : -1) << "\n";
  }
  for (const OverloadGroup &group : model.overload_groups) {
    out << "g" << group.id.value << " " << group.scope.value << " " << model.name(group.name);
    for (DefinitionId declaration : group.declarations)
      out << " " << declaration.value;
    out << " -> " << (group.implementation ? int64_t(group.implementation->value) : -1) << "\n";
  }
  for (const InternalCandidate &candidate : model.internal_candidates) {
    out << "c" << candidate.id.value << " d" << candidate.definition.value << " "
        << enum_json(candidate.rule) << " " << enum_json(candidate.disposition);
    for (Reason reason : candidate.reasons)
      out << " " << enum_json(reason);
    out << " refs";
    for (ReferenceId reference : candidate.inbound_references)
      out << " " << reference.value;
    out << "\n";
  }
  for (const Diagnostic &diagnostic : project.diagnostics)
    out << diagnostic.code << " " << diagnostic.message << " " << diagnostic.path.value_or("")
        << "\n";
  return out.str();
}

TEST(DefinitionEffectsTest, WorkersGiveTheModelOfOneThread) {
  Project alone;
  fill_large_project(alone);
  // Must come before analyze, which moves the builder away. Each module makes 4352 references, and
  // the single unsupported annotation brings the total to 26113.
  ASSERT_GT(alone.builder.model().references.size(), 20000u);
  alone.analyze(0);
  Project shared;
  fill_large_project(shared);
  shared.analyze(4);
  const std::string expected = stage_results(alone);
  // Makes sure there is something to compare: each module has 154 overload declarations, so groups
  // and warnings must both turn up.
  EXPECT_GT(alone.model.overload_groups.size(), 100u);
  EXPECT_FALSE(alone.diagnostics.empty());
  // Compares inside EXPECT_TRUE, so a failure prints the short message instead of two texts with
  // thousands of lines.
  EXPECT_TRUE(stage_results(shared) == expected) << "the stages differ on 4 workers";
}

} // namespace
} // namespace tarvex
