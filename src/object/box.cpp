// box.cpp: the box "zek.gl.lua", which wraps one render object: inlets, outlets and incoming
// messages.
#include <cstring>

#include "object/zek_gl_lua.h"

static const long max_ports = 8;
static const long atom_buffer_atoms = 1024;
// outlet_anything counts its atoms in a short.
static const long max_message_atoms = 32767;

// The box's record. inlet_count and outlet_count are the ports the box made, the render
// object's inlets and outlets attributes clamped to 1..8 (the attributes keep what was asked
// for). lua_unique_name is a copy taken at creation, part of the record as the box is laid
// out; the plug-in reads the render object's own. The two arrays come from getbytes and the
// atom buffer from zek_getbytes, as the box is laid out; each block goes back to the family
// it came from.
#pragma pack(push, 2)
struct t_zek_gl_lua_box {
  t_tavo_object header;
  void *obex; // the host's record of the box: the render object and the dump outlet
  void **proxies;
  long inlet_number;
  void **outlet_array;
  atom *atom_buffer;
  int32_t inlet_count;
  int32_t outlet_count;
  symbol *lua_unique_name;
  long atom_buffer_size; // atoms the buffer holds; grows for longer messages
};
#pragma pack(pop)

static t_tavo_class *zek_gl_lua_box_class = nullptr;

// The proxies write the inlet number through a pointer: keep that field aligned.
static_assert(offsetof(t_zek_gl_lua_box, inlet_number) % alignof(long) == 0);
static long *inlet_number_slot(t_zek_gl_lua_box *x) {
  return (long *)((char *)x + offsetof(t_zek_gl_lua_box, inlet_number));
}

static long clamp_ports(long n) { return n < 1 ? 1 : (n > max_ports ? max_ports : n); }

static void *box_new(symbol *, long ac, atom *av) {
  symbol *dest_name = _zek_sym_nothing;
  t_zek_gl_lua_box *x =
      (t_zek_gl_lua_box *)tavo_zek_obex_new(zek_gl_lua_box_class, gensym("zek_gl_lua"));
  if (!x) return nullptr;
  x->proxies = nullptr;
  x->outlet_array = nullptr;
  x->atom_buffer = nullptr;
  x->inlet_count = 0;
  x->outlet_count = 0;
  x->atom_buffer_size = 0;
  x->inlet_number = 0;
  long leading = tavo_zek_attr_args_offset((short)ac, av);
  if (leading > 0) zek_atom_arg_getsym(&dest_name, 0, ac, av);

  void *object = zek_object_new(gensym("zek_gl_lua"), dest_name);
  if (!object) {
    error("zek.gl.lua: could not allocate object");
    freeobject(x);
    return nullptr;
  }
  tavo_zek_obex_zekob_set(x, object);
  tavo_zek_obex_dumpout_set(x, outlet_new(x, nullptr));
  tavo_zek_attr_args(x, (short)ac, av);

  x->inlet_count = (int32_t)clamp_ports(zek_attr_getlong(object, gensym("inlets")));
  x->outlet_count = (int32_t)clamp_ports(zek_attr_getlong(object, gensym("outlets")));
  x->lua_unique_name = zek_attr_getsym(object, gensym("lua_unique_name"));
  zek_object_method(object, "tavo_wrapper", (void *)x);
  tavo_zek_ob3d_attach(x, object, outlet_new(x, "zek_matrix"));

  x->outlet_array = (void **)getbytes((size_t)x->outlet_count * sizeof(void *));
  if (x->outlet_array) {
    for (long i = x->outlet_count - 1; i >= 0; i--) x->outlet_array[i] = outlet_new(x, nullptr);
  }
  if (x->inlet_count > 1) {
    x->proxies = (void **)getbytes((size_t)(x->inlet_count - 1) * sizeof(void *));
    if (x->proxies) {
      for (long k = x->inlet_count - 1; k >= 1; k--)
        x->proxies[k - 1] = proxy_new(x, k, inlet_number_slot(x));
    }
  }
  x->atom_buffer = (atom *)zek_getbytes((size_t)atom_buffer_atoms * sizeof(atom));
  if (x->atom_buffer) x->atom_buffer_size = atom_buffer_atoms;
  return x;
}

