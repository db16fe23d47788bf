// test_reference.cpp: docs/functions.lua against the live modules, the reference pages and the typings.
//
// The list must name exactly what a script's state holds (every module function,
// constant and field, every global of our own, every key of a proxy's metatable),
// the committed reference and typings must be what docs/generate.lua makes from
// it, and the typings must parse and declare exactly the list's names.
// ZEK_WRITE_DOCS=1 rewrites the generated files instead of comparing them.
#include "support/session.h"

#include <gtest/gtest.h>
#include <lua.hpp>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string source_dir = ZEK_SOURCE_DIR;

struct entry {
  std::string kind, name, module, type, object, short_name, object_class, host, proxy;
  double value = 0;
};

// The list as docs/generate.lua reads it, and the files it makes.
struct api_list {
  std::vector<entry> entries;
  std::vector<std::string> modules; // declared modules, _G left out
  std::map<std::string, std::string> files;
  std::string error;
};

std::string field_string(lua_State *L, int index, const char *key) {
  lua_getfield(L, index, key);
  std::string s = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
  lua_pop(L, 1);
  return s;
}

// Calls gen[fn] with the value at the top of the stack (or the path), leaving its result.
api_list load_api() {
  api_list out;
  lua_State *L = luaL_newstate();
  luaL_openlibs(L);
  std::string gen_path = source_dir + "/docs/generate.lua";
  std::string list_path = source_dir + "/docs/functions.lua";
  if (luaL_dofile(L, gen_path.c_str()) != 0) {
    out.error = lua_tostring(L, -1);
    lua_close(L);
    return out;
  }
  int gen = lua_gettop(L);
  lua_getfield(L, gen, "load");
  lua_pushstring(L, list_path.c_str());
  if (lua_pcall(L, 1, 1, 0) != 0) {
    out.error = lua_tostring(L, -1);
    lua_close(L);
    return out;
  }
  int api = lua_gettop(L);
  lua_getfield(L, api, "entries");
  for (int i = 1;; ++i) {
    lua_rawgeti(L, -1, i);
    if (lua_isnil(L, -1)) {
      lua_pop(L, 1);
      break;
    }
    entry e;
    e.kind = field_string(L, -1, "kind");
    e.name = field_string(L, -1, "name");
    e.module = field_string(L, -1, "module");
    e.type = field_string(L, -1, "type");
    e.object = field_string(L, -1, "object");
    e.short_name = field_string(L, -1, "short");
    e.object_class = field_string(L, -1, "class");
    e.host = field_string(L, -1, "host");
    e.proxy = field_string(L, -1, "proxy");
    lua_getfield(L, -1, "value");
    e.value = lua_tonumber(L, -1);
    lua_pop(L, 2);
    if (e.kind == "module" && e.name != "_G") out.modules.push_back(e.name);
    out.entries.push_back(e);
  }
  lua_pop(L, 1);
  lua_getfield(L, gen, "render");
  lua_pushvalue(L, api);
  if (lua_pcall(L, 1, 1, 0) != 0) {
    out.error = lua_tostring(L, -1);
    lua_close(L);
    return out;
  }
  lua_pushnil(L);
  while (lua_next(L, -2)) {
    out.files[lua_tostring(L, -2)] = lua_tostring(L, -1);
    lua_pop(L, 1);
  }
  lua_close(L);
  return out;
}

const api_list &api() {
  static api_list a = load_api();
  return a;
}

std::string number_text(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.14g", v);
  return buf;
}

// What one name is, in the terms both sides can state: "gl.Enable function",
// "glu.FILL number 100012", "zek.gl module", "this value".
std::set<std::string> expected_names(bool with_hooks) {
  std::set<std::string> out;
  for (const entry &e : api().entries) {
    if (e.kind == "fn" || (with_hooks && e.kind == "hook")) out.insert(e.name + " function");
    else if (e.kind == "const") out.insert(e.name + " number " + number_text(e.value));
    else if (e.kind == "field" || e.kind == "value") out.insert(e.name + " value");
    else if (e.kind == "module" && e.name != "_G") out.insert(e.name + " module");
  }
  return out;
}

bool is_member(const entry &e) { return e.kind == "attr" || e.kind == "method" || e.kind == "message"; }

// "attr this.gc", "method zek.lfo:tick": the members the list gives each object a script
// reaches (a class's messages are its proxies' methods; a box-only class is left out).
std::set<std::string> expected_members() {
  std::set<std::string> reached;
  for (const entry &e : api().entries)
    if (e.kind == "object" || (e.kind == "class" && !e.proxy.empty())) reached.insert(e.object);
  std::set<std::string> out;
  for (const entry &e : api().entries)
    if (is_member(e) && reached.count(e.object)) out.insert((e.kind == "attr" ? "attr " : "method ") + e.name);
  return out;
}

