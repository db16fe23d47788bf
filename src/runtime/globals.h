// globals.h: the globals print, outlet and importfile.
#ifndef ZEK_GLOBALS_H
#define ZEK_GLOBALS_H

#include <lua.hpp>

#include "host/tavo.h"

// Sets the globals print, outlet and importfile, in that order.
int open_globals(lua_State *L);

#endif
