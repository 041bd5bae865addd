// The classification frame: the indexes every rule shares, then the rule sections in order.
#include "tarvex_python/findings/classification.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "tarvex_core/worker_pool.h"
#include "tarvex_python/findings/classification_frame.h"
#include "tarvex_python/findings/decorator_references.h"
#include "tarvex_python/findings/finding_in_progress.h"
#include "tarvex_python/findings/finding_order.h"
#include "tarvex_python/findings/model_tables.h"
#include "tarvex_python/flow/source_position.h"
#include "tarvex_python/intake/module_discovery.h"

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
    entry = frame.newline_offsets
                .emplace(ModuleId{module.module_id},
                         NewlineTable(newline_offsets_of(text), text.size()))
                .first;
  return entry->second.position(text.size(), offset);
}

namespace {

// The inbound references the evaluation gives: decorators, the module-level references and the
// export entries.
void add_evaluation_references(ClassificationFrame &frame) {
  add_decorator_references(frame);
  for (DefinitionId definition : frame.input.evaluation.referenced_definitions())
    ++frame.module_level_references[definition];
  for (const ExportSurfaceEntry &entry : frame.input.evaluation.export_surface())
    frame.export_entries_by_definition[entry.definition].push_back(&entry);
}

// The model-only tables moved into the frame, with what the evaluation adds to them.
void take_model_tables(ClassificationFrame &frame, ModelTables tables) {
  collect_definition_structure(frame);
  frame.inbound_references = std::move(tables.inbound_references);
  add_evaluation_references(frame);
  frame.newline_offsets = std::move(tables.newline_offsets);
  frame.unreachable_ranges = std::move(tables.unreachable_ranges);
  frame.unreachable_name_effects = std::move(tables.unreachable_name_effects);
  frame.read_sets = std::move(tables.read_sets);
  add_introspected_scope_reads(frame, std::move(tables.introspected_reads));
  frame.read_sets.read_bindings.insert(tables.globals_read_bindings.begin(),
                                       tables.globals_read_bindings.end());
  frame.import_binding_records = std::move(tables.import_binding_records);
  frame.string_named = std::move(tables.string_named);
}

} // namespace

void collect_definition_references(ClassificationFrame &frame) {
  frame.inbound_references = model_inbound_references(frame.input.index, frame.input.workers);
  add_evaluation_references(frame);
}

std::vector<Finding> classify_findings(const ClassificationInput &input) {
  auto owned_frame = std::unique_ptr<ClassificationFrame>(new ClassificationFrame{input});
  ClassificationFrame &frame = *owned_frame;
  frame.partial = input.loaded.completeness.status == CompletenessStatus::Partial;
  frame.skipped_file_count = input.loaded.completeness.skipped_files.size();
  // A file that failed to read or parse stops the run unless partial analysis was asked for;
  // links left out by discovery make it partial without that.
  const std::vector<SkippedFile> &skipped = input.loaded.completeness.skipped_files;
  frame.partial_detail =
      std::all_of(skipped.begin(), skipped.end(),
                  [](const SkippedFile &file) { return is_left_out_link_code(file.diagnostic_code); })
          ? kLeftOutLinksBlockerDetail
          : kPartialBlockerDetail;
  if (input.providers) {
    frame.module_name_owned = module_names_owned(input, *input.providers);
  } else {
    ModuleProviderIndex providers(input.loaded.project);
    frame.module_name_owned = module_names_owned(input, providers);
  }
  for (const LoadedModule &module : input.loaded.modules)
    frame.modules_by_id.emplace(ModuleId{module.module_id}, &module);
  take_model_tables(frame,
                    input.model_tables
                        ? std::move(*input.model_tables)
                        : make_model_tables(input.loaded, input.index,
                                            input.evaluation.facts().namespace_introspection_facts,
                                            input.workers));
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
  // No finding points into the frame: its tables, many and scattered, are freed on one thread
  // while another puts the findings in order.
  for_each_index_in_parallel(2, input.workers, [&](size_t task) {
    if (task == 0)
      order_findings(findings);
    else
      owned_frame.reset();
  });
  return findings;
}

} // namespace tarvex
