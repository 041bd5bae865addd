// Unused imports: names an import binds that nothing reads.
#include "tarvex_python/findings/unused_imports.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <span>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "python_syntax/walk.h"
#include "tarvex_core/worker_pool.h"
#include "tarvex_python/findings/attribute_references.h"
#include "tarvex_python/findings/finding_assembly.h"
#include "tarvex_python/findings/finding_in_progress.h"
#include "tarvex_python/findings/noqa_comments.h"
#include "tarvex_python/findings/rule_checks.h"
#include "tarvex_python/findings/string_identifiers.h"
#include "tarvex_python/inventory/type_checking_test.h"
#include "tarvex_python/modules/module_facts.h"
#include "tarvex_python/modules/module_lookup.h"

namespace tarvex {
namespace {

using namespace pysyntax;

// The checks of the rule beyond its steps. The skips leave imports that are read in ways the
// flow sets do not hold:
// `import x as x`, `from m import x as x`: the explicit re-export spelling, which importers rely
// on.
constexpr RuleCheck kExplicitReExport = skip_check(Rule::UnusedImport, "explicit-re-export");
// Another module imports the name from this one, reads it as this module's attribute, or
// star-imports this module; a configured root or script names it here.
constexpr RuleCheck kReExported = skip_check(Rule::UnusedImport, "re-exported");
// unittest reads a module's `load_tests` by name (`from . import load_tests` in __main__.py).
constexpr RuleCheck kLoadTestsProtocol = skip_check(Rule::UnusedImport, "load-tests-protocol");
// pytest reads every name of a conftest's or a loaded plugin's namespace: fixtures and hooks
// imported there are used by name.
constexpr RuleCheck kPytestNamespace = skip_check(Rule::UnusedImport, "pytest-namespace");
// `import pkg.a` then `import pkg.b` leave one name `pkg`; reading it keeps pkg.a loaded too.
constexpr RuleCheck kSiblingSubmodule = skip_check(Rule::UnusedImport, "sibling-submodule");
// Under `if TYPE_CHECKING:` an annotation or base spelling the name is the type checker's read,
// where flow sees only the `else: Name = object` stub.
constexpr RuleCheck kTypeCheckingSpelling =
    skip_check(Rule::UnusedImport, "type-checking-spelling");
// In a class body the import binds a class attribute, read as `self.name` or `Klass.name`.
constexpr RuleCheck kClassAttribute = skip_check(Rule::UnusedImport, "class-attribute");
// The caps mark uses the flow model cannot see and imports kept for what loading does:
// A name in a string or type comment may be read there (doctests, `cast("Name", x)`).
constexpr RuleCheck kNamedInString = cap_check(
    Rule::UnusedImport, "named-in-string",
    "imported name appears in a string literal or type comment of its module and may be used "
    "there");
// `# noqa` (bare, or naming F401 or this rule) keeps an import on purpose.
constexpr RuleCheck kNoqa =
    cap_check(Rule::UnusedImport, "noqa",
              "import is marked noqa, which keeps an unused-looking import on purpose");
// `try: import x / except ImportError:`, `with suppress(ImportError):` probe availability.
constexpr RuleCheck kAvailabilityProbe = cap_check(
    Rule::UnusedImport, "availability-probe",
    "import inside a try statement with handlers or a with statement may probe availability");
// The first import of a project module that calls things at load time (registries, plugins).
constexpr RuleCheck kImportedForEffects = cap_check(
    Rule::UnusedImport, "imported-for-effects",
    "imported project module makes module-level calls and may be imported for its effects");
// The first import of a project module whose top level assigns or deletes attributes or items
// (`json.dumps = fast_dumps`, `os.environ["TZ"] = "UTC"`): a patch that importing applies.
constexpr RuleCheck kImportedForStores = cap_check(
    Rule::UnusedImport, "imported-for-stores",
    "imported project module assigns attributes or items at module level and may be imported "
    "for its effects");
// `import a.b.c` sets `b` on `a` and `c` on `a.b` as it loads them, for every binding of `a`:
// `import scipy as sp` then `sp.sparse` reads what an unread `import scipy.sparse` loaded.
constexpr RuleCheck kSubmoduleAttribute = cap_check(
    Rule::UnusedImport, "submodule-attribute",
    "dotted import loads a submodule that may be read as an attribute through another name");

struct ImportWalk {
  std::vector<ImportBindingRecord> &records; // the output
  const LoadedModule &module;
  const ModelIndex &index;

