// gl_state.cpp: the gl functions that set state and draw from plain values: calls without
// arguments, calls taking names, numbers, booleans or masks, and the parameter setters.
#include "gl/gl_internal.h"

#include "host/zek_gl.h"

#include <cstring>

// Weak, so that a host without the extension table still loads the plug-in; a missing
// table then reads as a missing entry.
extern "C" t_zek_gl_proctable *_zek_gl_get_proctable(void) __attribute__((weak));

t_zek_gl_proctable *gl_proctable() { return _zek_gl_get_proctable ? _zek_gl_get_proctable() : nullptr; }

// --- Argument checks ---------------------------------------------------------------------

// Numbers at arguments first..last, the argument error otherwise.
static void check_numbers(lua_State *L, int first, int last, const char *fname) {
  for (int i = first; i <= last; i++)
    if (!arg_is_number(L, i)) raise_gl_arg_error(L, fname);
}

// The same test for the functions whose only error text is the name error.
static void check_numbers_name_text(lua_State *L, int first, int last, const char *fname) {
  for (int i = first; i <= last; i++)
    if (!arg_is_number(L, i)) raise_gl_name_error(L, fname);
}

static void check_booleans(lua_State *L, int first, int last, const char *fname) {
  for (int i = first; i <= last; i++)
    if (!arg_is_boolean(L, i)) raise_gl_arg_error(L, fname);
}

// A parameter table read into a fixed buffer. OpenGL reads at most four values for any
// pname of the setters below, so entries past the table read 0 and OpenGL never reads
// beyond the buffer, whatever the table's length (an empty table included).
constexpr int PARAM_VALUES = 16;

template <class T> static void read_params(lua_State *L, int idx, T (&out)[PARAM_VALUES]) {
  int n = table_length(L, idx);
  if (n > PARAM_VALUES) n = PARAM_VALUES;
  for (int i = 0; i < PARAM_VALUES; i++) out[i] = 0;
  read_numbers(L, idx, out, n);
}

// --- Calls without arguments -------------------------------------------------------------

static int gl_end_list(lua_State *) {
  glEndList();
  return 0;
}
static int gl_finish(lua_State *) {
  glFinish();
  return 0;
}
static int gl_flush(lua_State *) {
  glFlush();
  return 0;
}
static int gl_init_names(lua_State *) {
  glInitNames();
  return 0;
}
static int gl_load_identity(lua_State *) {
  glLoadIdentity();
  return 0;
}
static int gl_pop_attrib(lua_State *) {
  glPopAttrib();
  return 0;
}
static int gl_pop_matrix(lua_State *) {
  glPopMatrix();
  return 0;
}
static int gl_pop_name(lua_State *) {
  glPopName();
  return 0;
}
static int gl_push_matrix(lua_State *) {
  glPushMatrix();
  return 0;
}

// --- Calls taking one name ---------------------------------------------------------------

static int gl_cull_face(lua_State *L) {
  glCullFace(check_name(L, 1, "CullFace"));
  return 0;
}
static int gl_depth_func(lua_State *L) {
  glDepthFunc(check_name(L, 1, "DepthFunc"));
  return 0;
}
static int gl_disable(lua_State *L) {
  glDisable(check_name(L, 1, "Disable"));
  return 0;
}
static int gl_draw_buffer(lua_State *L) {
  glDrawBuffer(check_name(L, 1, "DrawBuffer"));
  return 0;
}
static int gl_enable(lua_State *L) {
  glEnable(check_name(L, 1, "Enable"));
  return 0;
}
static int gl_front_face(lua_State *L) {
  glFrontFace(check_name(L, 1, "FrontFace"));
  return 0;
}
static int gl_logic_op(lua_State *L) {
  glLogicOp(check_name(L, 1, "LogicOp"));
  return 0;
}
static int gl_matrix_mode(lua_State *L) {
  glMatrixMode(check_name(L, 1, "MatrixMode"));
  return 0;
}
static int gl_push_attrib(lua_State *L) {
  glPushAttrib(check_name(L, 1, "PushAttrib"));
  return 0;
}
static int gl_read_buffer(lua_State *L) {
  glReadBuffer(check_name(L, 1, "ReadBuffer"));
  return 0;
}
static int gl_shade_model(lua_State *L) {
  glShadeModel(check_name(L, 1, "ShadeModel"));
  return 0;
}

