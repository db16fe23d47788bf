// programs.h: named GPU programs that any drawable can be drawn through.
//
// Every drawable has the standard attribute "shader", a name. The objects that make
// programs (above this room) offer theirs here under a name; the render pass binds the
// program a drawable names just before sending it ob3d_draw and unbinds it after. Video
// knows only this interface, not the objects behind it.
#ifndef TAVO_VIDEO_PROGRAMS_H
#define TAVO_VIDEO_PROGRAMS_H

#include "host/tavo.h"

namespace tavo {

class RenderContext;

class program_provider {
public:
  // Makes the program current in c (which is current) with its uniforms and samplers;
  // false when there is no good program to bind.
  virtual bool bind_program(RenderContext &c) = 0;
  // Undoes bind_program.
  virtual void unbind_program(RenderContext &c) = 0;

protected:
  ~program_provider() = default;
};

// The provider of a name; a later offer of the same name takes it over. withdraw drops
// the name only while it is still p's.
void offer_program(symbol *name, program_provider *p);
void withdraw_program(symbol *name, program_provider *p);
program_provider *find_program(symbol *name);

} // namespace tavo

#endif
