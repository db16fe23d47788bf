// gl_query.cpp: state and object queries, generated names, selection and feedback buffers,
// pixel and texture read-back, and the two enumerant test functions.
// Every buffer handed to OpenGL holds all that OpenGL writes into it; result tables are made
// before any malloc'd buffer, so a Lua error never strands one.
#include "gl/gl_internal.h"

#include <cstdlib>
#include <cstring>

namespace {

// Values that gl.Get, gl.GetArray and gl.GetConst return for pname; 0 for the lists whose
// length OpenGL gives through another pname (see list_count_pname).
int state_count(GLenum pname) {
  // A pname missing from these cases counts as one value, so a script gets only the first number
  // even when OpenGL writes several. A new vector or matrix pname therefore needs a case here
  // before Get, GetArray and GetConst return all of it.
  switch (pname) {
  case GL_MODELVIEW_MATRIX:
  case GL_PROJECTION_MATRIX:
  case GL_TEXTURE_MATRIX:
  case GL_COLOR_MATRIX:
  case GL_TRANSPOSE_MODELVIEW_MATRIX:
  case GL_TRANSPOSE_PROJECTION_MATRIX:
  case GL_TRANSPOSE_TEXTURE_MATRIX:
  case GL_TRANSPOSE_COLOR_MATRIX:
    return 16;
  case GL_CURRENT_COLOR:
  case GL_CURRENT_TEXTURE_COORDS:
  case GL_CURRENT_RASTER_COLOR:
  case GL_CURRENT_RASTER_TEXTURE_COORDS:
  case GL_CURRENT_RASTER_POSITION:
  case GL_LIGHT_MODEL_AMBIENT:
  case GL_FOG_COLOR:
  case GL_ACCUM_CLEAR_VALUE:
  case GL_VIEWPORT:
  case GL_SCISSOR_BOX:
  case GL_COLOR_CLEAR_VALUE:
  case GL_COLOR_WRITEMASK:
  case GL_MAP2_GRID_DOMAIN:
  case GL_TEXTURE_ENV_COLOR:
  case GL_BLEND_COLOR:
  case GL_CURRENT_SECONDARY_COLOR:
  case GL_CURRENT_RASTER_SECONDARY_COLOR:
    return 4;
  case GL_CURRENT_NORMAL:
  case GL_POINT_DISTANCE_ATTENUATION:
    return 3;
  case GL_POINT_SIZE_RANGE:
  case GL_POLYGON_MODE:
  case GL_DEPTH_RANGE:
  case GL_MAX_VIEWPORT_DIMS:
  case GL_MAP1_GRID_DOMAIN:
  case GL_MAP2_GRID_SEGMENTS:
  case GL_LINE_WIDTH_RANGE:
  case GL_ALIASED_POINT_SIZE_RANGE:
  case GL_ALIASED_LINE_WIDTH_RANGE:
  case GL_VIEWPORT_BOUNDS_RANGE:
  case GL_DEPTH_BOUNDS_EXT:
    return 2;
  case GL_COMPRESSED_TEXTURE_FORMATS:
  case GL_PROGRAM_BINARY_FORMATS:
  case GL_SHADER_BINARY_FORMATS:
    // Zero is a marker, not a length: query_count reacts to it by asking OpenGL. A pname added
    // here also needs its own case in list_count_pname, or it would take the length of the shader
    // binary list.
    return 0;
  default:
    return 1;
  }
}

// Meaningful only for the pnames to which state_count gives 0; the default then stands for
// GL_SHADER_BINARY_FORMATS alone.
GLenum list_count_pname(GLenum pname) {
  switch (pname) {
  case GL_COMPRESSED_TEXTURE_FORMATS: return GL_NUM_COMPRESSED_TEXTURE_FORMATS;
  case GL_PROGRAM_BINARY_FORMATS: return GL_NUM_PROGRAM_BINARY_FORMATS;
  default: return GL_NUM_SHADER_BINARY_FORMATS;
  }
}

// These pnames are bit patterns, which gl.Get returns as a string of binary digits. GetArray and
// GetConst do not make this test and treat them as ordinary integers.
bool is_mask_pname(GLenum pname) {
  return pname == GL_LINE_STIPPLE_PATTERN || pname == GL_STENCIL_VALUE_MASK ||
         pname == GL_STENCIL_WRITEMASK || pname == GL_INDEX_WRITEMASK;
}

// No single-valued query writes more than a 4 x 4 matrix.
constexpr int state_buffer_min = 16;

// The array has room for a whole matrix because a pname may write more than the one value wanted.
// It starts as zeros, so a query that OpenGL refuses reads as 0, which the callers take as no
// list, no limit or no buffer bound.
GLint get_integer(GLenum pname) {
  GLint v[state_buffer_min] = {};
  glGetIntegerv(pname, v);
  return v[0];
}

// The count for pname (list lengths asked of OpenGL, never negative).
int query_count(GLenum pname) {
  // For GL_VIEWPORT this is 4 straight from the table. For GL_COMPRESSED_TEXTURE_FORMATS the table
  // gives 0, and the length comes from GL_NUM_COMPRESSED_TEXTURE_FORMATS; a refused or negative
  // answer ends as 0 values.
  int count = state_count(pname);
  if (count == 0) {
    GLint n = get_integer(list_count_pname(pname));
    count = n > 0 ? n : 0;
  }
  return count;
}

// Scratch memory that the garbage collector releases, so a Lua error cannot strand it.
// At least state_buffer_min elements, zeroed.
template <class T> T *scratch(lua_State *L, int count) {
  // The minimum protects against pnames that write more than state_count says: a count of 1 still
  // gets 16 elements, 128 bytes for GLdouble. The block is left on the Lua stack, and the caller
  // must keep it there while it uses the pointer, since that stack slot is what keeps the
  // collector away from it.
  size_t n = count > state_buffer_min ? (size_t)count : (size_t)state_buffer_min;
  void *p = lua_newuserdata(L, n * sizeof(T));
  // Userdata memory comes uninitialised, and OpenGL writes nothing when it refuses a query, so
  // without this a script would receive stray bytes as results.
  std::memset(p, 0, n * sizeof(T));
  return static_cast<T *>(p);
}

// A value without a row in the name table becomes nil, which still fills its place, so the number
// of results stays as the caller announced it.
void push_name(lua_State *L, GLuint value) {
  const char *name = enum_name(L, value);
  if (name) lua_pushstring(L, name);
  else lua_pushnil(L);
}

// Decides whether a null pixel pointer means offset 0 in a buffer object or a real null address.
// Where OpenGL does not know the binding, get_integer gives 0 and the answer is false.
bool pack_buffer_bound() { return get_integer(GL_PIXEL_PACK_BUFFER_BINDING) != 0; }

} // namespace