static int gl_disable_client_state(lua_State *L) {
  glDisableClientState(check_name(L, 1, "DisableClientState"));
  return 0;
}

static int gl_enable_client_state(lua_State *L) {
  GLenum array = check_name(L, 1, "EnableClientState");
  client_arrays_changing(L);
  glEnableClientState(array);
  return 0;
}

static int gl_push_client_attrib(lua_State *L) {
  glPushClientAttrib(check_name(L, 1, "PushClientAttrib"));
  return 0;
}

static int gl_render_mode(lua_State *L) {
  glRenderMode(check_name(L, 1, "RenderMode"));
  return 0;
}

// --- Begin and End, and the calls that read the client arrays ------------------------------

static int gl_begin(lua_State *L) {
  GLenum mode = check_name(L, 1, "Begin");
  note_begin(L);
  glBegin(mode);
  return 0;
}

static int gl_end(lua_State *L) {
  drop_begin_note(L);
  glEnd();
  return 0;
}

static int gl_pop_client_attrib(lua_State *L) {
  client_arrays_changing(L);
  glPopClientAttrib();
  return 0;
}

// Most vertices DrawArrays takes when no enabled array bounds the count: Mesa still walks
// every one, drawing the current vertex again and again.
constexpr GLint UNREAD_VERTICES_MAX = 1 << 16;

// OpenGL reads every enabled array at each vertex: vertices past the arrays are refused.
static int gl_draw_arrays(lua_State *L) {
  if (!arg_is_name(L, 1)) raise_gl_arg_error(L, "DrawArrays");
  check_numbers(L, 2, 3, "DrawArrays");
  GLenum mode = enum_from_arg(L, 1);
  if (mode == UNKNOWN_ENUM) raise_gl_name_error(L, "DrawArrays");
  GLint first = arg_int(L, 2), count = arg_int(L, 3);
  if (count > 0) {
    uint64_t limit = vertex_limit(L);
    // Mesa takes a negative first and reads before the arrays: harmless only with none enabled.
    bool fits = limit == UINT64_MAX ? count <= UNREAD_VERTICES_MAX
                                    : first >= 0 && (uint64_t)first + (uint64_t)count <= limit;
    if (!fits) raise_gl_arg_error(L, "DrawArrays");
  }
  glDrawArrays(mode, first, count);
  return 0;
}

static int gl_array_element(lua_State *L) {
  check_numbers(L, 1, 1, "ArrayElement");
  GLint i = arg_int(L, 1);
  uint64_t limit = vertex_limit(L);
  if (i < 0 ? limit != UINT64_MAX : (uint64_t)i >= limit) raise_gl_arg_error(L, "ArrayElement");
  glArrayElement(i);
  return 0;
}

// OpenGL 1.1 does not export glBlendEquation; the host's extension table has it, or not.
// Without it the call is an error naming the function rather than a silent no-op.
static int gl_blend_equation(lua_State *L) {
  GLenum mode = check_name(L, 1, "BlendEquation");
  t_zek_gl_proctable *procs = gl_proctable();
  if (!procs || !procs->glBlendEquation)
    return luaL_error(L, "gl.BlendEquation: glBlendEquation is not available in this context");
  procs->glBlendEquation(mode);
  return 0;
}

// --- Calls taking several names, or names and numbers -----------------------------------

// Two names at arguments 1 and 2, handed to call.
static int call_with_two_names(lua_State *L, void(GLAPIENTRY *call)(GLenum, GLenum), const char *fname) {
  GLenum e[2];
  check_names(L, 2, e, fname);
  call(e[0], e[1]);
  return 0;
}

static int gl_blend_func(lua_State *L) { return call_with_two_names(L, glBlendFunc, "BlendFunc"); }
static int gl_color_material(lua_State *L) { return call_with_two_names(L, glColorMaterial, "ColorMaterial"); }
static int gl_hint(lua_State *L) { return call_with_two_names(L, glHint, "Hint"); }
static int gl_polygon_mode(lua_State *L) { return call_with_two_names(L, glPolygonMode, "PolygonMode"); }

static int gl_stencil_op(lua_State *L) {
  GLenum e[3];
  check_names(L, 3, e, "StencilOp");
  glStencilOp(e[0], e[1], e[2]);
  return 0;
}

// A name at argument 1 and a number at argument 2, handed to call.
static int call_with_name_and_float(lua_State *L, void(GLAPIENTRY *call)(GLenum, GLfloat),
                                    const char *fname) {
  GLenum name = check_name(L, 1, fname);
  check_numbers(L, 2, 2, fname);
  call(name, arg_float(L, 2));
  return 0;
}

