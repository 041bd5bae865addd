// Facts, states and exits of flow analysis: the binding-set pool, fact lookup through shared
// classes, marks, joins and equality.
#include "tarvex_python/flow/flow_state.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>

#include "python_syntax/per_thread.h"
#include "tarvex_core/hash.h"

namespace tarvex {
namespace {

// A fold over the bindings in order, so that the hash of a set that extends another by bindings
// after all of its own goes on from the other's.
constexpr uint64_t kEmptyBindingsFold = 0x243f6a8885a308d3ULL;

uint64_t fold_bindings(uint64_t fold, std::span<const BindingId> bindings) {
  for (BindingId binding : bindings)
    fold = hash_combine(fold, binding.value);
  return fold;
}

uint32_t content_hash(uint64_t fold) {
  uint64_t mixed = hash_mix(fold);
  return static_cast<uint32_t>(mixed ^ (mixed >> 32));
}

// Whether `large` holds every binding of `few`, when `few` is small enough beside it that a
// search per binding is cheaper than the merge; false otherwise, or when it is not held.
bool holds_few(std::span<const BindingId> large, std::span<const BindingId> few) {
  if (few.size() * 16 > large.size())
    return false;
  auto from = large.begin();
  for (BindingId binding : few) {
    from = std::lower_bound(from, large.end(), binding);
    if (from == large.end() || *from != binding)
      return false;
  }
  return true;
}

using PageEntry = FlowFactBlocks::Entry;

// A symbol's place: its block's key (symbol / 32), its slot in the block, the block's page key
// and the block's slot in the page.
uint32_t block_key(SymbolId symbol) { return symbol.value / kFlowFactBlockSlots; }
uint32_t block_slot(SymbolId symbol) { return symbol.value % kFlowFactBlockSlots; }
uint32_t page_key(uint32_t block) { return block / kFlowFactPageSlots; }
uint32_t page_slot(uint32_t block) { return block % kFlowFactPageSlots; }
uint32_t page_block_key(uint32_t page, uint32_t slot) { return page * kFlowFactPageSlots + slot; }
SymbolId slot_symbol(uint32_t key, uint32_t slot) {
  return SymbolId(key * kFlowFactBlockSlots + slot);
}
uint32_t slot_bit(uint32_t slot) { return 1u << slot; }
uint32_t first_slot(uint32_t bits) { return static_cast<uint32_t>(__builtin_ctz(bits)); }

// The marks a fact carries, residual bits low, uncertainty bits high.
uint16_t fact_bits(const FlowFact &fact) {
  return static_cast<uint16_t>(fact.residual_sources | (fact.uncertainties << 8));
}

// Every fact of an empty block carries every mark; of a page nothing is known until a mark
// passes over it.
constexpr FlowMarkSummary kEveryMark{0xFFFF, 0xFFFF, 0xFFFF, false, ScopeId()};
constexpr FlowMarkSummary kNoMark{};

// Whether a mark from the scope would change nothing under the summary.
bool carries(const FlowMarkSummary &summary, std::optional<ScopeId> skip_scope,
             uint16_t module_bits, uint16_t other_bits) {
  // The summary's other facts cover those this mark reaches when it skips no scope or this one.
  bool covers = !summary.has_other_skip || (skip_scope && summary.other_skip == *skip_scope);
  return covers && (summary.module_bits & module_bits) == module_bits &&
         (summary.other_bits & other_bits) == other_bits;
}

// Takes a block's summary into its page's.
void continue_summary(FlowMarkSummary &summary, const FlowMarkSummary &marks) {
  summary.module_bits &= marks.module_bits;
  summary.other_bits &= marks.other_bits;
  summary.all_bits &= marks.all_bits;
  summary.has_other_skip = summary.has_other_skip || marks.has_other_skip;
}

const FlowFact *explicit_fact(const FlowState &state, SymbolId symbol) {
  return state.facts.find(symbol);
}

// Makes the entry's page its state's own, copying it when other states share it.
FlowFactPage &own_page(PageEntry &entry) {
  if (entry.page->refs > 1) {
    FlowFactPage *copy = FlowFactBlocks::allocate_page();
    *copy = *entry.page;
    copy->refs = 1;
    for (uint32_t bits = copy->present; bits; bits &= bits - 1)
      FlowFactBlocks::retain(copy->blocks[first_slot(bits)]);
    FlowFactBlocks::release(entry.page);
    entry.page = copy;
  }
  return *entry.page;
}

// A copy of a block for a state to write, with nothing cached.
FlowFactBlock *copy_block(const FlowFactBlock &block) {
  FlowFactBlock *copy = FlowFactBlocks::allocate_block();
  *copy = block;
  copy->refs = 1;
  copy->marked = nullptr;
  return copy;
}

// Drops the marked copy of a block about to be written.
void forget_marked(FlowFactBlock &block) {
  if (FlowFactBlock *marked = std::exchange(block.marked, nullptr))
    FlowFactBlocks::release(marked);
}

// Makes the block in the slot of an owned page the page's own, ready to be written.
FlowFactBlock &own_block(FlowFactPage &page, uint32_t slot) {
  FlowFactBlock *&block = page.blocks[slot];
  if (block->refs > 1) {
    FlowFactBlock *copy = copy_block(*block);
    FlowFactBlocks::release(block);
    block = copy;
  } else {
    forget_marked(*block);
  }
  return *block;
}

void add_marks(FlowFact &fact, const FlowFact &marks) {
  fact.residual_sources |= marks.residual_sources;
  fact.uncertainties |= marks.uncertainties;
}

// A join that changes nothing keeps sharing the block or page it came from (`same`, the first
// input equal to the joined node) instead of the new node.
template <typename Node>
Node *keep_unchanged(Node *joined, const Node *same_a, const Node *same_b) {
  const Node *same = same_a ? same_a : same_b;
  if (!same)
    return joined;
  FlowFactBlocks::release(joined);
  Node *kept = const_cast<Node *>(same);
  FlowFactBlocks::retain(kept);
  return kept;
}

bool same_shape(const FlowSharedFacts &a, const FlowSharedFacts &b) {
  return a.own_scope == b.own_scope && a.covers_all_scopes == b.covers_all_scopes;
}

// Where a free node keeps the address of the next one: bytes that mean nothing while it is free.
void *free_link(FlowFactBlock *block) { return block->facts; }
void *free_link(FlowFactPage *page) { return page->blocks; }

// Blocks and pages no state holds any more, kept for the next one: states are copied and
// written per statement, and a block is a few hundred bytes. The free nodes are linked through
// themselves, so that giving one back never allocates: states are destroyed while an exception
// for want of memory unwinds.
template <typename Node> struct FreeNodes {
  Node *first = nullptr;

  // An empty node held once, with the summary its nothing carries.
  Node *take(FlowMarkSummary marks) {
    Node *node = first;
    if (node)
      first = next(node);
    else
      node = new Node;
    node->refs = 1;
    node->present = 0;
    node->marks = marks;
    node->closure = {};
    if constexpr (std::is_same_v<Node, FlowFactBlock>)
      node->marked = nullptr;
    return node;
  }
  void give_back(Node *node) noexcept {
    std::memcpy(free_link(node), &first, sizeof first);
    first = node;
  }
  static Node *next(Node *node) {
    Node *after;
    std::memcpy(&after, free_link(node), sizeof after);
    return after;
  }
  void release_all() noexcept {
    while (Node *node = first) {
      first = next(node);
      delete node;
    }
  }
  ~FreeNodes() { release_all(); }
};
thread_local pysyntax::PerThread<FreeNodes<FlowFactBlock>> free_blocks;
thread_local pysyntax::PerThread<FreeNodes<FlowFactPage>> free_pages;

// A node taken for a state and not yet linked into it, given back if what follows throws.
template <typename Node> class HeldNode {
public:
  explicit HeldNode(Node *node) : node_(node) {}
  HeldNode(const HeldNode &) = delete;
  HeldNode &operator=(const HeldNode &) = delete;
  ~HeldNode() {
    if (node_)
      FlowFactBlocks::release(node_);
  }
  Node *get() const { return node_; }
  Node *operator->() const { return node_; }
  Node *let_go() { return std::exchange(node_, nullptr); }

private:
  Node *node_;
};

// Inserts a new empty page at `it` (where its key belongs) and returns its entry. Nothing
// changes when it cannot get the memory.
FlowPageEntry *insert_page(FlowPageEntries &entries, FlowPageEntry *it, uint32_t key) {
  if (entries.size() == entries.capacity()) {
    size_t at = static_cast<size_t>(it - entries.begin());
    entries.reserve(std::max<size_t>(4, entries.size() * 2));
    it = entries.begin() + static_cast<std::ptrdiff_t>(at);
  }
  // With the room reserved the insertion cannot throw.
  return entries.insert(it, {key, FlowFactBlocks::allocate_page()});
}

} // namespace

FlowSymbolScopes::FlowSymbolScopes(std::optional<ScopeId> module_scope, SymbolId first,
                                   std::vector<ScopeId> scopes)
    : module_scope_(module_scope), first_(first.value),
      count_(static_cast<uint32_t>(scopes.size())), scopes_(std::move(scopes)) {
  if (scopes_.empty())
    return;
  auto [low, high] = std::minmax_element(scopes_.begin(), scopes_.end(),
                                         [](ScopeId a, ScopeId b) { return a.value < b.value; });
  uint64_t span = uint64_t(high->value) - low->value + 1;
  // The scopes of one module are a dense run; ids spread wider are left without ranges.
  if (span > 2 * uint64_t(scopes_.size()) + 1024)
    return;
  first_scope_ = low->value;
  ranges_.assign(span, {UINT32_MAX, 0});
  for (uint32_t i = 0; i < count_; ++i) {
    auto &range = ranges_[scopes_[i].value - first_scope_];
    range.first = std::min(range.first, first_ + i);
    range.second = std::max(range.second, first_ + i);
  }
}

FlowBindingPool::FlowBindingPool() { extents_.push_back(Extent{0, 0}); }

FlowBindingSetRef FlowBindingPool::intern(const std::vector<BindingId> &sorted_unique) {
  return intern_items(sorted_unique);
}

FlowBindingSetRef FlowBindingPool::append_set(std::span<const BindingId> sorted_unique,
                                              uint64_t fold) {
  auto id = static_cast<uint32_t>(extents_.size() + run_count_);
  extents_.push_back(Extent{static_cast<uint32_t>(items_.size()),
                            static_cast<uint32_t>(sorted_unique.size()), fold});
  items_.insert(items_.end(), sorted_unique.begin(), sorted_unique.end());
  return FlowBindingSetRef{id};
}

// The shortest set that is given a lane of its own when a union extends it and it is not the
// last of its array: shorter sets are copied into the flat array, where a lane's own allocation
// would cost more than it spares.
constexpr size_t kLaneMinimum = 64;

// A name bound again after each of many branches, loops or statements of a try body reaches the
// next with the union of all its bindings so far, one more each time: stored whole, those sets
// would hold the square of the statements. When every new binding comes after the set's own, the
// union is that set's items and the new ones after them: stored after the set when it is the last
// of its array, so that only the new ones are stored. A long set that is not the last (another
// name's chain grows beside it) is copied with them into a lane of its own, where the next
// extensions go on from it; each chain keeps one. Nothing for a short set that is not the last.
std::optional<FlowBindingSetRef>
FlowBindingPool::extend_set(FlowBindingSetRef base, std::span<const BindingId> base_items,
                            std::span<const BindingId> tail) {
  const Extent *extent = extent_of(base);
  if (extent == nullptr)
    return std::nullopt;
  const Extent from = *extent;
  const bool last = from.begin + from.size == lane_items(from.lane).size();
  if (!last && base_items.size() < kLaneMinimum)
    return std::nullopt;
  uint64_t fold = fold_bindings(from.fold, tail);
  size_t size = base_items.size() + tail.size();
  uint32_t id =
      by_content_
          .find_or_insert(
              content_hash(fold),
              [&](uint32_t set) {
                auto items = bindings(FlowBindingSetRef{set});
                return items.size() == size &&
                       std::ranges::equal(items.first(base_items.size()), base_items) &&
                       std::ranges::equal(items.last(tail.size()), tail);
              },
              [&] {
                auto set = static_cast<uint32_t>(extents_.size() + run_count_);
                if (last) {
                  // The new bindings may be a stored set's: copied out first, since the
                  // items they would be inserted from move when the array grows.
                  scratch_.assign(tail.begin(), tail.end());
                  extents_.push_back(
                      Extent{from.begin, static_cast<uint32_t>(size), fold, from.lane});
                  std::vector<BindingId> &items = lane_items(from.lane);
                  items.insert(items.end(), scratch_.begin(), scratch_.end());
                  return set;
                }
                std::vector<BindingId> lane;
                lane.reserve(size);
                lane.insert(lane.end(), base_items.begin(), base_items.end());
                lane.insert(lane.end(), tail.begin(), tail.end());
                lanes_.push_back(std::move(lane));
                extents_.push_back(Extent{0, static_cast<uint32_t>(size), fold,
                                          static_cast<uint32_t>(lanes_.size())});
                return set;
              })
          .first;
  return FlowBindingSetRef{id};
}

size_t FlowBindingPool::stored_items() const {
  size_t count = items_.size();
  for (const std::vector<BindingId> &lane : lanes_)
    count += lane.size();
  return count;
}

FlowBindingSetRef FlowBindingPool::intern_items(std::span<const BindingId> sorted_unique) {
  if (sorted_unique.empty())
    return FlowBindingSetRef{0};
  // Singletons are found by their binding; a union of two different sets never is one.
  if (sorted_unique.size() == 1)
    return singleton(sorted_unique[0]);
  uint64_t fold = fold_bindings(kEmptyBindingsFold, sorted_unique);
  // The table grows before the set is added, so that a failed growth leaves no set unhashed.
  uint32_t id =
      by_content_
          .find_or_insert(
              content_hash(fold),
              [&](uint32_t set) {
                return std::ranges::equal(bindings(FlowBindingSetRef{set}), sorted_unique);
              },
              [&] { return append_set(sorted_unique, fold).value; })
          .first;
  return FlowBindingSetRef{id};
}

void FlowBindingPool::expect_bindings(BindingId first, uint32_t count) {
  if (run_count_ != 0 || extents_.size() != 1 || count == 0)
    return;
  run_base_ = 1;
  run_count_ = count;
  run_ids_.resize(count);
  for (uint32_t i = 0; i < count; ++i)
    run_ids_[i] = BindingId(first.value + i);
}

FlowBindingSetRef FlowBindingPool::singleton(BindingId binding) {
  if (binding.value - run_ids_first() < run_count_)
    return FlowBindingSetRef{run_base_ + (binding.value - run_ids_first())};
  if (std::optional<FlowBindingSetRef> found = singletons_.find(binding))
    return *found;
  std::span<const BindingId> items(&binding, 1);
  FlowBindingSetRef set = append_set(items, fold_bindings(kEmptyBindingsFold, items));
  // The pool knows no table of bindings: the map's array covers the ids it has met.
  singletons_.set(binding, set, 0);
  return set;
}

// The unions a name rebound along a long run of statements asks for at every one of them, found
// without walking both sets; nothing for any other.
std::optional<FlowBindingSetRef>
FlowBindingPool::union_without_merge(FlowBindingSetRef a, FlowBindingSetRef b,
                                     std::span<const BindingId> left,
                                     std::span<const BindingId> right) {
  const Extent *left_extent = extent_of(a), *right_extent = extent_of(b);
  // Two sets that start at one item are one extended from the other: the shorter is the
  // longer's first items.
  if (left_extent && right_extent && left_extent->lane == right_extent->lane &&
      left_extent->begin == right_extent->begin)
    return left_extent->size > right_extent->size ? a : b;
  if (left.back() < right.front())
    return extend_set(a, left, right);
  if (right.back() < left.front())
    return extend_set(b, right, left);
  // A block that may be left at any point joins each state it passes into its exit, so each
  // binding made there meets again the large set that already has it.
  if (left.size() >= right.size() ? holds_few(left, right) : holds_few(right, left))
    return left.size() >= right.size() ? a : b;
  return std::nullopt;
}

FlowBindingSetRef FlowBindingPool::set_union(FlowBindingSetRef a, FlowBindingSetRef b) {
  if (a == b || b.value == 0)
    return a;
  if (a.value == 0)
    return b;
  uint32_t low = std::min(a.value, b.value), high = std::max(a.value, b.value);
  uint64_t hash = hash_mix((static_cast<uint64_t>(low) << 32) | high);
  if (auto found = unions_by_sets_.find(
          hash, [&](uint32_t at) { return unions_[at].low == low && unions_[at].high == high; }))
    return FlowBindingSetRef{unions_[*found].result};
  auto left = bindings(a);
  auto right = bindings(b);
  std::optional<FlowBindingSetRef> result = union_without_merge(a, b, left, right);
  if (!result) {
    scratch_.clear();
    std::set_union(left.begin(), left.end(), right.begin(), right.end(),
                   std::back_inserter(scratch_));
    result = intern_items(scratch_);
  }
  unions_.push_back({low, high, result->value});
  unions_by_sets_.insert(hash, static_cast<uint32_t>(unions_.size() - 1));
  return *result;
}

void prepare_thread_flow_fact_pools() {
  (void)free_blocks.get();
  (void)free_pages.get();
}

void release_thread_flow_fact_pools() {
  free_blocks.get().release_all();
  free_pages.get().release_all();
}

FlowFactBlock *FlowFactBlocks::allocate_block() { return free_blocks.get().take(kEveryMark); }

void FlowFactBlocks::release(FlowFactBlock *block) {
  // A block's marked copy goes with it (a copy is never marked back into the block it came from,
  // so the chain ends).
  while (block && --block->refs == 0) {
    FlowFactBlock *marked = block->marked;
    free_blocks.get().give_back(block);
    block = marked;
  }
}

FlowFactPage *FlowFactBlocks::allocate_page() { return free_pages.get().take(kNoMark); }

void FlowFactBlocks::release(FlowFactPage *page) {
  if (--page->refs != 0)
    return;
  for (uint32_t bits = page->present; bits; bits &= bits - 1)
    release(page->blocks[first_slot(bits)]);
  free_pages.get().give_back(page);
}

size_t FlowFactBlocks::size() const {
  size_t count = 0;
  for (const auto &entry : pages_)
    for (uint32_t bits = entry.page->present; bits; bits &= bits - 1)
      count +=
          static_cast<size_t>(__builtin_popcount(entry.page->blocks[first_slot(bits)]->present));
  return count;
}

std::optional<FlowFact> FlowDomain::shared_fact(const FlowSharedFacts &shared,
                                                SymbolId symbol) const {
  auto scope = symbols_.scope_of(symbol);
  if (!scope)
    return std::nullopt;
  if (symbols_.module_scope() && *scope == *symbols_.module_scope())
    return shared.module_fact;
  if (!shared.covers_all_scopes)
    return std::nullopt;
  return *scope == shared.own_scope ? shared.own_fact : shared.other_fact;
}

FlowFactBlock &FlowDomain::writable_block(FlowFactBlocks &facts, uint32_t key) const {
  auto &entries = facts.entries();
  auto it = entries.lower_bound(page_key(key));
  if (it == entries.end() || it->key != page_key(key))
    it = insert_page(entries, it, page_key(key));
  FlowFactPage &page = own_page(*it);
  // The write may take away a mark the page's summary promised.
  page.marks = kNoMark;
  page.closure = {};
  uint32_t slot = page_slot(key);
  if (!(page.present & slot_bit(slot))) {
    // The slot is marked present only once it holds a block.
    page.blocks[slot] = FlowFactBlocks::allocate_block();
    page.present |= slot_bit(slot);
    return *page.blocks[slot];
  }
  return own_block(page, slot);
}

void FlowDomain::store(FlowFactBlock &block, uint32_t key, uint32_t slot, FlowFact fact) const {
  block.present |= slot_bit(slot);
  block.facts[slot] = fact;
  block.closure = {};
  uint16_t bits = fact_bits(fact);
  FlowMarkSummary &marks = block.marks;
  marks.all_bits &= bits;
  auto scope = symbols_.scope_of(slot_symbol(key, slot));
  if (!scope)
    return;
  if (symbols_.module_scope() && *scope == *symbols_.module_scope())
    marks.module_bits &= bits;
  else if (!marks.has_other_skip || *scope != marks.other_skip)
    marks.other_bits &= bits;
}

void FlowDomain::set_fact(FlowState &state, SymbolId symbol, FlowFact fact) const {
  uint32_t key = block_key(symbol);
  store(writable_block(state.facts, key), key, block_slot(symbol), fact);
}

void FlowDomain::erase_fact(FlowState &state, SymbolId symbol) const {
  if (!explicit_fact(state, symbol))
    return;
  auto &entries = state.facts.entries();
  uint32_t key = block_key(symbol);
  auto it = entries.lower_bound(page_key(key));
  FlowFactPage &page = own_page(*it);
  uint32_t slot = page_slot(key);
  FlowFactBlock &block = own_block(page, slot);
  // What every remaining fact carries is still carried: the mark summaries stay as they are.
  // A rebound name without a fact may find a shared one that lacks its rebindings.
  block.present &= ~slot_bit(block_slot(symbol));
  block.closure = {};
  page.closure = {};
  if (block.present != 0)
    return;
  FlowFactBlocks::release(page.blocks[slot]);
  page.present &= ~slot_bit(slot);
  if (page.present != 0)
    return;
  FlowFactBlocks::release(it->page);
  entries.erase(it);
}

void FlowDomain::merge_flow_facts(FlowFact &target, const FlowFact &source) {
  target.bindings = pool_.set_union(target.bindings, source.bindings);
  target.residual_sources |= source.residual_sources;
  target.uncertainties |= source.uncertainties;
}

void FlowDomain::mark_block(FlowFactBlock &block, uint32_t key, std::optional<ScopeId> skip_scope,
                            FlowFact module_marks, FlowFact other_marks) const {
  auto module_scope = symbols_.module_scope();
  FlowMarkSummary marks{0xFFFF, 0xFFFF, 0xFFFF, false, skip_scope.value_or(ScopeId())};
  for (uint32_t bits = block.present; bits; bits &= bits - 1) {
    uint32_t slot = first_slot(bits);
    FlowFact &fact = block.facts[slot];
    if (auto scope = symbols_.scope_of(slot_symbol(key, slot))) {
      if (module_scope && *scope == *module_scope) {
        add_marks(fact, module_marks);
        marks.module_bits &= fact_bits(fact);
      } else if (!skip_scope || *scope != *skip_scope) {
        add_marks(fact, other_marks);
        marks.other_bits &= fact_bits(fact);
      } else {
        // A block without facts of the skipped scope vouches for all its other facts.
        marks.has_other_skip = true;
      }
    }
    marks.all_bits &= fact_bits(fact);
  }
  block.marks = marks;
}

void FlowDomain::mark_scoped_facts(FlowState &state, std::optional<ScopeId> skip_scope,
                                   FlowFact module_marks, FlowFact other_marks) const {
  uint16_t module_bits = fact_bits(module_marks);
  uint16_t other_bits = fact_bits(other_marks);
  for (auto &entry : state.facts.entries()) {
    if (carries(entry.page->marks, skip_scope, module_bits, other_bits))
      continue;
    // After the pass every block agrees with this mark's skipped scope.
    FlowMarkSummary summary{0xFFFF, 0xFFFF, 0xFFFF, false, skip_scope.value_or(ScopeId())};
    for (uint32_t bits = entry.page->present; bits; bits &= bits - 1) {
      uint32_t slot = first_slot(bits);
      FlowFactBlock *block = entry.page->blocks[slot];
      if (!carries(block->marks, skip_scope, module_bits, other_bits)) {
        uint32_t key = page_block_key(entry.key, slot);
        // A mark that changes no fact of a shared block leaves it shared: only what its facts
        // are known to carry is learnt, which holds for every state sharing it. Copying it
        // instead would have each loop head join it back against the unmarked copy and mark it
        // again.
        if (entry.page->refs == 1 && block->refs == 1) {
          forget_marked(*block);
          mark_block(*block, key, skip_scope, module_marks, other_marks);
        } else {
          // Without a fact of the skipped scope the marked block is the same whichever scope
          // the call runs in: a call in each of many comprehensions of one function takes the
          // copy the first one made.
          bool any_scope = !skip_scope || symbols_.misses_block(*skip_scope, key);
          uint32_t marked_bits = module_bits | (uint32_t(other_bits) << 16);
          FlowFactBlock *marked =
              any_scope && block->marked_bits == marked_bits ? block->marked : nullptr;
          HeldNode copy(marked ? marked : copy_block(*block));
          if (marked) {
            FlowFactBlocks::retain(marked);
          } else {
            // Marked on a copy, which replaces the block only when a fact changed (the slots
            // left empty were copied too, so the whole arrays compare).
            mark_block(*copy.get(), key, skip_scope, module_marks, other_marks);
            if (std::memcmp(copy->facts, block->facts, sizeof block->facts) == 0) {
              block->marks = copy->marks;
              continue_summary(summary, block->marks);
              continue;
            }
            if (any_scope) {
              forget_marked(*block);
              FlowFactBlocks::retain(copy.get());
              block->marked = copy.get();
              block->marked_bits = marked_bits;
            }
          }
          FlowFactPage &page = own_page(entry);
          FlowFactBlocks::release(page.blocks[slot]);
          page.blocks[slot] = block = copy.let_go();
        }
      }
      continue_summary(summary, block->marks);
    }
    // Whether shared or the state's own, the page holds the blocks the summary was taken of.
    entry.page->marks = summary;
  }
  if (!state.shared)
    return;
  FlowSharedFacts &shared = *state.shared;
  add_marks(shared.module_fact, module_marks);
  if (!shared.covers_all_scopes)
    return;
  if (!skip_scope || shared.own_scope != *skip_scope)
    add_marks(shared.own_fact, other_marks);
  // The other class never holds the executing scope's symbols: an inline scope gives all of its
  // symbols explicit facts on entry, and a deferred body's own scope is the own class.
  add_marks(shared.other_fact, other_marks);
}

void FlowDomain::add_closure_rebindings(FlowState &state, ScopeId scope,
                                        std::span<FlowClosureRebinding> rebound,
                                        FlowUncertainty code) {
  uint8_t code_bit = FlowFact::uncertainty_bit(code);
  auto done = [&](const auto *node) {
    return node && node->closure.scope == scope && (node->closure.codes & code_bit);
  };
  auto settle = [&](auto *node) {
    if (node->closure.scope != scope)
      node->closure = {0, scope};
    node->closure.codes |= code_bit;
  };
  auto page_at = [&](uint32_t key) -> FlowFactPage * {
    auto it = state.facts.entries().lower_bound(key);
    return it != state.facts.entries().end() && it->key == key ? it->page : nullptr;
  };
  auto block_at = [&](uint32_t key) -> FlowFactBlock * {
    FlowFactPage *page = page_at(page_key(key));
    return page && (page->present & slot_bit(page_slot(key))) ? page->blocks[page_slot(key)]
                                                              : nullptr;
  };
  // The first name from `i` on whose symbol is not below `bound`.
  auto below = [](const FlowClosureRebinding &entry, uint64_t bound) {
    return entry.symbol.value < bound;
  };
  auto first_from = [&](size_t i, uint64_t bound) {
    auto from = rebound.begin() + static_cast<std::ptrdiff_t>(i);
    return static_cast<size_t>(std::lower_bound(from, rebound.end(), bound, below) -
                               rebound.begin());
  };
  constexpr uint64_t kBlockSymbols = kFlowFactBlockSlots;
  constexpr uint64_t kPageSymbols = kBlockSymbols * kFlowFactPageSlots;
  size_t i = 0;
  while (i < rebound.size()) {
    uint32_t page = page_key(block_key(rebound[i].symbol));
    size_t page_end = first_from(i, (page + 1) * kPageSymbols);
    if (done(page_at(page))) {
      i = page_end;
      continue;
    }
    bool page_done = true;
    while (i < page_end) {
      uint32_t block = block_key(rebound[i].symbol);
      size_t block_end = first_from(i, (block + 1) * kBlockSymbols);
      if (done(block_at(block))) {
        i = block_end;
        continue;
      }
      bool block_done = true;
      for (; i < block_end; ++i) {
        FlowClosureRebinding &entry = rebound[i];
        auto fact = find_fact(state, entry.symbol);
        if (!fact) {
          block_done = false;
          continue;
        }
        if (entry.all.value == 0)
          for (BindingId binding : entry.bindings)
            entry.all = pool_.set_union(entry.all, pool_.singleton(binding));
        fact->bindings = pool_.set_union(fact->bindings, entry.all);
        fact->add_uncertainty(code);
        set_fact(state, entry.symbol, *fact);
      }
      // Every name of the block now has its fact written, so the block is there.
      if (block_done)
        settle(block_at(block));
      page_done = page_done && block_done;
    }
    if (page_done)
      settle(page_at(page));
  }
}

void FlowDomain::add_flow_uncertainty_to_state(FlowState &state, FlowUncertainty code) const {
  auto bit = static_cast<uint16_t>(FlowFact::uncertainty_bit(code) << 8);
  auto add_bit = [bit](FlowMarkSummary &marks) {
    marks.module_bits |= bit;
    marks.other_bits |= bit;
    marks.all_bits |= bit;
  };
  for (auto &entry : state.facts.entries()) {
    if (entry.page->marks.all_bits & bit)
      continue;
    FlowFactPage &page = own_page(entry);
    for (uint32_t bits = page.present; bits; bits &= bits - 1) {
      uint32_t slot = first_slot(bits);
      if (page.blocks[slot]->marks.all_bits & bit)
        continue;
      FlowFactBlock &block = own_block(page, slot);
      for (uint32_t in = block.present; in; in &= in - 1)
        block.facts[first_slot(in)].add_uncertainty(code);
      add_bit(block.marks);
    }
    add_bit(page.marks);
  }
  if (state.shared) {
    state.shared->module_fact.add_uncertainty(code);
    state.shared->own_fact.add_uncertainty(code);
    state.shared->other_fact.add_uncertainty(code);
  }
}

void FlowDomain::expand_shared(FlowState &state) const {
  if (!state.shared)
    return;
  FlowSharedFacts shared = *state.shared;
  state.shared.reset();
  std::vector<std::pair<SymbolId, FlowFact>> expanded;
  symbols_.for_each_symbol([&](SymbolId symbol, ScopeId) {
    if (explicit_fact(state, symbol))
      return;
    if (auto fact = shared_fact(shared, symbol))
      expanded.push_back({symbol, *fact});
  });
  for (auto &entry : expanded)
    set_fact(state, entry.first, entry.second);
}

FlowFactBlock *FlowDomain::join_blocks(uint32_t key, const FlowFactBlock *a,
                                       const FlowState &a_state, const FlowFactBlock *b,
                                       const FlowState &b_state) {
  uint32_t in_a = a ? a->present : 0;
  uint32_t in_b = b ? b->present : 0;
  HeldNode out(FlowFactBlocks::allocate_block());
  bool same_as_a = a != nullptr, same_as_b = b != nullptr;
  for (uint32_t bits = in_a | in_b; bits; bits &= bits - 1) {
    uint32_t slot = first_slot(bits);
    uint32_t bit = slot_bit(slot);
    SymbolId symbol = slot_symbol(key, slot);
    FlowFact fact;
    if ((in_a & bit) && (in_b & bit)) {
      fact = a->facts[slot];
      merge_flow_facts(fact, b->facts[slot]);
    } else if (in_a & bit) {
      fact = a->facts[slot];
      if (b_state.shared)
        if (auto other = shared_fact(*b_state.shared, symbol))
          merge_flow_facts(fact, *other);
    } else {
      std::optional<FlowFact> mine =
          a_state.shared ? shared_fact(*a_state.shared, symbol) : std::nullopt;
      if (mine) {
        fact = *mine;
        merge_flow_facts(fact, b->facts[slot]);
      } else {
        fact = b->facts[slot];
      }
    }
    store(*out.get(), key, slot, fact);
    same_as_a = same_as_a && (in_a & bit) && a->facts[slot] == fact;
    same_as_b = same_as_b && (in_b & bit) && b->facts[slot] == fact;
  }
  return keep_unchanged(out.let_go(), same_as_a ? a : nullptr, same_as_b ? b : nullptr);
}

FlowFactPage *FlowDomain::join_pages(uint32_t key, const FlowFactPage *a, const FlowState &a_state,
                                     const FlowFactPage *b, const FlowState &b_state) {
  uint32_t in_a = a ? a->present : 0;
  uint32_t in_b = b ? b->present : 0;
  // Given back with the blocks it holds if a join below throws.
  HeldNode out(FlowFactBlocks::allocate_page());
  bool same_as_a = a != nullptr, same_as_b = b != nullptr;
  for (uint32_t bits = in_a | in_b; bits; bits &= bits - 1) {
    uint32_t slot = first_slot(bits);
    uint32_t bit = slot_bit(slot);
    FlowFactBlock *left = (in_a & bit) ? a->blocks[slot] : nullptr;
    FlowFactBlock *right = (in_b & bit) ? b->blocks[slot] : nullptr;
    FlowFactBlock *joined;
    // A block the other side lacks stays as it is unless the other side's shared facts join in.
    if (left == right || (!right && !b_state.shared)) {
      joined = left;
      FlowFactBlocks::retain(joined);
    } else if (!left && !a_state.shared) {
      joined = right;
      FlowFactBlocks::retain(joined);
    } else {
      joined = join_blocks(page_block_key(key, slot), left, a_state, right, b_state);
    }
    out->blocks[slot] = joined;
    out->present |= bit;
    same_as_a = same_as_a && joined == left;
    same_as_b = same_as_b && joined == right;
  }
  return keep_unchanged(out.let_go(), same_as_a ? a : nullptr, same_as_b ? b : nullptr);
}

FlowState FlowDomain::join_flow_states(const FlowState &a_in, const FlowState &b_in) {
  if (!a_in.reachable)
    return b_in;
  if (!b_in.reachable)
    return a_in;
  // States of one body share one shape; anything else is expanded to plain facts first.
  if (a_in.shared && b_in.shared && !same_shape(*a_in.shared, *b_in.shared)) {
    FlowState a = a_in, b = b_in;
    expand_shared(a);
    expand_shared(b);
    return join_flow_states(a, b);
  }
  const FlowState &a = a_in;
  const FlowState &b = b_in;
  FlowState result;
  result.reachable = true;
  const auto &ea = a.facts.entries();
  const auto &eb = b.facts.entries();
  auto &out = result.facts.entries();
  // Room for every page of both, so that no page joined below is lost to a failed growth: the
  // keys of both, counted, since two states of one module nearly always hold the same one page.
  size_t keys = ea.size() + eb.size();
  for (auto ia = ea.begin(), ib = eb.begin(); ia != ea.end() && ib != eb.end();) {
    if (ia->key == ib->key) {
      --keys;
      ++ia;
      ++ib;
    } else if (ia->key < ib->key) {
      ++ia;
    } else {
      ++ib;
    }
  }
  out.reserve(keys);
  auto keep = [&](const PageEntry &entry) {
    FlowFactBlocks::retain(entry.page);
    out.push_back(entry);
  };
  auto ia = ea.begin(), ib = eb.begin();
  while (ia != ea.end() || ib != eb.end()) {
    if (ib == eb.end() || (ia != ea.end() && ia->key < ib->key)) {
      if (b.shared)
        out.push_back({ia->key, join_pages(ia->key, ia->page, a, nullptr, b)});
      else
        keep(*ia);
      ++ia;
    } else if (ia == ea.end() || ib->key < ia->key) {
      if (a.shared)
        out.push_back({ib->key, join_pages(ib->key, nullptr, a, ib->page, b)});
      else
        keep(*ib);
      ++ib;
    } else {
      if (ia->page == ib->page)
        keep(*ia);
      else
        out.push_back({ia->key, join_pages(ia->key, ia->page, a, ib->page, b)});
      ++ia;
      ++ib;
    }
  }
  if (a.shared && b.shared) {
    FlowSharedFacts shared = *a.shared;
    merge_flow_facts(shared.module_fact, b.shared->module_fact);
    merge_flow_facts(shared.own_fact, b.shared->own_fact);
    merge_flow_facts(shared.other_fact, b.shared->other_fact);
    result.shared = shared;
  } else if (a.shared) {
    result.shared = a.shared;
  } else if (b.shared) {
    result.shared = b.shared;
  }
  return result;
}

void FlowDomain::join_step_into(FlowState &accumulator, const FlowState &before,
                                const FlowState &after) {
  bool same_classes = before.shared == after.shared &&
                      accumulator.shared.has_value() == after.shared.has_value() &&
                      (!after.shared || same_shape(*accumulator.shared, *after.shared));
  if (!accumulator.reachable || !before.reachable || !after.reachable || !same_classes) {
    accumulator = join_flow_states(accumulator, after);
    return;
  }
  // A block `after` shares with `before` is already held; a rewritten one is joined into the
  // accumulator's page in place of its own.
  auto join_block = [&](uint32_t page, uint32_t slot, FlowFactBlock *right) {
    auto &entries = accumulator.facts.entries();
    auto it = entries.lower_bound(page);
    bool has_page = it != entries.end() && it->key == page;
    FlowFactBlock *left =
        has_page && (it->page->present & slot_bit(slot)) ? it->page->blocks[slot] : nullptr;
    if (left == right || (!right && !after.shared))
      return;
    FlowFactBlock *joined;
    if (!left && !accumulator.shared) {
      joined = right;
      FlowFactBlocks::retain(joined);
    } else {
      joined = join_blocks(page_block_key(page, slot), left, accumulator, right, after);
    }
    HeldNode held(joined);
    if (joined == left)
      return;
    if (!has_page)
      it = insert_page(entries, it, page);
    FlowFactPage &owned = own_page(*it);
    owned.marks = kNoMark;
    owned.closure = {};
    if (owned.present & slot_bit(slot))
      FlowFactBlocks::release(owned.blocks[slot]);
    owned.blocks[slot] = held.let_go();
    owned.present |= slot_bit(slot);
  };
  auto block_at = [](const FlowFactPage *page, uint32_t slot) -> FlowFactBlock * {
    return page && (page->present & slot_bit(slot)) ? page->blocks[slot] : nullptr;
  };
  const auto &eb = before.facts.entries();
  const auto &ea = after.facts.entries();
  auto ib = eb.begin(), ia = ea.begin();
  while (ib != eb.end() || ia != ea.end()) {
    const FlowFactPage *was = nullptr, *now = nullptr;
    uint32_t page;
    if (ia == ea.end() || (ib != eb.end() && ib->key < ia->key)) {
      page = ib->key;
      was = (ib++)->page;
    } else if (ib == eb.end() || ia->key < ib->key) {
      page = ia->key;
      now = (ia++)->page;
    } else {
      page = ia->key;
      was = (ib++)->page;
      now = (ia++)->page;
    }
    if (was == now)
      continue;
    uint32_t slots = (was ? was->present : 0) | (now ? now->present : 0);
    for (; slots; slots &= slots - 1) {
      uint32_t slot = first_slot(slots);
      FlowFactBlock *right = block_at(now, slot);
      if (right != block_at(was, slot))
        join_block(page, slot, right);
    }
  }
}

OptionalFlowState FlowDomain::join_optional_flow_states(OptionalFlowState x, OptionalFlowState y) {
  if (!x)
    return y;
  if (!y)
    return x;
  return join_flow_states(*x, *y);
}

void FlowDomain::join_present_into(OptionalFlowState &accumulator, OptionalFlowState &&other) {
  if (!accumulator)
    accumulator = std::move(other);
  else
    accumulator = join_flow_states(*accumulator, *other);
}

void FlowDomain::join_flow_exits(FlowExits &accumulator, FlowExits other) {
  join_into_optional_flow_state(accumulator.normal, std::move(other.normal));
  join_into_optional_flow_state(accumulator.return_exit, std::move(other.return_exit));
  join_into_optional_flow_state(accumulator.raise_exit, std::move(other.raise_exit));
  join_into_optional_flow_state(accumulator.break_exit, std::move(other.break_exit));
  join_into_optional_flow_state(accumulator.continue_exit, std::move(other.continue_exit));
}

OptionalFlowState FlowDomain::join_all_flow_exits(const FlowExits &exits) {
  OptionalFlowState accumulator;
  for (const OptionalFlowState *slot : {&exits.normal, &exits.return_exit, &exits.raise_exit,
                                        &exits.break_exit, &exits.continue_exit}) {
    if (!*slot)
      continue;
    if (!accumulator)
      accumulator = **slot;
    else
      accumulator = join_flow_states(*accumulator, **slot);
  }
  return accumulator;
}

bool FlowDomain::blocks_equal(uint32_t key, const FlowFactBlock *a, const FlowState &a_state,
                              const FlowFactBlock *b, const FlowState &b_state) const {
  uint32_t in_a = a ? a->present : 0;
  uint32_t in_b = b ? b->present : 0;
  for (uint32_t bits = in_a | in_b; bits; bits &= bits - 1) {
    uint32_t slot = first_slot(bits);
    uint32_t bit = slot_bit(slot);
    if ((in_a & bit) && (in_b & bit)) {
      if (a->facts[slot] != b->facts[slot])
        return false;
    } else if (in_a & bit) {
      if (!b_state.shared || shared_fact(*b_state.shared, slot_symbol(key, slot)) != a->facts[slot])
        return false;
    } else {
      if (!a_state.shared || shared_fact(*a_state.shared, slot_symbol(key, slot)) != b->facts[slot])
        return false;
    }
  }
  return true;
}

bool FlowDomain::pages_equal(uint32_t key, const FlowFactPage *a, const FlowState &a_state,
                             const FlowFactPage *b, const FlowState &b_state) const {
  uint32_t in_a = a ? a->present : 0;
  uint32_t in_b = b ? b->present : 0;
  for (uint32_t bits = in_a | in_b; bits; bits &= bits - 1) {
    uint32_t slot = first_slot(bits);
    const FlowFactBlock *left = (in_a & slot_bit(slot)) ? a->blocks[slot] : nullptr;
    const FlowFactBlock *right = (in_b & slot_bit(slot)) ? b->blocks[slot] : nullptr;
    if (left != right && !blocks_equal(page_block_key(key, slot), left, a_state, right, b_state))
      return false;
  }
  return true;
}

bool FlowDomain::flow_states_equal(const FlowState &a, const FlowState &b) const {
  if (a.reachable != b.reachable || a.shared.has_value() != b.shared.has_value())
    return false;
  if (a.shared && !(*a.shared == *b.shared))
    return false;
  const auto &ea = a.facts.entries();
  const auto &eb = b.facts.entries();
  auto ia = ea.begin(), ib = eb.begin();
  while (ia != ea.end() || ib != eb.end()) {
    if (ib == eb.end() || (ia != ea.end() && ia->key < ib->key)) {
      if (!pages_equal(ia->key, ia->page, a, nullptr, b))
        return false;
      ++ia;
    } else if (ia == ea.end() || ib->key < ia->key) {
      if (!pages_equal(ib->key, nullptr, a, ib->page, b))
        return false;
      ++ib;
    } else {
      if (ia->page != ib->page && !pages_equal(ia->key, ia->page, a, ib->page, b))
        return false;
      ++ia;
      ++ib;
    }
  }
  return true;
}

} // namespace tarvex
