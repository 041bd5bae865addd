#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tarvex_core/semantic/text_pool.h"

namespace tarvex {
namespace {

// Views handed out by pools that are then appended, copied, moved and destroyed keep their
// texts, and a copy that keeps more texts writes none over its source's.
TEST(TextPool, ViewsOutliveTheirPoolAndCopiesDoNotWriteOverThem) {
  std::vector<std::pair<std::string_view, std::string>> kept;
  TextPool model;
  kept.emplace_back(model.keep("pkg.mod"), "pkg.mod");
  for (int part = 0; part < 3; ++part) {
    TextPool texts;
    // Enough texts, and one longer than any chunk, to fill several chunks.
    for (int i = 0; i < 400; ++i) {
      std::string text = "pkg.mod.part" + std::to_string(part) + ".f" + std::to_string(i);
      if (i == 7)
        text.append(100 * 1024, 'x');
      kept.emplace_back(texts.keep(text), text);
    }
    model.append(std::move(texts));
    kept.emplace_back(model.keep("after"), "after");
  }
  TextPool copy = model;
  TextPool moved = std::move(model);
  std::string_view in_moved = moved.keep("moved");
  std::string_view in_copy = copy.keep("written into the copy");
  EXPECT_EQ(in_moved, "moved");
  moved = TextPool(); // what was kept before the copy lives on in the copy's chunks
  EXPECT_EQ(in_copy, "written into the copy");
  EXPECT_TRUE(copy.keep("").empty());
  for (const auto &[view, text] : kept)
    EXPECT_EQ(view, text);
}

// A pooled text reads back whole from its one address, across chunks and after its pool is
// appended into another and gone, with views of the plain kind kept among them.
TEST(TextPool, PooledTextsReadBackFromTheirAddressAlone) {
  std::vector<std::pair<PooledText, std::string>> kept;
  TextPool model;
  for (int part = 0; part < 2; ++part) {
    TextPool texts;
    for (int i = 0; i < 300; ++i) {
      std::string text = "pkg.Class" + std::to_string(part) + ".method" + std::to_string(i);
      if (i == 3)
        text.append(70 * 1024, 'y'); // longer than any chunk
      if (i % 7 == 0)
        texts.keep("plain view between them");
      kept.emplace_back(texts.keep_pooled(text), text);
    }
    model.append(std::move(texts));
  }
  kept.emplace_back(model.keep_pooled(""), "");
  for (const auto &[pooled, text] : kept) {
    EXPECT_EQ(pooled.view(), text);
    EXPECT_EQ(pooled.size(), text.size());
    EXPECT_EQ(pooled.empty(), text.empty());
  }
  EXPECT_EQ(kept.front().first, kept.front().first.view());
  EXPECT_FALSE(kept[0].first == kept[1].first);
  EXPECT_EQ(PooledText(), std::string_view());
}

} // namespace
} // namespace tarvex