static int gl_alpha_func(lua_State *L) { return call_with_name_and_float(L, glAlphaFunc, "AlphaFunc"); }
static int gl_accum(lua_State *L) { return call_with_name_and_float(L, glAccum, "Accum"); }

static int gl_bind_texture(lua_State *L) {
  if (!arg_is_name(L, 1) || !arg_is_number(L, 2)) raise_gl_arg_error(L, "BindTexture");
  GLenum target = enum_from_arg(L, 1);
  if (target == UNKNOWN_ENUM) raise_gl_name_error(L, "BindTexture");
  glBindTexture(target, arg_uint(L, 2));
  return 0;
}

static int gl_new_list(lua_State *L) {
  if (!arg_is_number(L, 1) || !arg_is_name(L, 2)) raise_gl_arg_error(L, "NewList");
  GLenum mode = enum_from_arg(L, 2);
  if (mode == UNKNOWN_ENUM) raise_gl_name_error(L, "NewList");
  glNewList(arg_uint(L, 1), mode);
  return 0;
}

// Mesa sizes its copy by width x height before clipping to the framebuffer (and overruns its
// buffer near 2^31): a rectangle wider or taller than any framebuffer can be is refused.
static int gl_copy_pixels(lua_State *L) {
  check_numbers(L, 1, 4, "CopyPixels");
  if (!arg_is_name(L, 5)) raise_gl_arg_error(L, "CopyPixels");
  GLenum type = enum_from_arg(L, 5);
  if (type == UNKNOWN_ENUM) raise_gl_name_error(L, "CopyPixels");
  GLint width = arg_int(L, 3), height = arg_int(L, 4);
  GLint dims[2] = {0, 0};
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims); // refused between Begin and End, as the copy is
  if (width > dims[0] || height > dims[1]) raise_gl_arg_error(L, "CopyPixels");
  glCopyPixels(arg_int(L, 1), arg_int(L, 2), width, height, type);
  return 0;
}

static int gl_stencil_func(lua_State *L) {
  if (!arg_is_name(L, 1) || !arg_is_number(L, 2)) raise_gl_arg_error(L, "StencilFunc");
  GLenum func = enum_from_arg(L, 1);
  if (func == UNKNOWN_ENUM) raise_gl_name_error(L, "StencilFunc");
  if (!arg_is_mask(L, 3)) raise_gl_arg_error(L, "StencilFunc");
  glStencilFunc(func, arg_int(L, 2), arg_mask(L, 3));
  return 0;
}

// The longest text gl.Clear looks up.
constexpr size_t CLEAR_TEXT_MAX = 256;

static bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The value of one piece of a combined gl.Clear text, UNKNOWN_ENUM when it names nothing.
static GLenum clear_piece_value(lua_State *L, const char *begin, const char *end) {
  while (begin < end && is_blank(*begin)) begin++;
  while (end > begin && is_blank(end[-1])) end--;
  if (begin == end) return UNKNOWN_ENUM;
  lua_pushlstring(L, begin, (size_t)(end - begin));
  GLenum value = enum_from_arg(L, -1);
  lua_pop(L, 1);
  return value;
}

// One name, as OpenGL's headers spell it; or several joined by '|' or ',' (blanks around
// the pieces allowed), combined into one mask. Numbers are refused: a script names buffers.
static int gl_clear(lua_State *L) {
  if (!arg_is_strict_name(L, 1)) raise_gl_arg_error(L, "Clear");
  size_t length = 0;
  const char *text = lua_tolstring(L, 1, &length);
  if (length > CLEAR_TEXT_MAX) raise_gl_arg_error(L, "Clear");
  GLbitfield mask = 0;
  if (std::strpbrk(text, "|,") == nullptr) {
    mask = enum_from_arg(L, 1);
    if (mask == UNKNOWN_ENUM) raise_gl_name_error(L, "Clear");
  } else {
    const char *end = text + length;
    for (const char *piece = text; piece <= end;) {
      const char *stop = piece;
      while (stop < end && *stop != '|' && *stop != ',') stop++;
      GLenum value = clear_piece_value(L, piece, stop);
      if (value == UNKNOWN_ENUM) raise_gl_name_error(L, "Clear");
      mask |= value;
      piece = stop + 1;
    }
  }
  glClear(mask);
  return 0;
}

