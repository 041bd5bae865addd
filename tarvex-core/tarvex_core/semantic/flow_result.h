// What the flow analysis writes into the model: the flow state of every name read, the interned
// binding and uncertainty sets those states name, and the flow status of every context.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>
#include <utility>
#include <vector>

#include "tarvex_core/semantic/enum_text.h"
#include "tarvex_core/semantic/id_list.h"
#include "tarvex_core/semantic/semantic_ids.h"

namespace tarvex {

enum class ReadReachability : uint8_t { MayExecute, Unreachable };

TARVEX_ENUM_TEXTS(ReadReachability, Unreachable, {"may_execute", "MayExecute"},
                  {"unreachable", "Unreachable"});

// What a read may fall back to when it sees none of its bindings.
enum class ResidualLookup : uint8_t {
  None,
  UnboundLocal,
  RuntimeGlobalThenBuiltin,
  RuntimeFreeVariable,
  BuiltinOrNameError,
};

TARVEX_ENUM_TEXTS(ResidualLookup, BuiltinOrNameError, {"none", "None"},
                  {"unbound_local", "UnboundLocal"},
                  {"runtime_global_then_builtin", "RuntimeGlobalThenBuiltin"},
                  {"runtime_free_variable", "RuntimeFreeVariable"},
                  {"builtin_or_name_error", "BuiltinOrNameError"});

enum class FlowUncertainty : uint8_t {
  OpaqueCallMayMutateGlobal,
  OpaqueCallMayMutateClosure,
  DynamicNamespaceMutation,
  SuspensionPoint,
  ComplexExceptionFlow,
  FailedPartialMatch,
  UnsupportedFlow,
  UnsupportedAnnotation,
};

TARVEX_ENUM_TEXTS(FlowUncertainty, UnsupportedAnnotation,
                  {"opaque_call_may_mutate_global", "OpaqueCallMayMutateGlobal"},
                  {"opaque_call_may_mutate_closure", "OpaqueCallMayMutateClosure"},
                  {"dynamic_namespace_mutation", "DynamicNamespaceMutation"},
                  {"suspension_point", "SuspensionPoint"},
                  {"complex_exception_flow", "ComplexExceptionFlow"},
                  {"failed_partial_match", "FailedPartialMatch"},
                  {"unsupported_flow", "UnsupportedFlow"},
                  {"unsupported_annotation", "UnsupportedAnnotation"});

// The flow budgets; only worklist_iterations is ever reported.
enum class FlowBudget : uint8_t {
  BlockCount,
  WorklistIterations,
  StoredFlowFacts,
  BindingSetMemory
};

TARVEX_ENUM_TEXTS(FlowBudget, BindingSetMemory, {"block_count", "BlockCount"},
                  {"worklist_iterations", "WorklistIterations"},
                  {"stored_flow_facts", "StoredFlowFacts"},
                  {"binding_set_memory", "BindingSetMemory"});

// The variant tag of FlowFailureReason ("kind" in JSON).
enum class FlowFailureReasonKind : uint8_t {
  ResourceBudgetExceeded,
  UnsupportedAnnotation,
  UnsupportedFlow,
};

TARVEX_ENUM_TEXTS(FlowFailureReasonKind, UnsupportedFlow,
                  {"resource_budget_exceeded", "ResourceBudgetExceeded"},
                  {"unsupported_annotation", "UnsupportedAnnotation"},
                  {"unsupported_flow", "UnsupportedFlow"});

// Why a context's flow, or a reference's binding state, was not analysed.
class FlowFailureReason {
public:
  static constexpr FlowFailureReason resource_budget_exceeded(FlowBudget budget) {
    return FlowFailureReason(FlowFailureReasonKind::ResourceBudgetExceeded, budget);
  }
  static constexpr FlowFailureReason unsupported_annotation() {
    return FlowFailureReason(FlowFailureReasonKind::UnsupportedAnnotation, FlowBudget());
  }
  static constexpr FlowFailureReason unsupported_flow() {
    return FlowFailureReason(FlowFailureReasonKind::UnsupportedFlow, FlowBudget());
  }

  constexpr FlowFailureReasonKind kind() const {
    return static_cast<FlowFailureReasonKind>(code_ & 0xF);
  }
  // The budget that ran out ("detail" in JSON); resource_budget_exceeded only.
  constexpr FlowBudget budget() const {
    assert(kind() == FlowFailureReasonKind::ResourceBudgetExceeded);
    return static_cast<FlowBudget>(code_ >> 4);
  }

  friend constexpr bool operator==(const FlowFailureReason &, const FlowFailureReason &) = default;

private:
  constexpr FlowFailureReason(FlowFailureReasonKind kind, FlowBudget budget)
      : code_(
            static_cast<uint8_t>(static_cast<uint8_t>(kind) | static_cast<uint8_t>(budget) << 4)) {}

  // The kind in the low four bits, the budget (BlockCount unless the kind is
  // ResourceBudgetExceeded) in the high four: one byte, so that a reference's binding state,
  // which holds one, keeps to twelve bytes.
  uint8_t code_;
  static_assert(static_cast<uint8_t>(FlowBudget::BindingSetMemory) < 16 &&
                static_cast<uint8_t>(FlowFailureReasonKind::UnsupportedFlow) < 16);
};

struct AnalyzedBindingState {
  ReadReachability reachability = ReadReachability::MayExecute;
  BindingSetId bindings; // the bindings the read may see
  ResidualLookup residual = ResidualLookup::None;
  FlowUncertaintySetId uncertainty; // what made the result uncertain

