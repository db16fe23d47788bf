// submatrix_wrapper.cpp: the class zek_submatrix_wrapper (a submatrix operator with its own
// view matrix, the operator's attributes and methods mirrored and forwarded) and zek.submatrix.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bridge/bridge.h"
#include "common/class_symbols.h"
#include "host/zek_matrix.h"

// The most arguments a forwarded call carries; a call with more is refused.
#define FORWARD_MAX_ARGS 256

#pragma pack(push, 2)
typedef struct zek_submatrix_wrapper {
  t_tavo_object ob;
  void *obex;
  symbol *name;    // the internal matrix's registered name
  void *submatrix; // the operator, or NULL
  void *matrix;    // the internal matrix: a view with no data of its own
} t_zek_submatrix_wrapper;
#pragma pack(pop)

static t_tavo_class *wrapper_class = NULL;
static symbol *s_assist, *s_preset, *s_wrapper, *s_usercanset, *s_usercanget;

static void *wrapper_new(symbol *, long, atom *) {
  t_zek_submatrix_wrapper *x = (t_zek_submatrix_wrapper *)object_alloc(wrapper_class);
  if (!x) return NULL;
  x->name = zek_gl_lua_sym.nothing;
  x->submatrix = zek_object_new(gensym("zek_submatrix"));
  t_zek_matrix_info info;
  zek_matrix_info_default(&info);
  info.type = _zek_sym_char;
  info.planecount = 4;
  symbol *name = zek_symbol_unique();
  x->name = name;
  void *made = zek_object_new(zek_gl_lua_sym.zek_matrix, &info);
  void *matrix = made ? zek_object_method(made, "register", name) : NULL;
  if (!matrix) {
    error("could not allocate internal matrix!");
    if (made) zek_object_free(made); // unregistered, it would belong to nobody
  }
  x->matrix = matrix;
  zek_object_attach(name, x);
  if (matrix) {
    zek_object_method(matrix, "getinfo", &info);
    zek_object_method(matrix, "freedata");
    info.flags = ZEK_MATRIX_DATA_REFERENCE;
    info.size = 0;
    zek_object_method(matrix, "setinfo_ex", &info);
    zek_object_method(matrix, "data", (void *)NULL);
  }
  return x;
}

static void wrapper_free(t_zek_submatrix_wrapper *x) {
  zek_object_detach(x->name, x);
  void *matrix = x->matrix, *submatrix = x->submatrix;
  x->matrix = x->submatrix = NULL;
  if (matrix) zek_object_free(matrix);
  if (submatrix) zek_object_free(submatrix);
}

// The matrix an atom names: a registered name, or the object itself; NULL when it is none.
static void *input_of(const atom *a) {
  void *input = NULL;
  if (a->type == TAVO_SYM) {
    symbol *name = zek_atom_getsym(a);
    if (name == zek_gl_lua_sym.nothing) return NULL;
    input = zek_object_findregistered(name);
  } else if (a->type == TAVO_OBJ) {
    input = zek_atom_getobj(a);
    if (input && tavo_object_is_live(input) && zek_object_classname(input) == zek_gl_lua_sym.zek_matrix_wrapper)
      input = zek_object_method(input, zek_gl_lua_sym.getmatrix);
  }
  if (!input || !tavo_object_is_live(input) || !zek_object_method(input, "class_zek_matrix")) return NULL;
  return input;
}

// frommatrix name: the operator makes the internal matrix a view of the named matrix.
static t_tavo_err wrapper_frommatrix(t_zek_submatrix_wrapper *x, symbol *, long count, atom *atoms, atom *) {
  if (count == 0 || !atoms) return TAVO_ERR_NONE;
  void *input = input_of(atoms);
  if (!input || !x->submatrix || !x->matrix) return TAVO_ERR_NONE;
  void *inputs = zek_object_new(gensym("zek_linklist"));
  void *outputs = zek_object_new(gensym("zek_linklist"));
  if (inputs && outputs) {
    zek_object_method(inputs, "append", input);
    zek_object_method(outputs, "append", x->matrix);
    zek_object_method(x->submatrix, zek_gl_lua_sym.matrix_calc, inputs, outputs);
  }
  if (inputs) zek_object_method(inputs, "chuck");
  if (outputs) zek_object_method(outputs, "chuck");
  return TAVO_ERR_NONE;
}

