// The script states' pool allocator: blocks keep their contents through every
// kind of resize, never overlap, and the pool goes with its last block (the
// leak checker of the sanitizer build sees a pool or chunk left behind).
#include "runtime/state_alloc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

struct block {
  unsigned char *p;
  size_t size;
  unsigned char fill;
};

void fill(block &b) { std::memset(b.p, b.fill, b.size); }
bool intact(const block &b, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (b.p[i] != b.fill) return false;
  return true;
}

// Sizes across the classes and their edges, both sides of the pool's limit.
const size_t sizes[] = {1, 15, 16, 17, 31, 32, 33, 100, 255, 256, 257, 300, 4000, 70000};

TEST(StateAlloc, ResizesKeepContentsAndBlocksDoNotOverlap) {
  state_pool *pool = state_pool_new();
  ASSERT_NE(pool, nullptr);
  std::mt19937 rng(11);
  std::vector<block> live;
  // One block held to the end, so the pool lives through the whole run.
  block keeper{(unsigned char *)state_pool_alloc(pool, nullptr, 0, 40), 40, 0xAB};
  ASSERT_NE(keeper.p, nullptr);
  fill(keeper);
  for (int step = 0; step < 4000; step++) {
    int what = (int)(rng() % 3);
    if (what == 0 || live.empty()) {
      block b{nullptr, sizes[rng() % std::size(sizes)], (unsigned char)(step & 0xFF)};
      b.p = (unsigned char *)state_pool_alloc(pool, nullptr, 0, b.size);
      ASSERT_NE(b.p, nullptr);
      fill(b);
      live.push_back(b);
    } else if (what == 1) {
      size_t i = rng() % live.size();
      block &b = live[i];
      size_t nsize = sizes[rng() % std::size(sizes)];
      auto *p = (unsigned char *)state_pool_alloc(pool, b.p, b.size, nsize);
      ASSERT_NE(p, nullptr);
      b.p = p;
      ASSERT_TRUE(intact(b, b.size < nsize ? b.size : nsize)) << b.size << " -> " << nsize;
      b.size = nsize;
      fill(b);
    } else {
      size_t i = rng() % live.size();
      ASSERT_TRUE(intact(live[i], live[i].size));
      EXPECT_EQ(state_pool_alloc(pool, live[i].p, live[i].size, 0), nullptr);
      live[i] = live.back();
      live.pop_back();
    }
  }
  // Every block still holds what was written last: none was handed out twice.
  for (const block &b : live) EXPECT_TRUE(intact(b, b.size)) << b.size;
  for (const block &b : live) {
    EXPECT_EQ((uintptr_t)b.p % 8, 0u) << "Lua needs blocks aligned for doubles and pointers";
    state_pool_alloc(pool, b.p, b.size, 0);
  }
  EXPECT_TRUE(intact(keeper, keeper.size));
  state_pool_alloc(pool, keeper.p, keeper.size, 0); // the last block: the pool goes
}

// A closed pool's chunks serve the pools made after it: two pools alive at once, both
// drawing on them, never get the same memory.
TEST(StateAlloc, ChunksOfAClosedPoolServeOnePoolEach) {
  const size_t size = 256, count = 1200; // several chunks' worth of blocks
  {
    state_pool *old = state_pool_new();
    std::vector<void *> blocks;
    for (size_t i = 0; i < count; i++) blocks.push_back(state_pool_alloc(old, nullptr, 0, size));
    for (void *b : blocks) state_pool_alloc(old, b, size, 0); // the last one closes it
  }
  state_pool *pools[2] = {state_pool_new(), state_pool_new()};
  std::vector<block> live[2];
  for (size_t i = 0; i < count; i++)
    for (int k = 0; k < 2; k++) {
      block b{(unsigned char *)state_pool_alloc(pools[k], nullptr, 0, size), size, (unsigned char)(k ? 0x5A : 0xA5)};
      ASSERT_NE(b.p, nullptr);
      fill(b);
      live[k].push_back(b);
    }
  for (int k = 0; k < 2; k++) {
    for (const block &b : live[k]) ASSERT_TRUE(intact(b, b.size)) << "pool " << k;
    for (const block &b : live[k]) state_pool_alloc(pools[k], b.p, b.size, 0);
  }
}

TEST(StateAlloc, FreeingNothingIsNothing) {
  state_pool *pool = state_pool_new();
  void *p = state_pool_alloc(pool, nullptr, 0, 24);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(state_pool_alloc(pool, nullptr, 0, 0), nullptr); // no block: the pool stays
  EXPECT_EQ(state_pool_alloc(pool, p, 24, 24), p);           // same class: in place
  state_pool_alloc(pool, p, 24, 0);
}

