// object_access.cpp: what a proxy does: methods, attributes, atom results, and zek.new/classname/class.
#include <cstdint>
#include <cstring>

#include "bridge/bridge.h"
#include "host/tavo.h"
#include "host/zeklib.h"
#include "common/args.h"
#include "common/convert.h"
#include "common/near_names.h"
#include "common/registry_map.h"

// The longest object name zek.new takes.
#define ZEK_NEW_NAME_MAX 255
// Atoms offered to a generic attribute's getter.
#define ATTRIBUTE_GET_ATOMS 32

// Host-made atoms become a Lua value under lua_cpcall, which allocates nothing before its
// protection starts; the value waits in the registry (registry_key.converted) until the caller
// takes it.

struct host_atoms {
  long count;
  const atom *atoms;
};

static int convert_host_atoms(lua_State *L) {
  const host_atoms *h = (const host_atoms *)lua_touserdata(L, 1);
  lua_pushlightuserdata(L, &registry_key.converted);
  atoms_to_lua_value(L, h->count, h->atoms);
  lua_rawset(L, LUA_REGISTRYINDEX);
  return 0;
}

// Pushes atoms_to_lua_value of atoms the caller must release afterwards; returns Lua's status,
// and when it is not 0 pushes nothing and leaves the error on top, for the caller to raise once
// it has released what it holds.
static int push_host_atoms(lua_State *L, long count, const atom *atoms) {
  host_atoms h = {count, atoms};
  int status = lua_cpcall(L, convert_host_atoms, &h);
  if (status != 0) return status;
  lua_pushlightuserdata(L, &registry_key.converted);
  lua_rawget(L, LUA_REGISTRYINDEX);
  lua_pushlightuserdata(L, &registry_key.converted);
  lua_pushnil(L);
  lua_rawset(L, LUA_REGISTRYINDEX); // the key exists: clearing it allocates nothing
  return 0;
}

// ---- methods ------------------------------------------------------------

// The value a method's object result stands for; the object is freed.
static void push_object_result(lua_State *L, void *result) {
  if (!result) {
    lua_pushnil(L);
    return;
  }
  long count = 0;
  atom *atoms = NULL;
  object_getvalueof(result, &count, &atoms);
  int status = push_host_atoms(L, count, atoms);
  freeobject(result);
  if (atoms) freebytes(atoms, (size_t)(count > 0 ? count : 0) * sizeof(atom));
  if (status != 0) lua_error(L);
}

// The body of the closures __index makes: upvalues proxy, name, method entry.
int proxy_object_method(lua_State *L) {
  if (!is_proxy_arg(L, lua_upvalueindex(1))) {
    raise_arg_error(L, 3, " argument 1 to zek.object_method must be userdata");
    return 0;
  }
  if (lua_type(L, lua_upvalueindex(2)) != LUA_TSTRING) {
    raise_arg_error(L, 3, " argument 2 to zek.object_method must be a string");
    return 0;
  }
  if (lua_type(L, lua_upvalueindex(3)) != LUA_TLIGHTUSERDATA) {
    raise_arg_error(L, 3, " invalid messlist");
    return 0;
  }
  void *object = proxy_object(L, lua_upvalueindex(1));
  symbol *name = gensym(lua_tostring(L, lua_upvalueindex(2)));
  t_tavo_method *entry = (t_tavo_method *)lua_touserdata(L, lua_upvalueindex(3));
  long count = 0;
  size_t size = 0;
  atom *atoms = lua_values_to_atoms(L, 2, &count, &size); // the receiver is not an argument
  atom result;
  result.type = TAVO_NOTHING;
  result.value.as_obj = NULL;
  if (object) object_method_typedfun(object, entry, name, count, atoms, &result);
  // Released before the result is pushed: pushing may run out of memory.
  if (atoms) zek_freebytes(atoms, size);
  switch (result.type) {
  case TAVO_LONG:
  case TAVO_FLOAT:
  case TAVO_SYM: push_atom_value(L, &result); break;
  case TAVO_OBJ: push_object_result(L, result.value.as_obj); break;
  default: lua_pushnil(L); break;
  }
  return 1;
}

// ---- attribute get ------------------------------------------------------