static void *wrapper_getsubmatrix(t_zek_submatrix_wrapper *x) { return x->submatrix; }

// setcell: runs from the deferred queue, after the caller has returned.
static void *wrapper_setcell(t_zek_submatrix_wrapper *x, symbol *s, long count, atom *atoms) {
  // A typed message sent by name: the selector, then the count and the atoms.
  if (x->matrix) zek_object_method(x->matrix, s, s, count, atoms);
  return NULL;
}

// A mirrored method: the call goes to the operator, a wrapper among the arguments standing
// for its own operator.
static t_tavo_err wrapper_forward(t_zek_submatrix_wrapper *x, symbol *s, long count, atom *atoms, atom *result) {
  if (!x->submatrix) return TAVO_ERR_GENERIC;
  if (count > FORWARD_MAX_ARGS) {
    error("zek_submatrix_wrapper: %s takes at most %d arguments, %ld given", s ? s->name : "", FORWARD_MAX_ARGS,
          count);
    return TAVO_ERR_GENERIC;
  }
  atom buffer[FORWARD_MAX_ARGS];
  for (long i = 0; i < count; i++) {
    buffer[i] = atoms[i];
    void *o = atoms[i].type == TAVO_OBJ ? zek_atom_getobj(&atoms[i]) : NULL;
    if (o && tavo_object_is_live(o) && object_classname(o) == s_wrapper)
      atom_setobj(&buffer[i], ((t_zek_submatrix_wrapper *)o)->submatrix);
  }
  return object_method_typed(x->submatrix, s, count, count > 0 ? buffer : NULL, result);
}

static t_tavo_err wrapper_attr_get(t_zek_submatrix_wrapper *x, t_tavo_object *attr, long *count, atom **atoms) {
  if (!x->submatrix || !attr) return TAVO_ERR_GENERIC;
  symbol *name = (symbol *)object_method(attr, "getname");
  return object_attr_getvalueof(x->submatrix, name, count, atoms);
}

static t_tavo_err wrapper_attr_set(t_zek_submatrix_wrapper *x, t_tavo_object *attr, long count, atom *atoms) {
  if (!x->submatrix || !attr) return TAVO_ERR_GENERIC;
  symbol *name = (symbol *)object_method(attr, "getname");
  return object_attr_setvalueof(x->submatrix, name, count, atoms);
}

// The operator's user attributes, as attributes that forward to it.
static void mirror_attributes(t_tavo_class *c, t_tavo_class *op) {
  long count = 0;
  symbol **names = NULL;
  if (hashtab_getkeys(tavo_class_attr_table(op), &count, &names) != TAVO_ERR_NONE || !names) return;
  for (long i = 0; i < count; i++) {
    t_tavo_object *attr = class_attr_get(op, names[i]);
    if (!attr) continue;
    bool canset = object_method(attr, s_usercanset, (void *)NULL) != NULL;
    bool canget = object_method(attr, s_usercanget, (void *)NULL) != NULL;
    if (!canset && !canget) continue;
    long flags = (canset ? 0 : ZEK_ATTR_SET_OPAQUE_USER) | (canget ? 0 : ZEK_ATTR_GET_OPAQUE_USER);
    symbol *type = (symbol *)object_method(attr, "gettype");
    class_addattr(c, attribute_new(names[i]->name, type, flags, TAVO_METHOD(wrapper_attr_get),
                                   TAVO_METHOD(wrapper_attr_set)));
  }
  freebytes(names, (size_t)count * sizeof(symbol *));
}

// True when name is one of the operator's attribute messages ("dim", "getdim"), which the
// attributes above stand for.
static bool is_attribute_message(t_tavo_class *op, symbol *name) {
  if (class_attr_get(op, name)) return true;
  return std::strncmp(name->name, "get", 3) == 0 && name->name[3] && class_attr_get(op, gensym(name->name + 3));
}

