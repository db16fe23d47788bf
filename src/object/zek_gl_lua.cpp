// zek_gl_lua.cpp: the render object class: record, methods, attributes, construction.
#include "object/zek_gl_lua.h"

#include "bridge/zek_module.h"

#include <lua.hpp>

#include <cstddef>
#include <cstring>

#include "bridge/zek_module.h"

// Defines the render object's class and the life of its instances. zek_gl_lua_class_init creates
// the class, keeps it in this variable for the constructor, add_attr and the keep test, and
// registers it once methods and attributes are in place. The constructor fills the record before
// building a Lua state; the destructor lets the script say goodbye, closes the state, then
// releases the rest. A release that arrives while script code runs is only noted in
// free_when_idle, and zek_gl_lua_free_if_released carries it out later.
t_tavo_class *zek_gl_lua_class = nullptr;

static const long attr_flags_lowpriority = ZEK_ATTR_GET_DEFER_LOW | ZEK_ATTR_SET_DEFER_LOW;
static const long attr_flags_readonly = attr_flags_lowpriority | ZEK_ATTR_SET_OPAQUE;
static const long attr_flags_hidden = ZEK_ATTR_GET_OPAQUE_USER | ZEK_ATTR_SET_OPAQUE_USER;

// One result atom for a custom getter, allocated when the caller brought none.
static bool getter_atom(long *ac, atom **av) {
  // The caller's array is used only when it has both a count and a pointer. With a count of 0, *av
  // is replaced by a new atom and the count becomes 1.
  if (*ac == 0 || *av == nullptr) {
    *ac = 1;
    *av = (atom *)zek_getbytes(sizeof(atom));
    // The count goes back to 0 so that it never announces an atom that was not allocated.
    if (!*av) {
      *ac = 0;
      return false;
    }
  }
  return true;
}

static t_tavo_err zek_gl_lua_context_get(t_zek_gl_lua *x, void *, long *ac, atom **av) {
  if (!getter_atom(ac, av)) return TAVO_ERR_NO_MEMORY;
  // The context handle is a pointer; the attribute reports its low 32 bits.
  x->context = (int32_t)(intptr_t)zek_gl_lua_drawinfo(x)->ctx;
  // The field is signed, so a low half with its top bit set reads as negative: 0x80000010 gives
  // -2147483632.
  zek_atom_setlong(*av, x->context);
  return TAVO_ERR_NONE;
}

static t_tavo_err zek_gl_lua_memsize_get(t_zek_gl_lua *x, void *, long *ac, atom **av) {
  if (!getter_atom(ac, av)) return TAVO_ERR_NO_MEMORY;
  // Lua counts in whole kilobytes, rounded down: a heap of 1500000 bytes reports 1464. Without a
  // state the value is 0.
  x->memsize = x->lua ? lua_gc(x->lua, LUA_GCCOUNT, 0) : 0;
  zek_atom_setlong(*av, x->memsize);
  return TAVO_ERR_NONE;
}

static t_tavo_err zek_gl_lua_gc_set(t_zek_gl_lua *x, void *, long ac, atom *av) {
  if (ac < 1 || !av) return TAVO_ERR_NONE;
  x->gc = zek_atom_getlong(av);
  // A state whose collector was switched differs from a newly built one, so the first load must
  // not take it over as it is.
  x->state_untouched = 0;
  if (x->lua) lua_gc(x->lua, x->gc ? LUA_GCRESTART : LUA_GCSTOP, 0);
  return TAVO_ERR_NONE;
}

static void *zek_gl_lua_drawinfo_method(t_zek_gl_lua *x) { return zek_gl_lua_drawinfo(x); }

// The render object's keep test for proxies that let go of it. One that a box owns stays,
// reported. One whose script runs or whose state closes is freed as soon as that ends: freeing
// it now would pull the state from under the running code or the finalisers.
static bool zek_gl_lua_keep(void *object) {
  // The order matters: the class is asked only of a live object, and the cast below relies on the
  // class having matched. False means this test has no reason to keep the object.
  if (!tavo_object_is_live(object) || tavo_object_class(object) != zek_gl_lua_class) return false;
  t_zek_gl_lua *x = (t_zek_gl_lua *)object;
  if (x->tavo_wrapper) {
    error("zek.gl.lua: a script can't free a render object that a box owns");
    return true;
  }
  if (x->entry_depth > 0 || x->closing > 0) {
    x->free_when_idle = 1;
    return true;
  }
  return false;
}

