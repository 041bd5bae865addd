// Members in record order; optional members of subjects and the finding's definition are left
// out when absent, never written as null.
#include "tarvex_cli/json/finding_json.h"

#include "tarvex_cli/json/array_slices.h"
#include "tarvex_cli/json/report_json.h"

#include <functional>
#include <unordered_map>

namespace tarvex {

namespace {

// A list of enumeration values, each as its JSON text.
template <typename Values> void write_enum_list(JsonWriter &w, JsonKey key, const Values &values) {
  write_list(w, key, values, [](JsonWriter &out, auto value) { out.string(enum_json(value)); });
}

void write_range(JsonWriter &w, JsonKey key, const SourceRange &range) {
  w.key(key);
  serialize_source_range(w, range);
}

// The members of a definition reference, without the braces: a definition subject writes them
// after its tag.
void write_definition_members(JsonWriter &w, const DefinitionRef &d) {
  w.field_number("def_id", d.def_id.value);
  w.field("kind", enum_json(d.kind));
  w.field("name", d.name);
  w.field("qualified_name", d.qualified_name);
  w.field("module", d.module);
  w.field("file", d.file);
  write_range(w, "range", d.range);
  write_range(w, "name_range", d.name_range);
  w.field_number("line", d.line);
  w.field_number("column", d.column);
}

struct SubjectMembers {
  JsonWriter &w;

