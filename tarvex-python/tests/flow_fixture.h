// A small hand-built model for the flow tests: a parsed snippet with the scopes, bindings and
// references a test declares by the words of the source, then one flow run over it, linked to
// the tree by range.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "range_links.h"
#include "tarvex_core/semantic/semantic_model_builder.h"
#include "tarvex_python/flow/module_flow.h"
#include "tarvex_python/intake/parser_frontend.h"

namespace tarvex::flow_test {

// Lets a flow test describe a semantic model by pointing at words of a Python snippet. The
// FlowFixture constructor parses the text and opens the module scope; the test then adds scopes,
// bindings and reads to the builder, with word_range and text_range turning words into offsets.
// run links those records to the parsed statements and analyses the flow, so they have to be in
// place before it. Afterwards state, expect_read and expect_unreachable look up the results in the
// same model.
inline bool is_word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The range of the `occurrence`-th (from 0) appearance of `word` as a whole word.
inline SourceRange word_range(std::string_view source, std::string_view word, int occurrence) {
  size_t at = 0;
  int seen = 0;
  // Steps one character past each rejected match. For x in "xx = x", offsets 0 and 1 fail the word
  // test and occurrence 0 is the range 5 to 6. Matches in comments and strings of the snippet
  // count too.
  while ((at = source.find(word, at)) != std::string_view::npos) {
    bool starts = at == 0 || !is_word_char(source[at - 1]);
    bool ends = at + word.size() >= source.size() || !is_word_char(source[at + word.size()]);
    // seen goes up for whole words alone, because the && stops before seen++ when either side
    // fails.
    if (starts && ends && seen++ == occurrence)
      return {static_cast<uint32_t>(at), static_cast<uint32_t>(at + word.size())};
    at += 1;
  }
  // Records a failure without stopping the test, which goes on with the empty range 0 to 0.
  ADD_FAILURE() << "no occurrence " << occurrence << " of word '" << word << "'";
  return {};
}

class FlowFixture {
public:
  explicit FlowFixture(std::string text) : source_(std::move(text)) {
    ModuleInput input{"mod", "mod.py", source_, 0, 0, kDefaultTargetPython};
    auto parsed = parse_source(input);
    if (!parsed) {
      // A gtest ASSERT cannot be used in a constructor, so the failure is added by hand. parsed_
      // stays null and no module scope is made; run checks for that.
      ADD_FAILURE() << "snippet does not parse: " << parsed.error().front().message;
      return;
    }
    parsed_ = std::make_unique<ParsedSource>(std::move(parsed).value());
    module_ = builder_.add_scope({.name = "mod",
                                  .range = {0, static_cast<uint32_t>(source_.size())},
                                  .module = ModuleId(0),
                                  .kind = ScopeKind::Module});
  }

  ScopeAndContext module() const { return module_; }
  const SemanticModel &model() const { return builder_.model(); }
  SourceRange word(std::string_view text, int occurrence = 0) const {
    return word_range(source_, text, occurrence);
  }
  // The range of a whole piece of text (its first appearance).
  SourceRange text_range(std::string_view text) const {
    // A plain search that also matches inside longer words, so the text must be long enough to
    // appear first where it is meant.
    size_t at = source_.find(text);
    EXPECT_NE(at, std::string::npos) << text;
    return {static_cast<uint32_t>(at), static_cast<uint32_t>(at + text.size())};
  }

  SymbolId symbol(ScopeId scope, std::string_view name) {
    // bind and read both get their symbols here, which is how a read meets the bindings of the
    // same name in the same scope.
    return builder_.intern_symbol(ModuleId(0), scope, name);
  }

  BindingId bind(ScopeId scope, std::string_view name, int occurrence, BindingKind kind) {
    // The occurrence counts over the whole source, not within the scope. In "x = 1" followed by
    // "print(x)", the binding is occurrence 0 and the read is 1.
    SourceRange range = word(name, occurrence);
    return builder_.add_binding(range, range, ModuleId(0), symbol(scope, name), kind);
  }

  // A function or class named by the `occurrence`-th appearance of its name, with its body
  // scope spanning `body` (text of the source).
  ScopeAndContext define(ScopeAndContext parent, std::string_view name, int occurrence,
                         DefinitionKind kind, std::string_view body) {
    // Any kind other than Class is built as a function, in both its binding and its scope.
    bool is_class = kind == DefinitionKind::Class;
    // The name is bound in the parent's scope, while the body gets a scope of its own. Both come
    // before add_definition, which needs their ids.
    BindingId binding =
        bind(parent.scope, name, occurrence,
             is_class ? BindingKind::ClassDefinition : BindingKind::FunctionDefinition);
    ScopeAndContext scope =
        add_scope(parent, is_class ? ScopeKind::Class : ScopeKind::Function, text_range(body));
    SourceRange name_range = word(name, occurrence);
    builder_.add_definition({.name = builder_.intern_name(name),
                             .qualified_name = std::string(name),
                             .range = text_range(body),
                             .name_range = name_range,
                             .module = ModuleId(0),
                             .binding = binding,
                             .scope = scope.scope,
                             .context = scope.context,
                             .kind = kind});
    return scope;
  }