// A table of an array attribute's elements; capacity is the attribute's
// "getsize", the element count what the host getter reports.
static void push_array_attribute(lua_State *L, void *object, symbol *name, t_tavo_object *attr,
                                 symbol *type) {
  size_t width;
  if (type == _zek_sym_char) width = 1;
  else if (type == _zek_sym_long) width = sizeof(t_tavo_long);
  else if (type == _zek_sym_float32 || type == _zek_sym_float64) width = sizeof(float);
  else if (type == _zek_sym_symbol) width = sizeof(symbol *);
  else width = 0;
  long capacity = (long)(intptr_t)zek_object_method(attr, "getsize");
  if (!width || capacity <= 0) {
    lua_newtable(L);
    return;
  }
  // A Lua buffer: running out of memory while the table fills leaves nothing to release.
  void *buf = lua_newuserdata(L, (size_t)capacity * width);
  long n;
  if (type == _zek_sym_char) n = zek_attr_getchar_array(object, name, capacity, (unsigned char *)buf);
  else if (type == _zek_sym_long) n = zek_attr_getlong_array(object, name, capacity, (t_tavo_long *)buf);
  else if (type == _zek_sym_symbol) n = zek_attr_getsym_array(object, name, capacity, (symbol **)buf);
  else n = zek_attr_getfloat_array(object, name, capacity, (float *)buf);
  if (n < 0) n = 0;
  if (n > capacity) n = capacity;
  lua_createtable(L, (int)n, 0);
  for (long i = 0; i < n; i++) {
    if (type == _zek_sym_char) {
      lua_pushnumber(L, ((unsigned char *)buf)[i]);
    } else if (type == _zek_sym_long) {
      lua_pushnumber(L, ((t_tavo_long *)buf)[i]);
    } else if (type == _zek_sym_symbol) {
      symbol *s = ((symbol **)buf)[i];
      lua_pushstring(L, s && s->name ? s->name : "");
    } else {
      lua_pushnumber(L, ((float *)buf)[i]);
    }
    lua_rawseti(L, -2, (int)(i + 1));
  }
  lua_remove(L, -2);
}

// A generic attribute: its own getter fills a buffer of atoms.
static void push_generic_attribute(lua_State *L, void *object, t_tavo_object *attr) {
  const size_t size = ATTRIBUTE_GET_ATOMS * sizeof(atom);
  atom *buf = (atom *)zek_getbytes(size);
  if (!buf) {
    lua_pushnil(L);
    return;
  }
  long count = ATTRIBUTE_GET_ATOMS;
  atom *atoms = buf;
  zek_object_method(attr, "get", object, &count, &atoms);
  if (atoms == buf) {
    if (count > ATTRIBUTE_GET_ATOMS) count = ATTRIBUTE_GET_ATOMS;
    atoms_to_lua_value(L, count, buf);
  } else { // the getter made its own array: ours is unused, its own is ours to free
    atoms_to_lua_value(L, count, atoms);
    if (atoms) zek_freebytes(atoms, (size_t)(count > 0 ? count : 0) * sizeof(atom));
  }
  zek_freebytes(buf, size);
}

// Pushes the value of an attribute by its descriptor's class and type.
static void push_attribute_value(lua_State *L, void *object, symbol *name, t_tavo_object *attr) {
  symbol *classname = zek_object_classname(attr);
  symbol *type = (symbol *)zek_object_method(attr, "gettype");
  if (classname == _zek_sym_zek_attr_offset) {
    if (type == _zek_sym_long || type == _zek_sym_char) {
      lua_pushnumber(L, zek_attr_getlong(object, name));
    } else if (type == _zek_sym_float32 || type == _zek_sym_float64) {
      lua_pushnumber(L, zek_attr_getfloat(object, name));
    } else if (type == _zek_sym_symbol) {
      symbol *s = zek_attr_getsym(object, name);
      if (s && s->name) lua_pushstring(L, s->name);
      else lua_pushnil(L);
    } else {
      lua_pushnil(L);
    }
  } else if (classname == _zek_sym_zek_attr_offset_array) {
    push_array_attribute(L, object, name, attr, type);
  } else if (classname && classname == gensym("attribute")) {
    push_generic_attribute(L, object, attr);
  } else {
    lua_pushnil(L);
  }
}

// Says which attribute the object lacks, and the near names among its attributes and methods
// (the tables of the proxy's metatable, at index 1).
static void note_missing_attribute(lua_State *L, void *object, const char *name) {
  char attributes[256] = "", methods[256] = "", text[768];
  if (lua_getmetatable(L, 1)) {
    lua_getfield(L, -1, "attributes");
    if (lua_istable(L, -1)) near_names(L, -1, name, -1, attributes, sizeof attributes);
    lua_getfield(L, -2, "methods");
    if (lua_istable(L, -1)) near_names(L, -1, name, -1, methods, sizeof methods);
    lua_pop(L, 3);
  }
  const char *both = attributes[0] && methods[0] ? ", " : "";
  symbol *classname = zek_object_classname(object);
  snprintf(text, sizeof text, "%s has no attribute %s%s%s%s%s", classname ? classname->name : "the object", name,
           attributes[0] || methods[0] ? "; near names: " : "", attributes, both, methods);
  tavo_note_text(object, text);
}

