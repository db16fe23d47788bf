// convert.h: the one converter of the plug-in, both ways: Lua values on the stack to host
// atoms, and host atoms to Lua values.
#ifndef ZEK_CONVERT_H
#define ZEK_CONVERT_H

#include <lua.hpp>

#include "host/tavo.h"

// ---- Lua values to atoms ----------------------------------------------------------------

// Converts every value from stack index first to the top: numbers to float
// atoms, strings to symbols, full userdata to object atoms (the pointer in
// the userdata's first word), tables to their elements 1..#t one level deep,
// everything else to nothing. Returns an array from zek_getbytes (NULL when
// nothing counted), sets *count to the atoms filled and *size to the bytes
// allocated; release with zek_freebytes(atoms, *size). A proxy whose object
// was freed raises a script error (having released what it allocated): call
// it before holding anything of your own.
atom *lua_values_to_atoms(lua_State *L, int first, long *count, size_t *size);
// The same, into buffer when the values fit its capacity: then *size is 0 and
// there is nothing to release. A message of a few atoms costs no allocation.
atom *lua_values_to_atoms_in(lua_State *L, int first, atom *buffer, long capacity, long *count,
                             size_t *size);

// ---- atoms to Lua values ----------------------------------------------------------------

// One atom's Lua value: a long or a float a number, a symbol its text. False, with nothing
// pushed, for an atom of any other type; each caller below says what that atom becomes.
// Inline: every message into a script pushes its atoms through it.
inline bool push_atom_value(lua_State *L, const atom *a) {
  switch (a->type) {
  case TAVO_LONG:
    lua_pushinteger(L, (lua_Integer)a->value.as_long);
    return true;
  case TAVO_FLOAT:
    lua_pushnumber(L, (lua_Number)a->value.as_float);
    return true;
  case TAVO_SYM:
    lua_pushstring(L, a->value.as_sym && a->value.as_sym->name ? a->value.as_sym->name : "");
    return true;
  default:
    return false;
  }
}

// A new table holding the atoms' values at 1..count; an atom without a value leaves its index
// empty, so the later atoms keep their positions: the argument of call_list and the args of a
// listener's event.
void push_atoms_table(lua_State *L, long count, const atom *atoms);

// What a host result of count atoms is as one Lua value: nil for none, the atom's value for
// one (nil when it has none), else the table push_atoms_table makes. Attribute values and
// method results of the zek module.
void atoms_to_lua_value(lua_State *L, long count, const atom *atoms);

#endif
