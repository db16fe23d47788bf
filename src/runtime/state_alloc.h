// state_alloc.h: the memory of a script state: small blocks from size classes over chunks.
//
// A reload builds a state, compiles the script and frees the old state: many
// thousands of small blocks, where the system allocator costs a fifth of the
// time. A pool keeps, per state, free lists of 16-byte size classes up to 256
// bytes, carved from 64 KB chunks; larger blocks go to the system. Lua gives
// the old size of every block it frees or resizes, so blocks carry no header.
// The pool frees its chunks and itself with the state's last block: lua_close
// frees the state record last, whoever calls it.
#ifndef ZEK_STATE_ALLOC_H
#define ZEK_STATE_ALLOC_H

#include <lua.hpp>

#include <cstddef>

// A new state on a pool of its own, with the same panic handler luaL_newstate
// sets; luaL_newstate's when the Lua refuses a custom allocator (LuaJIT built
// for 64-bit pointers without GC64 does). Under AddressSanitizer, which must
// see every block, always luaL_newstate's.
lua_State *new_script_state(void);

// The parts of it, for tests: a state on a new pool made by make (lua_newstate
// or a stand-in), nullptr with *refused set when make refused without asking for
// memory, nullptr alone when memory is short; and the pool or the fallback.
lua_State *new_pooled_state(lua_State *(*make)(lua_Alloc, void *), bool *refused);
lua_State *new_script_state_from(lua_State *(*make)(lua_Alloc, void *));

// The pool as a lua_Alloc and its context (for tests): a new pool holds no
// block; the call that frees its last block frees the pool.
struct state_pool;
state_pool *state_pool_new(void);
void *state_pool_alloc(void *pool, void *ptr, size_t osize, size_t nsize);
// For tests: while set, every pool is refused new memory by the system.
void state_pool_refuse_system_memory(bool refuse);

#endif