  void operator()(const DefinitionRef &d) const {
    w.field("subject_type", "definition");
    write_definition_members(w, d);
  }
  void operator()(const BindingSubject &b) const {
    w.field("subject_type", "binding");
    w.field_number("binding_id", b.binding_id.value);
    w.field("binding_kind", enum_json(b.binding_kind));
    w.field("name", b.name);
    w.field("semantic_name", b.semantic_name);
    w.field("module", b.module);
    w.field("scope_kind", enum_json(b.scope_kind));
    if (b.owner_definition)
      w.field("owner_definition", *b.owner_definition);
    w.field("file", b.file);
    write_range(w, "range", b.range);
    write_range(w, "name_range", b.name_range);
    w.field_number("line", b.line);
    w.field_number("column", b.column);
    if (b.replaces)
      w.field_number("replaces", b.replaces->value);
  }
  void operator()(const ImportBindingSubject &b) const {
    w.field("subject_type", "import_binding");
    w.field_number("binding_id", b.binding_id.value);
    w.field("import_kind", enum_json(b.import_kind));
    w.field("bound_name", b.bound_name);
    w.field("semantic_name", b.semantic_name);
    w.field("requested_module_or_member", b.requested_module_or_member);
    if (b.alias)
      w.field("alias", *b.alias);
    w.field("module", b.module);
    w.field("file", b.file);
    write_range(w, "statement_range", b.statement_range);
    write_range(w, "name_range", b.name_range);
    w.field_number("line", b.line);
    w.field_number("column", b.column);
  }
  void operator()(const StatementRangeSubject &s) const {
    w.field("subject_type", "statement_range");
    w.field("module", s.module);
    w.field("file", s.file);
    write_range(w, "range", s.range);
    w.field_number("start_line", s.start_line);
    w.field_number("start_column", s.start_column);
    w.field_number("end_line", s.end_line);
    w.field_number("end_column", s.end_column);
    w.field_number("statement_count", s.statement_count);
    w.field("context_kind", enum_json(s.context_kind));
    if (s.owner_definition)
      w.field("owner_definition", *s.owner_definition);
  }
};

void serialize_inbound_reference(JsonWriter &w, const InboundReference &reference) {
  w.begin_object();
  w.field("kind", enum_json(reference.kind));
  w.field("source_module", reference.source_module);
  w.field("source", reference.source);
  w.field("file", reference.file);
  write_range(w, "range", reference.range);
  w.field("phase", enum_json(reference.phase));
  w.field("origin_domain", origin_domain_json(reference.origin_domain));
  w.end_object();
}

// The text of every list of one kind that the details of several findings of one array share,
// rendered once: each unreachable-definition finding names all of the run's resolved roots,
// kilobytes that would otherwise be escaped and indented again for every finding, and the
// findings of a module and rule repeat their evidence, doubts and blockers. A shared list is one
// value, so its address tells it apart.
template <typename T> class SharedListTexts {
public:
  // For the lists `list(detail)` of the details, written by `write(w, items)` as values `depth`
  // containers deep.
  template <typename List, typename Write>
  SharedListTexts(const std::vector<const FindingDetail *> &details, size_t depth, List list,
                  Write write)
      : depth_(depth) {
    std::unordered_map<const std::vector<T> *, size_t> uses;
    const std::vector<T> *last = nullptr;
    size_t *last_uses = nullptr;
    for (const FindingDetail *detail : details) {
      const std::vector<T> *items = &std::invoke(list, *detail).items();
      // Findings come in runs that share one list: the map is looked into once a run.
      if (items != last) {
        last = items;
        last_uses = &uses[items];
      }
      ++*last_uses;
    }
    for (auto [items, count] : uses)
      if (count > 1 && !items->empty())
        texts_.emplace(
            items, JsonWriter::render_value(depth_, [&](JsonWriter &out) { write(out, *items); }));
  }

  // The text of `items` for a writer at `depth`, or null when it was not rendered for it.
  const std::string *find(const std::vector<T> &items, size_t depth) const {
    if (depth != depth_ || texts_.empty())
      return nullptr;
    auto it = texts_.find(&items);
    return it != texts_.end() ? &it->second : nullptr;
  }

private:
  size_t depth_;
  std::unordered_map<const std::vector<T> *, std::string> texts_;
};

// Writes `items` as an array, each through `element`, or copies its text from `shared`.
template <typename T, typename Write>
void write_items(JsonWriter &w, const std::vector<T> &items, const SharedListTexts<T> *shared,
                 Write element) {
  if (const std::string *text = shared ? shared->find(items, w.depth()) : nullptr) {
    w.rendered_value(*text);
    return;
  }
  w.begin_array();
  for (const T &item : items)
    element(w, item);
  w.end_array();
}

void write_root(JsonWriter &w, const std::string &root) { w.string(root); }

void write_roots(JsonWriter &w, const std::vector<std::string> &roots) {
  write_items<std::string>(w, roots, nullptr, write_root);
}

// The lists of the written details that are rendered once.
struct SharedDetailLists {
  // For the details of findings written as the elements of an array `array_depth` deep.
  SharedDetailLists(const std::vector<const FindingDetail *> &details, size_t array_depth)
      // The roots are a member of the reachability object, a member of the finding; the other
      // lists are members of the finding.
      : roots(
            details, array_depth + 2,
            [](const FindingDetail &d) -> auto & { return d.reachability->roots_considered; },
            write_roots),
        blockers(details, array_depth + 1, &FindingDetail::blockers,
                 [](JsonWriter &w, const std::vector<Blocker> &items) {
                   write_items<Blocker>(w, items, nullptr, serialize_blocker);
                 }),
        uncertainty(details, array_depth + 1, &FindingDetail::uncertainty,
                    [](JsonWriter &w, const std::vector<Uncertainty> &items) {
                      write_items<Uncertainty>(w, items, nullptr, serialize_uncertainty);
                    }),
        evidence(details, array_depth + 1, &FindingDetail::evidence,
                 [](JsonWriter &w, const std::vector<Evidence> &items) {
                   write_items<Evidence>(w, items, nullptr, serialize_evidence);
                 }) {}