int proxy_getattribute(lua_State *L) {
  if (!is_proxy_arg(L, 1)) {
    raise_arg_error(L, 3, " invalid argument 1 to zek.getattribute, must be userdata");
    return 0;
  }
  if (lua_type(L, 2) != LUA_TSTRING) {
    raise_arg_error(L, 3, " invalid argument 2 to zek.getattribute, must be a string");
    return 0;
  }
  void *object = proxy_object(L, 1);
  symbol *name = gensym(lua_tostring(L, 2));
  t_tavo_object *attr = object ? zek_object_attr_get(object, name) : NULL;
  if (!attr) {
    post("Invalid Zektor object or attribute");
    if (object) note_missing_attribute(L, object, name->name);
    lua_pushnil(L);
    return 1;
  }
  push_attribute_value(L, object, name, attr);
  return 1;
}

// ---- attribute set ------------------------------------------------------

// Sets an array attribute from the table at idx, by the attribute's type.
static void set_array_attribute(lua_State *L, int idx, void *object, symbol *name,
                                symbol *type) {
  size_t width;
  if (type == _zek_sym_char) width = 1;
  else if (type == _zek_sym_long) width = sizeof(t_tavo_long);
  else if (type == _zek_sym_float32) width = sizeof(float);
  else if (type == _zek_sym_float64) width = sizeof(double);
  else if (type == _zek_sym_symbol) width = sizeof(symbol *);
  else return;
  size_t n = lua_objlen(L, idx);
  if (n > INT32_MAX) return;
  size_t size = (n ? n : 1) * width;
  void *buf = zek_getbytes(size);
  if (!buf) return;
  for (size_t i = 0; i < n; i++) {
    lua_rawgeti(L, idx, (int)(i + 1));
    if (type == _zek_sym_char) {
      ((unsigned char *)buf)[i] = (unsigned char)(lua_tointeger(L, -1) & 0xff);
    } else if (type == _zek_sym_long) {
      ((t_tavo_long *)buf)[i] = (t_tavo_long)lua_tointeger(L, -1);
    } else if (type == _zek_sym_float32) {
      ((float *)buf)[i] = (float)lua_tonumber(L, -1);
    } else if (type == _zek_sym_float64) {
      ((double *)buf)[i] = (double)lua_tonumber(L, -1);
    } else {
      const char *text = lua_tostring(L, -1);
      ((symbol **)buf)[i] = gensym(text ? text : "");
    }
    lua_pop(L, 1);
  }
  long count = (long)n;
  if (type == _zek_sym_char) zek_attr_setchar_array(object, name, count, (unsigned char *)buf);
  else if (type == _zek_sym_long) zek_attr_setlong_array(object, name, count, (t_tavo_long *)buf);
  else if (type == _zek_sym_float32) zek_attr_setfloat_array(object, name, count, (float *)buf);
  else if (type == _zek_sym_float64) zek_attr_setdouble_array(object, name, count, (double *)buf);
  else zek_attr_setsym_array(object, name, count, (symbol **)buf);
  zek_freebytes(buf, size);
}

int proxy_attribute(lua_State *L) {
  if (!is_proxy_arg(L, 1)) {
    raise_arg_error(L, 3, " invalid argument 1 for zek.attribute, must be userdata");
    return 0;
  }
  if (!lua_isstring(L, 2)) {
    raise_arg_error(L, 3, " invalid argument 2 for zek.attribute, must be string");
    return 0;
  }
  void *object = proxy_object(L, 1);
  symbol *name = gensym(lua_tostring(L, 2));
  t_tavo_object *attr = object ? zek_object_attr_get(object, name) : NULL;
  if (!attr) return 0;
  symbol *type = (symbol *)zek_object_method(attr, "gettype");
  switch (lua_type(L, 3)) {
  case LUA_TNUMBER:
    if (type == _zek_sym_char || type == _zek_sym_long)
      zek_attr_setlong(object, name, (t_tavo_long)lua_tointeger(L, 3));
    else if (type == _zek_sym_float32 || type == _zek_sym_float64)
      zek_attr_setfloat(object, name, (t_tavo_float)lua_tonumber(L, 3));
    break;
  case LUA_TSTRING: zek_attr_setsym(object, name, gensym(lua_tostring(L, 3))); break;
  case LUA_TTABLE: set_array_attribute(L, 3, object, name, type); break;
  default: break;
  }
  return 0;
}

// ---- index --------------------------------------------------------------