// Each object the list names, with the Lua expression that gives a script its proxy.
std::vector<std::pair<std::string, std::string>> listed_objects() {
  std::vector<std::pair<std::string, std::string>> out;
  for (const entry &e : api().entries) {
    if (e.kind == "object") out.emplace_back(e.object, e.object == "this" ? "this" : "zek.new('" + e.object + "')");
    else if (e.kind == "class" && !e.proxy.empty()) out.emplace_back(e.object, e.proxy);
  }
  return out;
}

// "zek.gl.texture zek_gl_texture": each class the script reaches, with its host class.
std::set<std::string> expected_classes() {
  std::set<std::string> out;
  for (const entry &e : api().entries)
    if (e.kind == "class" && !e.proxy.empty()) out.insert(e.object + " " + e.host);
  return out;
}

std::set<std::string> expected_keys() {
  std::set<std::string> out;
  for (const entry &e : api().entries)
    if (e.kind == "key") out.insert(e.name);
  return out;
}

// A Lua chunk that describes an environment, one line per name, as expected_names does.
// ENV is the table to describe (the globals, or a typings file's environment); the
// standard globals of a bare state are left out unless the list names them.
std::string describer(const std::vector<std::string> &modules, const std::set<std::string> &listed_globals) {
  std::string s = "local ENV, emit, standard = ...\n"
                  "local modules, listed = {}, {}\n";
  for (const std::string &m : modules) s += "modules[#modules + 1] = '" + m + "'\n";
  for (const std::string &g : listed_globals) s += "listed['" + g + "'] = true\n";
  s += R"(
local is_module = {}
for _, m in ipairs(modules) do is_module[m] = true end
local function describe(name, v)
  local t = type(v)
  if t == "table" and is_module[name] then return name .. " module" end
  if t == "function" then return name .. " function" end
  if t == "number" then return name .. " number " .. string.format("%.14g", v) end
  return name .. " value"
end
for k, v in pairs(ENV) do
  if type(k) == "string" and (not standard[k] or listed[k]) then emit(describe(k, v)) end
end
for _, m in ipairs(modules) do
  local t = ENV
  for part in m:gmatch("[^.]+") do t = type(t) == "table" and rawget(t, part) or nil end
  if type(t) == "table" then
    for k, v in pairs(t) do
      if type(k) == "string" then emit(describe(m .. "." .. k, v)) end
    end
  end
end
)";
  return s;
}

// Names of the globals of a state with only the standard libraries.
std::set<std::string> standard_globals() {
  std::set<std::string> out;
  lua_State *L = luaL_newstate();
  luaL_openlibs(L);
  lua_pushnil(L);
  while (lua_next(L, LUA_GLOBALSINDEX)) {
    if (lua_type(L, -2) == LUA_TSTRING) out.insert(lua_tostring(L, -2));
    lua_pop(L, 1);
  }
  lua_close(L);
  return out;
}

std::set<std::string> listed_globals() {
  std::set<std::string> out;
  for (const entry &e : api().entries)
    if (e.module == "_G" && e.kind != "module") out.insert(e.name);
  for (const std::string &m : api().modules)
    if (m.find('.') == std::string::npos) out.insert(m);
  return out;
}

std::string lua_set(const std::set<std::string> &names) {
  std::string s = "{";
  for (const std::string &n : names) s += "['" + n + "'] = true, ";
  return s + "}";
}

// The lines of a set difference, for a failure message.
std::string missing(const std::set<std::string> &have, const std::set<std::string> &want) {
  std::string out;
  for (const std::string &n : want)
    if (!have.count(n)) out += "  " + n + "\n";
  return out;
}

