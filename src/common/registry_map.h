// registry_map.h: every entry the plug-in keeps in a script state's Lua registry, in one place.
//
// Three kinds of key, each for a reason:
//
//  - a fixed name, where the name is part of what a script or another program may see
//    (debug.getregistry(), luaL_checkudata): "zek", "_G_meta", the enum tables,
//    "QLN_Support_meta", "ZEK_LUA_LISTENER_FUNCTION_TABLE", Lua's own "_LOADED";
//  - a name that comes with the entry: a host class name keys the proxy metatable of that
//    class (what luaL_checkudata of a proxy finds), the object's lua_unique_name keys `this`;
//  - an address of the plug-in's own (light userdata of one of the chars below), for every
//    entry only the plug-in reads: no script can write the key, no two owners can meet on it,
//    and finding it hashes no text.
//
// Two entries on the path of every message are keyed even more cheaply: pushing a light
// userdata may allocate in LuaJIT, and before the script's protected call nothing may:
//
//  - the table of entry functions under the number entries_key (0.5), and the message handler
//    of script calls under place_handler_key (0.25): no integer equals either,
//    so each stays in the registry's hash part whatever its array part becomes, and no luaL_ref
//    reference can take it (LuaJIT, short of memory while it rehashes, can leave integer keys
//    of the hash part unreachable behind a grown array part);
//  - the table of names (symbol address -> its text) as the registry's own metatable, the one
//    table reached from the registry without any key; a metatable without metamethods, it
//    changes no lookup of the registry.
//
// | key                                 | owner                    | holds                                              |
// |-------------------------------------|--------------------------|----------------------------------------------------|
// | "zek"                               | bridge/zek_module.cpp    | the zek module table                               |
// | a host class name                   | bridge/zek_module.cpp    | the proxy metatable of that class                  |
// | the object's lua_unique_name        | runtime/state.cpp        | the proxy `this`                                   |
// | "_G_meta"                           | runtime/state.cpp        | the globals' metatable (empty)                     |
// | "LuaGL_string_to_enum_table"        | gl/gl_enum.cpp           | enumerant name -> value                            |
// | "LuaGL_enum_to_string_table"        | gl/gl_enum.cpp           | enumerant value -> name                            |
// | "QLN_Support_meta"                  | bridge/zek_gl.cpp        | the metatable of zek.gl.support                    |
// | "ZEK_LUA_LISTENER_FUNCTION_TABLE"   | bridge/lua_listener.cpp  | listener -> the function it calls                  |
// | "_LOADED"                           | Lua (read by args.h)     | loaded modules: LuaJIT's ffi                       |
// | entries_key (the number 0.5)        | object/script_calls.cpp  | the entry functions, by enum entry                 |
// | place_handler_key (the number 0.25) | common/place.cpp         | the message handler that records the error's place |
// | the registry's metatable            | object/script_calls.cpp  | symbol address -> its text                         |
// | &registry_key.owner                 | object/script_calls.cpp  | the render object of the state                     |
// | &registry_key.owned                 | bridge/zek_module.cpp    | serial -> object the state owns                    |
// | &registry_key.closing               | bridge/zek_module.cpp    | while closing: the list it frees after             |
// | &registry_key.converted             | bridge/object_access.cpp | atoms converted under protection, briefly          |
// | &registry_key.listener_records      | bridge/lua_listener.cpp  | listener -> true, for those it made                |
// | &registry_key.listener_callback     | bridge/lua_listener.cpp  | the protected body of a callback                   |
// | &registry_key.listener_setup        | bridge/lua_listener.cpp  | the protected body of the constructor              |
// | &registry_key.enum_to_string_fast   | gl/gl_enum.cpp           | the value -> name table again                      |
// | &registry_key.begin_note            | gl/gl_arrays.cpp         | the note of gl.Begin (a one-number block)          |
#ifndef ZEK_REGISTRY_MAP_H
#define ZEK_REGISTRY_MAP_H

#include <lua.hpp>

namespace registry_name {
constexpr const char zek[] = "zek";
constexpr const char globals_meta[] = "_G_meta";
constexpr const char string_to_enum[] = "LuaGL_string_to_enum_table";
constexpr const char enum_to_string[] = "LuaGL_enum_to_string_table";
constexpr const char support_meta[] = "QLN_Support_meta";
constexpr const char listener_functions[] = "ZEK_LUA_LISTENER_FUNCTION_TABLE";
constexpr const char loaded[] = "_LOADED";
} // namespace registry_name

// The number keys of the table of entry functions and of the message handler.
constexpr lua_Number entries_key = 0.5;
constexpr lua_Number place_handler_key = 0.25;

// Only the addresses of these matter: each is one light-userdata key.
struct registry_keys {
  char owner, owned, closing, converted, listener_records, listener_callback, listener_setup,
      enum_to_string_fast, begin_note;
};
inline registry_keys registry_key;

// Pushes registry[light userdata key].
inline void push_registry_entry(lua_State *L, const void *key) {
  lua_pushlightuserdata(L, (void *)key);
  lua_rawget(L, LUA_REGISTRYINDEX);
}

#endif
