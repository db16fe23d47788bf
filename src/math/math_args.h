// math_args.h: what the six math modules share: argument checks, reading and writing values, and
// the shapes of binding (check, read, one host call, push) that most of their functions take.
#ifndef ZEK_MATH_ARGS_H
#define ZEK_MATH_ARGS_H

#include "common/args.h"

#include <lua.hpp>

#include <cstddef>

// Checks arguments 1.. against sig, one letter each: 't' a table, 'n' a number (numeric strings
// pass). The first failure raises "<lead><position> argument must be a table|number".
inline void check_math_args(lua_State *L, const char *sig, const char *lead = "") {
  static const char *const position[] = {"first", "second", "third", "fourth", "fifth", "sixth"};
  for (int i = 0; sig[i] != '\0' && i < 6; i++) {
    bool table = sig[i] == 't';
    if (table ? arg_is_table(L, i + 1) : arg_is_number(L, i + 1)) continue;
    luaL_error(L, "%s%s argument must be a %s", lead, position[i], table ? "table" : "number");
  }
}

// The table at idx as n floats: elements 1 to its raw length (at most n), fetched raw, anything
// not a number reading 0; elements the table does not reach are 0.
inline void read_math(lua_State *L, int idx, float *out, int n) {
  // Elements 1 to n go on the stack together and come off with one pop (fewer API calls); a C
  // function always has LUA_MINSTACK (20) free slots, and n is at most 16. The length is asked
  // only when an element reads 0: when none does, none is missing, and a table whose elements
  // 1 to n are all present is at least n long. Fetching an element past the length has no
  // effect (raw, no metamethods); its value is replaced by 0 here.
  for (int i = 1; i <= n; i++) lua_rawgeti(L, idx, i);
  bool zero = false;
  for (int i = 0; i < n; i++) {
    out[i] = (float)lua_tonumber(L, i - n);
    zero = zero || out[i] == 0.0f;
  }
  lua_pop(L, n);
  if (zero)
    for (size_t i = lua_objlen(L, idx); i < (size_t)n; i++) out[i] = 0.0f;
}

inline float read_math_number(lua_State *L, int idx) { return (float)lua_tonumber(L, idx); }

// Row and column indices and the cube-map integers go to the host as they are.
inline long read_math_index(lua_State *L, int idx) { return (long)lua_tointeger(L, idx); }

// A new value: a fresh table holding v as elements 1 to n.
inline void push_math(lua_State *L, const float *v, int n) { push_numbers(L, v, n); }

// An in-place result: elements 1 to n of the table at idx become v; its other contents stay.
inline void write_math(lua_State *L, int idx, const float *v, int n) { write_numbers(L, idx, v, n); }

inline int push_math_scalar(lua_State *L, float v) {
  lua_pushnumber(L, (lua_Number)v);
  return 1;
}

// ---- binding shapes: N* are the element counts of result and arguments -------------

// out = op(out, a, b), a new value.
template <int NO, int NA, int NB, class F> int math_new_tt(lua_State *L, F op) {
  check_math_args(L, "tt");
  float a[NA], b[NB], out[NO];
  read_math(L, 1, a, NA);
  read_math(L, 2, b, NB);
  op(out, a, b);
  push_math(L, out, NO);
  return 1;
}

// out = op(out, a), a new value.
template <int NO, int NA, class F> int math_new_t(lua_State *L, F op) {
  check_math_args(L, "t");
  float a[NA], out[NO];
  read_math(L, 1, a, NA);
  op(out, a);
  push_math(L, out, NO);
  return 1;
}

// out = op(out, a, s) with a table and a number, a new value.
template <int NO, int NA, class F> int math_new_tn(lua_State *L, F op) {
  check_math_args(L, "tn");
  float a[NA], out[NO];
  read_math(L, 1, a, NA);
  op(out, a, read_math_number(L, 2));
  push_math(L, out, NO);
  return 1;
}

// out = op(out, t, a, b): the interpolations, number first.
template <int N, class F> int math_new_ntt(lua_State *L, F op) {
  check_math_args(L, "ntt");
  float a[N], b[N], out[N];
  read_math(L, 2, a, N);
  read_math(L, 3, b, N);
  op(out, read_math_number(L, 1), a, b);
  push_math(L, out, N);
  return 1;
}

// op(copy of a) and the copy returned; what op returns is dropped.
template <int N, class F> int math_copy_t(lua_State *L, F op) {
  check_math_args(L, "t");
  float a[N];
  read_math(L, 1, a, N);
  op(a);
  push_math(L, a, N);
  return 1;
}

// op(copy of a, b) and the copy returned.
template <int N, int NB, class F> int math_copy_tt(lua_State *L, F op) {
  check_math_args(L, "tt");
  float a[N], b[NB];
  read_math(L, 1, a, N);
  read_math(L, 2, b, NB);
  op(a, b);
  push_math(L, a, N);
  return 1;
}

// op(copy of a, s) and the copy returned.
template <int N, class F> int math_copy_tn(lua_State *L, F op) {
  check_math_args(L, "tn");
  float a[N];
  read_math(L, 1, a, N);
  op(a, read_math_number(L, 2));
  push_math(L, a, N);
  return 1;
}

// A number from one table.
template <int N, class F> int math_scalar_t(lua_State *L, F op) {
  check_math_args(L, "t");
  float a[N];
  read_math(L, 1, a, N);
  return push_math_scalar(L, op(a));
}

// A number from two tables.
template <int N, class F> int math_scalar_tt(lua_State *L, F op) {
  check_math_args(L, "tt");
  float a[N], b[N];
  read_math(L, 1, a, N);
  read_math(L, 2, b, N);
  return push_math_scalar(L, op(a, b));
}

// The host comparison's integer, as a number.
template <int N, class F> int math_flag_tt(lua_State *L, F op) {
  check_math_args(L, "tt");
  float a[N], b[N];
  read_math(L, 1, a, N);
  read_math(L, 2, b, N);
  lua_pushnumber(L, (lua_Number)op(a, b));
  return 1;
}

// op(m) written back into argument 1; no results.
template <int N, class F> int math_in_place_t(lua_State *L, F op) {
  check_math_args(L, "t");
  float m[N];
  read_math(L, 1, m, N);
  op(m);
  write_math(L, 1, m, N);
  return 0;
}

// op(m, v) written back into argument 1; no results.
template <int N, int NV, class F> int math_in_place_tt(lua_State *L, F op) {
  check_math_args(L, "tt");
  float m[N], v[NV];
  read_math(L, 1, m, N);
  read_math(L, 2, v, NV);
  op(m, v);
  write_math(L, 1, m, N);
  return 0;
}

#endif
