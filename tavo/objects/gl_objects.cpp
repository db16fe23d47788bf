// gl_objects.cpp: the boxes of the host's GL objects, their attributes, reading their files.
#include "objects/gl_objects.h"

#include "core/console.h"
#include "core/host.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

namespace tavo {

namespace {
// Makes the boxes that wrap the host's GL classes, and gives those classes helpers for attributes,
// files and the current render pass. offer_gl_object records a box name with its class name at
// once and leaves a setup step that registers the class and its box when it is run. gl_box_new
// later finds that record by the name it is given, creates the wrapped object and ties it to the
// box.
struct gl_box {
  t_tavo_object ob;
  void *obex;
};

struct box_kind {
  std::string zek_class;
  t_tavo_class *box_class = nullptr;
};

// Never deleted, so it can be used while other static objects are being built or destroyed.
std::map<std::string, box_kind> &kinds() {
  static auto *m = new std::map<std::string, box_kind>;
  return *m;
}

void *gl_box_new(symbol *s, long ac, atom *av) {
  auto it = s ? kinds().find(s->name) : kinds().end();
  if (it == kinds().end() || !it->second.box_class) return nullptr;
  // With "ctx @size 24" plain is 1 and ctx is passed on as the context; with "@size 24" alone it
  // is 0, so the attribute's name is not taken for one.
  long plain = tavo_zek_attr_args_offset((short)ac, av);
  symbol *dest = plain > 0 && av[0].type == TAVO_SYM ? av[0].value.as_sym : _zek_sym_nothing;
  symbol *cls = gensym(it->second.zek_class.c_str());
  void *x = zek_object_new(cls, dest);
  if (!x) return nullptr;
  auto *b = (gl_box *)tavo_zek_obex_new(it->second.box_class, cls);
  if (!b) {
    // The box does not hold x yet, so nothing else would free it.
    zek_object_free(x);
    return nullptr;
  }
  tavo_zek_obex_zekob_set(b, x);
  tavo_zek_obex_dumpout_set(b, outlet_new(b, nullptr));
  // Comes last because attributes may belong to the wrapped object, which must be in place by
  // then.
  tavo_zek_attr_args(b, (short)ac, av);
  return b;
}

void gl_box_free(gl_box *b) {
  if (void *x = tavo_zek_obex_zekob_get(b)) zek_object_free(x);
  tavo_zek_obex_free(b);
}
} // namespace

void offer_gl_object(const char *box_name, const char *zek_class, void (*setup_class)()) {
  kinds()[box_name].zek_class = zek_class;
  std::string name = box_name;
  offer_builtin(name, [name, setup_class] {
    // Registers the class first: the wrap below looks it up by name.
    setup_class();
    box_kind &k = kinds()[name];
    setup(&k.box_class, TAVO_METHOD(gl_box_new), TAVO_METHOD(gl_box_free), (short)sizeof(gl_box), nullptr,
          TAVO_VARARGS, 0);
    void *classex = tavo_zek_classex_setup((long)offsetof(gl_box, obex));
    tavo_zek_classex_standard_wrap(classex, zek_class_findbyname(gensym(k.zek_class.c_str())), 0);
  });
}

void add_offset_attr(t_tavo_class *c, const char *name, symbol *type, tavo_fn setter, size_t offset, long flags) {
  zek_class_addattr(c, (t_tavo_object *)zek_object_new(_zek_sym_zek_attr_offset, gensym(name), type, flags,
                                                       (tavo_fn) nullptr, setter, (long)offset));
}

bool read_found_file(const char *who, const char *file, size_t max_bytes, bool text, std::string *out,
                     t_tavo_path *path) {
  char name[TAVO_PATH_CHARS];
  *path = 0;
  uint32_t type = 0;
  // A name that does not fit with its NUL is refused, as cutting it short could find another file.
  if (std::strlen(file) >= sizeof name) {
    detail::console_error(detail::format("%s: can't find file %s", who, file));
    return false;
  }
  std::snprintf(name, sizeof name, "%s", file);
  if (!*name || locatefile_extended(name, path, &type, nullptr, 0) != 0) {
    *path = 0;
    detail::console_error(detail::format("%s: can't find file %s", who, file));
    return false;
  }
  char full[4096];
  std::error_code ec;
  uintmax_t size = 0;
  if (tavo_path_topathname_size(*path, name, full, sizeof full) == 0) size = std::filesystem::file_size(full, ec);
  if (!ec && size > max_bytes) {
    detail::console_error(detail::format("%s: %s is too big (%ju bytes, at most %zu)", who, file, size, max_bytes));
    return false;
  }
  t_tavo_file f = nullptr;
  t_tavo_handle h = nullptr;
  // Asks for one byte over the limit, so that a file that got past the size check above still
  // shows up as too big: with a limit of 100, a read of 101 bytes is refused below.
  bool read = path_opensysfile(name, *path, &f, TAVO_READ_PERM) == 0 && (h = sysmem_newhandle(0)) &&
              sysfile_readtextfile(f, h, long(max_bytes) + 1, TAVO_TEXT_NATIVE) == TAVO_ERR_NONE;
  if (read) {
    long n = sysmem_handlesize(h);
    out->assign(*h, size_t(n > 0 ? n : 0));
  }
  if (h) sysmem_freehandle(h);
  if (f) sysfile_close(f);
  if (!read) {
    detail::console_error(detail::format("%s: %s can't be read", who, file));
    return false;
  }
  if (out->size() > max_bytes) {
    detail::console_error(detail::format("%s: %s is too big (more than %zu bytes)", who, file, max_bytes));
    return false;
  }
  // Bytes from 0x80 up pass, so UTF-8 text is accepted. On false, out still holds what was read.
  if (text)
    for (unsigned char ch : *out)
      if (ch < 0x20 && ch != '\t' && ch != '\n' && ch != '\r' && ch != '\f' && ch != '\v') {
        detail::console_error(detail::format("%s: %s is not text", who, file));
        return false;
      }
  return true;
}

RenderContext *drawing_context() {
  GlDisplay *d = GlDisplay::get();
  RenderContext *c = d ? RenderContext::with_gl(d->tracked_current()) : nullptr;
  return c && c->in_pass() ? c : nullptr;
}

} // namespace tavo