  SharedListTexts<std::string> roots;
  SharedListTexts<Blocker> blockers;
  SharedListTexts<Uncertainty> uncertainty;
  SharedListTexts<Evidence> evidence;
};

void serialize_reachability(JsonWriter &w, const Reachability &reachability,
                            const SharedDetailLists *shared) {
  w.begin_object();
  w.field("status", enum_json(reachability.status));
  w.field("root_coverage", root_coverage_json(reachability.root_coverage));
  w.field_bool("production_reachable", reachability.production_reachable);
  w.field_bool("test_reachable", reachability.test_reachable);
  w.field_bool("external_surface_reachable", reachability.external_surface_reachable);
  w.key("roots_considered");
  write_items(w, reachability.roots_considered.items(), shared ? &shared->roots : nullptr,
              write_root);
  w.field("summary", reachability.summary);
  w.end_object();
}

void serialize_export_entry(JsonWriter &w, const ExportEntry &entry) {
  w.begin_object();
  w.field("public_name", entry.public_name);
  w.field("kind", enum_json(entry.kind));
  w.field("source_module", entry.source_module);
  w.end_object();
}

void serialize_mode_effect(JsonWriter &w, const ModeEffect &effect) {
  w.begin_object();
  w.field("mode", mode_json(effect.mode));
  w.field("surface", enum_json(effect.surface));
  w.field("confidence_ceiling", confidence_json(effect.confidence_ceiling));
  w.field("reason", effect.reason);
  w.end_object();
}

void serialize_domain_count(JsonWriter &w, const DomainCount &count) {
  w.begin_object();
  w.field("origin_domain", origin_domain_json(count.origin_domain));
  w.field_number("count", count.count);
  w.end_object();
}

void serialize_phase_count(JsonWriter &w, const PhaseCount &count) {
  w.begin_object();
  w.field("phase", enum_json(count.phase));
  w.field_number("count", count.count);
  w.end_object();
}

} // namespace

void serialize_definition_ref(JsonWriter &w, const DefinitionRef &definition) {
  w.begin_object();
  write_definition_members(w, definition);
  w.end_object();
}

void serialize_subject(JsonWriter &w, const Subject &subject) {
  w.begin_object();
  std::visit(SubjectMembers{w}, subject);
  w.end_object();
}

void serialize_removal_risk_summary(JsonWriter &w, const RemovalRiskSummary &risk) {
  w.begin_object();
  w.field("risk", enum_json(risk.kind));
  if (risk.kind == RemovalRiskKind::Review)
    write_enum_list(w, "effects", risk.effects);
  w.end_object();
}

void serialize_blocker(JsonWriter &w, const Blocker &blocker) {
  w.begin_object();
  w.field("kind", enum_json(blocker.kind));
  w.field("detail", blocker.detail);
  w.end_object();
}

void serialize_evidence(JsonWriter &w, const Evidence &evidence) {
  w.begin_object();
  w.field("kind", enum_json(evidence.kind));
  w.field("summary", evidence.summary);
  w.end_object();
}

void serialize_uncertainty(JsonWriter &w, const Uncertainty &uncertainty) {
  w.begin_object();
  w.field("kind", enum_json(uncertainty.kind));
  w.key("affected_region");
  w.begin_object();
  w.field("kind", enum_json(uncertainty.affected_region.kind));
  w.field("target", uncertainty.affected_region.target);
  w.end_object();
  write_enum_list(w, "effects", uncertainty.effects);
  w.field("detail", uncertainty.detail);
  w.end_object();
}

namespace {

// The members of a finding that its shared detail holds, from its blockers to its explanation.
void write_detail_members(JsonWriter &w, const FindingDetail &detail,
                          const SharedDetailLists *shared) {
  w.key("blockers");
  write_items(w, detail.blockers.items(), shared ? &shared->blockers : nullptr, serialize_blocker);
  write_list(w, "inbound_references", detail.inbound_references, serialize_inbound_reference);
  w.key("reachability");
  serialize_reachability(w, *detail.reachability, shared);
  write_list(w, "exports", detail.exports, serialize_export_entry);
  w.key("mode_effect");
  serialize_mode_effect(w, *detail.mode_effect);
  w.key("uncertainty");
  write_items(w, detail.uncertainty.items(), shared ? &shared->uncertainty : nullptr,
              serialize_uncertainty);
  write_list(w, "origin_domains", detail.origin_domains, serialize_domain_count);
  write_list(w, "reference_phases", detail.reference_phases, serialize_phase_count);
  w.key("removal_risk");
  serialize_removal_risk_summary(w, *detail.removal_risk);
  write_enum_list(w, "secondary_conditions", detail.secondary_conditions);
  w.key("evidence");
  write_items(w, detail.evidence.items(), shared ? &shared->evidence : nullptr, serialize_evidence);
  write_list(w, "explanation", detail.explanation,
             [](JsonWriter &out, const FindingText &line) { out.string(line); });
}

// The detail members of every detail that several findings of one array share, rendered once:
// the findings of a module and rule mostly share their detail, the bulk of each finding's text.
// A shared detail is one value, so its address tells it apart. The lists that several details
// share are rendered once too.
class SharedFindingTexts {
public:
  // For findings written as the elements of an array `array_depth` containers deep.
  SharedFindingTexts(const std::vector<Finding> &findings, size_t array_depth)
      // The members are those of the finding object, an element of the array.
      : depth_(array_depth + 1), lists_(distinct_details(findings), array_depth) {
    for (auto [detail, count] : uses_)
      if (count > 1)
        texts_.emplace(detail, JsonWriter::render_members(depth_, [&](JsonWriter &out) {
                         write_detail_members(out, *detail, &lists_);
                       }));
  }

