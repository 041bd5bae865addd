// Per definition, the references that may read the binding introducing it: one table of
// references holding each definition's run, found by the definition's id, where a map of
// lists cost a tree node and a list of its own per definition.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "tarvex_core/semantic/reference.h"
#include "tarvex_core/semantic/semantic_ids.h"

namespace tarvex {

class InboundReferences {
public:
  InboundReferences() = default;
  // `starts` holds, per definition id and one past the last, where its run of `references`
  // starts.
  InboundReferences(std::vector<uint32_t> starts, std::vector<const Reference *> references)
      : starts_(std::move(starts)), references_(std::move(references)) {}

  // The definition's references; none for a definition no reference may read.
  [[nodiscard]] std::span<const Reference *const> of(DefinitionId definition) const {
    if (definition.index() + 1 >= starts_.size())
      return {};
    return std::span<const Reference *const>(references_.data() + starts_[definition.index()],
                                             references_.data() + starts_[definition.index() + 1]);
  }
  // One past the highest definition id with a run.
  [[nodiscard]] size_t definition_count() const { return starts_.empty() ? 0 : starts_.size() - 1; }

  // Enters each pair's reference into its definition's run, in the pairs' order: at its place
  // among references ascending by id, unless it is there already.
  void add(std::span<const std::pair<DefinitionId, const Reference *>> pairs);

private:
  std::vector<uint32_t> starts_;
  std::vector<const Reference *> references_;
};

} // namespace tarvex
