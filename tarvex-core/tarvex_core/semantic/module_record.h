// The analysed modules of a project. A module record keeps the module id from discovery, so a
// module that failed to load leaves a gap: records are found by id, not by position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tarvex_core/origin.h"
#include "tarvex_core/semantic/semantic_ids.h"

namespace tarvex {

struct ModuleRecord {
  ModuleId id;                     // the module id from discovery
  FileId file;                     // equal to the module id
  std::string name;                // dotted module name
  std::string path;                // display path of the module's file
  bool future_annotations = false; // top-level `from __future__ import annotations`
  OriginDomain origin_domain = OriginDomain::Production;
  OriginEvidence origin_evidence = OriginEvidence::DefaultProduction;
  ScopeId scope;     // the module scope
  ContextId context; // the module-body context
};

// Module records in the order they were added (ascending ids when modules are inventoried in
// discovery order), with a by-id index so that find() is one index operation whatever the gaps.
class ModuleTable {
public:
  using const_iterator = std::vector<ModuleRecord>::const_iterator;

  // Appends the record as given. When two records carry the same id, find() gives the first.
  void push_back(ModuleRecord record);

  // The record whose id is `id`, or null when no module with that id was added.
  const ModuleRecord *find(ModuleId id) const;
  ModuleRecord *find(ModuleId id);

  size_t size() const { return records_.size(); }
  bool empty() const { return records_.empty(); }
  const_iterator begin() const { return records_.begin(); }
  const_iterator end() const { return records_.end(); }

  // Records by position (not by id).
  const ModuleRecord &at_position(size_t position) const { return records_[position]; }
  const std::vector<ModuleRecord> &records() const { return records_; }

private:
  static constexpr uint32_t kNoRecord = UINT32_MAX;

  std::vector<ModuleRecord> records_;
  // Module id -> position in records_, kNoRecord for a gap. Module ids are positions in the
  // discovered module list, so this is as long as that list at most.
  std::vector<uint32_t> position_by_id_;
};

} // namespace tarvex
