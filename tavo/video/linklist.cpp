// linklist.cpp: the host's lists of object pointers (zek_linklist), what matrix operators
// take their inputs and outputs in.
#include "video/matrix_internal.h"

#include <new>
#include <vector>

namespace {

// Keeps an ordered, growing list of object pointers that the host reaches through the messages
// registered in setup_linklist_class, which must run before a list can be made. Each record owns
// its vector but not the objects in it, and both chuck and a plain free end in the list alone
// being destroyed.
t_tavo_class *list_class;

struct list_rec {
  t_tavo_object ob;
  // Held by pointer because list_new gets the record from zek_object_alloc, and no C++ constructor
  // is run on it here.
  std::vector<void *> *items;
};

void *list_new() {
  auto *l = (list_rec *)zek_object_alloc(list_class);
  if (!l) return nullptr;
  l->items = new (std::nothrow) std::vector<void *>;
  if (!l->items) {
    zek_object_free(l);
    return nullptr;
  }
  return l;
}

void list_free(list_rec *l) {
  delete l->items;
  l->items = nullptr;
}

void *list_append(list_rec *l, void *o) {
  // With null kept out, a null from getindex can only mean an index out of range.
  if (!o) return (void *)(intptr_t)TAVO_ERR_INVALID_PTR;
  try {
    l->items->push_back(o);
  } catch (const std::bad_alloc &) {
    return (void *)(intptr_t)TAVO_ERR_NO_MEMORY;
  }
  return (void *)(intptr_t)TAVO_ERR_NONE;
}

void *list_getsize(list_rec *l) { return (void *)(intptr_t)l->items->size(); }

void *list_getindex(list_rec *l, long i) {
  if (i < 0 || (size_t)i >= l->items->size()) return nullptr;
  return (*l->items)[(size_t)i];
}

// The list goes; its members stay.
void *list_chuck(list_rec *l) {
  zek_object_free(l);
  return nullptr;
}

} // namespace

namespace tavo {

void setup_linklist_class() {
  list_class = zek_class_new("zek_linklist", TAVO_METHOD(list_new), TAVO_METHOD(list_free), (long)sizeof(list_rec), 0);
  zek_class_addmethod(list_class, TAVO_METHOD(list_append), "append", TAVO_PRIVATE, 0);
  zek_class_addmethod(list_class, TAVO_METHOD(list_getsize), "getsize", TAVO_PRIVATE, 0);
  zek_class_addmethod(list_class, TAVO_METHOD(list_getindex), "getindex", TAVO_PRIVATE, 0);
  zek_class_addmethod(list_class, TAVO_METHOD(list_chuck), "chuck", TAVO_PRIVATE, 0);
  zek_class_register(list_class);
}

} // namespace tavo
