// gl_objects.h: what the host's GL objects (shader, text, mesh) share: their boxes, their
// attributes, reading their files.
//
// Each object is a zektor class made with one context name (zek.new("zek.gl.text", "ctx"))
// and a box of the same name with dots ("zek.gl.text ctx @size 24") that wraps it: the
// box's messages and attribute messages reach the class's methods and attributes.
#ifndef TAVO_OBJECTS_GL_OBJECTS_H
#define TAVO_OBJECTS_GL_OBJECTS_H

#include "video/shared_gl.h"
#include "host/zeklib.h"

#include <cstddef>
#include <string>

namespace tavo {

// Offers the box box_name (first argument: the context) over the class zek_class that
// setup_class registers; both are set up on the first newinstance or zek.new of the name.
void offer_gl_object(const char *box_name, const char *zek_class, void (*setup_class)());

// An offset attribute of the record; setter nullptr writes the value as it is; flags
// ZEK_ATTR_SET_OPAQUE makes it read only.
void add_offset_attr(t_tavo_class *c, const char *name, symbol *type, tavo_fn setter, size_t offset, long flags = 0);

// Finds file on the search path and reads it whole through the host's file functions (so
// tavo-run sees what a load reads). A file that is missing, over max_bytes, or, when text
// is asked for, holds a NUL or a control character other than tab, line breaks and form
// feed is a console error "WHO: FILE is ..." and gives false. *path is the folder where the
// file was found (0 when it was not), for watching it.
bool read_found_file(const char *who, const char *file, size_t max_bytes, bool text, std::string *out,
                     t_tavo_path *path);

// The context whose render pass is drawing now (the one current), or nullptr.
RenderContext *drawing_context();

} // namespace tavo

#endif