  void add(const Stmt &statement, const Alias &alias, std::string_view imported,
           std::string requested, ImportKind kind, bool in_try, bool in_type_checking) {
    ImportBindingRecord record;
    SourceRange name_range =
        range_of(alias.asname.present() ? alias.asname.range : alias.name.range);
    if (alias.asname.present()) {
      record.bound_name = module.parsed.name(alias.asname);
      record.aliased = true;
    } else {
      record.bound_name = std::string(imported.substr(0, imported.find('.')));
    }
    std::optional<BindingId> bound = index.alias_binding(ModuleId(module.module_id), alias);
    const Binding *binding = bound ? index.binding(*bound) : nullptr;
    if (binding == nullptr)
      return;
    record.semantic_name = index.model().name(index.model().symbol_of(*binding).name);
    record.requested_module_or_member = std::move(requested);
    record.statement_range = range_of(statement.range);
    record.name_range = name_range;
    record.binding = binding->id;
    record.module = ModuleId(module.module_id);
    record.import_kind = kind;
    record.in_guarded_try = in_try;
    record.in_type_checking = in_type_checking;
    records.push_back(std::move(record));
  }

  // Blocks nest only as deep as the parser allows, so the recursion is bounded.
  void walk(StmtList statements, bool in_try, bool in_type_checking) {
    for (const Stmt *statement : statements)
      walk(*statement, in_try, in_type_checking);
  }

  void walk(const Stmt &statement, bool in_try, bool in_type_checking) {
    switch (statement.kind) {
    case NodeKind::Import:
      for (const Alias &alias : statement.as<Import>()->names) {
        std::string_view dotted = module.parsed.name(alias.name);
        add(statement, alias, dotted, std::string(dotted), ImportKind::Import, in_try,
            in_type_checking);
      }
      break;
    case NodeKind::ImportFrom: {
      const auto *from = statement.as<ImportFrom>();
      std::string_view source = from->module.present() ? module.parsed.name(from->module) : "";
      if (from->level == 0 && source == "__future__")
        break;
      for (const Alias &alias : from->names) {
        std::string_view member = module.parsed.name(alias.name);
        if (member == "*")
          continue;
        std::string requested = from->module.present()
                                    ? std::string(source) + "." + std::string(member)
                                    : std::string(member);
        add(statement, alias, member, std::move(requested), ImportKind::ImportFrom, in_try,
            in_type_checking);
      }
      break;
    }
    case NodeKind::FunctionDef:
      walk(statement.as<FunctionDef>()->body, in_try, in_type_checking);
      break;
    case NodeKind::ClassDef:
      walk(statement.as<ClassDef>()->body, in_try, in_type_checking);
      break;
    case NodeKind::For:
      walk(statement.as<For>()->body, in_try, in_type_checking);
      walk(statement.as<For>()->orelse, in_try, in_type_checking);
      break;
    case NodeKind::While:
      walk(statement.as<While>()->body, in_try, in_type_checking);
      walk(statement.as<While>()->orelse, in_try, in_type_checking);
      break;
    case NodeKind::If: {
      const auto *conditional = statement.as<If>();
      walk(conditional->body, in_try,
           in_type_checking || spells_type_checking_test(module.parsed, conditional->test,
                                                         TypeCheckingOwner::AnyName));
      for (const IfClause &clause : conditional->clauses)
        walk(clause.body, in_try, in_type_checking);
      break;
    }
    case NodeKind::With:
      // A context manager may swallow what the import raises: `with suppress(ImportError):`,
      // `with self.assertRaises(ImportError):`.
      walk(statement.as<With>()->body, true, in_type_checking);
      break;
    case NodeKind::Match:
      for (const MatchCase &match_case : statement.as<Match>()->cases)
        walk(match_case.body, in_try, in_type_checking);
      break;
    case NodeKind::Try: {
      const auto *attempt = statement.as<Try>();
      bool guarded = in_try || !attempt->handlers.empty();
      walk(attempt->body, guarded, in_type_checking);
      for (const ExceptHandler &handler : attempt->handlers)
        walk(handler.body, guarded, in_type_checking);
      walk(attempt->orelse, guarded, in_type_checking);
      walk(attempt->finalbody, guarded, in_type_checking);
      break;
    }
    default:
      break;
    }
  }
};

// The evidence the rule reads beyond the read sets, each part built once and only when some
// unread import asks for it.
class ImportEvidence {
public:
  explicit ImportEvidence(ClassificationFrame &frame)
      : index_(frame.input.index), evaluation_(frame.input.evaluation),
        modules_(frame.input.loaded.modules), records_(frame.import_binding_records),
        workers_(frame.input.workers) {
    for (const ImportFact &fact : evaluation_.facts().star_import_facts)
      star_importers_.insert(fact.importer);
  }