  friend constexpr bool operator==(const AnalyzedBindingState &,
                                   const AnalyzedBindingState &) = default;
};

// The variant tag of ReferenceBindingState ("state" in JSON).
enum class ReferenceBindingStateKind : uint8_t { NotApplicable, Analyzed, NotAnalyzed };

TARVEX_ENUM_TEXTS(ReferenceBindingStateKind, NotAnalyzed, {"not_applicable", "NotApplicable"},
                  {"analyzed", "Analyzed"}, {"not_analyzed", "NotAnalyzed"});

// The flow result of one read: none given yet, analysed, or not analysed and why. Kept in 12
// bytes, since every reference carries one.
class ReferenceBindingState {
public:
  constexpr ReferenceBindingState() = default; // not_applicable

  static constexpr ReferenceBindingState not_applicable() { return ReferenceBindingState(); }
  static constexpr ReferenceBindingState analyzed(AnalyzedBindingState state) {
    ReferenceBindingState result;
    result.kind_ = ReferenceBindingStateKind::Analyzed;
    result.reachability_ = state.reachability;
    result.residual_ = state.residual;
    result.bindings_ = state.bindings;
    result.uncertainty_ = state.uncertainty;
    return result;
  }
  static constexpr ReferenceBindingState not_analyzed(FlowFailureReason reason) {
    ReferenceBindingState result;
    result.kind_ = ReferenceBindingStateKind::NotAnalyzed;
    result.reason_ = reason;
    return result;
  }

  constexpr ReferenceBindingStateKind kind() const { return kind_; }
  constexpr AnalyzedBindingState analyzed_state() const {
    assert(kind_ == ReferenceBindingStateKind::Analyzed);
    return AnalyzedBindingState{reachability_, bindings_, residual_, uncertainty_};
  }
  constexpr FlowFailureReason failure_reason() const {
    assert(kind_ == ReferenceBindingStateKind::NotAnalyzed);
    return reason_;
  }

  // Gives an analysed state's sets the ids `map` returns for them, in place.
  template <typename Map> constexpr void renumber_sets(Map map) {
    if (kind_ != ReferenceBindingStateKind::Analyzed)
      return;
    bindings_ = map(bindings_);
    uncertainty_ = map(uncertainty_);
  }

  friend constexpr bool operator==(const ReferenceBindingState &a, const ReferenceBindingState &b) {
    if (a.kind_ != b.kind_) {
      return false;
    }
    switch (a.kind_) {
    case ReferenceBindingStateKind::NotApplicable:
      return true;
    case ReferenceBindingStateKind::Analyzed:
      return a.analyzed_state() == b.analyzed_state();
    case ReferenceBindingStateKind::NotAnalyzed:
      return a.reason_ == b.reason_;
    }
    return false;
  }

private:
  ReferenceBindingStateKind kind_ = ReferenceBindingStateKind::NotApplicable;
  // analyzed
  ReadReachability reachability_ = ReadReachability::MayExecute;
  ResidualLookup residual_ = ResidualLookup::None;
  // not_analyzed
  FlowFailureReason reason_ = FlowFailureReason::unsupported_flow();
  // analyzed
  BindingSetId bindings_;
  FlowUncertaintySetId uncertainty_;
};
static_assert(sizeof(ReferenceBindingState) == 12, "every reference carries a binding state");

// The binding ids of a set. Nearly every set a read names holds one or two bindings (a
// parameter, the two arms of an if), and a project has a set per few reads.
using BindingIdList = IdList<BindingId>;

// An interned set of binding ids: ascending, no repeats; equal contents share one set.
struct BindingSet {
  BindingSetId id;
  BindingIdList bindings;
};
static_assert(sizeof(BindingSet) == 16, "a project holds a binding set per few reads");

// An interned set of uncertainty codes: ascending by code, no repeats.
struct FlowUncertaintySet {
  FlowUncertaintySetId id;
  std::vector<FlowUncertainty> uncertainties;
};

// The variant tag of ContextFlowStatus ("status" in JSON).
enum class ContextFlowStatusKind : uint8_t { Complete, Unsupported };

TARVEX_ENUM_TEXTS(ContextFlowStatusKind, Unsupported, {"complete", "Complete"},
                  {"unsupported", "Unsupported"});

class ContextFlowStatus {
public:
  constexpr ContextFlowStatus() = default; // complete

  static constexpr ContextFlowStatus complete() { return ContextFlowStatus(); }
  static constexpr ContextFlowStatus unsupported(FlowFailureReason reason) {
    ContextFlowStatus result;
    result.kind_ = ContextFlowStatusKind::Unsupported;
    result.reason_ = reason;
    return result;
  }

  constexpr ContextFlowStatusKind kind() const { return kind_; }
  constexpr bool is_complete() const { return kind_ == ContextFlowStatusKind::Complete; }
  // Why the flow was not followed ("reason" in JSON); unsupported only.
  constexpr FlowFailureReason reason() const {
    assert(kind_ == ContextFlowStatusKind::Unsupported);
    return reason_;
  }

  friend constexpr bool operator==(const ContextFlowStatus &a, const ContextFlowStatus &b) {
    return a.kind_ == b.kind_ &&
           (a.kind_ == ContextFlowStatusKind::Complete || a.reason_ == b.reason_);
  }

private:
  ContextFlowStatusKind kind_ = ContextFlowStatusKind::Complete;
  FlowFailureReason reason_ = FlowFailureReason::unsupported_flow();
};

// One per context, in context order: the entry of context c is at position c.
struct ContextFlowStatusEntry {
  ContextId context;
  ContextFlowStatus status;
};

} // namespace tarvex