// Lua cannot recover from a failed shrink: with the system out of memory and the pool's
// chunk used up, every shrink still succeeds in place, a growth fails leaving the block
// as it was, and the pool still goes with its last block (the leak checker sees a system
// block the pool kept and lost).
TEST(StateAlloc, ShrinksNeverFailWhenMemoryIsShort) {
  state_pool *pool = state_pool_new();
  struct sized {
    block b;
    size_t to; // the shrink asked for
  };
  std::vector<sized> cases = {
      {{nullptr, 4000, 0x11}, 100},   // from the system into the pool
      {{nullptr, 300, 0x12}, 256},    // the same, at the edge
      {{nullptr, 200, 0x13}, 20},     // between the pool's classes
      {{nullptr, 70000, 0x14}, 3000}, // within the system
  };
  block keeper{(unsigned char *)state_pool_alloc(pool, nullptr, 0, 40), 40, 0xAB};
  ASSERT_NE(keeper.p, nullptr);
  for (sized &c : cases) {
    c.b.p = (unsigned char *)state_pool_alloc(pool, nullptr, 0, c.b.size);
    ASSERT_NE(c.b.p, nullptr);
    fill(c.b);
  }
  state_pool_refuse_system_memory(true);
  std::vector<void *> filler; // the rest of the chunk, so that no class has a block to give
  while (void *p = state_pool_alloc(pool, nullptr, 0, 16)) filler.push_back(p);
  EXPECT_EQ(state_pool_alloc(pool, nullptr, 0, 100), nullptr);
  for (sized &c : cases) {
    auto *p = (unsigned char *)state_pool_alloc(pool, c.b.p, c.b.size, c.to);
    EXPECT_EQ(p, c.b.p) << c.b.size << " -> " << c.to;
    if (!p) continue;
    c.b.size = c.to;
    EXPECT_TRUE(intact(c.b, c.b.size)) << c.b.size;
    EXPECT_EQ(state_pool_alloc(pool, c.b.p, c.b.size, 5000), nullptr) << "a growth may fail";
    EXPECT_TRUE(intact(c.b, c.b.size)) << "a failed growth leaves the block";
  }
  state_pool_refuse_system_memory(false);
  // The kept blocks serve as blocks of their new size, and are given back as such.
  for (sized &c : cases) {
    auto *p = (unsigned char *)state_pool_alloc(pool, c.b.p, c.b.size, c.b.size + 1);
    ASSERT_NE(p, nullptr);
    c.b.p = p;
    EXPECT_TRUE(intact(c.b, c.b.size));
    state_pool_alloc(pool, c.b.p, ++c.b.size, 0);
  }
  for (void *p : filler) state_pool_alloc(pool, p, 16, 0);
  state_pool_alloc(pool, keeper.p, keeper.size, 0);
}

// A whole state on a pool: build, run garbage-heavy code, close (the state's
// last block takes the pool with it).
TEST(StateAlloc, AStateRunsAndClosesOnItsPool) {
  lua_State *L = new_script_state();
  ASSERT_NE(L, nullptr);
  luaL_openlibs(L);
  const char *chunk = R"(
    local t = {}
    for i = 1, 20000 do t[i % 500 + 1] = {i, tostring(i), string.rep("x", i % 300)} end
    local parts = {}
    for i = 1, 300 do parts[#parts + 1] = string.format("%d:%s", i, t[i][2]) end
    collectgarbage("collect")
    return #table.concat(parts, ","), t[7][1]
  )";
  ASSERT_EQ(luaL_dostring(L, chunk), 0) << lua_tostring(L, -1);
  EXPECT_GT(lua_tointeger(L, -2), 1000);
  EXPECT_EQ(lua_tointeger(L, -1), 19506);
  lua_close(L);
}

// A Lua that will not take a custom allocator, as LuaJIT built for 64-bit pointers without
// GC64: it returns no state and asks for no memory.
lua_State *refusing_newstate(lua_Alloc, void *) { return nullptr; }

// A stand-in that ran short of memory half way: it made a block, freed what it made (the
// pool goes with it) and returned no state.
lua_State *short_newstate(lua_Alloc f, void *ud) {
  void *p = f(ud, nullptr, 0, 64);
  if (p) f(ud, p, 64, 0);
  return nullptr;
}

// States made either way, on the pool where the Lua takes it and by luaL_newstate where it
// refuses, run garbage-heavy code and close cleanly (the leak checker sees a pool left).
TEST(StateAlloc, StatesOnThePoolOrTheFallbackRunAndClose) {
  struct make_case {
    const char *what;
    lua_State *(*make)(lua_Alloc, void *);
    bool pooled; // the state's allocator is the pool
  };
  const make_case cases[] = {
      {"lua_newstate", lua_newstate, true},
      {"a Lua refusing custom allocators", refusing_newstate, false},
  };
  for (const make_case &c : cases) {
    lua_State *L = new_script_state_from(c.make);
    ASSERT_NE(L, nullptr) << c.what;
    void *ud = nullptr;
    EXPECT_EQ(lua_getallocf(L, &ud) == state_pool_alloc, c.pooled) << c.what;
    luaL_openlibs(L);
    ASSERT_EQ(luaL_dostring(L, "local s, t = 0, {} for i = 1, 5000 do t[i % 97] = {tostring(i)} s = s + #tostring(i) end "
                               "collectgarbage('collect') return s"),
              0)
        << c.what << ": " << lua_tostring(L, -1);
    EXPECT_EQ(lua_tointeger(L, -1), 18893) << c.what;
    // Both ways have a panic handler for errors outside any protected call.
    EXPECT_NE(lua_atpanic(L, nullptr), nullptr) << c.what;
    lua_close(L);
  }
  bool refused = true;
  EXPECT_EQ(new_pooled_state(short_newstate, &refused), nullptr);
  EXPECT_FALSE(refused) << "short of memory is not a refusal";
  EXPECT_EQ(new_pooled_state(refusing_newstate, &refused), nullptr);
  EXPECT_TRUE(refused);
}

} // namespace