// --- State queries -----------------------------------------------------------------------------

static int gl_get(lua_State *L) {
  GLenum pname = check_name(L, 1, "Get");
  if (is_mask_pname(pname)) {
    // The digits sit in a process-wide buffer that the next mask_to_text call overwrites;
    // lua_pushstring copies them at once.
    lua_pushstring(L, mask_to_text((GLuint)get_integer(pname)));
    return 1;
  }
  int count = query_count(pname);
  GLdouble *values = scratch<GLdouble>(L, count);
  // Lua guarantees only 20 free slots to a C function, and a format list can be longer. The check
  // may raise, which is harmless here because the values are in collected memory.
  luaL_checkstack(L, count, "too many results");
  glGetDoublev(pname, values);
  for (int i = 0; i < count; i++) lua_pushnumber(L, values[i]);
  // Lua takes the topmost count values as results, so the scratch block beneath them is dropped
  // without being removed first.
  return count;
}

static int gl_get_array(lua_State *L) {
  GLenum pname = check_name(L, 1, "GetArray");
  int count = query_count(pname);
  GLdouble *values = scratch<GLdouble>(L, count);
  glGetDoublev(pname, values);
  // The values go back as one result rather than many, so a long list needs no extra stack slots
  // here, unlike in gl_get.
  push_numbers(L, values, count);
  return 1;
}

static int gl_get_const(lua_State *L) {
  GLenum pname = check_name(L, 1, "GetConst");
  int count = query_count(pname);
  // Integers are asked for because each value is looked up as an enumerant. GL_POLYGON_MODE, for
  // example, fills two entries and returns two results, one name or nil for each.
  GLint *values = scratch<GLint>(L, count);
  luaL_checkstack(L, count, "too many results");
  glGetIntegerv(pname, values);
  for (int i = 0; i < count; i++) push_name(L, (GLuint)values[i]);
  return count;
}

static int gl_get_clip_plane(lua_State *L) {
  GLenum plane = check_name(L, 1, "GetClipPlane");
  GLdouble equation[4] = {0, 0, 0, 0};
  glGetClipPlane(plane, equation);
  push_numbers(L, equation, 4);
  return 1;
}