std::string read_file(const fs::path &p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

TEST(Reference, ListLoads) {
  ASSERT_EQ(api().error, "");
  // The modules every script has; the list must declare each, with the 142 gl functions.
  for (const char *m : {"gl", "glu", "vec2", "vec3", "vec4", "quat", "mat3", "mat4", "zek"})
    EXPECT_NE(std::find(api().modules.begin(), api().modules.end(), m), api().modules.end()) << m;
  int gl = 0;
  for (const entry &e : api().entries) gl += e.kind == "fn" && e.module == "gl";
  EXPECT_EQ(gl, 142);
}

// A script's live state: everything its modules and our globals hold is in the list,
// and everything in the list is there.
TEST(Reference, ListMatchesTheLiveState) {
  ASSERT_EQ(api().error, "");
  Session s;
  std::string script = "local standard = " + lua_set(standard_globals()) + "\n" +
                       "local describe = function(...)\n" + describer(api().modules, listed_globals()) + "\nend\n" +
                       "describe(_G, function(line) print('name ' .. line) end, standard)\n"
                       "for k in pairs(getmetatable(this)) do print('key ' .. k) end\n"
                       "local function members(name, p)\n"
                       "  if p ~= this then print('class ' .. name .. ' ' .. zek.classname(p)) end\n"
                       "  local mt = getmetatable(p)\n"
                       "  for k in pairs(mt.attributes) do print('member attr ' .. name .. '.' .. k) end\n"
                       "  for k in pairs(mt.methods) do print('member method ' .. name .. ':' .. k) end\n"
                       "end\n";
  for (const auto &[name, proxy] : listed_objects()) script += "members('" + name + "', " + proxy + ")\n";
  s.write_file("describe.lua", script);
  ASSERT_NE(s.make_box("zek.gl.render ctx @size 8 8"), nullptr); // the context the list reaches by name
  void *box = s.make_box("zek.gl.lua ctx @file describe.lua");
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(s.errors().empty()) << s.console_text();
  std::set<std::string> names, keys, members, classes;
  for (const std::string &line : s.posts()) {
    if (line.rfind("name ", 0) == 0) names.insert(line.substr(5));
    else if (line.rfind("key ", 0) == 0) keys.insert(line.substr(4));
    else if (line.rfind("member ", 0) == 0) members.insert(line.substr(7));
    else if (line.rfind("class ", 0) == 0) classes.insert(line.substr(6));
    else ADD_FAILURE() << "unexpected console line: " << line;
  }
  std::set<std::string> want = expected_names(false);
  EXPECT_EQ(missing(want, names), "") << "in a script's state but not in docs/functions.lua";
  EXPECT_EQ(missing(names, want), "") << "in docs/functions.lua but not in a script's state";
  EXPECT_EQ(missing(expected_keys(), keys), "") << "proxy metatable keys not in docs/functions.lua";
  EXPECT_EQ(missing(keys, expected_keys()), "") << "proxy metatable keys in the list that a proxy lacks";
  EXPECT_EQ(missing(expected_members(), members), "") << "attributes and methods not in docs/functions.lua";
  EXPECT_EQ(missing(members, expected_members()), "") << "attributes and methods in the list that the object lacks";
  EXPECT_EQ(classes, expected_classes()) << "each class's proxy has the host class the list gives";
}

// The describer itself tells a module table, a function, a constant and another value apart,
// and leaves standard globals out unless listed.
TEST(Reference, DescriberSeesWhatAnEnvironmentHolds) {
  lua_State *L = luaL_newstate();
  luaL_openlibs(L);
  std::string code = describer({"m", "m.sub"}, {"print"});
  ASSERT_EQ(luaL_loadstring(L, code.c_str()), 0) << lua_tostring(L, -1);
  ASSERT_EQ(luaL_dostring(L, "return {m = {f = print, n = 3, t = {}, sub = {g = print}},"
                             " print = print, string = string, x = 'y'}"),
            0);
  std::vector<std::string> lines;
  lua_pushlightuserdata(L, &lines);
  lua_pushcclosure(
      L, [](lua_State *S) {
        auto *out = static_cast<std::vector<std::string> *>(lua_touserdata(S, lua_upvalueindex(1)));
        out->push_back(lua_tostring(S, 1));
        return 0;
      },
      1);
  ASSERT_EQ(luaL_dostring(L, "return {print = true, string = true}"), 0);
  ASSERT_EQ(lua_pcall(L, 3, 0, 0), 0) << lua_tostring(L, -1);
  lua_close(L);
  std::set<std::string> got(lines.begin(), lines.end());
  std::set<std::string> want = {"m module", "print function", "x value", "m.f function", "m.n number 3",
                                "m.t value", "m.sub module", "m.sub.g function"};
  EXPECT_EQ(got, want);
}

// The reference pages and the typings are exactly what the list makes.
TEST(Reference, GeneratedFilesAreCurrent) {
  ASSERT_EQ(api().error, "");
  ASSERT_FALSE(api().files.empty());
  bool write = std::getenv("ZEK_WRITE_DOCS") != nullptr;
  for (const auto &[rel, text] : api().files) {
    fs::path p = fs::path(source_dir) / rel;
    if (write) {
      fs::create_directories(p.parent_path());
      std::ofstream(p, std::ios::binary) << text;
    }
    EXPECT_EQ(read_file(p), text) << rel << " is not what docs/functions.lua makes: run "
                                  << "ZEK_WRITE_DOCS=1 build-test/test_reference";
  }
  for (const char *dir : {"docs/reference", "docs/typings"})
    for (const auto &f : fs::directory_iterator(fs::path(source_dir) / dir)) {
      std::string rel = std::string(dir) + "/" + f.path().filename().string();
      EXPECT_TRUE(api().files.count(rel)) << rel << " is not made from docs/functions.lua";
    }
}

// Every function has its heading in its page: a reader can search for gl.TexImage.
TEST(Reference, EveryFunctionHasItsHeading) {
  ASSERT_EQ(api().error, "");
  std::string all;
  for (const auto &[rel, text] : api().files)
    if (rel.find(".md") != std::string::npos) all += text;
  for (const entry &e : api().entries)
    if (e.kind == "fn" || e.kind == "hook") {
      EXPECT_NE(all.find("### `" + e.name + "`"), std::string::npos) << e.name;
    }
}

// Each typings file parses with the project's Lua, and together they declare the list's names.
TEST(Reference, TypingsDeclareExactlyTheList) {
  ASSERT_EQ(api().error, "");
  lua_State *L = luaL_newstate();
  luaL_openlibs(L);
  lua_newtable(L); // one environment for every typings file
  int env = lua_gettop(L);
  int files = 0;
  for (const auto &f : fs::directory_iterator(fs::path(source_dir) / "docs/typings")) {
    ++files;
    std::string path = f.path().string();
    ASSERT_EQ(luaL_loadfile(L, path.c_str()), 0) << lua_tostring(L, -1);
    EXPECT_EQ(read_file(f.path()).rfind("---@meta", 0), 0u) << path << " does not start with ---@meta";
    lua_pushvalue(L, env);
    lua_setfenv(L, -2);
    ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0) << path << ": " << lua_tostring(L, -1);
  }
  EXPECT_GT(files, 0);
  std::string code = describer(api().modules, {});
  ASSERT_EQ(luaL_loadstring(L, code.c_str()), 0) << lua_tostring(L, -1);
  lua_pushvalue(L, env);
  std::set<std::string> names;
  lua_pushlightuserdata(L, &names);
  lua_pushcclosure(
      L, [](lua_State *S) {
        static_cast<std::set<std::string> *>(lua_touserdata(S, lua_upvalueindex(1)))->insert(lua_tostring(S, 1));
        return 0;
      },
      1);
  lua_newtable(L); // nothing counts as standard here: the environment started empty
  ASSERT_EQ(lua_pcall(L, 3, 0, 0), 0) << lua_tostring(L, -1);
  lua_close(L);
  std::set<std::string> want = expected_names(true);
  EXPECT_EQ(missing(want, names), "") << "declared by docs/typings but not in docs/functions.lua";
  EXPECT_EQ(missing(names, want), "") << "in docs/functions.lua but not declared by docs/typings";

  // The objects' classes and their fields: "zek.lfo.tick" for the class zek.lfo.
  std::map<std::string, std::string> class_of;
  for (const entry &e : api().entries)
    if (e.kind == "object" || e.kind == "class") class_of[e.object] = e.object_class;
  std::set<std::string> want_fields, fields;
  for (const entry &e : api().entries)
    if (is_member(e)) want_fields.insert(class_of[e.object] + "." + e.short_name);
  std::set<std::string> classes;
  for (const auto &[obj, cls] : class_of) classes.insert(cls);
  for (const auto &f : fs::directory_iterator(fs::path(source_dir) / "docs/typings")) {
    std::istringstream text(read_file(f.path()));
    std::string current;
    for (std::string line; std::getline(text, line);) {
      if (line.rfind("---@class ", 0) == 0) {
        current = line.substr(10, line.find_first_of(": ", 10) - 10);
        if (!classes.count(current)) current.clear(); // zek.proxy and other classes of our own
      } else if (!current.empty() && line.rfind("---@field ", 0) == 0) {
        fields.insert(current + "." + line.substr(10, line.find(' ', 10) - 10));
      } else if (line.rfind("---", 0) != 0) {
        current.clear();
      }
    }
  }
  EXPECT_EQ(missing(want_fields, fields), "") << "fields in docs/typings that the list does not give";
  EXPECT_EQ(missing(fields, want_fields), "") << "attributes and methods of the list that docs/typings lacks";
}

