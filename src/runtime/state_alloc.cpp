// state_alloc.cpp: size-class pools for script states (see state_alloc.h).
#include "runtime/state_alloc.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

static const size_t granule = 16;     // every class is a multiple of it
static const size_t class_count = 16; // classes of 16, 32, ... 256 bytes
static const size_t largest_small = granule * class_count;
static const size_t chunk_bytes = 64 * 1024;

struct free_block {
  free_block *next;
};

struct chunk {
  chunk *next;
  // blocks follow, from the first granule boundary after the header
};
static const size_t chunk_header = (sizeof(chunk) + granule - 1) / granule * granule;

struct state_pool {
  free_block *free_lists[class_count];
  chunk *chunks; // every chunk, newest first
  char *carve;   // the unused rest of the newest chunk
  char *carve_end;
  size_t live_blocks; // small and large: at 0 after a free, the state is gone
  bool *released;     // set when the pool frees itself, while a state is being made
  bool used;          // a block was asked for
  // System blocks a failed shrink left in the pool's hands, freed with it (see resize).
  void *adopted[4];
  size_t adopted_count;
};

static size_t class_of_size(size_t size) { return (size - 1) / granule; }

// Chunks of closed states, kept for the next state: a reload closes one state and builds
// the next, and chunks given back to the system come back as fresh pages, each a fault.
// The list is the one thing every pool shares, so it takes a lock: tavo runs every state on
// its one loop, but a host may build and close the states of different boxes on different
// threads. A pool's own lists need none: a state is entered by one thread at a time.
static const size_t kept_chunks_most = 32;
static std::mutex kept_lock;
static chunk *kept_chunks;
static size_t kept_count;

// For tests: the system gives no memory (chunks, large blocks, growth).
static std::atomic<bool> system_refused{false};
void state_pool_refuse_system_memory(bool refuse) { system_refused = refuse; }

static chunk *chunk_new(void) {
  if (system_refused) return nullptr;
  {
    std::lock_guard<std::mutex> hold(kept_lock);
    if (chunk *c = kept_chunks) {
      kept_chunks = c->next;
      kept_count--;
      return c;
    }
  }
  return (chunk *)std::malloc(chunk_bytes);
}

static void pool_release(state_pool *pool) {
  if (pool->released) *pool->released = true;
  for (size_t i = 0; i < pool->adopted_count; i++) std::free(pool->adopted[i]);
  chunk *c = pool->chunks;
  {
    std::lock_guard<std::mutex> hold(kept_lock);
    while (c && kept_count < kept_chunks_most) {
      chunk *next = c->next;
      c->next = kept_chunks;
      kept_chunks = c;
      kept_count++;
      c = next;
    }
  }
  while (c) {
    chunk *next = c->next;
    std::free(c);
    c = next;
  }
  std::free(pool);
}

// A block of class k when its free list is empty: carved from the newest chunk, or a new one.
[[gnu::noinline]] static void *carve(state_pool *pool, size_t k) {
  pool->used = true;
  size_t bytes = (k + 1) * granule;
  if ((size_t)(pool->carve_end - pool->carve) < bytes) {
    // The rest of the old chunk is left unused: at most one block's worth.
    chunk *c = chunk_new();
    if (!c) return nullptr;
    c->next = pool->chunks;
    pool->chunks = c;
    pool->carve = (char *)c + chunk_header;
    pool->carve_end = (char *)c + chunk_bytes;
  }
  void *p = pool->carve;
  pool->carve += bytes;
  pool->live_blocks++;
  return p;
}

static inline void *small_alloc(state_pool *pool, size_t size) {
  size_t k = class_of_size(size);
  if (free_block *b = pool->free_lists[k]) {
    pool->free_lists[k] = b->next;
    pool->live_blocks++;
    return b;
  }
  return carve(pool, k);
}

static inline void small_free(state_pool *pool, void *p, size_t size) {
  free_block *b = (free_block *)p;
  size_t k = class_of_size(size);
  b->next = pool->free_lists[k];
  pool->free_lists[k] = b;
}

[[gnu::noinline]] static void *large_alloc(state_pool *pool, size_t nsize) {
  if (nsize == 0) return nullptr;
  pool->used = true;
  void *p = system_refused ? nullptr : std::malloc(nsize);
  if (p) pool->live_blocks++;
  return p;
}

