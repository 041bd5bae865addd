// The classification frame: the indexes every rule shares, then the rule sections in order.
#include "tarvex_python/findings/classification.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "tarvex_python/findings/classification_frame.h"
#include "tarvex_python/findings/decorator_references.h"
#include "tarvex_python/findings/finding_order.h"
#include "tarvex_python/flow/source_position.h"

namespace tarvex {

namespace {

// Whether each module's name resolves back to it: one provider answer per module, asked once.
std::vector<uint8_t> module_names_owned(const ClassificationInput &input,
                                        ModuleProviderIndex &providers) {
  std::vector<uint8_t> owned;
  for (const ModuleRecord &record : input.loaded.model.modules) {
    std::optional<std::string_view> name = input.index.module_name(record.id);
    if (!name)
      continue;
    ModuleProviderLookup found = providers.resolve(*name);
    if (!found.is_included() || found.module() != record.id)
      continue;
    if (owned.size() <= record.id.index())
      owned.resize(record.id.index() + 1, 0);
    owned[record.id.index()] = 1;
  }
  return owned;
}

} // namespace

std::string module_display_name(const ModelIndex &index, ModuleId module) {
  if (std::optional<std::string_view> name = index.module_name(module))
    return std::string(*name);
  return "<module:" + std::to_string(module.value) + ">";
}

bool module_name_matches(const ClassificationFrame &frame, ModuleId module) {
  return module.index() < frame.module_name_owned.size() &&
         frame.module_name_owned[module.index()] != 0;
}

SourcePosition source_position(std::string_view text, uint32_t offset) {
  auto [line, column] = line_and_column(text, offset);
  return {static_cast<uint32_t>(line), static_cast<uint32_t>(column)};
}

namespace {

// How often `byte` occurs in the text. Counted in blocks of at most 255 bytes into an 8-bit
// counter, a loop the compiler turns into wide byte compares.
size_t count_byte(std::string_view text, char byte) {
  size_t total = 0;
  const char *at = text.data();
  for (size_t left = text.size(); left > 0;) {
    size_t block = std::min<size_t>(left, 255);
    uint8_t count = 0;
    for (size_t i = 0; i < block; ++i)
      count = static_cast<uint8_t>(count + (at[i] == byte));
    total += count;
    at += block;
    left -= block;
  }
  return total;
}

} // namespace

std::vector<uint32_t> newline_offsets_of(std::string_view text) {
  // Counted first, so that the table is allocated once at its size; a text without "\r" (nearly
  // every one) is searched for "\n" alone, the fastest search there is.
  std::vector<uint32_t> newlines;
  const char *begin = text.data();
  const char *end = begin + text.size();
#if defined(__SSE2__)
  // Sixteen bytes at a time: one pass counts the "\n" and looks for "\r", a second takes the
  // offsets from each block's mask. A call per line, as memchr is, cost more than the search.
  if (text.size() >= 16) {
    const __m128i line_feed = _mm_set1_epi8('\n');
    const __m128i carriage_return = _mm_set1_epi8('\r');
    auto block_at = [&](size_t at) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i *>(begin + at));
    };
    const size_t whole = text.size() / 16 * 16;
    size_t count = 0;
    // Counted in sixteen byte lanes, each taking at most 255 blocks before the lanes are summed.
    __m128i returns = _mm_setzero_si128();
    for (size_t run = 0; run < whole; run += 255 * 16) {
      __m128i lanes = _mm_setzero_si128();
      for (size_t at = run, stop = std::min(whole, run + 255 * 16); at < stop; at += 16) {
        __m128i block = block_at(at);
        lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(block, line_feed));
        returns = _mm_or_si128(returns, _mm_cmpeq_epi8(block, carriage_return));
      }
      __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
      count += static_cast<size_t>(_mm_cvtsi128_si64(sums)) +
               static_cast<size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
    }
    bool has_carriage_return = _mm_movemask_epi8(returns) != 0;
    for (size_t at = whole; at < text.size(); ++at) {
      count += begin[at] == '\n';
      has_carriage_return |= begin[at] == '\r';
    }
    if (!has_carriage_return) {
      // Written through a pointer into the table made at its size: a push per line would check
      // the capacity each time.
      newlines.resize(count);
      uint32_t *out = newlines.data();
      for (size_t at = 0; at < whole; at += 16)
        for (unsigned mask =
                 static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block_at(at), line_feed)));
             mask != 0; mask &= mask - 1)
          *out++ = static_cast<uint32_t>(at + std::countr_zero(mask));
      for (size_t at = whole; at < text.size(); ++at)
        if (begin[at] == '\n')
          *out++ = static_cast<uint32_t>(at);
      return newlines;
    }
  }
