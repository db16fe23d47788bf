// script_state.cpp: see script_state.h.
#include "support/script_state.h"

#include "object/zek_gl_lua.h"
#include "support/lua_text.h"

// Supplies the Lua function show and runs code in a box's Lua state, giving results as text.
// Evaluation wraps an expression in a call to show, so the state must have run that definition
// first.
std::string lua_show_function(int digits) {
  // The literal is split so that digits lands inside the format: 9 gives "%.9g".
  return R"(
function show(v)
  if type(v) == "table" then
    local t = {}
    for i = 1, table.maxn(v) do t[i] = show(v[i]) end
    return "{" .. table.concat(t, ",") .. "}"
  elseif type(v) == "number" then
    return string.format("%.)" +
         std::to_string(digits) + R"(g", v)
  elseif type(v) == "string" then
    return '"' .. v .. '"'
  end
  return tostring(v)
end
)";
}

lua_State *box_state(void *box) { return ((t_zek_gl_lua *)tavo_zek_obex_zekob_get(box))->lua; }

std::string box_run(void *box, const std::string &code) { return run_chunk(box_state(box), code); }

std::string state_eval(lua_State *L, const std::string &expr) {
  std::string msg = run_chunk(L, "return show(" + expr + ")", "=test", 1);
  // run_chunk has already restored the stack here; only the success path has a value to pop.
  if (!msg.empty()) return "error: " + msg;
  std::string out = lua_isstring(L, -1) ? lua_tostring(L, -1) : "(show gave no text)";
  lua_pop(L, 1);
  return out;
}

std::string box_eval(void *box, const std::string &expr) { return state_eval(box_state(box), expr); }
