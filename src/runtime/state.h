// state.h: building the Lua state of one render object.
#ifndef ZEK_STATE_H
#define ZEK_STATE_H

#include <lua.hpp>

// What the render object adds to its state while it is built (its own registry entries);
// runs inside the build's protected call, so it may raise.
typedef void (*script_state_extra)(lua_State *L, void *object);

// A new, complete script state: standard libraries, the native-module path, gl, glu, zek and
// the math modules, the globals, and `this`, a proxy of object also kept in the registry under
// unique_name; then extra (may be NULL), then the globals' metatable. NULL when Lua has no
// memory for a state; a build that fails half way is reported and its state returned as it is.
lua_State *build_script_state(void *object, const char *unique_name, script_state_extra extra);

#endif