  bool has_star_import(ModuleId module) const { return star_importers_.contains(module); }

  std::optional<ModuleId> module_named(std::string_view name) const {
    return index_.loaded_module_named(name);
  }

  // Some reference of the module spells `name`: an annotation, or a base class or alias that a
  // type checker reads where flow sees only the `else: Name = object` stub.
  bool reference_spells(ModuleId module, std::string_view name) {
    if (!spellings_built_)
      build_spellings();
    std::optional<NameId> id = index_.model().names.find(name);
    if (!id || module.index() >= spellings_.size())
      return false;
    const std::vector<uint32_t> &spelled = spellings_[module.index()];
    return std::binary_search(spelled.begin(), spelled.end(), id->value);
  }

  // The names spelled_by_attribute may be asked about: those of the unread imports bound in a
  // class body. Set before it is asked.
  void set_asked_names(WantedNames class_body) { class_body_names_ = std::move(class_body); }

  // What the module's top level does when it runs that an importer may want: calls (decorators
  // and class bodies included, and creating a class that has a base or a keyword), else stores
  // into attributes or items.
  enum class ModuleLevelEffects : uint8_t { NotLookedAt, None, Stores, Calls };
  ModuleLevelEffects module_level_effects(ModuleId module) {
    if (module_effects_.size() <= module.index())
      module_effects_.resize(module.index() + 1, ModuleLevelEffects::NotLookedAt);
    ModuleLevelEffects &known = module_effects_[module.index()];
    if (known == ModuleLevelEffects::NotLookedAt) {
      known = ModuleLevelEffects::None;
      const LoadedModule *loaded = index_.loaded_module(module);
      if (loaded != nullptr)
        for (const Stmt *statement : loaded->parsed.statements()) {
          if (top_level_calls(statement)) {
            known = ModuleLevelEffects::Calls;
            break;
          }
          if (known == ModuleLevelEffects::None && top_level_stores(statement))
            known = ModuleLevelEffects::Stores;
        }
    }
    return known;
  }

  // Some attribute of the project spells the name: an import in a class body binds a class
  // attribute, read as `self.Name` or `Klass.Name`. Known for the class-body names only.
  bool spelled_by_attribute(std::string_view name) {
    scan_attribute_facts();
    return attribute_names_.contains(name);
  }

  // Finds which of the names some attribute load of the project spells, in any module and on
  // any object: one walk of every module's tree, on the workers. Annotations and parameter
  // defaults are walked too, as they may be evaluated when the definition runs.
  void find_attribute_loads(const WantedNames &names) {
    if (names.empty())
      return;
    std::vector<std::vector<std::string_view>> found(modules_.size());
    for_each_index_in_parallel(modules_.size(), workers_, [&](size_t at) {
      const LoadedModule &module = modules_[at];
      std::vector<std::string_view> &spelled = found[at];
      std::vector<const Node *> stack;
      for (const Stmt *statement : module.parsed.statements())
        pysyntax::walk_below_unordered(statement, stack, [&](const Node *node) {
          if (const auto *attribute = node->as<Attribute>();
              attribute != nullptr && attribute->ctx == ExprContext::Load) {
            std::string_view member = module.parsed.name(attribute->attr);
            if (names.contains(member))
              spelled.push_back(member);
          }
          return true;
        });
    });
    for (const std::vector<std::string_view> &spelled : found)
      loaded_attributes_.insert(spelled.begin(), spelled.end());
  }