  ScopeAndContext add_scope(ScopeAndContext parent, ScopeKind kind, SourceRange range) {
    return builder_.add_scope({.name = "scope",
                               .parent_scope = parent.scope,
                               .parent_context = parent.context,
                               .range = range,
                               .module = ModuleId(0),
                               .kind = kind});
  }

  // A read of the `occurrence`-th appearance of `name` in `context`, resolved to the symbol of
  // `target` scope, looked up directly (or through the module namespace when `global`).
  ReferenceId read(ContextId context, ScopeId target, std::string_view name, int occurrence,
                   bool global = false, ReferenceRole role = ReferenceRole::Value) {
    Reference reference;
    reference.module = ModuleId(0);
    // Takes the context's number as the scope's number. This relies on the builder numbering the
    // two alike, as add_scope here makes them in pairs.
    reference.source_scope = ScopeId(context.value);
    reference.source_spelling = builder_.intern_name(name);
    reference.semantic_name = reference.source_spelling;
    // Gets the symbol even if nothing is bound to it, so a test can read a name that has no
    // binding.
    SymbolId resolved = symbol(target, name);
    reference.lexical_target = Resolution::resolved(resolved);
    reference.lookup = global ? NameLookup::global_then_builtin(resolved) : NameLookup::direct();
    reference.role = role;
    reference.span = word(name, occurrence);
    return builder_.add_reference(std::move(reference));
  }

  // A class-body read of `name`, looked up in the class, then the module, then the builtins.
  ReferenceId read_class_local(ScopeAndContext class_body, std::string_view name, int occurrence) {
    Reference reference;
    reference.source_scope = class_body.scope;
    reference.source_spelling = builder_.intern_name(name);
    SymbolId local = symbol(class_body.scope, name);
    reference.lexical_target = Resolution::resolved(local);
    // Needs two symbols for one name, the class's and the module's, since the lookup moves from
    // the first to the second.
    reference.lookup =
        NameLookup::class_local_then_global_then_builtin(local, symbol(module_.scope, name));
    reference.span = word(name, occurrence);
    return add_reference(std::move(reference));
  }

  ReferenceId add_reference(Reference reference) {
    // Overwrites whatever module the caller set, as the fixture has a single module, 0.
    reference.module = ModuleId(0);
    return builder_.add_reference(std::move(reference));
  }
  NameId name(std::string_view text) { return builder_.intern_name(text); }

  void run(uint32_t loop_budget = 64, bool reuse_repeated_walks = true) {
    // Leaves run alone, not the calling test, when the snippet did not parse.
    ASSERT_TRUE(parsed_);
    // Fresh links for each run, so nothing is left from an earlier one. They must be filled before
    // the analysis, which takes both names and links from them.
    links_ = std::make_unique<testing::RangeLinks>();
    testing::link_by_source_ranges(model(), ModuleId(0), parsed_->statements(), source_, *links_);
    analyze_module_flow(builder_, ModuleId(0), parsed_->statements(), source_, links_->names,
                        links_->links, FlowOptions{loop_budget, reuse_repeated_walks});
  }

  const ReferenceBindingState &state(ReferenceId id) const {
    return model().references[id].binding_state;
  }
  std::vector<BindingId> bindings(ReferenceId id) const {
    // The state holds the id of a binding set in the model, not the bindings themselves. The state
    // must be of kind Analyzed, which the expect methods assert first.
    return model().binding_sets[state(id).analyzed_state().bindings].bindings;
  }
  std::vector<FlowUncertainty> uncertainties(ReferenceId id) const {
    return model().flow_uncertainty_sets[state(id).analyzed_state().uncertainty].uncertainties;
  }

  // Checks an analysed, executable read.
  void expect_read(ReferenceId id, std::vector<BindingId> bindings, ResidualLookup residual,
                   std::vector<FlowUncertainty> uncertainties = {}) const {
    ASSERT_EQ(state(id).kind(), ReferenceBindingStateKind::Analyzed)
        << "reference " << id.value << " of '"
        << model().name(model().references[id].source_spelling) << "'";
    EXPECT_EQ(state(id).analyzed_state().reachability, ReadReachability::MayExecute)
        << "reference " << id.value;
    // The parameter hides the method of the same name, hence this->. Vectors are compared, so the
    // order of the expected bindings counts.
    EXPECT_EQ(this->bindings(id), bindings) << "reference " << id.value;
    EXPECT_EQ(state(id).analyzed_state().residual, residual) << "reference " << id.value;
    // With the default argument this demands that there are no uncertainties at all.
    EXPECT_EQ(this->uncertainties(id), uncertainties) << "reference " << id.value;
  }
  void expect_unreachable(ReferenceId id) const {
    // An unreachable read is still an analysed one; what marks it is its reachability together
    // with an empty binding set.
    ASSERT_EQ(state(id).kind(), ReferenceBindingStateKind::Analyzed);
    EXPECT_EQ(state(id).analyzed_state().reachability, ReadReachability::Unreachable);
    EXPECT_TRUE(bindings(id).empty());
  }

private:
  // The ranges in the model are offsets into this text, so it must stay as it was when parsed.
  std::string source_;
  std::unique_ptr<ParsedSource> parsed_;
  std::unique_ptr<testing::RangeLinks> links_; // no inventory made the records: found by range
  SemanticModelBuilder builder_;
  ScopeAndContext module_;
};

} // namespace tarvex::flow_test
