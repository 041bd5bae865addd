// The inbound reference table gives every definition the run a map of lists gives, made and
// entered into the same way.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <span>
#include <utility>
#include <vector>

#include "tarvex_python/findings/inbound_references.h"

namespace tarvex {
namespace {

using Pair = std::pair<DefinitionId, const Reference *>;

// The plain way: a list per definition, each pair entered at its place by id unless there.
void enter(std::map<DefinitionId, std::vector<const Reference *>> &lists,
           const std::vector<Pair> &pairs) {
  for (const auto &[definition, reference] : pairs) {
    std::vector<const Reference *> &list = lists[definition];
    auto at = std::lower_bound(
        list.begin(), list.end(), reference,
        [](const Reference *a, const Reference *b) { return a->id.value < b->id.value; });
    if (at == list.end() || *at != reference)
      list.insert(at, reference);
  }
}

void expect_same(const InboundReferences &table,
                 const std::map<DefinitionId, std::vector<const Reference *>> &lists,
                 uint32_t definitions) {
  for (uint32_t at = 0; at < definitions + 3; ++at) {
    auto found = lists.find(DefinitionId(at));
    std::vector<const Reference *> expected;
    if (found != lists.end())
      expected = found->second;
    std::span<const Reference *const> run = table.of(DefinitionId(at));
    EXPECT_EQ(std::vector<const Reference *>(run.begin(), run.end()), expected) << at;
  }
}

TEST(InboundReferences, RunsAndEnteredReferencesMatchTheListsOfAMap) {
  std::vector<Reference> references(40);
  for (uint32_t at = 0; at < references.size(); ++at)
    references[at].id = ReferenceId(at);
  auto ref = [&](uint32_t at) { return &references[at]; };
  // Runs in reference order, with definitions without one before, between and after.
  const uint32_t definitions = 8;
  std::map<DefinitionId, std::vector<const Reference *>> lists = {
      {DefinitionId(1), {ref(2), ref(5), ref(9)}},
      {DefinitionId(2), {ref(3)}},
      {DefinitionId(5), {ref(1), ref(30)}}};
  std::vector<uint32_t> starts(definitions + 1, 0);
  std::vector<const Reference *> flat;
  for (uint32_t at = 0; at < definitions; ++at) {
    starts[at] = static_cast<uint32_t>(flat.size());
    if (auto found = lists.find(DefinitionId(at)); found != lists.end())
      flat.insert(flat.end(), found->second.begin(), found->second.end());
  }
  starts[definitions] = static_cast<uint32_t>(flat.size());
  InboundReferences table(starts, flat);
  expect_same(table, lists, definitions);

  // Entered: before, inside and after a run, one already there, one twice, a definition that
  // had none, and one past every run.
  const std::vector<Pair> pairs = {
      {DefinitionId(1), ref(0)},  {DefinitionId(1), ref(7)},  {DefinitionId(1), ref(12)},
      {DefinitionId(1), ref(5)},  {DefinitionId(4), ref(20)}, {DefinitionId(4), ref(20)},
      {DefinitionId(4), ref(6)},  {DefinitionId(5), ref(31)}, {DefinitionId(11), ref(8)},
      {DefinitionId(0), ref(39)},
  };
  enter(lists, pairs);
  table.add(pairs);
  expect_same(table, lists, 12);
  EXPECT_EQ(table.definition_count(), 12u);

  InboundReferences empty;
  EXPECT_TRUE(empty.of(DefinitionId(0)).empty());
  std::map<DefinitionId, std::vector<const Reference *>> none;
  enter(none, pairs);
  empty.add(pairs);
  expect_same(empty, none, 12);
}

} // namespace
} // namespace tarvex
