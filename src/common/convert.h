// convert.h: Lua values on the stack to host atoms, the one converter of the plug-in.
#ifndef ZEK_CONVERT_H
#define ZEK_CONVERT_H

#include <lua.hpp>

#include "host/tavo.h"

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

#endif
