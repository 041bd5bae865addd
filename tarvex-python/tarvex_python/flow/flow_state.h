// The abstract state of flow analysis: per symbol, which bindings may hold its value, what else a
// read may find, and why that may be incomplete; the five ways out of a walked block; and the
// joins and equality that combine states where paths meet.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "tarvex_core/flat_id_index.h"
#include "tarvex_core/id_map.h"
#include "tarvex_core/semantic/flow_result.h"
#include "tarvex_core/semantic/semantic_ids.h"

namespace tarvex {

// What a read may find besides the bindings of its fact.
enum class ResidualSource : uint8_t { Unbound, RuntimeGlobal, RuntimeFreeVariable };

// A set of binding ids, interned in the module's FlowBindingPool; equal contents share one id
// and id 0 is the empty set. Facts are copied per statement and per path, so they carry this
// 4-byte handle instead of a vector.
struct FlowBindingSetRef {
  uint32_t value = 0;
  friend constexpr bool operator==(FlowBindingSetRef, FlowBindingSetRef) = default;
};

// What is known of one symbol at one point: a union of its bindings and its residual sources,
// with the uncertainties that make both incomplete. The two small sets are bit masks by code.
struct FlowFact {
  FlowBindingSetRef bindings;
  uint8_t residual_sources = 0; // bit (1 << code) per ResidualSource
  uint8_t uncertainties = 0;    // bit (1 << code) per FlowUncertainty

  bool has_residual(ResidualSource source) const { return residual_sources & residual_bit(source); }
  void add_residual(ResidualSource source) { residual_sources |= residual_bit(source); }
  void add_uncertainty(FlowUncertainty code) { uncertainties |= uncertainty_bit(code); }

  static constexpr uint8_t residual_bit(ResidualSource source) {
    return static_cast<uint8_t>(1u << static_cast<unsigned>(source));
  }
  static constexpr uint8_t uncertainty_bit(FlowUncertainty code) {
    return static_cast<uint8_t>(1u << static_cast<unsigned>(code));
  }

  friend constexpr bool operator==(const FlowFact &, const FlowFact &) = default;
};

static_assert(sizeof(FlowFact) == 8, "a fact is copied per symbol and per path");
static_assert(enum_count<FlowUncertainty>() <= 8, "uncertainty codes fit one byte of bits");

// A fact with one residual source and nothing else.
inline FlowFact residual_only_fact(ResidualSource source) {
  FlowFact fact;
  fact.add_residual(source);
  return fact;
}
// No bindings, residual {Unbound}, no uncertainty: a name not bound yet, or deleted.
inline FlowFact new_unbound_flow_fact() { return residual_only_fact(ResidualSource::Unbound); }

// The binding sets of one module's walk, interned by content; equal contents share one id and id
// 0 is the empty set. Unions are remembered, since loops and branches join the same pairs again
// and again. A set's bindings lie in one flat array, or, for a long set that others extend, in
// a lane of its own (see extend_set).
class FlowBindingPool {
public:
  FlowBindingPool();