static int gl_get_error(lua_State *L) {
  GLenum error = glGetError();
  // GL_NO_ERROR is 0, a value shared by enumerants such as GL_ZERO and GL_POINTS, so a lookup by
  // value could give another name. It is therefore answered with a fixed text.
  if (error == GL_NO_ERROR) lua_pushliteral(L, "NO_ERROR");
  else push_name(L, error);
  return 1;
}

static int gl_get_light(lua_State *L) {
  GLenum names[2];
  check_names(L, 2, names, "GetLight");
  GLenum light = names[0], pname = names[1];
  // The count decides how many numbers the script sees, not how many OpenGL may write; the buffer
  // below has 16 elements for that. A pname not listed, such as GL_SPOT_CUTOFF, gives a list of
  // one.
  int count = 1;
  switch (pname) {
  case GL_AMBIENT:
  case GL_DIFFUSE:
  case GL_SPECULAR:
  case GL_POSITION: count = 4; break;
  case GL_SPOT_DIRECTION: count = 3; break;
  default: break;
  }
  GLfloat values[state_buffer_min] = {};
  glGetLightfv(light, pname, values);
  push_numbers(L, values, count);
  return 1;
}

static int gl_get_material(lua_State *L) {
  GLenum names[2];
  check_names(L, 2, names, "GetMaterial");
  GLenum face = names[0], pname = names[1];
  int count = 1;
  switch (pname) {
  case GL_AMBIENT:
  case GL_DIFFUSE:
  case GL_SPECULAR:
  case GL_EMISSION: count = 4; break;
  // The three values are the ambient, diffuse and specular colour indexes.
  case GL_COLOR_INDEXES: count = 3; break;
  default: break;
  }
  GLfloat values[state_buffer_min] = {};
  glGetMaterialfv(face, pname, values);
  push_numbers(L, values, count);
  return 1;
}

namespace {

// The range test works because the MAP2 target enumerants are consecutive numbers, from
// GL_MAP2_COLOR_4 up to GL_MAP2_VERTEX_4.
bool is_map2_target(GLenum target) { return target >= GL_MAP2_COLOR_4 && target <= GL_MAP2_VERTEX_4; }

} // namespace

static int gl_get_map(lua_State *L) {
  GLenum names[2];
  check_names(L, 2, names, "GetMap");
  GLenum target = names[0], query = names[1];
  // A one-dimensional map writes only the first order, and the second must stay 1 for the product
  // below to hold. GL_MAP1_VERTEX_3 of order 4 needs 3 * 4 * 1 = 12 values; GL_MAP2_VERTEX_3 of
  // order 4 by 4 needs 3 * 4 * 4 = 48.
  GLint order[2] = {1, 1};
  glGetMapiv(target, GL_ORDER, order);
  GLint max_order = get_integer(GL_MAX_EVAL_ORDER);
  // An order outside 1 to the evaluator limit falls back to 1, which keeps the product positive
  // and bounded. When the limit itself reads 0, only the lower bound is tested.
  for (GLint &o : order)
    if (o < 1 || (max_order > 0 && o > max_order)) o = 1;
  int count = map_components(target) * order[0] * order[1];
  // ORDER and DOMAIN give what OpenGL writes: one or two orders, two or four bounds.
  if (query == GL_ORDER) count = is_map2_target(target) ? 2 : 1;
  else if (query == GL_DOMAIN) count = is_map2_target(target) ? 4 : 2;
  GLdouble *values = scratch<GLdouble>(L, count);
  glGetMapdv(target, query, values);
  push_numbers(L, values, count);
  return 1;
}