// gl.enum in the typings is the union of integer and every name a script's gl functions know,
// so the editor tells a misspelt name ("DEPTH_TES") from a real one.
TEST(Reference, TypingsEnumIsEveryNameTheBindingKnows) {
  std::istringstream typings(read_file(fs::path(source_dir) / "docs/typings/gl.lua"));
  std::set<std::string> members;
  bool in_alias = false;
  for (std::string line; std::getline(typings, line);) {
    if (line == "---@alias gl.enum") in_alias = true;
    else if (in_alias && line.rfind("---| ", 0) == 0) members.insert(line.substr(5));
    else in_alias = false;
  }
  EXPECT_TRUE(members.count("integer"));
  EXPECT_TRUE(members.count("\"DEPTH_TEST\""));
  EXPECT_FALSE(members.count("\"DEPTH_TES\""));
  EXPECT_FALSE(members.count("\"GL_DEPTH_TEST\""));

  Session s;
  s.write_file("names.lua", "for name in pairs(debug.getregistry().LuaGL_string_to_enum_table) do\n"
                            "  print(name)\nend\n");
  ASSERT_NE(s.make_box("zek.gl.lua ctx @file names.lua"), nullptr);
  std::set<std::string> known = {"integer"};
  for (const std::string &name : s.posts()) known.insert("\"" + name + "\"");
  EXPECT_EQ(known.size(), 839u) << "838 names and integer";
  EXPECT_EQ(missing(members, known), "") << "names the binding knows that gl.enum lacks";
  EXPECT_EQ(missing(known, members), "") << "members of gl.enum that the binding does not know";
}