  FlowBindingSetRef singleton(BindingId binding);
  // Room for the singletons of a module's bindings, a dense run of `count` ids from `first`,
  // so that the first singleton of each is not a step of a growing table.
  void expect_bindings(BindingId first, uint32_t count);
  FlowBindingSetRef set_union(FlowBindingSetRef a, FlowBindingSetRef b);
  FlowBindingSetRef intern(const std::vector<BindingId> &sorted_unique);
  // The sets the pool has room for before its table grows.
  size_t set_capacity() const { return extents_.capacity() + run_count_; }
  // The bindings the pool holds for its stored sets; a set that extends the last one of its
  // array shares that one's items.
  size_t stored_items() const;
  std::span<const BindingId> bindings(FlowBindingSetRef set) const {
    if (set.value - run_base_ < run_count_)
      return {run_ids_.data() + (set.value - run_base_), 1};
    const Extent &extent = *extent_of(set);
    return {lane_items(extent.lane).data() + extent.begin, extent.size};
  }

private:
  // A module has a set per binding it applies, nearly all of them singletons, which are found
  // by their binding: only the slots of the hashed sets hold a hash.
  struct Extent {
    uint32_t begin = 0;
    uint32_t size = 0;
    uint64_t fold = 0; // the hash of the bindings before mixing, which a longer set continues
    uint32_t lane = 0; // 0: the flat array; otherwise lanes_[lane - 1]
  };
  FlowBindingSetRef intern_items(std::span<const BindingId> sorted_unique);
  FlowBindingSetRef append_set(std::span<const BindingId> sorted_unique, uint64_t fold);
  std::optional<FlowBindingSetRef> union_without_merge(FlowBindingSetRef a, FlowBindingSetRef b,
                                                       std::span<const BindingId> left,
                                                       std::span<const BindingId> right);
  std::optional<FlowBindingSetRef> extend_set(FlowBindingSetRef base,
                                              std::span<const BindingId> base_items,
                                              std::span<const BindingId> tail);
  const std::vector<BindingId> &lane_items(uint32_t lane) const {
    return lane == 0 ? items_ : lanes_[lane - 1];
  }
  std::vector<BindingId> &lane_items(uint32_t lane) {
    return lane == 0 ? items_ : lanes_[lane - 1];
  }
  const Extent *extent_of(FlowBindingSetRef set) const {
    if (set.value - run_base_ < run_count_)
      return nullptr;
    return &extents_[set.value < run_base_ ? set.value : set.value - run_count_];
  }

  std::vector<BindingId> items_;
  std::vector<std::vector<BindingId>> lanes_;
  std::vector<Extent> extents_;
  FlatIdIndex by_content_; // the sets of two or more, keyed by their bindings
  std::vector<BindingId> scratch_;
  // The unions found so far, by their two sets: the pool asks for one at every join.
  struct Union {
    uint32_t low = 0, high = 0; // the two sets' ids, the lower first
    uint32_t result = 0;
  };
  std::vector<Union> unions_;
  FlatIdIndex unions_by_sets_;
  // The singleton set of each binding outside the run below.
  IdMap<BindingId, FlowBindingSetRef> singletons_;
  // The module's run of bindings, as expect_bindings gave it when the pool held no set but the
  // empty one: the singleton of its i-th binding is set `run_base_ + i`, its one binding
  // `run_ids_[i]`, with no extent or item of its own. Other sets follow the run's ids.
  std::vector<BindingId> run_ids_;
  uint32_t run_base_ = 0;
  uint32_t run_count_ = 0;
  uint32_t run_ids_first() const { return run_count_ != 0 ? run_ids_[0].value : 0; }
};

// Facts shared by every symbol of a class, so that a state holding a fact for every symbol of
// the module (the entry of a function body) stays a few words. Every symbol the classes cover
// and the state does not list explicitly has the fact of its class: `module_fact` for the
// module scope's symbols, `own_fact` for those of `own_scope`, `other_fact` for the rest.
struct FlowSharedFacts {
  ScopeId own_scope;
  bool covers_all_scopes = false; // false: only the module scope's symbols are covered
  FlowFact module_fact;
  FlowFact own_fact;
  FlowFact other_fact;