static int gl_get_pixel_map(lua_State *L) {
  GLenum map = check_name(L, 1, "GetPixelMap");
  GLenum size_pname;
  // The length of each map has its own pname. The default serves GL_PIXEL_MAP_R_TO_R and also
  // names that are not pixel maps; for those OpenGL refuses the read below and the list holds
  // zeros.
  switch (map) {
  case GL_PIXEL_MAP_I_TO_I: size_pname = GL_PIXEL_MAP_I_TO_I_SIZE; break;
  case GL_PIXEL_MAP_S_TO_S: size_pname = GL_PIXEL_MAP_S_TO_S_SIZE; break;
  case GL_PIXEL_MAP_I_TO_R: size_pname = GL_PIXEL_MAP_I_TO_R_SIZE; break;
  case GL_PIXEL_MAP_I_TO_G: size_pname = GL_PIXEL_MAP_I_TO_G_SIZE; break;
  case GL_PIXEL_MAP_I_TO_B: size_pname = GL_PIXEL_MAP_I_TO_B_SIZE; break;
  case GL_PIXEL_MAP_I_TO_A: size_pname = GL_PIXEL_MAP_I_TO_A_SIZE; break;
  case GL_PIXEL_MAP_G_TO_G: size_pname = GL_PIXEL_MAP_G_TO_G_SIZE; break;
  case GL_PIXEL_MAP_B_TO_B: size_pname = GL_PIXEL_MAP_B_TO_B_SIZE; break;
  case GL_PIXEL_MAP_A_TO_A: size_pname = GL_PIXEL_MAP_A_TO_A_SIZE; break;
  default: size_pname = GL_PIXEL_MAP_R_TO_R_SIZE; break;
  }
  GLint size = get_integer(size_pname);
  if (size < 0) size = 0;
  GLint max_size = get_integer(GL_MAX_PIXEL_MAP_TABLE);
  // The block is sized for the longest table OpenGL allows, while the script receives only size
  // entries. With a map of 4 entries and a limit of 256, the block holds 256 floats and the list
  // 4.
  GLfloat *values = scratch<GLfloat>(L, size > max_size ? size : max_size);
  glGetPixelMapfv(map, values);
  push_numbers(L, values, size);
  return 1;
}

static int gl_get_pointer(lua_State *L) {
  if (!arg_is_name(L, 1) || !arg_is_number(L, 2)) raise_gl_arg_error(L, "GetPointer");
  GLenum pname = enum_from_arg(L, 1);
  if (pname == UNKNOWN_ENUM) raise_gl_name_error(L, "GetPointer");
  GLint n = arg_int(L, 2);
  // Stays null when OpenGL refuses pname, and slot_at then finds no block, so the function returns
  // nothing.
  void *pointer = nullptr;
  glGetPointerv(pname, &pointer);
  size_t available = 0;
  int slot = slot_at(pointer, &available);
  if (slot < 0) return 0; // null, or memory the module does not own and cannot vouch for
  // A zero or negative n gives an empty table. If a script asks for 100 and the last fill left 24
  // elements readable from the pointer, it gets 24.
  size_t count = n > 0 ? (size_t)n : 0;
  if (count > available) count = available; // never past the installed array
  lua_createtable(L, (int)count, 0);
  for (size_t i = 0; i < count; i++) {
    lua_Number v;
    // OpenGL hands back an untyped pointer, so the slot that owns the memory decides the element
    // type. The five slots that fall to the default are read as doubles; a change to what one of
    // them stores must be matched here.
    switch (slot) {
    case GL_SLOT_EDGE_FLAG: v = static_cast<const GLboolean *>(pointer)[i]; break;
    case GL_SLOT_SELECT: v = static_cast<const GLuint *>(pointer)[i]; break;
    case GL_SLOT_FEEDBACK: v = static_cast<const GLfloat *>(pointer)[i]; break;
    default: v = static_cast<const GLdouble *>(pointer)[i]; break;
    }
    lua_pushnumber(L, v);
    lua_rawseti(L, -2, (int)i + 1);
  }
  return 1;
}

static int gl_get_polygon_stipple(lua_State *L) {
  gl_pixel_layout layout;
  if (!pixel_layout(GL_COLOR_INDEX, GL_BITMAP, 32, 32, 0, true, &layout)) return 0;
  // A 32 x 32 bitmap packed tightly takes 32 rows of 4 bytes, 128 in all, but pack settings such
  // as row length or skipped rows can spread it further, so the larger figure wins. The cast to
  // int holds because pixel_layout refuses extents above 256 MiB.
  unsigned char *buffer = scratch<unsigned char>(L, (int)(layout.bytes > 128 ? layout.bytes : 128));
  glGetPolygonStipple(buffer);
  lua_createtable(L, 128, 0); // above the scratch block, which stays alive until the return
  store_pixel_values(L, buffer, &layout);
  return 1;
}

static int gl_get_string(lua_State *L) {
  GLenum name = check_name(L, 1, "GetString");
  const GLubyte *text = glGetString(name);
  // glGetString gives null when it refuses the name, and the script then gets nil. Otherwise Lua
  // makes its own copy, so the result does not depend on the driver's memory.
  if (text) lua_pushstring(L, reinterpret_cast<const char *>(text));
  else lua_pushnil(L);
  return 1;
}

