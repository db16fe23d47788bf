// near_names.cpp: near names for notes (see near_names.h).
#include "common/near_names.h"

#include "host/tavo.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static const size_t longest_name = 64;

// Whether a is within allowed edits (insert, delete, replace, swap of neighbours) of b, case
// folded, up to 64 characters a name. Every global is tried against want on each load of a
// script without draw: names too far apart in length, or a row all past allowed, stop early.
static bool within_edits(const char *a, const char *b, int allowed) {
  size_t n = strlen(a), m = strlen(b);
  if (n > longest_name || m > longest_name) return false;
  if ((n > m ? n - m : m - n) > (size_t)allowed) return false;
  unsigned char x[longest_name], y[longest_name];
  for (size_t i = 0; i < n; i++) x[i] = (unsigned char)tolower((unsigned char)a[i]);
  for (size_t j = 0; j < m; j++) y[j] = (unsigned char)tolower((unsigned char)b[j]);
  int d[longest_name + 1][longest_name + 1];
  for (size_t i = 0; i <= n; i++) d[i][0] = (int)i;
  for (size_t j = 0; j <= m; j++) d[0][j] = (int)j;
  for (size_t i = 1; i <= n; i++) {
    int least = d[i][0];
    for (size_t j = 1; j <= m; j++) {
      int cost = x[i - 1] == y[j - 1] ? 0 : 1;
      int best = d[i - 1][j] + 1;
      if (d[i][j - 1] + 1 < best) best = d[i][j - 1] + 1;
      if (d[i - 1][j - 1] + cost < best) best = d[i - 1][j - 1] + cost;
      if (i > 1 && j > 1 && x[i - 1] == y[j - 2] && x[i - 2] == y[j - 1] && d[i - 2][j - 2] + 1 < best)
        best = d[i - 2][j - 2] + 1;
      d[i][j] = best;
      if (best < least) least = best;
    }
    // Every cell of the next row is at least the least of this one (a swap reaches back two
    // rows, but the diagonal step already brought that cell into this row at most one higher).
    if (least > allowed) return false;
  }
  return d[n][m] <= allowed;
}

bool is_near_name(const char *want, const char *name) {
  if (strcmp(want, name) == 0) return false;
  return within_edits(want, name, strlen(want) > 5 ? 2 : 1);
}

void near_names(lua_State *L, int t, const char *want, int value_type, char *out, size_t size) {
  if (size > 0) out[0] = 0;
  if (t < 0 && t > LUA_REGISTRYINDEX) t = lua_gettop(L) + t + 1;
  const char *found[5];
  int count = 0;
  lua_pushnil(L);
  while (lua_next(L, t)) {
    // Only string keys: lua_tostring would turn a number key into a string under lua_next.
    if (lua_type(L, -2) == LUA_TSTRING && (value_type < 0 || lua_type(L, -1) == value_type) && count < 5) {
      const char *name = lua_tostring(L, -2);
      if (is_near_name(want, name)) found[count++] = name; // the table keeps the key alive
    }
    lua_pop(L, 1);
  }
  qsort(found, (size_t)count, sizeof found[0],
        [](const void *a, const void *b) { return strcmp(*(const char *const *)a, *(const char *const *)b); });
  size_t used = 0;
  for (int i = 0; i < count && used < size; i++)
    used += (size_t)snprintf(out + used, size - used, "%s%s", i ? ", " : "", found[i]);
}

struct missing_function {
  void *object;
  const char *name, *before, *after;
};

static int note_if_missing(lua_State *L) {
  const missing_function *m = (const missing_function *)lua_touserdata(L, 1);
  lua_pushstring(L, m->name);
  lua_rawget(L, LUA_GLOBALSINDEX);
  if (lua_isfunction(L, -1)) return 0;
  char near[256], text[512];
  near_names(L, LUA_GLOBALSINDEX, m->name, LUA_TFUNCTION, near, sizeof near);
  snprintf(text, sizeof text, "%sno global function %s%s%s%s", m->before, m->name, m->after,
           near[0] ? "; near names: " : "", near);
  tavo_note_text(m->object, text);
  return 0;
}

void note_missing_function(lua_State *L, void *object, const char *name, const char *before, const char *after) {
  missing_function m = {object, name, before, after};
  if (lua_cpcall(L, note_if_missing, &m) != 0) lua_pop(L, 1);
}
