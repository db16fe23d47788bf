// place.h: where the running script stands, recorded beside console lines.
//
// Every entry into a script is bracketed by place_begin and place_end: while it runs, a
// console line carries the position of the innermost script line being run. A protected
// call that reports its failure passes the handler of push_place_handler as its message
// handler: it records where the error was raised (the message itself is left as it is),
// and the failure line posted after the call carries that place. The place is Lua's short
// source name and the line: [string "-- spin.lua"]:46.
#ifndef ZEK_PLACE_H
#define ZEK_PLACE_H

#include <lua.hpp>

// Stores the message handler in the state's registry; the state's build calls it.
void register_place_handler(lua_State *L);
// Pushes the handler and returns its stack index for lua_pcall, or pushes nothing and
// returns 0 when the state has none (its build failed before making it). Allocates nothing.
int push_place_handler(lua_State *L);

void place_begin(lua_State *L);
// Forgets a recorded error place: its failure has been reported.
void place_reported(void);
void place_end(void);

// The place of the innermost script line running in L ("" when none) into buf.
void running_place(lua_State *L, char *buf, size_t size);

#endif
