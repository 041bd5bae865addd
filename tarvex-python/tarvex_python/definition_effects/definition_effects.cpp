// The first two stages of definition effects (what evaluating each definition does besides
// binding its name, and the removal risk that follows), and the entry that runs all four stages.
#include "tarvex_python/definition_effects/definition_effects.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <tuple>

#include "tarvex_core/worker_pool.h"
#include "tarvex_python/definition_effects/internal_candidates.h"
#include "tarvex_python/definition_effects/overload_groups.h"

namespace tarvex {

namespace {

// Effects as bits, bit n for the effect of code n.
using EffectBits = uint32_t;

constexpr EffectBits bit_of(DefinitionEffect effect) {
  return EffectBits{1} << static_cast<unsigned>(effect);
}

constexpr unsigned kEffectCount =
    static_cast<unsigned>(DefinitionEffect::LazyAnnotationIntrospectionRisk) + 1;

// The effect a reference gives the definitions it counts for, by its role.
std::optional<DefinitionEffect> effect_of(const Reference &reference) {
  switch (reference.role) {
  case ReferenceRole::Decorator:
    return DefinitionEffect::DecoratorApplication;
  case ReferenceRole::DefaultValue:
    return DefinitionEffect::DefaultExpressionEvaluation;
  case ReferenceRole::Annotation:
    if (reference.phase == ReferencePhase::DefinitionTime)
      return DefinitionEffect::EagerAnnotationEvaluation;
    if (reference.phase == ReferencePhase::LazyAnnotation)
      return DefinitionEffect::LazyAnnotationIntrospectionRisk;
    return std::nullopt;
  case ReferenceRole::BaseClass:
    return DefinitionEffect::ClassBaseEvaluation;
  case ReferenceRole::ClassKeyword:
    return DefinitionEffect::ClassKeywordEvaluation;
  case ReferenceRole::Metaclass:
    return DefinitionEffect::MetaclassEvaluation;
  case ReferenceRole::Value:
  case ReferenceRole::Call:
  case ReferenceRole::Import:
  case ReferenceRole::ModuleAttribute:
  case ReferenceRole::Export:
  case ReferenceRole::ComprehensionIterable:
  case ReferenceRole::ConfiguredRoot:
    return std::nullopt;
  }
  return std::nullopt;
}

// The references that give effects, grouped by (module, effect) and sorted by start within a
// group, so that "is there a reference of this effect inside [start, end]" is one binary search:
// the references starting at or after `start` are a suffix of the group, and the smallest end
// over that suffix decides whether one of them also ends by `end`. This answers exactly the
// containment test of every reference against every definition of its module, without the
// product of the two.
class EffectSpans {
public:
  struct Span {
    uint32_t module;
    uint8_t effect;
    uint32_t start;
    uint32_t end;
    uint32_t min_end_after = 0; // the smallest end from this span to the end of its group
  };

  static std::optional<Span> span_of(const Reference &reference) {
    if (std::optional<DefinitionEffect> effect = effect_of(reference))
      return Span{reference.module.value, static_cast<uint8_t>(*effect), reference.span.start,
                  reference.span.end};
    return std::nullopt;
  }

  // Sorts the spans and lays out the groups. Spans of one (module, effect, start) may come in
  // any order: only the smallest end of a suffix is ever read.
  explicit EffectSpans(std::vector<Span> spans) : spans_(std::move(spans)) {
    std::sort(spans_.begin(), spans_.end(), span_less);
    // Suffix minimum of the ends within each group, written back to front, and the groups in
    // order, so that a definition visits only the groups of its own module.
    for (size_t i = spans_.size(); i-- > 0;) {
      const bool last_of_group = i + 1 == spans_.size() || !same_group(spans_[i], spans_[i + 1]);
      spans_[i].min_end_after =
          last_of_group ? spans_[i].end : std::min(spans_[i].end, spans_[i + 1].min_end_after);
    }
    for (uint32_t i = 0; i < spans_.size(); ++i) {
      if (i == 0 || !same_group(spans_[i - 1], spans_[i]))
        groups_.push_back({spans_[i].module, spans_[i].effect, i, i});
      groups_.back().end = i + 1;
    }
  }