static int gl_get_tex_env(lua_State *L) {
  GLenum pname = check_name(L, 1, "GetTexEnv");
  if (pname == GL_TEXTURE_ENV_MODE) {
    GLint mode[4] = {0, 0, 0, 0};
    glGetTexEnviv(GL_TEXTURE_ENV, pname, mode);
    push_name(L, (GLuint)mode[0]);
    return 1;
  }
  // Only the mode and the colour are supported. A different known name is refused here with the
  // name error, before OpenGL is asked.
  if (pname != GL_TEXTURE_ENV_COLOR) raise_gl_name_error(L, "GetTexEnv");
  GLfloat color[4] = {0, 0, 0, 0};
  glGetTexEnvfv(GL_TEXTURE_ENV, pname, color);
  push_numbers(L, color, 4);
  return 1;
}

static int gl_get_tex_gen(lua_State *L) {
  GLenum names[2];
  check_names(L, 2, names, "GetTexGen");
  GLenum coord = names[0], pname = names[1];
  // The mode is an enumerant and goes back as a name; a different pname is read as a plane of four
  // coefficients.
  if (pname == GL_TEXTURE_GEN_MODE) {
    GLint mode[4] = {0, 0, 0, 0};
    glGetTexGeniv(coord, pname, mode);
    push_name(L, (GLuint)mode[0]);
    return 1;
  }
  GLdouble plane[4] = {0, 0, 0, 0};
  glGetTexGendv(coord, pname, plane);
  push_numbers(L, plane, 4);
  return 1;
}

static int gl_get_tex_level_parameter(lua_State *L) {
  if (!arg_is_name(L, 1) || !arg_is_number(L, 2) || !arg_is_name(L, 3))
    raise_gl_arg_error(L, "GetTexLevelParameter");
  // Every level parameter is an integer. The float form is not asked: a driver may make it
  // from an integer of its own that it never set when it refuses the names (Mesa does).
  GLint value[4] = {0, 0, 0, 0};
  // Names are not compared with UNKNOWN_ENUM here. An unknown one reaches OpenGL as 0xFFFFFFFE,
  // which it refuses; the script then gets 0, and the error waits for gl.GetError.
  glGetTexLevelParameteriv(enum_from_arg(L, 1), arg_int(L, 2), enum_from_arg(L, 3), value);
  lua_pushnumber(L, value[0]);
  return 1;
}

static int gl_get_tex_parameter(lua_State *L) {
  if (!arg_is_name(L, 1) || !arg_is_name(L, 2)) raise_gl_arg_error(L, "GetTexParameter");
  GLenum target = enum_from_arg(L, 1), pname = enum_from_arg(L, 2);
  if (pname == GL_TEXTURE_BORDER_COLOR) {
    GLfloat color[4] = {0, 0, 0, 0};
    glGetTexParameterfv(target, pname, color);
    push_numbers(L, color, 4);
  } else if (pname == GL_TEXTURE_PRIORITY) {
    // Priority is a fraction between 0 and 1, so it is read as a float and returned as a number;
    // the branch below would look it up as an enumerant.
    GLfloat priority[4] = {0, 0, 0, 0};
    glGetTexParameterfv(target, pname, priority);
    lua_pushnumber(L, priority[0]);
  } else {
    GLint value[state_buffer_min] = {}; // some pnames (the swizzle) write four
    glGetTexParameteriv(target, pname, value);
    push_name(L, (GLuint)value[0]);
  }
  return 1;
}

// --- Pixel read-back --------------------------------------------------------------------------

namespace {

// Formats gl.GetTexImage accepts.
bool tex_image_format(GLenum format) {
  // The list also filters out UNKNOWN_ENUM, so gl_get_tex_image needs no separate test for an
  // unknown format name.
  switch (format) {
  case GL_RED:
  case GL_GREEN:
  case GL_BLUE:
  case GL_ALPHA:
  case GL_LUMINANCE:
  case GL_RGB:
  case GL_BGR:
  case GL_RGBA:
  case GL_BGRA:
  case GL_LUMINANCE_ALPHA:
    return true;
  default:
    return false;
  }
}

// For these targets glGetTexImage writes every layer, so the depth must enter the buffer size. A
// cube map array counts faces: two cubes have a depth of 12. A single cube map face is an ordinary
// two-dimensional image.
bool is_layered_target(GLenum target) {
  return target == GL_TEXTURE_3D || target == GL_TEXTURE_2D_ARRAY || target == GL_TEXTURE_CUBE_MAP_ARRAY;
}

} // namespace