  const SharedDetailLists &lists() const { return lists_; }
  // The members of `detail` for a writer at `depth`, or null when they were not rendered for it.
  const std::string *find(const FindingDetail &detail, size_t depth) const {
    if (depth != depth_ || texts_.empty())
      return nullptr;
    auto it = texts_.find(&detail);
    return it != texts_.end() ? &it->second : nullptr;
  }

private:
  // Counts the uses of each detail and returns each detail once, in first-use order.
  std::vector<const FindingDetail *> distinct_details(const std::vector<Finding> &findings) {
    std::vector<const FindingDetail *> details;
    const FindingDetail *last = nullptr;
    size_t *last_uses = nullptr;
    for (const Finding &finding : findings) {
      const FindingDetail *detail = &*finding.detail;
      // Findings come in runs that share one detail: the map is looked into once a run.
      if (detail != last) {
        last = detail;
        auto [it, fresh] = uses_.try_emplace(detail, 0);
        if (fresh)
          details.push_back(detail);
        last_uses = &it->second;
      }
      ++*last_uses;
    }
    return details;
  }

  size_t depth_;
  std::unordered_map<const FindingDetail *, size_t> uses_;
  SharedDetailLists lists_;
  std::unordered_map<const FindingDetail *, std::string> texts_;
};

void write_finding(JsonWriter &w, const Finding &finding, const SharedFindingTexts *shared) {
  w.begin_object();
  w.field("finding_id", finding.finding_id);
  w.field("id", finding.finding_id);
  w.field("rule_id", rule_code(finding.rule_id));
  w.field("finding_type", enum_json(finding.finding_type));
  w.key("subject");
  serialize_subject(w, finding.subject);
  if (const DefinitionRef *definition = finding.definition()) {
    w.key("definition");
    serialize_definition_ref(w, *definition);
  }
  w.field("status", enum_json(finding.status));
  w.field("confidence", confidence_json(finding.confidence));
  w.field("confidence_ceiling", confidence_json(finding.confidence_ceiling));
  const FindingDetail &detail = *finding.detail;
  if (const std::string *text = shared ? shared->find(detail, w.depth()) : nullptr)
    w.rendered_members(*text);
  else
    write_detail_members(w, detail, shared ? &shared->lists() : nullptr);
  w.end_object();
}

} // namespace

void serialize_finding(JsonWriter &w, const Finding &finding) {
  write_finding(w, finding, nullptr);
}

void serialize_findings(JsonWriter &w, const std::vector<Finding> &findings, unsigned workers) {
  const SharedFindingTexts shared(findings, w.depth() + 1);
  // A finding's text runs from one to tens of kilobytes.
  write_array_in_slices(w, findings, workers, 16, [&](JsonWriter &out, const Finding &finding) {
    write_finding(out, finding, &shared);
  });
}

} // namespace tarvex