// --- Calls taking numbers, booleans or masks ---------------------------------------------

// Four numbers, handed to call as int (Viewport, Scissor) or float (ClearColor, ClearAccum).
static int call_with_four_ints(lua_State *L, void(GLAPIENTRY *call)(GLint, GLint, GLsizei, GLsizei),
                               const char *fname) {
  check_numbers(L, 1, 4, fname);
  call(arg_int(L, 1), arg_int(L, 2), arg_int(L, 3), arg_int(L, 4));
  return 0;
}

static int call_with_four_floats(lua_State *L, void(GLAPIENTRY *call)(GLfloat, GLfloat, GLfloat, GLfloat),
                                 const char *fname) {
  check_numbers(L, 1, 4, fname);
  call(arg_float(L, 1), arg_float(L, 2), arg_float(L, 3), arg_float(L, 4));
  return 0;
}

// One or two numbers handed to call as float, tested by check (which chooses the error text).
using number_check = void (*)(lua_State *, int, int, const char *);

static int call_with_float(lua_State *L, void(GLAPIENTRY *call)(GLfloat), number_check check,
                           const char *fname) {
  check(L, 1, 1, fname);
  call(arg_float(L, 1));
  return 0;
}

static int call_with_two_floats(lua_State *L, void(GLAPIENTRY *call)(GLfloat, GLfloat), number_check check,
                                const char *fname) {
  check(L, 1, 2, fname);
  call(arg_float(L, 1), arg_float(L, 2));
  return 0;
}

static int gl_viewport(lua_State *L) { return call_with_four_ints(L, glViewport, "Viewport"); }
static int gl_scissor(lua_State *L) { return call_with_four_ints(L, glScissor, "Scissor"); }
static int gl_clear_color(lua_State *L) { return call_with_four_floats(L, glClearColor, "ClearColor"); }
static int gl_clear_accum(lua_State *L) { return call_with_four_floats(L, glClearAccum, "ClearAccum"); }

static int gl_scale(lua_State *L) {
  check_numbers(L, 1, 3, "Scale");
  glScaled(arg_double(L, 1), arg_double(L, 2), arg_double(L, 3));
  return 0;
}

static int gl_rotate(lua_State *L) {
  check_numbers(L, 1, 4, "Rotate");
  glRotated(arg_double(L, 1), arg_double(L, 2), arg_double(L, 3), arg_double(L, 4));
  return 0;
}

static int gl_frustum(lua_State *L) {
  check_numbers(L, 1, 6, "Frustum");
  glFrustum(arg_double(L, 1), arg_double(L, 2), arg_double(L, 3), arg_double(L, 4),
            arg_double(L, 5), arg_double(L, 6));
  return 0;
}

static int gl_ortho(lua_State *L) {
  check_numbers_name_text(L, 1, 6, "Ortho");
  glOrtho(arg_double(L, 1), arg_double(L, 2), arg_double(L, 3), arg_double(L, 4),
          arg_double(L, 5), arg_double(L, 6));
  return 0;
}

static int gl_depth_range(lua_State *L) {
  check_numbers(L, 1, 2, "DepthRange");
  glDepthRange(arg_double(L, 1), arg_double(L, 2));
  return 0;
}

static int gl_clear_depth(lua_State *L) {
  check_numbers(L, 1, 1, "ClearDepth");
  glClearDepth(arg_double(L, 1));
  return 0;
}

static int gl_clear_index(lua_State *L) { return call_with_float(L, glClearIndex, check_numbers, "ClearIndex"); }

static int gl_clear_stencil(lua_State *L) {
  check_numbers(L, 1, 1, "ClearStencil");
  glClearStencil(arg_int(L, 1));
  return 0;
}

static int gl_line_width(lua_State *L) { return call_with_float(L, glLineWidth, check_numbers, "LineWidth"); }
static int gl_point_size(lua_State *L) { return call_with_float(L, glPointSize, check_numbers_name_text, "PointSize"); }
static int gl_pass_through(lua_State *L) {
  return call_with_float(L, glPassThrough, check_numbers_name_text, "PassThrough");
}

static int gl_polygon_offset(lua_State *L) {
  return call_with_two_floats(L, glPolygonOffset, check_numbers_name_text, "PolygonOffset");
}

static int gl_pixel_zoom(lua_State *L) {
  return call_with_two_floats(L, glPixelZoom, check_numbers_name_text, "PixelZoom");
}