static int gl_get_tex_image(lua_State *L) {
  if (!arg_is_name(L, 1) || !arg_is_number(L, 2) || !arg_is_name(L, 3) || !arg_is_name(L, 4))
    raise_gl_arg_error(L, "GetTexImage");
  GLenum target = enum_from_arg(L, 1), format = enum_from_arg(L, 3), type = enum_from_arg(L, 4);
  GLint level = arg_int(L, 2);
  // The zeros survive when OpenGL refuses the target or level, so a refused query looks like a
  // level without an image.
  GLint width = 0, height = 0, depth = 0;
  glGetTexLevelParameteriv(target, level, GL_TEXTURE_WIDTH, &width);
  glGetTexLevelParameteriv(target, level, GL_TEXTURE_HEIGHT, &height);
  bool layered = is_layered_target(target);
  if (layered) glGetTexLevelParameteriv(target, level, GL_TEXTURE_DEPTH, &depth);
  if (!tex_image_format(format)) raise_gl_name_error(L, "GetTexImage");
  // Only an explicit nil as fifth argument selects the pixel-pack buffer; leaving the argument out
  // reads the image into a table.
  if (lua_gettop(L) >= 5 && lua_isnil(L, 5)) {
    // The null pointer is an offset into a bound pixel-pack buffer; without one OpenGL would
    // write through it.
    if (!pack_buffer_bound()) raise_gl_arg_error(L, "GetTexImage");
    glGetTexImage(target, level, format, type, nullptr);
    // The pixels went into the buffer object, so the table returned is empty.
    lua_newtable(L);
    return 1;
  }
  if (layered && depth <= 0) { // no image at this level
    lua_newtable(L);
    return 1;
  }
  gl_pixel_layout layout;
  // Depth 0 tells pixel_layout that the call is not three-dimensional. The extent includes pack
  // padding: a 2 x 2 GL_RGB image of bytes under the default alignment of 4 has rows 8 bytes
  // apart, though each holds 6, and the list gets 2 * 2 * 3 = 12 numbers.
  if (!pixel_layout(format, type, width, height, layered ? depth : 0, true, &layout))
    raise_gl_arg_error(L, "GetTexImage");
  size_t count = pixel_value_count(&layout);
  lua_createtable(L, (int)count, 0);
  if (layout.bytes == 0) return 1; // no image at this level: OpenGL has nothing to write
  // Cleared memory makes whatever OpenGL leaves unwritten read as 0. From here to the free no call
  // may raise a Lua error, or the block would leak; store_pixel_values keeps to that as long as
  // the table made above is on top of the stack.
  unsigned char *buffer = static_cast<unsigned char *>(std::calloc(1, layout.bytes));
  if (!buffer) raise_gl_arg_error(L, "GetTexImage");
  glGetTexImage(target, level, format, type, buffer);
  store_pixel_values(L, buffer, &layout);
  std::free(buffer);
  return 1;
}

static int gl_read_pixels(lua_State *L) {
  for (int i = 1; i <= 4; i++)
    if (!arg_is_number(L, i)) raise_gl_arg_error(L, "ReadPixels");
  // The seventh argument must be present: a table asks for a list of numbers, an explicit nil for
  // a write into the bound pixel-pack buffer. Counting the arguments turns an omitted one into an
  // error.
  if (!arg_is_name(L, 5) || !arg_is_name(L, 6) || lua_gettop(L) < 7 ||
      !(arg_is_table(L, 7) || lua_isnil(L, 7)))
    raise_gl_arg_error(L, "ReadPixels");
  GLenum format = enum_from_arg(L, 5), type = enum_from_arg(L, 6);
  if (format == UNKNOWN_ENUM || type == UNKNOWN_ENUM) raise_gl_name_error(L, "ReadPixels");
  GLint x = arg_int(L, 1), y = arg_int(L, 2), width = arg_int(L, 3), height = arg_int(L, 4);
  if (lua_isnil(L, 7)) {
    // Without a bound pack buffer, OpenGL would take the null pointer below as an address to write
    // to.
    if (!pack_buffer_bound()) raise_gl_arg_error(L, "ReadPixels");
    glReadPixels(x, y, width, height, format, type, nullptr);
    return 0;
  }
  // The pixels come back as a new number list; the table given is left as it is.
  gl_pixel_layout layout;
  if (!pixel_layout(format, type, width, height, 0, true, &layout)) raise_gl_arg_error(L, "ReadPixels");
  size_t count = pixel_value_count(&layout);
  lua_createtable(L, (int)count, 0);
  // An empty rectangle still gets one byte, because calloc may return null for a size of 0 and the
  // test below would take that for a lack of memory.
  unsigned char *buffer = static_cast<unsigned char *>(std::calloc(1, layout.bytes ? layout.bytes : 1));
  if (!buffer) raise_gl_arg_error(L, "ReadPixels");
  glReadPixels(x, y, width, height, format, type, buffer);
  store_pixel_values(L, buffer, &layout);
  std::free(buffer);
  return 1;
}