bool zek_gl_lua_free_if_released(t_zek_gl_lua *x) {
  // The box is tested again here because one may have taken the object after free_when_idle was
  // set.
  if (!x->free_when_idle || x->entry_depth > 0 || x->closing > 0 || x->tavo_wrapper) return false;
  // Cleared before the free, because the destructor enters the script once more for closebang.
  // With the flag still set, a call to this function after that entry would free x a second time.
  x->free_when_idle = 0;
  zek_object_free(x);
  return true;
}

void zek_gl_lua_close_state(t_zek_gl_lua *x) {
  x->state_untouched = 0;
  if (!x->lua) return;
  // closing is raised before the finalisers run and lowered only after x->lua is null, so x never
  // looks idle while it still points to a closed state.
  x->closing++;
  close_script_state(x->lua);
  x->lua = nullptr;
  x->closing--;
}

static void zek_gl_lua_tavo_wrapper(t_zek_gl_lua *x, void *wrapper) { x->tavo_wrapper = wrapper; }

// The outlet global sends its list to the box returned here; while this is null, outlet sends
// nothing.
static void *zek_gl_lua_gettavo_wrapper(t_zek_gl_lua *x) { return x->tavo_wrapper; }

static void *zek_gl_lua_new(symbol *dest_name) {
  t_zek_gl_lua *x = (t_zek_gl_lua *)zek_object_alloc(zek_gl_lua_class);
  if (!x) return nullptr;
  zek_ob3d_new(x, dest_name ? dest_name : _zek_sym_nothing);
  x->tavo_wrapper = nullptr;
  x->lua = nullptr;
  x->file = _zek_sym_nothing;
  x->path = 0;
  x->text = nullptr;
  x->filewatcher = nullptr;
  x->text_size = 0;
  x->autowatch = 1;
  x->context = 0;
  x->drawinfo_align = 0;
  // Until a context is filled in, the context attribute therefore reads 0.
  memset(zek_gl_lua_drawinfo(x), 0, sizeof(t_zek_gl_drawinfo));
  x->lua_unique_name = zek_symbol_unique();
  x->autogarbage = 0;
  x->gc = 1;
  x->memsize = 0;
  x->inlets = 1;
  x->outlets = 1;
  x->last_inlet = 0;
  x->entry_depth = 0;
  x->closing = 0;
  x->free_when_idle = 0;
  x->loading = 0;
  x->pending_file = nullptr;
  x->pending_from_load = 0;
  x->load_queued = 0;
  x->chain_length = 0;
  // Comes after the fields are set, since the build receives x and may read them.
  build_lua_state(x);
  // Set after the build, so that nothing done during it counts as a change. If no state could be
  // made, the object still exists, with x->lua null and this flag 0.
  x->state_untouched = x->lua != nullptr;
  return x;
}

static void zek_gl_lua_free(t_zek_gl_lua *x) {
  // The hook needs the state open, so it runs before the close.
  zek_gl_lua_hook(x, "closebang");
  zek_gl_lua_close_state(x);
  if (x->text) {
    sysmem_lockhandle(x->text, 0);
    sysmem_freehandle(x->text);
    x->text = nullptr;
  }
  if (x->filewatcher) {
    freeobject(x->filewatcher);
    x->filewatcher = nullptr;
  }
  // Released last: closebang and the finalisers run while the ob3d part still exists.
  zek_ob3d_free(x);
}

static void add_attr(const char *name, symbol *type, long flags, tavo_fn get, tavo_fn set,
                     size_t offset) {
  t_tavo_object *attr = (t_tavo_object *)zek_object_new(_zek_sym_zek_attr_offset, gensym(name), type, flags,
                                                        get, set, (long)offset);
  // An attribute that could not be created is skipped, and the class goes on without it.
  if (attr) zek_class_addattr(zek_gl_lua_class, attr);
}