  // Some attribute load spells the name; known for the names find_attribute_loads was given.
  bool attribute_load_spells(std::string_view name) const {
    return loaded_attributes_.contains(name);
  }

private:
  static bool top_level_calls(const Stmt *statement) {
    bool found = false;
    pysyntax::walk(statement, [&](const Node *node) {
      if (found || node->is<Lambda>())
        return false;
      if (node->is<Call>()) {
        found = true;
        return false;
      }
      // Creating a class with a base or a keyword runs its metaclass and `__init_subclass__`,
      // which is how model and plugin registries learn of it.
      if (const auto *owner = node->as<ClassDef>();
          owner != nullptr && (owner->bases.size() > 0 || owner->keywords.size() > 0)) {
        found = true;
        return false;
      }
      if (const auto *function = node->as<FunctionDef>()) {
        // The body runs when called; what runs now is the decorators and the defaults.
        for (const Expr *decorator : function->decorator_list)
          found = found || top_level_calls_in(decorator);
        auto defaults = [&](Span<Arg> args) {
          for (const Arg &arg : args)
            if (arg.default_value != nullptr)
              found = found || top_level_calls_in(arg.default_value);
        };
        defaults(function->args->posonlyargs());
        defaults(function->args->args());
        defaults(function->args->kwonlyargs());
        return false;
      }
      return true;
    });
    return found;
  }

  // An attribute or item is assigned or deleted outside function bodies.
  static bool top_level_stores(const Stmt *statement) {
    bool found = false;
    pysyntax::walk(statement, [&](const Node *node) {
      if (found || node->is<Lambda>() || node->is<FunctionDef>())
        return false;
      if (const auto *attribute = node->as<Attribute>())
        found = attribute->ctx != ExprContext::Load;
      else if (const auto *item = node->as<Subscript>())
        found = item->ctx != ExprContext::Load;
      return !found;
    });
    return found;
  }

  static bool top_level_calls_in(const Expr *expression) {
    bool found = false;
    pysyntax::walk(expression, [&](const Node *node) {
      if (found || node->is<Lambda>())
        return false;
      found = node->is<Call>();
      return !found;
    });
    return found;
  }

  // The set of spellings of each module that holds an import under `if TYPE_CHECKING:`, the
  // only ones asked about, each made apart on the workers.
  void build_spellings() {
    spellings_built_ = true;
    std::vector<ModuleId> asked;
    for (const ImportBindingRecord &record : records_)
      if (record.in_type_checking && (asked.empty() || asked.back() != record.module))
        asked.push_back(record.module);
    std::sort(asked.begin(), asked.end());
    asked.erase(std::unique(asked.begin(), asked.end()), asked.end());
    if (asked.empty())
      return;
    spellings_.resize(asked.back().index() + 1);
    for_each_index_in_parallel(asked.size(), workers_, [&](size_t at) {
      std::vector<uint32_t> &spelled = spellings_[asked[at].index()];
      index_.for_each_reference_spelling(
          asked[at], [&](NameId spelling) { spelled.push_back(spelling.value); });
      std::sort(spelled.begin(), spelled.end());
      spelled.erase(std::unique(spelled.begin(), spelled.end()), spelled.end());
    });
  }

