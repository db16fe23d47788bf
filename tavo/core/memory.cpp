// memory.cpp: zero-filled blocks and movable handles.
#include "core/console.h"
#include "host/tavo.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

namespace {
// A handle is the address of the record's first field, the block pointer.
struct handle_rec {
  // Must stay the first field: its address is the handle, and rec_of casts that address back to
  // the record.
  char *data;
  // The size the caller asked for, without the extra zero byte that each block carries.
  long size;
  long lock;
};
static_assert(offsetof(handle_rec, data) == 0);

std::unordered_set<const void *> &live_handles() {
  static auto *s = new std::unordered_set<const void *>;
  return *s;
}

// Looks the address up in the live set before reading through it, so a freed handle is reported
// without touching its memory. A null handle gives null with no message.
handle_rec *rec_of(t_tavo_handle h, const char *what) {
  if (!h) return nullptr;
  if (!live_handles().count(h)) {
    tavo::detail::console_error(tavo::detail::format("%s: %p is not a live handle", what, (void *)h));
    return nullptr;
  }
  return reinterpret_cast<handle_rec *>(h);
}
} // namespace

extern "C" {

// A size of 0 still asks for one byte, so null means that memory ran out.
void *getbytes(size_t size) { return std::calloc(1, size ? size : 1); }
void freebytes(void *p, size_t) { std::free(p); }

t_tavo_handle sysmem_newhandle(long size) {
  if (size < 0) return nullptr;
  auto *r = static_cast<handle_rec *>(std::calloc(1, sizeof(handle_rec)));
  if (!r) return nullptr;
  // The extra byte stays zero, so text that fills the whole block is still terminated, and size 0
  // is a valid handle.
  r->data = static_cast<char *>(std::calloc(1, (size_t)size + 1));
  if (!r->data) {
    std::free(r);
    return nullptr;
  }
  r->size = size;
  t_tavo_handle h = &r->data;
  live_handles().insert(h);
  return h;
}

t_tavo_err sysmem_resizehandle(t_tavo_handle h, long size) {
  handle_rec *r = rec_of(h, "sysmem_resizehandle");
  if (!r || size < 0) return TAVO_ERR_INVALID_PTR;
  // On failure realloc leaves the old block alone, and the record is not yet changed, so the
  // handle keeps its old data and size.
  char *p = static_cast<char *>(std::realloc(r->data, (size_t)size + 1));
  if (!p) return TAVO_ERR_NO_MEMORY;
  // Growing from 4 to 10 clears 7 bytes, offsets 4 to 10, the last being the terminator. Shrinking
  // to 4 only writes the zero at offset 4.
  if (size > r->size) std::memset(p + r->size, 0, (size_t)(size - r->size) + 1);
  else p[size] = 0;
  // The handle keeps its value but the block may have moved, so a data pointer read before the
  // resize must be fetched again.
  r->data = p;
  r->size = size;
  return TAVO_ERR_NONE;
}

long sysmem_handlesize(t_tavo_handle h) {
  handle_rec *r = rec_of(h, "sysmem_handlesize");
  return r ? r->size : 0;
}

long sysmem_lockhandle(t_tavo_handle h, long lock) {
  handle_rec *r = rec_of(h, "sysmem_lockhandle");
  if (!r) return 0;
  long old = r->lock;
  // Any nonzero value is stored as 1, and the caller gets the previous state back so it can
  // restore it later.
  r->lock = lock ? 1 : 0;
  return old;
}

void sysmem_freehandle(t_tavo_handle h) {
  handle_rec *r = rec_of(h, "sysmem_freehandle");
  if (!r) return;
  // Leaves the live set first, so a second free of the same handle is reported by rec_of instead
  // of reaching free.
  live_handles().erase(h);
  std::free(r->data);
  std::free(r);
}

} // extern "C"