void zek_gl_lua_class_init(void) {
  intern_class_symbols();
  setup_submatrix_wrapper_class();
  t_tavo_class *c = zek_class_new("zek_gl_lua", TAVO_METHOD(zek_gl_lua_new), TAVO_METHOD(zek_gl_lua_free),
                                  (long)sizeof(t_zek_gl_lua), TAVO_NOTHING, 0);
  // Must be set before the add_attr calls below, which add to the class through this variable.
  zek_gl_lua_class = c;
  zek_ob3d_setup(c, (long)offsetof(t_zek_gl_lua, ob3d), ZEK_OB3D_FLAGS_NONE);

  zek_class_addmethod(c, TAVO_METHOD(zek_object_register), "register", TAVO_PRIVATE, 0);
  zek_class_addmethod(c, TAVO_METHOD(zek_gl_lua_call), "call", TAVO_VARARGS, 0);
  zek_class_addmethod(c, TAVO_METHOD(zek_gl_lua_call_list), "call_list", TAVO_VARARGS, 0);
  zek_class_addmethod(c, TAVO_METHOD(zek_gl_lua_ob3d_draw), "ob3d_draw", TAVO_PRIVATE, 0);
  zek_class_addmethod(c, TAVO_METHOD(zek_gl_lua_dest_changed), "dest_changed", TAVO_PRIVATE, 0);
  zek_class_addmethod(c, TAVO_METHOD(zek_gl_lua_dest_closing), "dest_closing", TAVO_PRIVATE, 0);
  zek_class_addmethod(c, TAVO_METHOD(zek_gl_lua_filechanged), "filechanged", TAVO_PRIVATE, 0);
  zek_class_addmethod(c, TAVO_METHOD(zek_gl_lua_drawinfo_method), "drawinfo", TAVO_PRIVATE, 0);
  zek_class_addmethod(c, TAVO_METHOD(zek_gl_lua_loadbang), "loadbang", TAVO_PRIVATE, 0);
  zek_class_addmethod(c, TAVO_METHOD(zek_gl_lua_tavo_wrapper), "tavo_wrapper", TAVO_PRIVATE, 0);
  zek_class_addmethod(c, TAVO_METHOD(zek_gl_lua_gettavo_wrapper), "gettavo_wrapper", TAVO_PRIVATE, 0);

  add_attr("autowatch", _zek_sym_long, attr_flags_lowpriority, nullptr,
           TAVO_METHOD(zek_gl_lua_autowatch_set), offsetof(t_zek_gl_lua, autowatch));
  add_attr("file", _zek_sym_symbol, attr_flags_lowpriority, nullptr, TAVO_METHOD(zek_gl_lua_file_set),
           offsetof(t_zek_gl_lua, file));
  add_attr("autogarbage", _zek_sym_long, attr_flags_lowpriority, nullptr, nullptr,
           offsetof(t_zek_gl_lua, autogarbage));
  add_attr("gc", _zek_sym_long, attr_flags_lowpriority, nullptr, TAVO_METHOD(zek_gl_lua_gc_set),
           offsetof(t_zek_gl_lua, gc));
  // The getter also stores its result in the field at this offset, so the field holds the value of
  // the last query.
  add_attr("memsize", _zek_sym_long, attr_flags_readonly, TAVO_METHOD(zek_gl_lua_memsize_get), nullptr,
           offsetof(t_zek_gl_lua, memsize));
  add_attr("context", _zek_sym_long, attr_flags_readonly, TAVO_METHOD(zek_gl_lua_context_get), nullptr,
           offsetof(t_zek_gl_lua, context));
  add_attr("last_inlet", _zek_sym_long, attr_flags_readonly, nullptr, nullptr,
           offsetof(t_zek_gl_lua, last_inlet));
  add_attr("inlets", _zek_sym_long, attr_flags_hidden, nullptr, nullptr,
           offsetof(t_zek_gl_lua, inlets));
  add_attr("outlets", _zek_sym_long, attr_flags_hidden, nullptr, nullptr,
           offsetof(t_zek_gl_lua, outlets));
  add_attr("lua_unique_name", _zek_sym_symbol, attr_flags_hidden, nullptr, nullptr,
           offsetof(t_zek_gl_lua, lua_unique_name));

  set_proxy_keep_test(zek_gl_lua_keep);

  zek_class_register(c);
  set_listener_entry_hooks({listener_entry_enter, listener_entry_leave});
}