static void box_free(t_zek_gl_lua_box *x) {
  void *object = tavo_zek_obex_zekob_get(x);
  tavo_zek_ob3d_detach(x, object);
  if (object) zek_object_free(object);
  if (x->atom_buffer) zek_freebytes(x->atom_buffer, (size_t)x->atom_buffer_size * sizeof(atom));
  if (x->outlet_array) freebytes(x->outlet_array, (size_t)x->outlet_count * sizeof(void *));
  if (x->proxies) {
    for (long k = 0; k < x->inlet_count - 1; k++) freeobject(x->proxies[k]);
    freebytes(x->proxies, (size_t)(x->inlet_count - 1) * sizeof(void *));
  }
  tavo_zek_obex_free(x);
}

// Makes room for count atoms; false (with a console error) when the message cannot go out whole.
static bool reserve_atoms(t_zek_gl_lua_box *x, long count) {
  if (count <= x->atom_buffer_size) return true;
  if (count > max_message_atoms) {
    error("zek.gl.lua: a message of %ld atoms is too long for an outlet (at most %ld)", count,
          max_message_atoms);
    return false;
  }
  atom *grown = (atom *)zek_getbytes((size_t)count * sizeof(atom));
  if (!grown) {
    error("zek.gl.lua: out of memory for a message of %ld atoms", count);
    return false;
  }
  if (x->atom_buffer) zek_freebytes(x->atom_buffer, (size_t)x->atom_buffer_size * sizeof(atom));
  x->atom_buffer = grown;
  x->atom_buffer_size = count;
  return true;
}

static void box_out_list(t_zek_gl_lua_box *x, long index, long count, atom *atoms) {
  if (count < 0 || (count > 0 && !atoms)) count = 0;
  if (index < 0 || index >= x->outlet_count || !x->outlet_array) {
    error("trying to index outlet %ld, does not exist", index);
    return;
  }
  if (!reserve_atoms(x, count)) return;
  if (count > 0) memcpy(x->atom_buffer, atoms, (size_t)count * sizeof(atom));
  void *out = x->outlet_array[index];
  if (count > 0 && x->atom_buffer[0].type == TAVO_SYM)
    outlet_anything(out, zek_atom_getsym(&x->atom_buffer[0]), (short)(count - 1),
                    x->atom_buffer + 1);
  else
    outlet_anything(out, _zek_sym_list, (short)count, x->atom_buffer);
}

static void box_int(t_zek_gl_lua_box *x, long n) {
  atom av[2];
  zek_atom_setsym(&av[0], zek_gl_lua_msg.msg_int);
  zek_atom_setlong(&av[1], (t_tavo_long)n);
  zek_object_method(tavo_zek_obex_zekob_get(x), zek_gl_lua_msg.call, zek_gl_lua_msg.call, 2L, av);
}

static void box_float(t_zek_gl_lua_box *x, double f) {
  atom av[2];
  zek_atom_setsym(&av[0], zek_gl_lua_msg.msg_float);
  zek_atom_setfloat(&av[1], f);
  zek_object_method(tavo_zek_obex_zekob_get(x), zek_gl_lua_msg.call, zek_gl_lua_msg.call, 2L, av);
}

static void box_list(t_zek_gl_lua_box *x, symbol *, long ac, atom *av) {
  zek_object_method(tavo_zek_obex_zekob_get(x), zek_gl_lua_msg.call_list, _zek_sym_list, ac, av);
}

static void box_loadbang(t_zek_gl_lua_box *x) {
  zek_object_method(tavo_zek_obex_zekob_get(x), zek_gl_lua_msg.loadbang);
}

// Messages that reach the box itself and mean nothing to it are ignored quietly.
static void box_anything(t_zek_gl_lua_box *, symbol *, long, atom *) {}

int zek_gl_lua_main(void) {
  zek_gl_lua_class_init();
  setup(&zek_gl_lua_box_class, TAVO_METHOD(box_new), TAVO_METHOD(box_free),
        (short)sizeof(t_zek_gl_lua_box), nullptr, TAVO_VARARGS, 0);
  void *classex = tavo_zek_classex_setup((long)offsetof(t_zek_gl_lua_box, obex));
  tavo_zek_classex_standard_wrap(classex, zek_class_findbyname(gensym("zek_gl_lua")), 0);
  addmess(TAVO_METHOD(box_anything), "anything", TAVO_VARARGS, 0);
  addmess(TAVO_METHOD(tavo_zek_ob3d_assist), "assist", TAVO_PRIVATE, 0);
  addmess(TAVO_METHOD(box_loadbang), "loadbang", 0);
  addfloat(TAVO_METHOD(box_float));
  addint(TAVO_METHOD(box_int));
  addmess(TAVO_METHOD(box_list), "list", TAVO_VARARGS, 0);
  addmess(TAVO_METHOD(box_out_list), "out_list", TAVO_PRIVATE, 0);
  tavo_ob3d_setup();
  return 0;
}
