/*
 * Holds OptionalId to the behaviour of std::optional over the same ids, by converting between the
 * two and comparing presence, value, equality and sort order.
 */
#include "tarvex_core/semantic/semantic_ids.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace tarvex {
namespace {

// With no room for a separate flag, "none" has to be encoded in the id's own bits, which is why
// the tests probe ids at both ends of the range.
static_assert(sizeof(OptionalId<BindingId>) == sizeof(BindingId),
              "an optional link costs no more than the id it holds");

TEST(OptionalId, RoundTripsThroughStdOptional) {
  // Zero and the largest id a table can give are ids like any other, not none.
  for (std::optional<ScopeId> given :
       {std::optional<ScopeId>(), std::optional<ScopeId>(ScopeId(0)),
        std::optional<ScopeId>(ScopeId(7)), std::optional<ScopeId>(ScopeId(UINT32_MAX - 1))}) {
    OptionalId<ScopeId> compact = given;
    EXPECT_EQ(compact.has_value(), given.has_value());
    EXPECT_EQ(static_cast<bool>(compact), given.has_value());
    EXPECT_EQ(std::optional<ScopeId>(compact), given);
    EXPECT_TRUE(compact == given);
    EXPECT_EQ(compact.value_or(ScopeId(3)), given.value_or(ScopeId(3)));
    if (given) {
      EXPECT_EQ(*compact, *given);
      EXPECT_EQ(compact->value, given->value);
      EXPECT_TRUE(compact == *given);
    } else {
      EXPECT_TRUE(compact == std::nullopt);
      // None must stay distinct from id 0, which is a real id.
      EXPECT_FALSE(compact == ScopeId(0));
    }
  }
}

TEST(OptionalId, ResetAssignAndOrderAsStdOptional) {
  OptionalId<DefinitionId> link = DefinitionId(4);
  link.reset();
  EXPECT_FALSE(link.has_value());
  link = DefinitionId(0);
  EXPECT_EQ(link, DefinitionId(0));
  link = std::nullopt;
  EXPECT_EQ(link, std::nullopt);

  // std::optional orders an empty value before any held one, so both vectors must sort to none, 0,
  // 9, UINT32_MAX - 1.
  std::vector<OptionalId<DefinitionId>> sorted = {DefinitionId(9), std::nullopt, DefinitionId(0),
                                                  DefinitionId(UINT32_MAX - 1)};
  std::vector<std::optional<DefinitionId>> expected(sorted.begin(), sorted.end());
  std::sort(sorted.begin(), sorted.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(std::vector<std::optional<DefinitionId>>(sorted.begin(), sorted.end()), expected);
}

} // namespace
} // namespace tarvex