// One number, handed to call as uint.
static int call_with_uint(lua_State *L, void(GLAPIENTRY *call)(GLuint), const char *fname) {
  check_numbers(L, 1, 1, fname);
  call(arg_uint(L, 1));
  return 0;
}

static int gl_push_name(lua_State *L) { return call_with_uint(L, glPushName, "PushName"); }
static int gl_load_name(lua_State *L) { return call_with_uint(L, glLoadName, "LoadName"); }
static int gl_list_base(lua_State *L) { return call_with_uint(L, glListBase, "ListBase"); }
static int gl_call_list(lua_State *L) { return call_with_uint(L, glCallList, "CallList"); }

// Mesa looks up every name of the range: ranges longer than GenLists hands out are refused.
static int gl_delete_lists(lua_State *L) {
  check_numbers(L, 1, 2, "DeleteLists");
  GLint range = arg_int(L, 2);
  if (range > GL_LIST_RANGE_MAX) raise_gl_arg_error(L, "DeleteLists");
  glDeleteLists(arg_uint(L, 1), range);
  return 0;
}

static int gl_map_grid(lua_State *L) {
  if (lua_gettop(L) > 5) {
    check_numbers(L, 1, 6, "MapGrid");
    glMapGrid2d(arg_int(L, 1), arg_double(L, 2), arg_double(L, 3), arg_int(L, 4),
                arg_double(L, 5), arg_double(L, 6));
  } else {
    check_numbers(L, 1, 3, "MapGrid");
    glMapGrid1d(arg_int(L, 1), arg_double(L, 2), arg_double(L, 3));
  }
  return 0;
}

static int gl_eval_point(lua_State *L) {
  int k = lua_gettop(L);
  if (k > 2) k = 2;
  check_numbers(L, 1, k, "EvalPoint");
  if (k == 1)
    glEvalPoint1(arg_int(L, 1));
  else
    glEvalPoint2(arg_int(L, 1), arg_int(L, 2)); // no arguments read as 0, 0
  return 0;
}

static int gl_depth_mask(lua_State *L) {
  check_booleans(L, 1, 1, "DepthMask");
  glDepthMask(lua_toboolean(L, 1) ? GL_TRUE : GL_FALSE);
  return 0;
}

static int gl_color_mask(lua_State *L) {
  check_booleans(L, 1, 4, "ColorMask");
  glColorMask(lua_toboolean(L, 1) ? GL_TRUE : GL_FALSE, lua_toboolean(L, 2) ? GL_TRUE : GL_FALSE,
              lua_toboolean(L, 3) ? GL_TRUE : GL_FALSE, lua_toboolean(L, 4) ? GL_TRUE : GL_FALSE);
  return 0;
}

static int gl_index_mask(lua_State *L) {
  if (!arg_is_mask(L, 1)) raise_gl_arg_error(L, "IndexMask");
  glIndexMask(arg_mask(L, 1));
  return 0;
}

static int gl_stencil_mask(lua_State *L) {
  if (!arg_is_mask(L, 1)) raise_gl_arg_error(L, "StencilMask");
  glStencilMask(arg_mask(L, 1));
  return 0;
}

static int gl_line_stipple(lua_State *L) {
  if (!arg_is_number(L, 1) || !arg_is_mask(L, 2)) raise_gl_arg_error(L, "LineStipple");
  glLineStipple(arg_int(L, 1), (GLushort)(arg_mask(L, 2) & 0xFFFFu));
  return 0;
}

// --- Parameter setters -------------------------------------------------------------------

// Two names, then the value: a table (fv), a number (f), or where set_i is given a string
// converted unchecked (set_i); anything else raises the argument error.
static int set_parameter(lua_State *L, void(GLAPIENTRY *set_fv)(GLenum, GLenum, const GLfloat *),
                         void(GLAPIENTRY *set_f)(GLenum, GLenum, GLfloat),
                         void(GLAPIENTRY *set_i)(GLenum, GLenum, GLint), const char *fname) {
  GLenum e[2];
  check_names(L, 2, e, fname);
  if (arg_is_table(L, 3)) {
    GLfloat v[PARAM_VALUES];
    read_params(L, 3, v);
    set_fv(e[0], e[1], v);
  } else if (arg_is_number(L, 3)) {
    set_f(e[0], e[1], arg_float(L, 3));
  } else if (set_i && arg_is_strict_name(L, 3)) {
    set_i(e[0], e[1], (GLint)enum_from_arg(L, 3));
  } else {
    raise_gl_arg_error(L, fname);
  }
  return 0;
}