// --- Objects and generated names -----------------------------------------------------------

static int gl_is_enabled(lua_State *L) {
  GLenum cap = check_name(L, 1, "IsEnabled");
  lua_pushboolean(L, glIsEnabled(cap));
  return 1;
}

static int gl_is_list(lua_State *L) {
  // Conversion keeps the low 32 bits, so -1 asks about list 4294967295 rather than being refused.
  if (!arg_is_number(L, 1)) raise_gl_arg_error(L, "IsList");
  lua_pushboolean(L, glIsList(arg_uint(L, 1)));
  return 1;
}

static int gl_is_texture(lua_State *L) {
  if (!arg_is_number(L, 1)) raise_gl_arg_error(L, "IsTexture");
  lua_pushboolean(L, glIsTexture(arg_uint(L, 1)));
  return 1;
}

// OpenGL makes a placeholder for every name of a range: a larger one would stall the host.
static int gl_gen_lists(lua_State *L) {
  if (!arg_is_number(L, 1)) raise_gl_arg_error(L, "GenLists");
  GLint range = arg_int(L, 1);
  // A range of 65536 is passed on, while 65537 gives 0 without a call. Since glGenLists also
  // returns 0 on failure, a script needs one test for both; a negative range goes to OpenGL, which
  // refuses it.
  lua_pushnumber(L, range > GL_LIST_RANGE_MAX ? 0 : glGenLists(range));
  return 1;
}

constexpr int gen_textures_max = 16;

static int gl_gen_textures(lua_State *L) {
  // A missing or non-numeric argument means one name. Numbers are brought into 1 to 16, so 0 gives
  // one name and 20 gives sixteen; the upper limit is what keeps glGenTextures inside the fixed
  // array.
  int n = arg_is_number(L, 1) ? arg_int(L, 1) : 1;
  if (n < 1) n = 1;
  if (n > gen_textures_max) n = gen_textures_max;
  GLuint names[gen_textures_max] = {};
  glGenTextures(n, names);
  // The kind of result depends on the count: one name comes back as a plain number, two or more as
  // a list.
  if (n == 1) lua_pushnumber(L, names[0]);
  else push_numbers(L, names, n);
  return 1;
}

static int gl_are_textures_resident(lua_State *L) {
  if (!arg_is_table(L, 1)) raise_gl_arg_error(L, "AreTexturesResident");
  int n = table_length(L, 1);
  // Both Lua allocations come before read_int_array, whose malloc block the collector does not
  // know. Between that read and release_array, nothing can raise.
  GLboolean *flags = scratch<GLboolean>(L, n);
  lua_createtable(L, n, 0); // above the scratch block, which stays alive until the return
  GLint *names = nullptr;
  n = read_int_array(L, 1, &names);
  // OpenGL returns true only when every texture is resident. On false it has filled the flags, or
  // written nothing after an error, in which case the cleared flags report 0 for each name.
  if (n > 0 && glAreTexturesResident(n, reinterpret_cast<GLuint *>(names), flags))
    std::memset(flags, 1, (size_t)n); // all resident: OpenGL left the flags unwritten
  release_array(names);
  for (int i = 0; i < n; i++) {
    lua_pushnumber(L, flags[i] ? 1 : 0);
    lua_rawseti(L, -2, i + 1);
  }
  return 1;
}

// --- Selection and feedback -------------------------------------------------------------------
// The buffers live in the module's process-wide blocks (gl_arrays.cpp): OpenGL writes records
// when RenderMode leaves SELECT or FEEDBACK, possibly after this Lua state is gone. Scripts read
// them with gl.GetPointer("SELECTION_BUFFER_POINTER", n) or ("FEEDBACK_BUFFER_POINTER", n).