  // The effects of the references of `module` lying inside `range` (start and end inclusive of
  // the range's bounds, as a half-open span within a half-open range).
  EffectBits inside(ModuleId module, SourceRange range) const {
    EffectBits bits = 0;
    auto group = std::lower_bound(groups_.begin(), groups_.end(), module.value,
                                  [](const Group &g, uint32_t m) { return g.module < m; });
    for (; group != groups_.end() && group->module == module.value; ++group) {
      auto first =
          std::lower_bound(spans_.begin() + group->begin, spans_.begin() + group->end, range.start,
                           [](const Span &span, uint32_t start) { return span.start < start; });
      if (first != spans_.begin() + group->end && first->min_end_after <= range.end)
        bits |= EffectBits{1} << group->effect;
    }
    return bits;
  }

private:
  static bool span_less(const Span &a, const Span &b) {
    return std::tie(a.module, a.effect, a.start) < std::tie(b.module, b.effect, b.start);
  }

  static bool same_group(const Span &a, const Span &b) {
    return a.module == b.module && a.effect == b.effect;
  }

  // The spans [begin, end) of one (module, effect).
  struct Group {
    uint32_t module;
    uint8_t effect;
    uint32_t begin;
    uint32_t end;
  };

  std::vector<Span> spans_;
  std::vector<Group> groups_;
};

// (module, offset) pairs sorted ascending, for nearest-neighbour searches within a module.
class ModuleOffsets {
public:
  void add(ModuleId module, uint32_t offset) { entries_.emplace_back(module.value, offset); }
  // Definitions and references come in module order and mostly by offset within one: the check
  // is one pass where a sort would be many.
  void sort() {
    if (!std::is_sorted(entries_.begin(), entries_.end()))
      std::sort(entries_.begin(), entries_.end());
  }

  // The largest offset of the module strictly below `offset`.
  std::optional<uint32_t> before(ModuleId module, uint32_t offset) const {
    auto at = std::lower_bound(entries_.begin(), entries_.end(), Entry{module.value, offset});
    if (at == entries_.begin() || std::prev(at)->first != module.value)
      return std::nullopt;
    return std::prev(at)->second;
  }

