// near_names.h: names a script may have meant, for the notes that say what it lacks.
#ifndef ZEK_NEAR_NAMES_H
#define ZEK_NEAR_NAMES_H

#include <lua.hpp>

#include <cstddef>

// Whether a name differs from want only in case or by at most one edit (two for names of
// more than five characters); want itself is not near.
bool is_near_name(const char *want, const char *name);

// Writes into out the string keys of the table at index t that are near want and whose
// values are of the Lua type value_type (any type: -1), joined by ", " (sorted, at most five),
// or "" when none is. Reads the table raw; allocates nothing in Lua.
void near_names(lua_State *L, int t, const char *want, int value_type, char *out, size_t size);

// Notes (tavo_note_text) "<before>no global function NAME<after>", with the near names when
// there are any, when the script defines no global function name; nothing when it does.
// Runs protected: safe to call outside any protected call.
void note_missing_function(lua_State *L, void *object, const char *name, const char *before, const char *after);

#endif