static int gl_select_buffer(lua_State *L) {
  if (!arg_is_number(L, 1)) raise_gl_arg_error(L, "SelectBuffer");
  GLint n = arg_int(L, 1);
  // A negative size counts as 0 for the memory and the table, but OpenGL receives n itself and
  // refuses it.
  size_t count = n > 0 ? (size_t)n : 0;
  if (count > GL_RECORD_BUFFER_MAX) raise_gl_arg_error(L, "SelectBuffer");
  lua_createtable(L, (int)count, 0);
  // Null data asks for count zeros. The block belongs to the slot and must not be freed here,
  // because OpenGL keeps the pointer after this function returns.
  void *buffer = slot_fill(GL_SLOT_SELECT, nullptr, count);
  if (!buffer) raise_gl_arg_error(L, "SelectBuffer");
  glSelectBuffer(n, static_cast<GLuint *>(buffer));
  // The table is a separate list of zeros, not a view of the buffer; hits recorded later do not
  // appear in it.
  for (size_t i = 0; i < count; i++) { // the cleared entries
    lua_pushnumber(L, 0);
    lua_rawseti(L, -2, (int)i + 1);
  }
  return 1;
}

static int gl_feedback_buffer(lua_State *L) {
  if (!arg_is_number(L, 1) || !arg_is_name(L, 2)) raise_gl_arg_error(L, "FeedbackBuffer");
  GLenum type = enum_from_arg(L, 2);
  if (type == UNKNOWN_ENUM) raise_gl_name_error(L, "FeedbackBuffer");
  GLint n = arg_int(L, 1);
  // The size counts floats, not vertices; type decides how many floats each vertex takes.
  size_t count = n > 0 ? (size_t)n : 0;
  if (count > GL_RECORD_BUFFER_MAX) raise_gl_arg_error(L, "FeedbackBuffer");
  void *buffer = slot_fill(GL_SLOT_FEEDBACK, nullptr, count);
  if (!buffer) raise_gl_arg_error(L, "FeedbackBuffer");
  glFeedbackBuffer(n, type, static_cast<GLfloat *>(buffer));
  return 0;
}

// --- Enumerant tests ----------------------------------------------------------------------------

static int gl_test_enum(lua_State *L) {
  // Numbers are refused because enum_from_arg would hand them back as values without any lookup.
  if (!arg_is_strict_name(L, 1)) {
    lua_pushliteral(L, "incorrect argument to function gl.test_enum");
    lua_error(L);
  }
  // An unknown name gives 4294967294, the unsigned form of UNKNOWN_ENUM, and raises no error, so
  // scripts can test for a name.
  lua_pushnumber(L, (lua_Number)enum_from_arg(L, 1));
  return 1;
}

static int gl_test_string(lua_State *L) {
  if (!arg_is_number(L, 1)) {
    // The text is pushed by hand because raise_gl_arg_error puts quotes around the function name
    // and this message has none.
    lua_pushliteral(L, "incorrect argument to function gl.test_string");
    lua_error(L);
  }
  // The reverse of test_enum, with nil for a value that has no name. Where several names share a
  // value, the name returned need not be the one a script started from.
  push_name(L, arg_uint(L, 1));
  return 1;
}

// This file's part of the gl module, in the module's order; gl.cpp registers every part.
const luaL_Reg gl_query_functions[] = {
    {"test_enum", gl_test_enum},
    {"test_string", gl_test_string},
    {"AreTexturesResident", gl_are_textures_resident},
    {"FeedbackBuffer", gl_feedback_buffer},
    {"GenLists", gl_gen_lists},
    {"GenTextures", gl_gen_textures},
    {"Get", gl_get},
    {"GetArray", gl_get_array},
    {"GetConst", gl_get_const},
    {"GetClipPlane", gl_get_clip_plane},
    {"GetError", gl_get_error},
    {"GetLight", gl_get_light},
    {"GetMap", gl_get_map},
    {"GetMaterial", gl_get_material},
    {"GetPixelMap", gl_get_pixel_map},
    {"GetPointer", gl_get_pointer},
    {"GetPolygonStipple", gl_get_polygon_stipple},
    {"GetString", gl_get_string},
    {"GetTexEnv", gl_get_tex_env},
    {"GetTexGen", gl_get_tex_gen},
    {"GetTexImage", gl_get_tex_image},
    {"GetTexLevelParameter", gl_get_tex_level_parameter},
    {"GetTexParameter", gl_get_tex_parameter},
    {"IsEnabled", gl_is_enabled},
    {"IsList", gl_is_list},
    {"IsTexture", gl_is_texture},
    {"ReadPixels", gl_read_pixels},
    {"SelectBuffer", gl_select_buffer},
    {nullptr, nullptr},
};
