// zek_testbox.cpp: a tiny external for the loader tests: box "zek.testbox" doubles ints.
#include "host/tavo.h"

namespace {
struct testbox {
  t_tavo_object ob;
  void *out;
};

t_tavo_class *testbox_class;
int loads = 0;

void *testbox_new(symbol *, long, atom *) {
  auto *x = (testbox *)object_alloc(testbox_class);
  if (!x) return nullptr;
  x->out = outlet_new(x, nullptr);
  return x;
}

void testbox_int(testbox *x, long n) { tavo_outlet_int(x->out, (t_tavo_long)(n * 2)); }

// How many times main ran: a second load would make it 2.
void testbox_loads(testbox *x) { tavo_outlet_int(x->out, loads); }
} // namespace

extern "C" __attribute__((visibility("default"))) int main(void) {
  loads++;
  setup(&testbox_class, TAVO_METHOD(testbox_new), nullptr, (short)sizeof(testbox), nullptr, TAVO_VARARGS, 0);
  addint(TAVO_METHOD(testbox_int));
  addmess(TAVO_METHOD(testbox_loads), "loads", 0);
  return 0;
}
