// The arena: trees stay valid however and wherever their arenas are moved and destroyed.
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <string>
#include <utility>
#include <thread>
#include <vector>

namespace pysyntax {
namespace {

TEST(Arena, TreesOutliveTheThreadThatBuiltThem) {
  std::vector<std::string> sources;
  for (int i = 0; i < 200; ++i)
    sources.push_back("def f" + std::to_string(i) + "(a, b=2):\n    return [a + b] * " +
                      std::to_string(i) + "\n");
  std::vector<std::unique_ptr<ParsedModule>> modules;
  std::thread worker([&] {
    for (const std::string &s : sources)
      modules.push_back(parse_module(s, 3, 14));
  });
  worker.join();
  // Destroy every other tree first, then read the rest: they share chunks with the dead ones.
  for (size_t i = 0; i < modules.size(); i += 2)
    modules[i].reset();
  for (size_t i = 1; i < modules.size(); i += 2) {
    ASSERT_EQ(modules[i]->body.size(), 1u);
    const auto *f = modules[i]->body[0]->as<FunctionDef>();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(modules[i]->name(f->name), "f" + std::to_string(i));
  }
}

// Trees built one after another on a thread reuse its chunk once the earlier ones are gone, and
// never while one of them is alive.
TEST(Arena, ChunkStartsOverOnlyWhenItsLastTreeIsGone) {
  if (!kArenaSharesChunks)
    GTEST_SKIP() << "every block is its own allocation under AddressSanitizer";
  std::thread worker([] {
    void *first = nullptr;
    {
      Arena arena;
      first = arena.allocate(64, 8);
    }
    Arena again;
    EXPECT_EQ(again.allocate(64, 8), first);
    Arena alongside;
    void *other = alongside.allocate(64, 8);
    EXPECT_NE(other, first);
    // Releasing one of two living arenas leaves the other's memory alone.
    { Arena moved(std::move(again)); }
    Arena next;
    void *after = next.allocate(64, 8);
    EXPECT_NE(after, other);
    EXPECT_NE(after, first);
  });
  worker.join();
}

// Trees destroyed on another thread than the one that carved them (the report's thread drops
// every module's tree) leave the chunk to its carving thread, which starts it over, every page
// of it writable again, once it gives back its unused pages.
TEST(Arena, ChunkOfTreesDestroyedElsewhereStartsOverAtRelease) {
  if (!kArenaSharesChunks)
    GTEST_SKIP() << "every block is its own allocation under AddressSanitizer";
  std::promise<Arena> built;
  std::promise<void> destroyed;
  std::future<void> destroyed_seen = destroyed.get_future();
  std::thread worker([&] {
    Arena arena;
    auto *first = static_cast<unsigned char *>(arena.allocate(64, 8));
    std::memset(first, 0x11, 64);
    built.set_value(std::move(arena));
    destroyed_seen.wait();
    Arena::release_thread_unused();
    Arena again;
    auto *reused = static_cast<unsigned char *>(again.allocate(64, 8));
    EXPECT_EQ(reused, first);
    std::memset(reused, 0x5a, 64);
    EXPECT_EQ(reused[63], 0x5a);
  });
  { Arena taken = built.get_future().get(); }
  destroyed.set_value();
  worker.join();
}

// An arena made and destroyed while an older one lives (a walk's scratch next to the trees that
// stay) hands its whole run of blocks back, unless another arena carved after it.
TEST(Arena, ShortLivedArenaGivesItsBlocksBack) {
  if (!kArenaSharesChunks)
    GTEST_SKIP() << "every block is its own allocation under AddressSanitizer";
  std::thread worker([] {
    Arena kept;
    void *tree = kept.allocate(64, 8);
    void *scratch_start = nullptr;
    {
      Arena scratch(64);
      scratch_start = scratch.allocate(64, 8);
      for (int i = 0; i < 1000; ++i) // several blocks, each after the one before
        scratch.allocate(64, 8);
    }
    Arena next(64);
    EXPECT_EQ(next.allocate(64, 8), scratch_start);
    EXPECT_NE(scratch_start, tree);
    void *overtaken = nullptr;
    {
      Arena scratch(64);
      overtaken = scratch.allocate(64, 8);
      next.allocate(4096, 8); // a block of `next` after the scratch's
    }
    Arena last(64);
    EXPECT_NE(last.allocate(64, 8), overtaken);
  });
  worker.join();
}

// Giving back the thread's unused pages keeps every byte a living arena holds, up to its last
// one in the middle of a page, and the arenas made afterwards get memory they can write.
TEST(Arena, ReleasingUnusedPagesKeepsWhatArenasHold) {
  std::thread worker([] {
    Arena kept(64);
    std::vector<std::pair<unsigned char *, size_t>> pieces;
    for (size_t size : {size_t(100), size_t(5000), size_t(70001), size_t(3)}) {
      auto *p = static_cast<unsigned char *>(kept.allocate(size, 1));
      std::memset(p, static_cast<int>(size & 0xff), size);
      pieces.emplace_back(p, size);
    }
    kept.trim();
    {
      Arena scratch(1 << 20); // touched past the kept arena, then let go
      std::memset(scratch.allocate(1 << 20, 8), 0x5a, 1 << 20);
    }
    Arena::release_thread_unused();
    for (auto [p, size] : pieces)
      for (size_t i = 0; i < size; ++i)
        ASSERT_EQ(p[i], static_cast<unsigned char>(size & 0xff)) << size << " at " << i;
    Arena next(64);
    auto *fresh = static_cast<unsigned char *>(next.allocate(3 << 20, 8));
    std::memset(fresh, 0x33, 3 << 20);
    EXPECT_EQ(fresh[(3 << 20) - 1], 0x33);
    EXPECT_EQ(pieces.back().first[0], 3);
  });
  worker.join();
}

TEST(Arena, MovedArenaKeepsItsBlocks) {
  Arena a(64);
  int *first = a.make<int>();
  *first = 7;
  for (int i = 0; i < 10000; ++i)
    *a.make<int>() = i;
  Arena b(std::move(a));
  EXPECT_EQ(*first, 7);
  EXPECT_EQ(a.bytes_used(), 0u);
  Arena c;
  c = std::move(b);
  EXPECT_EQ(*first, 7);
  c.trim();
  // After a trim the arena still allocates.
  int *after = c.make<int>();
  *after = 9;
  EXPECT_EQ(*first, 7);
  EXPECT_EQ(*after, 9);
}

} // namespace
} // namespace pysyntax