#endif
  if (text.empty() || std::memchr(begin, '\r', text.size()) == nullptr) {
    newlines.reserve(count_byte(text, '\n'));
    for (const char *at = begin;
         (at = static_cast<const char *>(std::memchr(at, '\n', end - at))) != nullptr; ++at)
      newlines.push_back(static_cast<uint32_t>(at - begin));
    return newlines;
  }
  newlines.reserve(count_byte(text, '\n') + count_byte(text, '\r'));
  for (size_t at = text.find_first_of("\r\n"); at != std::string_view::npos;
       at = text.find_first_of("\r\n", at + 1))
    if (ends_line_at(text, at))
      newlines.push_back(static_cast<uint32_t>(at));
  return newlines;
}

SourcePosition position_from_newlines(std::span<const uint32_t> newlines, size_t text_size,
                                      uint32_t offset) {
  uint32_t end = static_cast<uint32_t>(std::min<size_t>(offset, text_size));
  // The newlines among the first `end` bytes.
  size_t before = std::lower_bound(newlines.begin(), newlines.end(), end) - newlines.begin();
  uint32_t line_start = before == 0 ? 0 : newlines[before - 1] + 1;
  return {static_cast<uint32_t>(1 + before), 1 + end - line_start};
}

SourcePosition module_source_position(ClassificationFrame &frame, const LoadedModule &module,
                                      uint32_t offset) {
  std::string_view text = module.source.text();
  // Only a lookup when the tables were made up front, so that workers may place subjects too.
  auto entry = frame.newline_offsets.find(ModuleId{module.module_id});
  if (entry == frame.newline_offsets.end())
    entry =
        frame.newline_offsets.emplace(ModuleId{module.module_id}, newline_offsets_of(text)).first;
  return position_from_newlines(entry->second, text.size(), offset);
}

namespace {

// A definition and a reference that may read the binding introducing it.
using DefinitionReference = std::pair<DefinitionId, const Reference *>;

// References per slice of the parallel walk over the reference table.
constexpr size_t kReferencesPerSlice = 8192;

// The definitions each reference of [begin, end) may read, in reference order, each pair once.
std::vector<DefinitionReference> definition_references_of(const ClassificationFrame &frame,
                                                          size_t begin, size_t end) {
  const ModelIndex &index = frame.input.index;
  const auto &references = frame.input.loaded.model.references;
  std::vector<DefinitionReference> out;
  for (size_t at = begin; at < end; ++at) {
    const Reference &reference = references.begin()[at];
    size_t first = out.size();
    for (BindingId binding : index.reference_binding_span(reference)) {
      std::optional<DefinitionId> definition = index.binding_definition(binding);
      // Two bindings of one reference may introduce the same definition.
      if (definition && std::none_of(out.begin() + first, out.end(),
                                     [&](const auto &pair) { return pair.first == *definition; }))
        out.emplace_back(*definition, &reference);
    }
  }
  return out;
}

// Fills the inbound-reference index from the slices' pairs (in reference order), then the
// module-level references and the export entries.
void index_definition_references(ClassificationFrame &frame,
                                 std::span<const std::vector<DefinitionReference>> slices) {
  // Counted by definition first, so that each list is allocated once at its size and the index
  // is filled in id order, every node added at its end.
  std::vector<uint32_t> counts(frame.input.loaded.model.definitions.size(), 0);
  for (const std::vector<DefinitionReference> &slice : slices)
    for (const auto &[definition, reference] : slice) {
      if (definition.index() >= counts.size())
        counts.resize(definition.index() + 1, 0);
      ++counts[definition.index()];
    }
  // Each list is made in its place in the index, and filled through a table by definition id.
  std::vector<std::vector<const Reference *> *> lists(counts.size(), nullptr);
  for (size_t at = 0; at < counts.size(); ++at)
    if (counts[at] != 0) {
      auto entry = frame.inbound_references.emplace_hint(frame.inbound_references.end(),
                                                         DefinitionId(static_cast<uint32_t>(at)),
                                                         std::vector<const Reference *>());
      entry->second.reserve(counts[at]);
      lists[at] = &entry->second;
    }
  for (const std::vector<DefinitionReference> &slice : slices)
    for (const auto &[definition, reference] : slice)
      lists[definition.index()]->push_back(reference);
  add_decorator_references(frame);
  for (DefinitionId definition : frame.input.evaluation.referenced_definitions())
    ++frame.module_level_references[definition];
  for (const ExportSurfaceEntry &entry : frame.input.evaluation.export_surface())
    frame.export_entries_by_definition[entry.definition].push_back(&entry);
}

// The indexes that only read the model, the index and the modules, made at once on every
// core: the statements and body members of definitions, the inbound references, and per module
// its newline table and unreachable ranges. Each task fills its own slot; the slots are merged
// in reference and module order.
void collect_shared_indexes(ClassificationFrame &frame) {
  const ClassificationInput &input = frame.input;
  const std::vector<LoadedModule> &modules = input.loaded.modules;
  size_t reference_count = input.loaded.model.references.size();
  size_t reference_slices = (reference_count + kReferencesPerSlice - 1) / kReferencesPerSlice;
  std::vector<std::vector<DefinitionReference>> references(reference_slices);
  std::vector<std::vector<uint32_t>> newlines(modules.size());
  std::vector<std::vector<UnreachableRange>> unreachable(modules.size());
  // The two whole-model indexes, when the input brings none, are the longest tasks: they go
  // first.
  constexpr size_t kWholeModelTasks = 2;
  size_t first_module_task = kWholeModelTasks + reference_slices;
  for_each_index_in_parallel(first_module_task + modules.size(), input.workers, [&](size_t task) {
    if (task == 0) {
      collect_definition_statements(frame);
    } else if (task == 1) {
      collect_body_scopes(frame);
    } else if (task < first_module_task) {
      size_t begin = (task - kWholeModelTasks) * kReferencesPerSlice;
      references[task - kWholeModelTasks] = definition_references_of(
          frame, begin, std::min(reference_count, begin + kReferencesPerSlice));
    } else {
      const LoadedModule &module = modules[task - first_module_task];
      newlines[task - first_module_task] = newline_offsets_of(module.source.text());
      unreachable[task - first_module_task] = unreachable_statements_of(input.index, module);
    }
  });
  index_definition_references(frame, references);
  for (size_t at = 0; at < modules.size(); ++at) {
    frame.newline_offsets.emplace(ModuleId{modules[at].module_id}, std::move(newlines[at]));
    frame.unreachable_ranges.insert(frame.unreachable_ranges.end(), unreachable[at].begin(),
                                    unreachable[at].end());
  }
}

} // namespace

