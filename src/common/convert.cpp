// convert.cpp: Lua values on the stack to host atoms, and atoms to Lua values.
#include <climits>

#include "common/convert.h"

#include "common/proxy_record.h"
#include "host/zeklib.h"

// How many atoms the value at idx contributes before skipping.
static long value_count(lua_State *L, int idx) {
  switch (lua_type(L, idx)) {
  case LUA_TNUMBER:
  case LUA_TSTRING:
  case LUA_TUSERDATA:
    return 1;
  case LUA_TTABLE:
    return (long)lua_objlen(L, idx);
  default:
    return 0;
  }
}

// One scalar value to an atom; false when the value has no atom form, and
// with *stale set for a proxy whose object was freed.
static bool value_to_atom(lua_State *L, int idx, atom *a, bool *stale) {
  switch (lua_type(L, idx)) {
  case LUA_TNUMBER:
    zek_atom_setfloat(a, lua_tonumber(L, idx));
    return true;
  case LUA_TSTRING:
    zek_atom_setsym(a, gensym(lua_tostring(L, idx)));
    return true;
  case LUA_TUSERDATA: {
    void *object;
    if (!proxy_atom_object(L, idx, &object)) {
      *stale = true;
      return false;
    }
    zek_atom_setobj(a, object);
    return true;
  }
  default:
    return false;
  }
}

atom *lua_values_to_atoms_in(lua_State *L, int first, atom *buffer, long capacity, long *count,
                             size_t *size) {
  int top = lua_gettop(L);
  long total = 0;
  for (int i = first; i <= top; i++) total += value_count(L, i);
  *count = 0;
  *size = 0;
  if (total <= 0) return nullptr;
  atom *atoms = buffer;
  if (!buffer || total > capacity) {
    atoms = (atom *)zek_getbytes((size_t)total * sizeof(atom));
    if (!atoms) return nullptr;
    *size = (size_t)total * sizeof(atom);
  }
  long n = 0;
  bool stale = false;
  for (int i = first; i <= top && n < total && !stale; i++) {
    if (lua_type(L, i) != LUA_TTABLE) {
      if (value_to_atom(L, i, &atoms[n], &stale)) n++;
      continue;
    }
    // The length is read again after each element: a table that shrinks
    // under __index never makes us read past what we counted.
    for (int k = 1; k <= (int)lua_objlen(L, i) && n < total && !stale; k++) {
      lua_rawgeti(L, i, k);
      if (value_to_atom(L, -1, &atoms[n], &stale)) n++;
      lua_pop(L, 1);
    }
  }
  if (stale) {
    if (*size) zek_freebytes(atoms, *size);
    *size = 0;
    // At the script's line, as the bridge's argument errors are.
    luaL_where(L, 2);
    lua_pushstring(L, " proxy of a freed object");
    lua_concat(L, 2);
    lua_error(L);
  }
  *count = n;
  return atoms;
}

atom *lua_values_to_atoms(lua_State *L, int first, long *count, size_t *size) {
  return lua_values_to_atoms_in(L, first, nullptr, 0, count, size);
}

void push_atoms_table(lua_State *L, long count, const atom *atoms) {
  if (count < 0 || !atoms) count = 0;
  lua_createtable(L, count < INT_MAX ? (int)count : 0, 0);
  for (long i = 0; i < count; i++)
    if (push_atom_value(L, atoms + i)) lua_rawseti(L, -2, (int)(i + 1));
}

void atoms_to_lua_value(lua_State *L, long count, const atom *atoms) {
  if (count <= 0 || !atoms) lua_pushnil(L);
  else if (count > 1) push_atoms_table(L, count, atoms);
  else if (!push_atom_value(L, atoms)) lua_pushnil(L);
}
