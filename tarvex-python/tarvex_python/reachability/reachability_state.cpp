// Queueing work for reachability and recognising `__main__` guards.
#include "tarvex_python/reachability/reachability_state.h"

#include <algorithm>
#include <bit>

namespace tarvex {
namespace {

using namespace pysyntax;

// Turns marks on definitions into queued body runs, and implements the bitmap worklist those runs
// are taken from. A mark first sets a flag of its domain and stops if it was already set; a
// function then queues its own context, a class the contexts of its members and of its base
// classes' members. Flags, reached sets and worklists are separate for each domain, whereas the
// class tables and member names are built on first use without a lock and shared, so they must
// exist before domains run side by side. The `__main__` guard test is purely syntactic and touches
// none of this state.
bool is_dunder_name(const ParsedSource &module, const Expr *expression) {
  const auto *name = expression->as<Name>();
  return name != nullptr && module.name(name->id) == "__name__";
}

bool is_main_literal(const Expr *expression) {
  const auto *constant = expression->as<Constant>();
  return constant != nullptr && constant->value_kind == ConstantKind::Str &&
         constant->value == "__main__";
}

// Sets the flag of `id` in a table that grows on demand; true when it was not set before.
bool set_flag(std::vector<bool> &flags, size_t id) {
  // Growth at least doubles, so rising ids do not resize each time: from empty, id 5 gives 6 flags
  // and id 6 then gives 12.
  if (flags.size() <= id)
    flags.resize(std::max(id + 1, flags.size() * 2));
  if (flags[id])
    return false;
  flags[id] = true;
  return true;
}

// Queues the body of every definition directly in the class and in every project class it
// derives from, as far as the bases resolve without calls. A method reached through `self`, a
// parameter or `super()` cannot be told from the others, so all of them run.
void open_class(ReachabilityContext &context, ReachabilityDomain domain, DefinitionId type) {
  auto &opened = context.opened_classes[static_cast<size_t>(domain)];
  const ClassRelations &relations = context.class_relations();
  std::vector<DefinitionId> &pending = context.domain_work(domain).pending_classes;
  // The vector is scratch kept in the domain's work: `assign` drops old content but keeps the
  // capacity. Nothing called in the loop may open another class in this domain, or it would
  // overwrite the list.
  pending.assign(1, type);
  while (!pending.empty()) {
    DefinitionId next = pending.back();
    pending.pop_back();
    const Definition *record = context.index->definition(next);
    // The flag is tested last, so an id that is no class is never flagged. It also ends the walk
    // on diamond or cyclic bases and on classes opened earlier through a subclass.
    if (record == nullptr || record->kind != DefinitionKind::Class ||
        !set_flag(opened, next.index()))
      continue;
    for (DefinitionId member : context.body_scope_definitions().members(*record))
      if (const Definition *inner = context.index->definition(member))
        enqueue_context_execution(context, domain, inner->context());
    for (DefinitionId inherited : relations.bases(next))
      pending.push_back(inherited);
  }
}

} // namespace

MainGuardBranch main_guard_branch(const ParsedSource &module, const Expr *test) {
  const auto *compare = test != nullptr ? test->as<Compare>() : nullptr;
  // A chained comparison such as `__name__ == "__main__" == x` has two operators and is no guard.
  if (compare == nullptr || compare->ops.size() != 1 || compare->comparators.size() != 1)
    return MainGuardBranch::NotAGuard;
  const Expr *left = compare->left;
  const Expr *right = compare->comparators[0];
  bool guard = (is_dunder_name(module, left) && is_main_literal(right)) ||
               (is_main_literal(left) && is_dunder_name(module, right));
  if (!guard)
    return MainGuardBranch::NotAGuard;
  switch (compare->ops[0]) {
  case CmpOperator::Eq:
    return MainGuardBranch::IfBody;
  case CmpOperator::NotEq:
    return MainGuardBranch::ElseBranch;
  case CmpOperator::Lt:
  case CmpOperator::LtE:
  case CmpOperator::Gt:
  case CmpOperator::GtE:
  case CmpOperator::Is:
  case CmpOperator::IsNot:
  case CmpOperator::In:
  case CmpOperator::NotIn:
    return MainGuardBranch::NotAGuard;
  }
  return MainGuardBranch::NotAGuard;
}

void Worklist::push(WorklistItem item) {
  Queue &queue = queues_[queue_of(item)];
  // A module takes two neighbouring slots, the plain run first, which matches the order of the
  // items. Module 40 as `__main__` gets slot 81: bit 17 of word 1, with bit 1 of summary word 0
  // marking that word.
  size_t slot = item.tag == WorklistItem::Tag::ModuleRun ? 2 * size_t(item.id) + item.as_main
                                                         : size_t(item.id);
  size_t word = slot / 64;
  if (queue.words.size() <= word) {
    queue.words.resize(std::max(word + 1, queue.words.size() * 2));
    // One summary word covers 64 words, and the extra one covers a remainder, so both levels must
    // be resized together.
    queue.summary.resize(queue.words.size() / 64 + 1);
  }
  uint64_t bit = uint64_t(1) << (slot % 64);
  // An item still queued must leave the counts alone, since its one bit will be popped once. After
  // the pop the bit is clear and the item could be queued again; the enqueue functions prevent
  // that with their own records.
  if (queue.words[word] & bit)
    return;
  queue.words[word] |= bit;
  queue.summary[word / 64] |= uint64_t(1) << (word % 64);
  // A run may queue a smaller item than those already taken; without moving `low` back, `pop`
  // would start past it.
  queue.low = std::min(queue.low, word / 64);
  ++queue.count;
  ++count_;
}

WorklistItem Worklist::pop() {
  size_t at = 0;
  // Queues are numbered in item order, so the first one with a count holds the smallest item. With
  // nothing queued this would run past the last queue, hence the precondition.
  while (queues_[at].count == 0)
    ++at;
  Queue &queue = queues_[at];
  // Ends within the vector, because a nonzero count means some summary word is set and none lies
  // before `low`.
  while (queue.summary[queue.low] == 0)
    ++queue.low;
  size_t word = queue.low * 64 + size_t(std::countr_zero(queue.summary[queue.low]));
  size_t slot = word * 64 + size_t(std::countr_zero(queue.words[word]));
  // Clears the lowest set bit, which is the slot just found: 0b1100 becomes 0b1000.
  queue.words[word] &= queue.words[word] - 1;
  // A summary bit left on an empty word would make the next `pop` count 64 trailing zeros and
  // return a slot of the following word.
  if (queue.words[word] == 0)
    queue.summary[word / 64] &= ~(uint64_t(1) << (word % 64));
  --queue.count;
  --count_;
  return item_at(at, slot);
}

std::vector<WorklistItem> Worklist::in_order() const {
  std::vector<WorklistItem> items;
  for (size_t at = 0; at < queues_.size(); ++at)
    for (size_t word = 0; word < queues_[at].words.size(); ++word)
      for (uint64_t bits = queues_[at].words[word]; bits != 0; bits &= bits - 1)
        items.push_back(item_at(at, word * 64 + size_t(std::countr_zero(bits))));
  return items;
}

WorklistItem Worklist::item_at(size_t queue, size_t slot) {
  // The inverse of `queue_of` and of the slot computed in `push`: queue 4 is a context run of
  // domain 1, and slot 81 of a module queue is module 40 as `__main__`.
  auto tag = static_cast<WorklistItem::Tag>(queue / 3);
  auto domain = static_cast<ReachabilityDomain>(queue % 3);
  if (tag == WorklistItem::Tag::ModuleRun)
    return {tag, domain, uint32_t(slot / 2), (slot & 1) != 0};
  return {tag, domain, uint32_t(slot), false};
}

void enqueue_module_execution(ReachabilityContext &context, ReachabilityDomain domain,
                              ModuleId module, bool as_main) {
  ReachabilityContext::DomainWork &work = context.domain_work(domain);
  std::vector<uint8_t> &queued = work.queued_module_runs;
  if (queued.size() <= module.index())
    queued.resize(std::max(module.index() + 1, queued.size() * 2));
  // Bit value 1 records the plain run and 2 the `__main__` run, so a module can be queued once in
  // each form.
  uint8_t bit = uint8_t(1u << (as_main ? 1 : 0));
  if (queued[module.index()] & bit)
    return;
  // Recorded before the parents are visited, so the recursion cannot come back to this run.
  queued[module.index()] |= bit;
  // Python runs every parent package of a module before the module itself, outermost first.
  if (context.index != nullptr && context.lookup != nullptr)
    if (std::optional<std::string_view> name = context.index->module_name(module)) {
      std::vector<PrefixLookup> parents;
      {
        // The lock covers only the lookup and is released before the recursion, which takes the
        // same non-recursive mutex again and would otherwise deadlock.
        std::lock_guard lock(*context.lookup_mutex);
        parents = context.lookup->prefix_lookups(*name);
      }
      for (PrefixLookup parent : parents)
        if (parent.is_included() && parent.module != module)
          enqueue_module_execution(context, domain, parent.module, false);
    }
  work.worklist.push(
      {WorklistItem::Tag::ModuleRun, domain, static_cast<uint32_t>(module.value), as_main});
}

void enqueue_context_execution(ReachabilityContext &context, ReachabilityDomain domain,
                               ContextId body) {
  // The reached set keeps the context after its run is popped, so a body that already ran is not
  // queued again.
  if (context.domain_reach(domain).reached_contexts.insert(body))
    context.domain_work(domain).worklist.push(
        {WorklistItem::Tag::ContextRun, domain, body.value, false});
}

std::vector<VisitKey> ReachabilityContext::visited_modules() const {
  std::vector<VisitKey> keys;
  size_t modules = 0;
  // Each domain's table grows on its own, so the longest sets the bound and shorter ones are
  // checked below.
  for (const DomainWork &domain : work)
    modules = std::max(modules, domain.queued_module_runs.size());
  // Nesting module, then domain, then `as_main` follows the field order of `VisitKey`, so the keys
  // come out ascending without a sort.
  for (size_t module = 0; module < modules; ++module)
    for (size_t domain = 0; domain < work.size(); ++domain) {
      const std::vector<uint8_t> &queued = work[domain].queued_module_runs;
      for (unsigned as_main = 0; as_main < 2; ++as_main)
        if (module < queued.size() && (queued[module] >> as_main & 1))
          keys.push_back(
              {ModuleId(uint32_t(module)), static_cast<ReachabilityDomain>(domain), as_main != 0});
    }
  return keys;
}

std::vector<WorklistItem> ReachabilityContext::queued_runs() const {
  std::vector<WorklistItem> items;
  for (const DomainWork &domain : work) {
    std::vector<WorklistItem> queued = domain.worklist.in_order();
    items.insert(items.end(), queued.begin(), queued.end());
  }
  // Each domain's list is sorted, but the tag compares before the domain, so the joined lists are
  // not: one domain's context runs precede the next one's module runs.
  std::sort(items.begin(), items.end());
  return items;
}

std::set<DefinitionId> collect_class_definition_ids(std::span<const DefinitionId> ids,
                                                    const ModelIndex &index) {
  std::set<DefinitionId> classes;
  for (DefinitionId id : ids)
    if (const Definition *record = index.definition(id);
        record != nullptr && record->kind == DefinitionKind::Class)
      classes.insert(id);
  return classes;
}

void mark_definition_reached(ReachabilityContext &context, ReachabilityDomain domain,
                             DefinitionId definition) {
  if (!set_flag(context.domain_flags(domain).called, definition.index()))
    return;
  // Done before the record is looked up, so an id without a record still counts as reached.
  context.add_reached(domain, definition);
  const Definition *record = context.index->definition(definition);
  if (record == nullptr)
    return;
  if (record->kind == DefinitionKind::Function) {
    enqueue_context_execution(context, domain, record->context());
    return;
  }
  const ClassRelations &relations = context.class_relations();
  const ReachabilityContext::InstantiationNames &names = context.instantiation_names();
  MetaclassKind metaclass = relations.metaclass_kind(definition);
  // Only the metaclass's own `__call__` is queued here; marking the class does not open the
  // metaclass or its bases.
  if (metaclass == MetaclassKind::OneProjectClass)
    mark_class_member_reached(context, domain, relations.metaclass(definition), names.call);
  mark_class_member_reached(context, domain, definition, names.new_);
  mark_class_member_reached(context, domain, definition, names.init);
  if (metaclass == MetaclassKind::NoSingleClass)
    context.domain_work(domain).unresolved_metaclass_classes.insert(definition);
  // The opened flags are shared with `mark_definition_externally_used`, so a class marked both
  // ways is expanded once.
  open_class(context, domain, definition);
}

void mark_definition_externally_used(ReachabilityContext &context, ReachabilityDomain domain,
                                     DefinitionId definition) {
  // Kept apart from the `called` flag: a class first used from outside and later called must still
  // go through the metaclass handling of `mark_definition_reached`.
  if (!set_flag(context.domain_flags(domain).escaped, definition.index()))
    return;
  context.add_reached(domain, definition);
  const Definition *record = context.index->definition(definition);
  if (record == nullptr)
    return;
  if (record->kind == DefinitionKind::Function)
    enqueue_context_execution(context, domain, record->context());
  else
    open_class(context, domain, definition);
}

void mark_class_member_reached(ReachabilityContext &context, ReachabilityDomain domain,
                               DefinitionId type, std::string_view member) {
  mark_class_member_reached(context, domain, type, context.index->model().names.find(member));
}

void mark_class_member_reached(ReachabilityContext &context, ReachabilityDomain domain,
                               DefinitionId type, std::optional<NameId> member) {
  // The model interns each text once, so a member of that name is one of that id.
  const Definition *record = member ? context.index->definition(type) : nullptr;
  if (record == nullptr)
    return;
  // Looks only directly in the class, so an inherited member is not found. A name defined more
  // than once, as in two branches of an `if`, has every matching body queued.
  for (DefinitionId id : context.body_scope_definitions().members(*record))
    if (const Definition *inner = context.index->definition(id);
        inner != nullptr && inner->name == *member)
      enqueue_context_execution(context, domain, inner->context());
}

bool ReachabilityContext::first_class_body_run(ReachabilityDomain domain, ContextId body) {
  // Asking sets the flag, so a caller that gets true must go on to run the body; later calls for
  // it return false.
  return set_flag(ran_class_bodies[static_cast<size_t>(domain)], body.index());
}

void ReachabilityContext::release_propagation_state(unsigned workers) {
  // Swapped with empty values, so that the memory goes now rather than at the end of the check.
  for (DomainWork &domain : work)
    domain = DomainWork();
  for (std::vector<bool> &ran : ran_class_bodies)
    std::vector<bool>().swap(ran);
  for (std::vector<bool> &opened : opened_classes)
    std::vector<bool>().swap(opened);
  std::vector<BodyChunk> &chunks = programs.chunks;
  // The chunks are emptied in parallel first, each task touching only its own element, so that the
  // assignment below has little left to free on this thread.
  for_each_index_in_parallel(chunks.size(), workers, [&](size_t at) { chunks[at] = BodyChunk(); });
  programs = BodyPrograms();
  for (DomainFlags &domain : flags)
    domain = DomainFlags();
  // References obtained from `class_relations()` dangle from here on; another call would build the
  // table anew.
  class_relations_.reset();
}

const DefinitionStatements &ReachabilityContext::definition_statements() {
  if (!definition_statements_)
    definition_statements_ = std::make_unique<const DefinitionStatements>(*index);
  return *definition_statements_;
}

const ClassRelations &ReachabilityContext::class_relations(unsigned workers) {
  // Building this also needs the definition statements, so they must already exist if other
  // threads are using them. Once the table exists, `workers` has no effect.
  if (!class_relations_)
    class_relations_ = std::make_unique<const ClassRelations>(*index, *evaluation,
                                                              definition_statements(), workers);
  return *class_relations_;
}

const ReachabilityContext::InstantiationNames &ReachabilityContext::instantiation_names() {
  if (!instantiation_names_) {
    const NameTable &names = index->model().names;
    // A name missing from the model stays empty, and `mark_class_member_reached` then queues
    // nothing.
    instantiation_names_ =
        InstantiationNames{names.find("__call__"), names.find("__new__"), names.find("__init__")};
  }
  return *instantiation_names_;
}

const BodyScopeDefinitions &ReachabilityContext::body_scope_definitions(unsigned workers) {
  // The check and the build are not locked, so the first call must finish before another thread
  // asks; `propagate_reachability` calls it ahead of its parallel work for that reason.
  if (!body_scope_definitions_)
    body_scope_definitions_ = std::make_unique<const BodyScopeDefinitions>(*index, workers);
  return *body_scope_definitions_;
}

} // namespace tarvex