  // One pass over the attribute facts for the class-body names that some attribute spells.
  void scan_attribute_facts() {
    if (attribute_facts_scanned_)
      return;
    attribute_facts_scanned_ = true;
    const std::vector<AttributeFact> &attributes = evaluation_.facts().attribute_facts;
    size_t slices = slice_count(attributes.size(), kFactsPerSlice);
    std::vector<std::vector<std::string_view>> spelled(slices);
    for_each_slice_in_parallel(
        attributes.size(), kFactsPerSlice, workers_, [&](size_t slice, size_t begin, size_t end) {
          for (size_t at = begin; at < end; ++at) {
            const AttributeFact &fact = attributes[at];
            const LoadedModule *reader = index_.loaded_module(fact.module);
            if (reader == nullptr)
              continue;
            std::string_view member = reader->parsed.name(fact.attribute_name);
            if (class_body_names_.contains(member) &&
                (spelled[slice].empty() || spelled[slice].back() != member))
              spelled[slice].push_back(member);
          }
        });
    for (size_t slice = 0; slice < slices; ++slice)
      attribute_names_.insert(spelled[slice].begin(), spelled[slice].end());
  }

  // Attribute facts per slice of the parallel pick: enough that a slice outweighs claiming it.
  static constexpr size_t kFactsPerSlice = 8192;