// __index(proxy, key): a tavo_fn closure, an extra tavo_fn closure, or the attribute's value.
int proxy_index(lua_State *L) {
  lua_settop(L, 2);
  if (lua_getmetatable(L, 1)) {
    // stack: proxy, key, metatable
    rawget_field(L, 3, "methods");
    if (lua_istable(L, 4)) {
      lua_pushvalue(L, 2);
      lua_rawget(L, 4);
      if (!lua_isnil(L, 5)) {
        lua_pushvalue(L, 1);
        lua_pushvalue(L, 2);
        lua_pushvalue(L, 5);
        lua_pushcclosure(L, proxy_object_method, 3);
        return 1;
      }
    }
    lua_settop(L, 3);
    rawget_field(L, 3, "zek_methods");
    if (lua_istable(L, 4)) {
      lua_pushvalue(L, 2);
      lua_rawget(L, 4);
      if (lua_iscfunction(L, 5)) {
        lua_CFunction f = lua_tocfunction(L, 5);
        lua_pushvalue(L, 1);
        lua_pushcclosure(L, f, 1);
        return 1;
      }
      if (!lua_isnil(L, 5)) return 1;
    }
    lua_settop(L, 2);
  }
  // In this frame, as the attribute get itself: its level-3 errors name the caller of the
  // code that indexed.
  return proxy_getattribute(L);
}

// ---- zek.new, zek.classname, zek.class ----------------------------------

// The proxy of a new owned object (argument 1, light userdata), run protected by zekmod_new.
int push_new_proxy(lua_State *L) {
  push_object_proxy(L, lua_touserdata(L, 1), true);
  return 1;
}

int zekmod_new(lua_State *L) {
  size_t length = 0;
  const char *boxname = luaL_checklstring(L, 1, &length);
  int nargs = lua_gettop(L);
  if (length > ZEK_NEW_NAME_MAX) {
    raise_arg_error(L, 2, " argument 1 for zek.new must be at most 255 characters long");
    return 0;
  }
  if (nargs > 1 && !lua_isnil(L, 2) && !lua_isstring(L, 2)) {
    raise_arg_error(L, 2, " argument 2 for zek.new must be a string or a number");
    return 0;
  }
  char classname_text[ZEK_NEW_NAME_MAX + 1];
  std::memcpy(classname_text, boxname, length + 1);
  for (char *c = classname_text; *c; c++)
    if (*c == '.') *c = '_';
  symbol *classname = gensym(classname_text);

  // Loading the box's external registers the class; a throw-away instance does that.
  if (!class_findbyname(gensym(TAVO_NS_ZEKTOR), classname)) {
    void *instance = newinstance(gensym(boxname), 0, NULL);
    if (instance) {
      class_findbyname(gensym(TAVO_NS_ZEKTOR), classname);
      freeobject(instance);
    }
  }
  if (std::strcmp(boxname, "zek.matrix") == 0) {
    raise_arg_error(L, 2, " use the zek.matrix constructor to create matrices");
    return 0;
  }
  if (std::strcmp(boxname, "zek.submatrix") == 0) {
    raise_arg_error(L, 2, " use the zek.submatrix constructor to create submatrices");
    return 0;
  }
  void *object;
  if (nargs > 1) {
    if (lua_isnil(L, 2)) {
      raise_arg_error(L, 2, " Error: trying to pass nil argument to constructor");
      return 0;
    }
    symbol *arg = gensym(lua_tostring(L, 2));
    lua_pushcfunction(L, push_new_proxy); // may raise: before the object exists
    object = zek_object_new(classname, arg);
  } else {
    lua_pushcfunction(L, push_new_proxy);
    object = zek_object_new(classname);
  }
  if (!object) {
    raise_arg_error(L, 2, " %s is not a valid Zektor object name", boxname);
    return 0;
  }
  // Lua may run out of memory making the proxy; the object must not outlive that.
  lua_pushlightuserdata(L, object);
  if (lua_pcall(L, 1, 1, 0) != 0) {
    zek_object_free(object);
    lua_error(L);
  }
  return 1;
}

int zekmod_classname(lua_State *L) {
  if (!is_proxy_arg(L, 1)) {
    raise_arg_error(L, 2, " argument 1 for zek.classname must be a zektor object");
    return 0;
  }
  void *object = proxy_object(L, 1);
  symbol *classname = object ? zek_object_classname(object) : NULL;
  if (classname && classname->name) lua_pushstring(L, classname->name);
  else lua_pushnil(L);
  return 1;
}

int zekmod_class(lua_State *L) {
  if (!is_proxy_arg(L, 1)) {
    raise_arg_error(L, 2, " argument 1 for zek.class must be a zektor object");
    return 0;
  }
  return 1;
}