// The same with one name (LightModel, Fog).
static int set_named_parameter(lua_State *L, void(GLAPIENTRY *set_fv)(GLenum, const GLfloat *),
                               void(GLAPIENTRY *set_f)(GLenum, GLfloat), void(GLAPIENTRY *set_i)(GLenum, GLint),
                               const char *fname) {
  GLenum pname = check_name(L, 1, fname);
  if (arg_is_table(L, 2)) {
    GLfloat v[PARAM_VALUES];
    read_params(L, 2, v);
    set_fv(pname, v);
  } else if (arg_is_number(L, 2)) {
    set_f(pname, arg_float(L, 2));
  } else if (set_i && arg_is_strict_name(L, 2)) {
    set_i(pname, (GLint)enum_from_arg(L, 2));
  } else {
    raise_gl_arg_error(L, fname);
  }
  return 0;
}

static int gl_light(lua_State *L) { return set_parameter(L, glLightfv, glLightf, nullptr, "Light"); }
static int gl_material(lua_State *L) { return set_parameter(L, glMaterialfv, glMaterialf, nullptr, "Material"); }
static int gl_light_model(lua_State *L) {
  return set_named_parameter(L, glLightModelfv, glLightModelf, nullptr, "LightModel");
}
static int gl_fog(lua_State *L) { return set_named_parameter(L, glFogfv, glFogf, glFogi, "Fog"); }
static int gl_tex_parameter(lua_State *L) {
  return set_parameter(L, glTexParameterfv, glTexParameterf, glTexParameteri, "TexParameter");
}

static int gl_tex_gen(lua_State *L) {
  GLenum e[2];
  check_names(L, 2, e, "TexGen");
  if (arg_is_table(L, 3)) {
    GLdouble v[PARAM_VALUES];
    read_params(L, 3, v);
    glTexGendv(e[0], e[1], v);
  } else if (arg_is_name(L, 3)) {
    glTexGeni(e[0], e[1], (GLint)enum_from_arg(L, 3));
  } else {
    raise_gl_arg_error(L, "TexGen");
  }
  return 0;
}

// gl.TexEnv(pname, params) sets a parameter of TEXTURE_ENV; gl.TexEnv(target, pname, param),
// taken when argument 2 is a non-numeric string, names all three.
static int gl_tex_env(lua_State *L) {
  GLenum first = check_name(L, 1, "TexEnv");
  if (arg_is_table(L, 2)) {
    GLfloat v[PARAM_VALUES];
    read_params(L, 2, v);
    glTexEnvfv(GL_TEXTURE_ENV, first, v);
  } else if (arg_is_number(L, 2)) {
    glTexEnvf(GL_TEXTURE_ENV, first, arg_float(L, 2));
  } else if (arg_is_strict_name(L, 2)) {
    glTexEnvf(first, enum_from_arg(L, 2), (GLfloat)enum_from_arg(L, 3));
  } else {
    raise_gl_arg_error(L, "TexEnv");
  }
  return 0;
}

// A name, then a number or a boolean (as 0 or 1).
static int set_pixel_parameter(lua_State *L, void(GLAPIENTRY *set)(GLenum, GLfloat), const char *fname) {
  GLenum pname = check_name(L, 1, fname);
  if (arg_is_number(L, 2))
    set(pname, arg_float(L, 2));
  else if (arg_is_boolean(L, 2))
    set(pname, lua_toboolean(L, 2) ? 1.0f : 0.0f);
  else
    raise_gl_arg_error(L, fname);
  return 0;
}

static int gl_pixel_store(lua_State *L) { return set_pixel_parameter(L, glPixelStoref, "PixelStore"); }
static int gl_pixel_transfer(lua_State *L) { return set_pixel_parameter(L, glPixelTransferf, "PixelTransfer"); }

static int gl_pixel_map(lua_State *L) {
  GLenum map = check_name(L, 1, "PixelMap");
  if (!arg_is_table(L, 2)) raise_gl_arg_error(L, "PixelMap");
  GLfloat *values = nullptr;
  int n = read_float_array(L, 2, &values);
  GLfloat none = 0; // an empty table: OpenGL refuses the size, the pointer stays valid
  glPixelMapfv(map, n, values ? values : &none);
  release_array(values);
  return 0;
}