  // Whether the module has an offset in [low, high].
  bool any_within(ModuleId module, uint32_t low, uint32_t high) const {
    auto at = std::lower_bound(entries_.begin(), entries_.end(), Entry{module.value, low});
    return at != entries_.end() && at->first == module.value && at->second <= high;
  }

private:
  using Entry = std::pair<uint32_t, uint32_t>;
  std::vector<Entry> entries_;
};

// The slices the references and the definitions are cut into for the workers.
constexpr size_t kReferencesPerSlice = 16384;
constexpr size_t kDefinitionsPerSlice = 2048;

// The effects of one definition. A reference counts for a
// definition when it lies inside the definition's range (nested definitions and a class's
// methods included), or when it is a decorator ending before the definition's name with no other
// definition's name starting in between. Decorators stand only right before the `def` or `class`
// they apply to, and nothing between them can be a definition, so the next name after a
// decorator is always the decorated one's, however long the decorator's arguments run (a
// `parametrize` list of literals easily spans kilobytes after its last name).
EffectBits effects_of(const Definition &definition, const EffectSpans &spans,
                      const ModuleOffsets &decorator_ends, const ModuleOffsets &name_starts) {
  EffectBits bits = spans.inside(definition.module, definition.range);

  // A decorator ending at or after the nearest earlier name has no name between itself and
  // this definition's name.
  const uint32_t name_start = definition.name_range.start;
  const uint32_t low = name_starts.before(definition.module, name_start).value_or(0);
  if (decorator_ends.any_within(definition.module, low, name_start))
    bits |= bit_of(DefinitionEffect::DecoratorApplication);

  if (definition.kind == DefinitionKind::Class)
    bits |= bit_of(DefinitionEffect::ClassBodyExecution);
  return bits;
}

// Stage 1: the effects of every definition, in definition order, as effects_of gives them.
std::vector<EffectBits> find_definition_effects(const SemanticModel &model, unsigned workers) {
  // One pass over the references, the largest table the stage reads, in slices on the workers.
  // Every decorator gives a span of its own effect, and only a decorator does.
  const auto references = model.references.begin();
  std::vector<EffectSpans::Span> collected = collect_in_slices<EffectSpans::Span>(
      model.references.size(), kReferencesPerSlice, workers,
      [&](size_t begin, size_t end, std::vector<EffectSpans::Span> &out) {
        for (size_t at = begin; at < end; ++at)
          if (std::optional<EffectSpans::Span> span = EffectSpans::span_of(references[at]))
            out.push_back(*span);
      });
  ModuleOffsets decorator_ends;
  const auto decorator = static_cast<uint8_t>(DefinitionEffect::DecoratorApplication);
  for (const EffectSpans::Span &span : collected)
    if (span.effect == decorator)
      decorator_ends.add(ModuleId(span.module), span.end);
  decorator_ends.sort();
  const EffectSpans spans(std::move(collected));

  ModuleOffsets name_starts;
  for (const Definition &definition : model.definitions)
    name_starts.add(definition.module, definition.name_range.start);
  name_starts.sort();

  // Each definition's bits go to its own slot.
  std::vector<EffectBits> effects(model.definitions.size());
  const auto definitions = model.definitions.begin();
  for_each_slice_in_parallel(
      effects.size(), kDefinitionsPerSlice, workers, [&](size_t, size_t begin, size_t end) {
        for (size_t at = begin; at < end; ++at)
          effects[at] = effects_of(definitions[at], spans, decorator_ends, name_starts);
      });
  return effects;
}

std::vector<DefinitionEffect> effect_list(EffectBits bits) {
  std::vector<DefinitionEffect> list;
  for (unsigned effect = 0; effect < kEffectCount; ++effect)
    if (bits & (EffectBits{1} << effect))
      list.push_back(static_cast<DefinitionEffect>(effect));
  return list;
}

// Stage 2: each definition's effect set and removal risk, interned in definition order, so new
// sets are numbered in the order definitions first show them. Interning a set gives the same id
// every time, so each pattern of bits is interned once and its id remembered: tens of thousands of
// definitions show a few dozen patterns.
void assign_removal_risks(SemanticModelBuilder &builder, const std::vector<EffectBits> &effects) {
  static_assert(kEffectCount <= 8, "the table below holds one entry per pattern of effect bits");
  std::array<std::optional<DefinitionEffectSetId>, size_t{1} << kEffectCount> interned;
  for (uint32_t i = 0; i < effects.size(); ++i) {
    std::optional<DefinitionEffectSetId> &known = interned[effects[i]];
    if (!known)
      known = builder.intern_definition_effect_set(effect_list(effects[i]));
    DefinitionEffectSetId set = *known;
    Definition &definition = builder.definition_mut(DefinitionId(i));
    definition.definition_effects = set;
    definition.removal_risk =
        effects[i] == 0 ? RemovalRisk::no_known_definition_effects() : RemovalRisk::review(set);
  }
}

} // namespace

void analyze_definition_effects(SemanticModelBuilder &builder, std::vector<Diagnostic> &diagnostics,
                                unsigned workers) {
  assign_removal_risks(builder, find_definition_effects(builder.model(), workers));
  build_overload_groups(builder, diagnostics);
  build_internal_candidates(builder, workers);
}

} // namespace tarvex