void collect_definition_references(ClassificationFrame &frame) {
  std::vector<DefinitionReference> all =
      definition_references_of(frame, 0, frame.input.loaded.model.references.size());
  index_definition_references(frame, std::span(&all, 1));
}

std::vector<Finding> classify_findings(const ClassificationInput &input) {
  ClassificationFrame frame{input};
  frame.partial = input.loaded.completeness.status == CompletenessStatus::Partial;
  frame.skipped_file_count = input.loaded.completeness.skipped_files.size();
  if (input.providers) {
    frame.module_name_owned = module_names_owned(input, *input.providers);
  } else {
    ModuleProviderIndex providers(input.loaded.project);
    frame.module_name_owned = module_names_owned(input, providers);
  }
  for (const LoadedModule &module : input.loaded.modules)
    frame.modules_by_id.emplace(ModuleId{module.module_id}, &module);
  collect_shared_indexes(frame);
  collect_binding_read_sets(frame);
  collect_import_bindings(frame);
  collect_unreached_candidates(frame);
  collect_metaclass_affected_definitions(frame);
  frame.has_resolved_production_root =
      std::any_of(input.reachability.roots.begin(), input.reachability.roots.end(),
                  [](const AnalysisRoot &root) {
                    return root.domain == ReachabilityDomain::Production && root.resolved;
                  });
  note_stage_done(input.observer, "findings: shared tables");

  std::vector<Finding> findings;
  add_definition_findings(frame, findings);
  note_stage_done(input.observer, "findings: definitions");
  for (const Finding &finding : findings)
    if (const DefinitionRef *definition = std::get_if<DefinitionRef>(&finding.subject))
      if (definition->kind == DefinitionKind::Class)
        frame.reported_class_ids.insert(definition->def_id);
  add_unreachable_code_findings(frame, findings);
  note_stage_done(input.observer, "findings: unreachable code");
  add_unused_import_findings(frame, findings);
  note_stage_done(input.observer, "findings: unused imports");
  add_unused_local_findings(frame, findings);
  note_stage_done(input.observer, "findings: unused locals");
  add_unused_private_method_findings(frame, findings);
  note_stage_done(input.observer, "findings: private methods");
  order_findings(findings);
  return findings;
}

} // namespace tarvex