  friend constexpr bool operator==(const FlowSharedFacts &, const FlowSharedFacts &) = default;
};

// The explicit facts of a state, in blocks of 32 consecutive symbol ids, under pages of 32
// consecutive blocks. Blocks and pages are shared by every state copied from the one that wrote
// them until one of them writes (copy on write), so a copy at a branch or a class body costs a
// pointer per page, and joins and comparisons skip what both sides share.
inline constexpr uint32_t kFlowFactBlockSlots = 32;
inline constexpr uint32_t kFlowFactPageSlots = 32;

// Marks (residual bits | uncertainty bits << 8) every present fact of a kind under a block or
// page is known to carry, so that a mark applied once more skips it: module-level facts; the
// module's other facts outside `other_skip` (all of them when it is unset); every fact. It says
// only what the facts below hold, so it may be learnt on a node other states share.
struct FlowMarkSummary {
  uint16_t module_bits = 0;
  uint16_t other_bits = 0;
  uint16_t all_bits = 0;
  bool has_other_skip = false;
  ScopeId other_skip;
};

// The codes (uncertainty bits) under which every symbol of `closure_scope` that nested functions
// rebind, within a block's or page's range, has an explicit fact holding those functions'
// bindings and the code: a call in that scope that finds its code here changes nothing below.
// A write below the node clears them.
struct FlowClosureSummary {
  uint8_t codes = 0;
  ScopeId scope;
};

struct FlowFactBlock {
  uint32_t refs = 1;
  uint32_t present = 0; // bit per slot
  FlowMarkSummary marks;
  FlowClosureSummary closure;
  // The block's facts with a call's marks applied (`marked_bits`: the module marks' bits, the
  // others' above them), for a block that holds no fact of the call's own scope: the next such
  // call that finds this block shared takes the same copy instead of marking another. The copy
  // is held while the block lives and dropped when the block is written.
  uint32_t marked_bits = 0;
  FlowFactBlock *marked = nullptr;
  FlowFact facts[kFlowFactBlockSlots];
};

struct FlowFactPage {
  uint32_t refs = 1;
  uint32_t present = 0; // bit per block slot
  FlowMarkSummary marks;
  FlowClosureSummary closure;
  FlowFactBlock *blocks[kFlowFactPageSlots];
};

// A page of a state, by its key (symbol / 1024).
struct FlowPageEntry {
  uint32_t key;
  FlowFactPage *page;
};

// The pages of a state, ascending by key. A module's symbols are one dense run of ids that
// seldom crosses a page boundary, so nearly every state holds one page: it is kept in place,
// and only a second one takes the heap. States are copied and moved per statement and per path,
// and a vector of one entry cost each copy an allocation.
class FlowPageEntries {
public:
  FlowPageEntries() = default;
  FlowPageEntries(const FlowPageEntries &other) {
    if (other.size_ > 1) {
      storage_.heap = allocate(other.size_);
      capacity_ = other.size_;
    }
    std::copy(other.begin(), other.end(), begin());
    size_ = other.size_;
  }
  FlowPageEntries(FlowPageEntries &&other) noexcept
      : storage_(other.storage_), size_(other.size_), capacity_(other.capacity_) {
    other.size_ = 0;
    other.capacity_ = 1;
  }
  FlowPageEntries &operator=(const FlowPageEntries &) = delete;
  FlowPageEntries &operator=(FlowPageEntries &&other) noexcept {
    if (this != &other) {
      free_heap();
      storage_ = other.storage_;
      size_ = other.size_;
      capacity_ = other.capacity_;
      other.size_ = 0;
      other.capacity_ = 1;
    }
    return *this;
  }
  ~FlowPageEntries() { free_heap(); }
  void swap(FlowPageEntries &other) noexcept {
    std::swap(storage_, other.storage_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

  FlowPageEntry *begin() { return capacity_ > 1 ? storage_.heap : &storage_.one; }
  FlowPageEntry *end() { return begin() + size_; }
  const FlowPageEntry *begin() const { return capacity_ > 1 ? storage_.heap : &storage_.one; }
  const FlowPageEntry *end() const { return begin() + size_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  size_t capacity() const { return capacity_; }

  // Room for `count` entries; nothing changes when the memory is not there.
  void reserve(size_t count) {
    if (count <= capacity_)
      return;
    FlowPageEntry *grown = allocate(count);
    std::copy(begin(), end(), grown);
    free_heap();
    storage_.heap = grown;
    capacity_ = static_cast<uint32_t>(count);
  }
  // With the room reserved, neither of these allocates.
  FlowPageEntry *insert(FlowPageEntry *at, FlowPageEntry entry) {
    std::copy_backward(at, end(), end() + 1);
    *at = entry;
    ++size_;
    return at;
  }
  void push_back(FlowPageEntry entry) { begin()[size_++] = entry; }
  FlowPageEntry *erase(FlowPageEntry *at) {
    std::copy(at + 1, end(), at);
    --size_;
    return at;
  }
  void clear() { size_ = 0; }
  // The first entry whose key is not below `key`: a scan for the few a state nearly always
  // holds, a halving search for a huge module's.
  FlowPageEntry *lower_bound(uint32_t key) { return position(begin(), end(), key); }
  const FlowPageEntry *lower_bound(uint32_t key) const { return position(begin(), end(), key); }

private:
  template <typename Entry> static Entry *position(Entry *first, Entry *last, uint32_t key) {
    if (last - first > 4)
      return std::lower_bound(first, last, key,
                              [](const FlowPageEntry &entry, uint32_t k) { return entry.key < k; });
    while (first != last && first->key < key)
      ++first;
    return first;
  }
  static FlowPageEntry *allocate(size_t count) { return new FlowPageEntry[count]; }
  void free_heap() {
    if (capacity_ > 1)
      delete[] storage_.heap;
  }
  union Storage {
    FlowPageEntry one;
    FlowPageEntry *heap;
  };
  Storage storage_{};
  uint32_t size_ = 0;
  uint32_t capacity_ = 1; // 1: the entry is held in place
};

static_assert(sizeof(FlowPageEntries) == 24, "a state's pages cost no more than a vector");

class FlowFactBlocks {
public:
  using Entry = FlowPageEntry;

  FlowFactBlocks() = default;
  FlowFactBlocks(const FlowFactBlocks &other) : pages_(other.pages_) { retain_all(); }
  FlowFactBlocks(FlowFactBlocks &&other) noexcept = default;
  FlowFactBlocks &operator=(const FlowFactBlocks &other) {
    if (this != &other) {
      FlowFactBlocks copy(other);
      swap(copy);
    }
    return *this;
  }
  FlowFactBlocks &operator=(FlowFactBlocks &&other) noexcept {
    if (this != &other) {
      release_all();
      pages_ = std::move(other.pages_);
    }
    return *this;
  }
  ~FlowFactBlocks() { release_all(); }
  void swap(FlowFactBlocks &other) noexcept { pages_.swap(other.pages_); }

  const FlowPageEntries &entries() const { return pages_; }
  FlowPageEntries &entries() { return pages_; }
  size_t size() const; // explicit facts
  // The symbol's explicit fact; none when it has none. Asked at every read, so inline: a scan
  // of the pages (a state nearly always holds one or two), then the block's slot.
  const FlowFact *find(SymbolId symbol) const {
    uint32_t block_key = symbol.value / kFlowFactBlockSlots;
    uint32_t page_key = block_key / kFlowFactPageSlots;
    const FlowPageEntry *it = pages_.lower_bound(page_key);
    if (it == pages_.end() || it->key != page_key)
      return nullptr;
    uint32_t block_bit = 1u << (block_key % kFlowFactPageSlots);
    if (!(it->page->present & block_bit))
      return nullptr;
    const FlowFactBlock *block = it->page->blocks[block_key % kFlowFactPageSlots];
    uint32_t slot_bit = 1u << (symbol.value % kFlowFactBlockSlots);
    return (block->present & slot_bit) ? &block->facts[symbol.value % kFlowFactBlockSlots]
                                       : nullptr;
  }

  static FlowFactBlock *allocate_block();
  static void retain(FlowFactBlock *block) { ++block->refs; }
  static void release(FlowFactBlock *block);
  static FlowFactPage *allocate_page();
  static void retain(FlowFactPage *page) { ++page->refs; }
  static void release(FlowFactPage *page);

private:
  void retain_all() {
    for (auto &entry : pages_)
      retain(entry.page);
  }
  void release_all() {
    // Most states released are moved from, and hold nothing.
    if (pages_.empty())
      return;
    for (auto &entry : pages_)
      release(entry.page);
    pages_.clear();
  }
  FlowPageEntries pages_;
};

// Makes this thread's pools of free blocks and pages exist (see prepare_flow_thread).
void prepare_thread_flow_fact_pools();
// Frees this thread's free blocks and pages.
void release_thread_flow_fact_pools();

// The state at one point. The facts present are the explicit ones and, when `shared` is set,
// every covered symbol without an explicit fact.
struct FlowState {
  FlowFactBlocks facts;
  std::optional<FlowSharedFacts> shared;
  bool reachable = true;

  static FlowState unreachable_empty() {
    FlowState state;
    state.reachable = false;
    return state;
  }
};

using OptionalFlowState = std::optional<FlowState>;

// A name of a function that nested functions rebind through `nonlocal`, with their bindings.
struct FlowClosureRebinding {
  SymbolId symbol;
  std::vector<BindingId> bindings; // ascending
  FlowBindingSetRef all;           // the set of them all, once a walk has needed it
};

// The result of walking a statement or block, one slot per way out.
struct FlowExits {
  OptionalFlowState normal;
  OptionalFlowState return_exit;
  OptionalFlowState raise_exit;
  OptionalFlowState break_exit;
  OptionalFlowState continue_exit;

  template <typename F> void for_each_slot(F &&f) {
    f(normal);
    f(return_exit);
    f(raise_exit);
    f(break_exit);
    f(continue_exit);
  }
  static FlowExits only_normal(FlowState state) {
    FlowExits exits;
    exits.normal = std::move(state);
    return exits;
  }
};

// The module's symbols with their scopes, so that shared facts know which class a symbol is in.
// A module's symbols are one dense run of ids, each with its scope.
class FlowSymbolScopes {
public:
  FlowSymbolScopes() = default;
  FlowSymbolScopes(std::optional<ScopeId> module_scope, SymbolId first,
                   std::vector<ScopeId> scopes);

  std::optional<ScopeId> scope_of(SymbolId symbol) const {
    if (symbol.value - first_ >= count_) // below `first_` wraps around too
      return std::nullopt;
    return scopes_[symbol.value - first_];
  }
  std::optional<ScopeId> module_scope() const { return module_scope_; }
  // Whether no symbol of the scope lies among the 32 of the block: known from the lowest and
  // highest symbol of each scope, so a scope whose symbols surround the block is not known to.
  bool misses_block(ScopeId scope, uint32_t block_key) const {
    uint32_t index = scope.value - first_scope_;
    if (index >= ranges_.size())
      return false;
    auto [low, high] = ranges_[index];
    uint64_t begin = uint64_t(block_key) * 32, end = begin + 32;
    return high < begin || low >= end;
  }
  bool is_module_level(SymbolId symbol) const {
    auto scope = scope_of(symbol);
    return scope && module_scope_ && *scope == *module_scope_;
  }
  // Every symbol of the module, ascending.
  template <typename F> void for_each_symbol(F &&f) const {
    for (uint32_t i = 0; i < scopes_.size(); ++i)
      f(SymbolId(first_ + i), scopes_[i]);
  }

private:
  std::optional<ScopeId> module_scope_;
  uint32_t first_ = 0;
  uint32_t count_ = 0; // scopes_.size()
  std::vector<ScopeId> scopes_;
  // The lowest and highest symbol of each scope from `first_scope_` on (a module's scopes are
  // one dense run of ids); a scope without symbols has an empty range.
  uint32_t first_scope_ = 0;
  std::vector<std::pair<uint32_t, uint32_t>> ranges_;
};

// The operations on states of one module: lookups, replacement, marks, joins and equality.
class FlowDomain {
public:
  explicit FlowDomain(FlowSymbolScopes symbols) : symbols_(std::move(symbols)) {}

  FlowBindingPool &pool() { return pool_; }
  const FlowSymbolScopes &symbols() const { return symbols_; }

  // The fact present for the symbol, explicit or shared; none when the state holds none.
  std::optional<FlowFact> find_fact(const FlowState &state, SymbolId symbol) const {
    if (const FlowFact *fact = state.facts.find(symbol))
      return *fact;
    if (state.shared)
      return shared_fact(*state.shared, symbol);
    return std::nullopt;
  }
  // Replaces (or inserts) the symbol's fact.
  void set_fact(FlowState &state, SymbolId symbol, FlowFact fact) const;
  // Drops the symbol's explicit fact, if any.
  void erase_fact(FlowState &state, SymbolId symbol) const;

  // Adds every element of the source's three sets to the target's.
  void merge_flow_facts(FlowFact &target, const FlowFact &source);

  // Adds `module_marks` to the fact of every present module-level symbol and `other_marks` to
  // every other present symbol of the module except those of `skip_scope` (the executing
  // context's own scope); symbols the module does not know are left alone.
  void mark_scoped_facts(FlowState &state, std::optional<ScopeId> skip_scope, FlowFact module_marks,
                         FlowFact other_marks) const;

  // Adds to the present fact of each rebound name of `scope` (ascending by symbol) its nested
  // functions' bindings and the code. Blocks and pages that already hold them since their last
  // write are skipped, so that a call costs what was written since the one before.
  void add_closure_rebindings(FlowState &state, ScopeId scope,
                              std::span<FlowClosureRebinding> rebound, FlowUncertainty code);

  // Adds the code to every fact present.
  void add_flow_uncertainty_to_state(FlowState &state, FlowUncertainty code) const;

  FlowState join_flow_states(const FlowState &a, const FlowState &b);
  OptionalFlowState join_optional_flow_states(OptionalFlowState x, OptionalFlowState y);
  void join_into_optional_flow_state(OptionalFlowState &accumulator, OptionalFlowState &&other) {
    // Most statements leave by one way: the other slots stay empty and cost no call.
    if (other)
      join_present_into(accumulator, std::move(other));
  }
  void join_flow_exits(FlowExits &accumulator, FlowExits other);
  OptionalFlowState join_all_flow_exits(const FlowExits &exits);
  // Joins `after` into `accumulator`, which already holds `before`: only the blocks the step
  // from `before` to `after` rewrote are joined, so folding every state of a long block into
  // one costs what its statements write rather than the size of the state each time.
  void join_step_into(FlowState &accumulator, const FlowState &before, const FlowState &after);
  bool flow_states_equal(const FlowState &a, const FlowState &b) const;

  // The shared fact a covered symbol has, or none when the classes do not cover it.
  std::optional<FlowFact> shared_fact(const FlowSharedFacts &shared, SymbolId symbol) const;

private:
  void join_present_into(OptionalFlowState &accumulator, OptionalFlowState &&other);
  // The block of the key in the state, made the state's own (copied when shared); created empty
  // when the state has none.
  FlowFactBlock &writable_block(FlowFactBlocks &facts, uint32_t key) const;
  void store(FlowFactBlock &block, uint32_t key, uint32_t slot, FlowFact fact) const;
  // Joins two blocks or pages of one key (either may be null: no explicit facts there).
  FlowFactBlock *join_blocks(uint32_t key, const FlowFactBlock *a, const FlowState &a_state,
                             const FlowFactBlock *b, const FlowState &b_state);
  FlowFactPage *join_pages(uint32_t key, const FlowFactPage *a, const FlowState &a_state,
                           const FlowFactPage *b, const FlowState &b_state);
  bool blocks_equal(uint32_t key, const FlowFactBlock *a, const FlowState &a_state,
                    const FlowFactBlock *b, const FlowState &b_state) const;
  bool pages_equal(uint32_t key, const FlowFactPage *a, const FlowState &a_state,
                   const FlowFactPage *b, const FlowState &b_state) const;
  // Applies the marks to one block, leaving its summary exact.
  void mark_block(FlowFactBlock &block, uint32_t key, std::optional<ScopeId> skip_scope,
                  FlowFact module_marks, FlowFact other_marks) const;

  // Turns the shared classes of the state into explicit facts (states of different bodies never
  // meet, so this only runs on inputs no walk produces).
  void expand_shared(FlowState &state) const;

  FlowSymbolScopes symbols_;
  FlowBindingPool pool_;
};

} // namespace tarvex