static int gl_clip_plane(lua_State *L) {
  if (!arg_is_name(L, 1) || !arg_is_table(L, 2)) raise_gl_arg_error(L, "ClipPlane");
  GLenum plane = enum_from_arg(L, 1);
  if (plane == UNKNOWN_ENUM) raise_gl_name_error(L, "ClipPlane");
  GLdouble equation[PARAM_VALUES];
  read_params(L, 2, equation);
  glClipPlane(plane, equation);
  return 0;
}

// This file's part of the gl module, in the module's order; gl.cpp registers every part.
const luaL_Reg gl_state_functions[] = {
    {"Accum", gl_accum},
    {"AlphaFunc", gl_alpha_func},
    {"ArrayElement", gl_array_element},
    {"Begin", gl_begin},
    {"BindTexture", gl_bind_texture},
    {"BlendFunc", gl_blend_func},
    {"BlendEquation", gl_blend_equation},
    {"CallList", gl_call_list},
    {"Clear", gl_clear},
    {"ClearAccum", gl_clear_accum},
    {"ClearColor", gl_clear_color},
    {"ClearDepth", gl_clear_depth},
    {"ClearIndex", gl_clear_index},
    {"ClearStencil", gl_clear_stencil},
    {"ClipPlane", gl_clip_plane},
    {"ColorMask", gl_color_mask},
    {"ColorMaterial", gl_color_material},
    {"CopyPixels", gl_copy_pixels},
    {"CullFace", gl_cull_face},
    {"DeleteLists", gl_delete_lists},
    {"DepthFunc", gl_depth_func},
    {"DepthMask", gl_depth_mask},
    {"DepthRange", gl_depth_range},
    {"Disable", gl_disable},
    {"DisableClientState", gl_disable_client_state},
    {"DrawArrays", gl_draw_arrays},
    {"DrawBuffer", gl_draw_buffer},
    {"Enable", gl_enable},
    {"EnableClientState", gl_enable_client_state},
    {"End", gl_end},
    {"EndList", gl_end_list},
    {"EvalPoint", gl_eval_point},
    {"Finish", gl_finish},
    {"Flush", gl_flush},
    {"Fog", gl_fog},
    {"FrontFace", gl_front_face},
    {"Frustum", gl_frustum},
    {"Hint", gl_hint},
    {"IndexMask", gl_index_mask},
    {"InitNames", gl_init_names},
    {"Light", gl_light},
    {"LightModel", gl_light_model},
    {"LineStipple", gl_line_stipple},
    {"LineWidth", gl_line_width},
    {"ListBase", gl_list_base},
    {"LoadIdentity", gl_load_identity},
    {"LoadName", gl_load_name},
    {"LogicOp", gl_logic_op},
    {"MapGrid", gl_map_grid},
    {"Material", gl_material},
    {"MatrixMode", gl_matrix_mode},
    {"NewList", gl_new_list},
    {"Ortho", gl_ortho},
    {"PassThrough", gl_pass_through},
    {"PixelMap", gl_pixel_map},
    {"PixelStore", gl_pixel_store},
    {"PixelTransfer", gl_pixel_transfer},
    {"PixelZoom", gl_pixel_zoom},
    {"PointSize", gl_point_size},
    {"PolygonMode", gl_polygon_mode},
    {"PolygonOffset", gl_polygon_offset},
    {"PopAttrib", gl_pop_attrib},
    {"PopClientAttrib", gl_pop_client_attrib},
    {"PopMatrix", gl_pop_matrix},
    {"PopName", gl_pop_name},
    {"PushAttrib", gl_push_attrib},
    {"PushClientAttrib", gl_push_client_attrib},
    {"PushMatrix", gl_push_matrix},
    {"PushName", gl_push_name},
    {"ReadBuffer", gl_read_buffer},
    {"RenderMode", gl_render_mode},
    {"Rotate", gl_rotate},
    {"Scale", gl_scale},
    {"Scissor", gl_scissor},
    {"ShadeModel", gl_shade_model},
    {"StencilFunc", gl_stencil_func},
    {"StencilMask", gl_stencil_mask},
    {"StencilOp", gl_stencil_op},
    {"TexEnv", gl_tex_env},
    {"TexGen", gl_tex_gen},
    {"TexParameter", gl_tex_parameter},
    {"Viewport", gl_viewport},
    {nullptr, nullptr},
};