// Mistakes in the list are reported with the entry, not taken in silently.
TEST(Reference, ListMistakesAreReported) {
  struct mistake {
    const char *text, *message;
  } cases[] = {
      {"page 'p' [[x]] module 'm' [[x]] fn 'm.f(a number)' [[x]]", "name: type"},
      {"page 'p' [[x]] module 'm' [[x]] fn 'm.f()' [[x]] fn 'm.f()' [[x]]", "listed twice"},
      {"page 'p' [[x]] fn 'm.f()' [[x]]", "not declared first"},
      {"page 'p' [[x]] module 'm' [[x]] fn { 'm.f()', 'm.g()' } [[x]]", "same function"},
      {"page 'p' [[x]] module 'm' [[x]] const 'm.K = x' [[x]]", "NAME = NUMBER"},
      {"page 'p' [[x]] module 'm' [[x]] fn 'm.f()'", "needs a text"},
      {"page 'p' [[x]] module 'm' [[x]] fn 'm.f() 3' [[x]]", "-> types"},
      {"page 'p' [[x]] module 'm' [[x]] fn 'm.f(a: nubmer)' [[x]]", "the type 'nubmer'"},
      {"page 'p' [[x]] module 'm' [[x]] fn 'm.f(a: number) -> vec3[]|strng' [[x]]", "the type 'strng'"},
      {"page 'p' [[x]] module 'm' [[x]] fn 'm.f(cb: fun(e: tabel))' [[x]]", "the type 'tabel'"},
      {"page 'p' [[x]] module 'm' [[x]] field 'm.t: table<string, intger>' [[x]]", "the type 'intger'"},
      {"page 'p' [[x]] class { 'k', box = 'k' } [[x]]", "needs its host"},
      {"page 'p' [[x]] class 'k' [[x]]", "class { NAME"},
      {"page 'p' [[x]] class { 'k', host = 'k', box = 'k' } [[x]] message 'j:m()' [[x]]", "not declared just before"},
      {"page 'p' [[x]] object 'o' [[x]] message 'o:m()' [[x]]", "belongs to a class"},
      {"page 'p' [[x]] class { 'k', host = 'k', box = 'k' } [[x]] attr 'k.a: nmber' [[x]]", "the type 'nmber'"},
  };
  for (const mistake &c : cases) {
    // A name of this process's own: suites run side by side share the temporary folder.
    fs::path p = fs::temp_directory_path() / ("zek-reference-list-" + std::to_string(getpid()) + ".lua");
    std::ofstream(p) << c.text;
    lua_State *L = luaL_newstate();
    luaL_openlibs(L);
    ASSERT_EQ(luaL_dofile(L, (source_dir + "/docs/generate.lua").c_str()), 0);
    lua_getfield(L, -1, "load");
    lua_pushstring(L, p.string().c_str());
    EXPECT_NE(lua_pcall(L, 1, 1, 0), 0) << c.text;
    std::string msg = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
    EXPECT_NE(msg.find(c.message), std::string::npos) << c.text << " gave: " << msg;
    lua_close(L);
    fs::remove(p);
  }
}

} // namespace