  const ModelIndex &index_;
  const ModuleEvaluation &evaluation_;
  const std::vector<LoadedModule> &modules_;
  const std::vector<ImportBindingRecord> &records_;
  unsigned workers_;
  std::set<ModuleId> star_importers_;
  bool spellings_built_ = false;
  std::vector<std::vector<uint32_t>> spellings_; // by module id: its spellings, ascending
  std::vector<ModuleLevelEffects> module_effects_; // by module id
  bool attribute_facts_scanned_ = false;
  WantedNames class_body_names_;
  std::unordered_set<std::string_view> attribute_names_;   // the class-body names attributes spell
  std::unordered_set<std::string_view> loaded_attributes_; // the names attribute loads spell
};

// Calls `take` with the attribute name of each submodule an `import a.b.c` loads, `b` and `c`,
// as views into the record; a from-import or an undotted import has none.
template <class Take> void for_each_submodule_name(const ImportBindingRecord &record, Take take) {
  if (record.import_kind != ImportKind::Import)
    return;
  std::string_view dotted = record.requested_module_or_member;
  for (size_t dot = dotted.find('.'); dot != std::string_view::npos;) {
    size_t next = dotted.find('.', dot + 1);
    take(dotted.substr(dot + 1, next == std::string_view::npos ? next : next - dot - 1));
    dot = next;
  }
}

// Calls `take` with each module an import statement may load for the first time under this
// name: every prefix of `import a.b.c`, as a view into the record (so a name of many parts costs
// no copy of each prefix), and for `from m import x` both m and a submodule m.x.
template <class Take>
void for_each_loaded_module_name(const ImportBindingRecord &record, const LoadedModule &importer,
                                 const ImportFact *fact, Take take) {
  if (record.import_kind == ImportKind::Import) {
    std::string_view dotted = record.requested_module_or_member;
    for (size_t dot = dotted.find('.'); dot != std::string_view::npos;
         dot = dotted.find('.', dot + 1))
      take(dotted.substr(0, dot));
    take(dotted);
  } else if (fact != nullptr) {
    if (auto source = from_import_source(importer, fact->level, fact->module)) {
      take(*source + "." + std::string(fact->member));
      take(*source);
    }
  }
}

Uncertainty namespace_uncertainty(const ModelIndex &index, ModuleId module, UncertaintyKind kind,
                                  std::string_view detail) {
  return Uncertainty{kind,
                     {AffectedRegionKind::ModuleNamespace, module_display_name(index, module)},
                     {UncertaintyEffect::MayIntroduceReference},
                     std::string(detail)};
}

} // namespace

void collect_import_bindings(ClassificationFrame &frame, const LoadedModule &module) {
  ImportWalk walk{frame.import_binding_records, module, frame.input.index};
  walk.walk(module.parsed.statements(), false, false);
}

std::vector<ImportBindingRecord> import_binding_records(const std::vector<LoadedModule> &modules,
                                                        const ModelIndex &index, unsigned workers) {
  if (workers == 0) {
    // On one thread the records go straight into the table, in module order, so that no
    // per-module lists are held beside it. Each record is one import binding's, so their count
    // bounds the table: the room beyond what the records fill is never touched.
    size_t import_bindings = 0;
    for (const Binding &binding : index.model().bindings)
      import_bindings +=
          binding.kind == BindingKind::Import || binding.kind == BindingKind::ImportFrom;
    std::vector<ImportBindingRecord> all;
    all.reserve(import_bindings);
    for (const LoadedModule &module : modules) {
      ImportWalk walk{all, module, index};
      walk.walk(module.parsed.statements(), false, false);
    }
    return all;
  }
  std::vector<std::vector<ImportBindingRecord>> per_module(modules.size());
  for_each_index_in_parallel(modules.size(), workers, [&](size_t at) {
    ImportWalk walk{per_module[at], modules[at], index};
    walk.walk(modules[at].parsed.statements(), false, false);
  });
  // Sized once: growing by steps would move every record made so far, into fresh memory.
  size_t total = 0;
  for (const std::vector<ImportBindingRecord> &records : per_module)
    total += records.size();
  std::vector<ImportBindingRecord> all;
  all.reserve(total);
  for (std::vector<ImportBindingRecord> &records : per_module)
    std::move(records.begin(), records.end(), std::back_inserter(all));
  return all;
}

void collect_import_bindings(ClassificationFrame &frame) {
  std::vector<ImportBindingRecord> records =
      import_binding_records(frame.input.loaded.modules, frame.input.index, frame.input.workers);
  if (frame.import_binding_records.empty()) {
    frame.import_binding_records = std::move(records);
    return;
  }
  frame.import_binding_records.reserve(frame.import_binding_records.size() + records.size());
  std::move(records.begin(), records.end(), std::back_inserter(frame.import_binding_records));
}

std::vector<UnusedImportCandidate> select_unused_imports(ClassificationFrame &frame) {
  const ModelIndex &index = frame.input.index;
  const BindingReadSets &reads = frame.read_sets;
  ImportEvidence evidence(frame);

  // Import bindings read through another binding of their name and scope: `import pkg.a` then
  // `import pkg.b` leaves one name `pkg`, and the read of the second keeps pkg.a loaded. Kept
  // as a sorted table: one entry per read import, asked only of dotted imports.
  std::vector<std::pair<ScopeId, std::string_view>> read_import_names;
  WantedNames unread_class_body;
  for (const ImportBindingRecord &record : frame.import_binding_records) {
    const Binding *binding = index.binding(record.binding);
    if (binding == nullptr)
      continue;
    if (reads.read_bindings.contains(record.binding)) {
      read_import_names.emplace_back(index.model().symbol_of(*binding).scope, record.bound_name);
    } else if (const Scope *scope = index.scope(index.model().symbol_of(*binding).scope);
               scope != nullptr && scope->kind == ScopeKind::Class) {
      unread_class_body.insert(record.bound_name);
    }
  }
  std::sort(read_import_names.begin(), read_import_names.end());
  evidence.set_asked_names(std::move(unread_class_body));

  const std::vector<ModuleId> &pytest_plugins = frame.input.reachability.pytest_plugin_modules;
  std::vector<UnusedImportCandidate> out;
  for (const ImportBindingRecord &record : frame.import_binding_records) {
    if (!module_name_matches(frame, record.module) || reads.read_bindings.contains(record.binding))
      continue;
    if (lies_in_unreachable_range(frame, record.module, record.statement_range))
      continue;
    const LoadedModule *module = index.loaded_module(record.module);
    const Binding *binding = index.binding(record.binding);
    if (module == nullptr || binding == nullptr)
      continue;
    const StaticAll *all = index.static_all(record.module);
    if (all != nullptr && all->names.contains(record.bound_name))
      continue;

    // Reads the flow sets do not hold.
    ScopeId scope_id = index.model().symbol_of(*binding).scope;
    bool module_level = index.module_scope(record.module) == scope_id;
    std::string_view imported = record.import_kind == ImportKind::ImportFrom
                                    ? std::string_view(record.requested_module_or_member)
                                          .substr(record.requested_module_or_member.rfind('.') + 1)
                                    : std::string_view(record.requested_module_or_member);
    const Scope *scope = index.scope(scope_id);
    const RuleCheck *skipped = nullptr;
    if (record.aliased && record.bound_name == imported)
      skipped = &kExplicitReExport;
    else if (module_level &&
             frame.input.evaluation.name_taken_from(record.module, record.bound_name))
      skipped = &kReExported;
    else if (module_level && record.bound_name == "load_tests")
      skipped = &kLoadTestsProtocol;
    else if (module_level && std::binary_search(pytest_plugins.begin(), pytest_plugins.end(),
                                                record.module))
      skipped = &kPytestNamespace;
    else if (record.import_kind == ImportKind::Import && !record.aliased &&
             record.requested_module_or_member.find('.') != std::string::npos &&
             std::binary_search(read_import_names.begin(), read_import_names.end(),
                                std::pair(scope_id, std::string_view(record.bound_name))))
      skipped = &kSiblingSubmodule;
    else if (record.in_type_checking && evidence.reference_spells(record.module, record.bound_name))
      skipped = &kTypeCheckingSpelling;
    else if (scope != nullptr && scope->kind == ScopeKind::Class &&
             evidence.spelled_by_attribute(record.bound_name))
      skipped = &kClassAttribute;
    if (skipped != nullptr) {
      frame.skipped_candidates.record(*skipped, record.module, record.name_range);
      continue;
    }

    UnusedImportCandidate candidate{
        &record,
        FindingInProgress("import binding has no may-execute reads under Tarvex's flow model",
                          collect_module_uncertainties(
                              index, frame.input.evaluation.uncertainty_sets(), record.module))};
    FindingInProgress &finding = candidate.finding;
    if (all != nullptr && all->dynamic)
      finding.add_uncertainty(namespace_uncertainty(
          index, record.module, UncertaintyKind::DynamicExport,
          "dynamic __all__ prevents high-confidence unused-import reporting"));
    if (evidence.has_star_import(record.module))
      finding.add_uncertainty(namespace_uncertainty(
          index, record.module, UncertaintyKind::UnsupportedNamespace,
          "star import in this module makes local name provenance ambiguous"));
    if (reads_may_be_hidden(reads, scope_id, index.model().symbol_of(*binding).name))
      finding.add_uncertainty(namespace_uncertainty(
          index, record.module, UncertaintyKind::UnsupportedNamespace,
          "ambiguous or unsupported flow in the import scope may hide a use"));

    // A function's local is no surface: nothing outside the function can import or read it.
    if (frame.input.mode != Mode::Application &&
        (scope == nullptr || scope->kind != ScopeKind::Function) &&
        (record.bound_name.empty() || record.bound_name.front() != '_'))
      finding.cap(BlockerKind::PublicSurfacePolicy,
                  "public import binding is conservative outside application mode");
    out.push_back(std::move(candidate));
  }

  // The strings of each module with a candidate, searched on the workers for the names its
  // candidates bind.
  std::vector<std::pair<ModuleId, WantedNames>> searched;
  for (const UnusedImportCandidate &candidate : out) {
    if (searched.empty() || searched.back().first != candidate.record->module)
      searched.emplace_back(candidate.record->module, WantedNames{});
    searched.back().second.insert(candidate.record->bound_name);
  }
  std::vector<std::unordered_set<std::string_view>> in_strings(searched.size());
  for_each_index_in_parallel(searched.size(), frame.input.workers, [&](size_t at) {
    const LoadedModule &module = *index.loaded_module(searched[at].first);
    for (const StringMention &mention :
         string_mentions(module.parsed.statements(), module.source.text(), searched[at].second))
      in_strings[at].insert(mention.name);
  });

  // The first import fact of each candidate's binding, for the modules a from-import may load:
  // only the candidates' bindings are asked about, a few among all the project's imports.
  std::vector<std::pair<uint32_t, const ImportFact *>> fact_by_binding;
  for (const UnusedImportCandidate &candidate : out)
    fact_by_binding.emplace_back(candidate.record->binding.value, nullptr);
  std::sort(fact_by_binding.begin(), fact_by_binding.end());
  fact_by_binding.erase(std::unique(fact_by_binding.begin(), fact_by_binding.end()),
                        fact_by_binding.end());
  auto fact_slot = [&](uint32_t binding) {
    auto at = std::lower_bound(fact_by_binding.begin(), fact_by_binding.end(),
                               std::pair<uint32_t, const ImportFact *>(binding, nullptr));
    return at != fact_by_binding.end() && at->first == binding ? &at->second : nullptr;
  };
  if (!fact_by_binding.empty())
    for (const ImportFact &fact : frame.input.evaluation.facts().import_facts)
      if (const ImportFact **slot = fact_slot(fact.binding.value); slot && *slot == nullptr)
        *slot = &fact;

  // The submodule names of the dotted candidates, looked for among the project's attribute loads.
  WantedNames submodule_names;
  for (const UnusedImportCandidate &candidate : out)
    for_each_submodule_name(*candidate.record,
                            [&](std::string_view name) { submodule_names.insert(name); });
  evidence.find_attribute_loads(submodule_names);

  size_t module_at = 0;
  for (UnusedImportCandidate &candidate : out) {
    const ImportBindingRecord &record = *candidate.record;
    const LoadedModule *module = index.loaded_module(record.module);
    while (searched[module_at].first != record.module)
      ++module_at;
    if (in_strings[module_at].contains(record.bound_name))
      candidate.finding.cap(kNamedInString);
    if (noqa_exempts(module->source.text(), record.statement_range,
                     {"F401", rule_code(Rule::UnusedImport)}))
      candidate.finding.cap(kNoqa);
    if (record.in_guarded_try)
      candidate.finding.cap(kAvailabilityProbe);
    else {
      const ImportFact *const *fact = fact_slot(record.binding.value);
      ImportEvidence::ModuleLevelEffects effects = ImportEvidence::ModuleLevelEffects::None;
      for_each_loaded_module_name(
          record, *module, fact != nullptr ? *fact : nullptr, [&](std::string_view name) {
            if (auto loaded = evidence.module_named(name))
              effects = std::max(effects, evidence.module_level_effects(*loaded));
          });
      if (effects == ImportEvidence::ModuleLevelEffects::Calls)
        candidate.finding.cap(kImportedForEffects);
      else if (effects == ImportEvidence::ModuleLevelEffects::Stores)
        candidate.finding.cap(kImportedForStores);
    }
    bool submodule_read = false;
    for_each_submodule_name(record, [&](std::string_view name) {
      submodule_read = submodule_read || evidence.attribute_load_spells(name);
    });
    if (submodule_read)
      candidate.finding.cap(kSubmoduleAttribute);
  }
  return out;
}

void add_unused_import_findings(ClassificationFrame &frame, std::vector<Finding> &out) {
  const ModelIndex &index = frame.input.index;
  for (UnusedImportCandidate &candidate : select_unused_imports(frame)) {
    const ImportBindingRecord &record = *candidate.record;
    const LoadedModule &module = *index.loaded_module(record.module);
    SourcePosition position = module_source_position(frame, module, record.name_range.start);
    ImportBindingSubject subject{record.binding,
                                 record.import_kind,
                                 record.bound_name,
                                 record.semantic_name,
                                 record.requested_module_or_member,
                                 record.alias(),
                                 module.name,
                                 module.display_path,
                                 record.statement_range,
                                 record.name_range,
                                 position.line,
                                 position.column};
    out.push_back(std::move(candidate.finding)
                      .finish(
                          {
                              .subject = std::move(subject),
                              .rule = Rule::UnusedImport,
                              .finding_type = FindingType::UnusedImport,
                              .exposure = Exposure::Import,
                              .removal_risk = RemovalRiskSummary{RemovalRiskKind::Unknown, {}},
                              .explanation = {"no may-execute reference reached this import "
                                              "binding"},
                          },
                          finding_run(frame)));
  }
}

} // namespace tarvex
