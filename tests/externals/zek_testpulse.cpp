// zek_testpulse.cpp: a zektor external that only one bridge test loads, so that test always
// finds it not yet loaded: the zektor class "zek_testpulse" (attributes shape and level) in the
// box "zek.testpulse".
#include <cstddef>

#include "host/tavo.h"
#include "host/zeklib.h"

namespace {

// Registers a zektor class with two attributes and a box that wraps it. main sets up both classes;
// after that a new box makes one pulse by class name, attaches it to its obex and owns it until
// box_free. The shape travels as a plain word through zek_object_new and reaches pulse_new as a
// symbol atom, because the class is declared varargs.
struct pulse {
  t_tavo_object ob;
  symbol *shape;
  float level;
};

struct pulse_box {
  t_tavo_object ob;
  void *obex;
};

t_tavo_class *pulse_class;
t_tavo_class *box_class;

void *pulse_new(symbol *, long ac, atom *av) {
  auto *x = (pulse *)zek_object_alloc(pulse_class);
  if (!x) return nullptr;
  x->shape = ac > 0 && av[0].type == TAVO_SYM ? av[0].value.as_sym : gensym("square");
  x->level = 1;
  return x;
}

void *box_new(symbol *, long ac, atom *av) {
  auto *b = (pulse_box *)tavo_zek_obex_new(box_class, gensym("zek_testpulse"));
  if (!b) return nullptr;
  symbol *shape = _zek_sym_nothing;
  // An argument that is not a symbol leaves shape at its preset, since zek_atom_arg_getsym writes
  // nothing when it fails.
  if (tavo_zek_attr_args_offset((short)ac, av) > 0) zek_atom_arg_getsym(&shape, 0, ac, av);
  void *x = zek_object_new(gensym("zek_testpulse"), shape);
  if (!x) {
    freeobject(b);
    return nullptr;
  }
  tavo_zek_obex_zekob_set(b, x);
  tavo_zek_obex_dumpout_set(b, outlet_new(b, nullptr));
  tavo_zek_attr_args(b, (short)ac, av);
  return b;
}

void box_free(pulse_box *b) {
  void *x = tavo_zek_obex_zekob_get(b);
  // The pulse is reached through the obex, so it is fetched and freed before the obex goes.
  if (x) zek_object_free(x);
  tavo_zek_obex_free(b);
}

} // namespace

extern "C" __attribute__((visibility("default"))) int main(void) {
  pulse_class = zek_class_new("zek_testpulse", TAVO_METHOD(pulse_new), nullptr, (long)sizeof(pulse), TAVO_VARARGS,
                              0);
  // The attribute works on the field at the given offset, so the type symbol has to match the
  // member: symbol for shape, float32 for the float level.
  zek_class_addattr(pulse_class, (t_tavo_object *)zek_object_new(_zek_sym_zek_attr_offset, gensym("shape"),
                                                                 _zek_sym_symbol, 0L, nullptr, nullptr,
                                                                 (long)offsetof(pulse, shape)));
  zek_class_addattr(pulse_class, (t_tavo_object *)zek_object_new(_zek_sym_zek_attr_offset, gensym("level"),
                                                                 _zek_sym_float32, 0L, nullptr, nullptr,
                                                                 (long)offsetof(pulse, level)));
  zek_class_register(pulse_class);
  setup(&box_class, TAVO_METHOD(box_new), TAVO_METHOD(box_free), (short)sizeof(pulse_box), nullptr, TAVO_VARARGS,
        0);
  void *classex = tavo_zek_classex_setup((long)offsetof(pulse_box, obex));
  tavo_zek_classex_standard_wrap(classex, pulse_class, 0);
  return 0;
}