// The operator's public methods (and private ones with a typed form), as forwarding methods.
static void mirror_methods(t_tavo_class *c, t_tavo_class *op) {
  t_tavo_method *entry = tavo_class_methods(op);
  if (!entry || !entry->name) return;
  for (entry++; entry->name; entry++) {
    t_tavo_method *chosen = entry;
    if (entry->kinds[0] == TAVO_PRIVATE) {
      t_tavo_method *typed = class_typedwrapper_get(op, entry->name);
      if (typed) chosen = typed;
    }
    if (!chosen->name || chosen->kinds[0] == TAVO_PRIVATE) continue;
    if (entry->name == s_assist || entry->name == s_preset || is_attribute_message(op, entry->name)) continue;
    class_addmethod(c, TAVO_METHOD(wrapper_forward), entry->name->name, TAVO_VARARGS_RESULT, 0);
  }
}

void setup_submatrix_wrapper_class(void) {
  symbol *zektor = gensym(TAVO_NS_ZEKTOR), *op_name = gensym("zek_submatrix");
  // The operator's class comes with its box: one throw-away box loads it.
  if (!class_findbyname(zektor, op_name)) {
    void *instance = newinstance(gensym("zek.submatrix"), 0, NULL);
    if (instance) {
      class_findbyname(zektor, op_name);
      freeobject(instance);
    }
  }
  t_tavo_class *c = class_new("zek_submatrix_wrapper", TAVO_METHOD(wrapper_new), TAVO_METHOD(wrapper_free),
                              (long)sizeof(t_zek_submatrix_wrapper), NULL, TAVO_VARARGS, 0);
  class_obexoffset_set(c, (long)offsetof(t_zek_submatrix_wrapper, obex));
  class_addmethod(c, TAVO_METHOD(wrapper_frommatrix), "frommatrix", TAVO_VARARGS_RESULT, 0);
  class_addmethod(c, TAVO_METHOD(wrapper_getsubmatrix), "getsubmatrix", TAVO_PRIVATE, 0);
  class_addmethod(c, TAVO_METHOD(wrapper_setcell), "setcell", TAVO_VARARGS_DEFERRED, 0);
  t_tavo_object *name = (t_tavo_object *)zek_object_new(_zek_sym_zek_attr_offset, gensym("name"), gensym("symbol"),
                                                        0x08040002L, (void *)NULL, (void *)NULL,
                                                        (long)offsetof(t_zek_submatrix_wrapper, name));
  if (name) class_addattr(c, name);
  s_assist = gensym("assist");
  s_preset = gensym("preset");
  s_wrapper = gensym("zek_submatrix_wrapper");
  s_usercanset = gensym("usercanset");
  s_usercanget = gensym("usercanget");
  t_tavo_class *op = class_findbyname(zektor, op_name);
  if (!op) {
    error("zek_submatrix_wrapper: could not find zek_submatrix class");
  } else {
    mirror_attributes(c, op);
    mirror_methods(c, op);
  }
  class_register(zektor, c);
  wrapper_class = c;
}

// The proxy of a new owned wrapper (argument 1, light userdata), run protected by zekmod_submatrix.
static int push_wrapper_proxy(lua_State *L) {
  push_object_proxy(L, lua_touserdata(L, 1), true);
  return 1;
}

int zekmod_submatrix(lua_State *L) {
  lua_settop(L, 0);
  lua_pushcfunction(L, push_wrapper_proxy); // may raise: before the object exists
  void *wrapper = zek_object_new(s_wrapper ? s_wrapper : gensym("zek_submatrix_wrapper"));
  if (!wrapper) {
    raise_arg_error(L, 2, " unable to create zek.submatrix object");
    return 0;
  }
  lua_pushlightuserdata(L, wrapper);
  if (lua_pcall(L, 1, 1, 0) != 0) {
    zek_object_free(wrapper);
    lua_error(L);
  }
  return 1;
}