// Frees a large block, or the last block of the pool, and with it the pool.
[[gnu::noinline]] static void *free_slow(state_pool *pool, void *p, size_t osize) {
  if (osize <= largest_small)
    small_free(pool, p, osize);
  else
    std::free(p);
  if (--pool->live_blocks == 0) pool_release(pool);
  return nullptr;
}

// Lua takes a failed shrink for a fault it cannot recover from (Lua 5.1 loses a table's
// entries), so a shrink keeps the old block when no smaller one is to be had: it is
// large enough. A system block kept that way is freed from then on as a small block, into
// a free list, so the pool remembers it and frees it with itself; past a few of those
// (each one needs the system out of memory) the block is left to the process.
static void *keep_on_shrink(state_pool *pool, void *ptr, size_t osize, size_t nsize) {
  if (nsize > osize) return nullptr;
  if (osize > largest_small && nsize <= largest_small &&
      pool->adopted_count < sizeof pool->adopted / sizeof pool->adopted[0])
    pool->adopted[pool->adopted_count++] = ptr;
  return ptr;
}

[[gnu::noinline]] static void *resize(state_pool *pool, void *ptr, size_t osize, size_t nsize) {
  bool was_small = osize <= largest_small, is_small = nsize <= largest_small;
  if (was_small && is_small && class_of_size(osize) == class_of_size(nsize)) return ptr;
  if (!was_small && !is_small) {
    void *p = system_refused ? nullptr : std::realloc(ptr, nsize);
    return p ? p : keep_on_shrink(pool, ptr, osize, nsize);
  }
  // Between classes, or between the pool and the system: move the contents. The new
  // block counts once the old one is gone.
  void *p = is_small ? small_alloc(pool, nsize) : large_alloc(pool, nsize);
  if (!p) return keep_on_shrink(pool, ptr, osize, nsize);
  pool->live_blocks--;
  std::memcpy(p, ptr, osize < nsize ? osize : nsize);
  if (was_small)
    small_free(pool, ptr, osize);
  else
    std::free(ptr);
  return p;
}

state_pool *state_pool_new(void) { return (state_pool *)std::calloc(1, sizeof(state_pool)); }

// Called for every block of a state: the common cases (a new small block, freeing one)
// stay short, the rest is out of line.
void *state_pool_alloc(void *ud, void *ptr, size_t osize, size_t nsize) {
  state_pool *pool = (state_pool *)ud;
  if (!ptr) return nsize - 1 < largest_small ? small_alloc(pool, nsize) : large_alloc(pool, nsize);
  if (nsize == 0) {
    if (osize <= largest_small && pool->live_blocks > 1) {
      small_free(pool, ptr, osize);
      pool->live_blocks--;
      return nullptr;
    }
    return free_slow(pool, ptr, osize);
  }
  return resize(pool, ptr, osize, nsize);
}

// As luaL_newstate's own: the message of an error outside any protected call.
static int panic(lua_State *L) {
  std::fprintf(stderr, "PANIC: unprotected error in call to Lua API (%s)\n", lua_tostring(L, -1));
  return 0;
}

lua_State *new_pooled_state(lua_State *(*make)(lua_Alloc, void *), bool *refused) {
  *refused = false;
  state_pool *pool = state_pool_new();
  if (!pool) return nullptr;
  // A failed make has freed the pool when it had made the state record (it
  // closes what it made), and not when that first block failed.
  bool released = false;
  pool->released = &released;
  lua_State *L = make(state_pool_alloc, pool);
  if (!L) {
    if (!released) {
      *refused = !pool->used; // not short of memory: it never asked the pool for any
      pool_release(pool);
    }
    return nullptr;
  }
  pool->released = nullptr;
  lua_atpanic(L, panic);
  return L;
}

lua_State *new_script_state_from(lua_State *(*make)(lua_Alloc, void *)) {
  bool refused = false;
  lua_State *L = new_pooled_state(make, &refused);
  return refused ? luaL_newstate() : L;
}

#if defined(__SANITIZE_ADDRESS__)
lua_State *new_script_state(void) { return luaL_newstate(); }
#else
lua_State *new_script_state(void) {
  // A Lua that refuses once refuses always: later states go straight to luaL_newstate
  // (LuaJIT also prints a complaint at each refusal).
  static std::atomic<bool> refused{false};
  if (!refused.load(std::memory_order_relaxed)) {
    bool now = false;
    lua_State *L = new_pooled_state(lua_newstate, &now);
    if (!now) return L;
    refused.store(true, std::memory_order_relaxed);
  }
  return luaL_newstate();
}
#endif
