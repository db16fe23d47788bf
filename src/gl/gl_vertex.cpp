// gl_vertex.cpp: the vertex-style gl calls, each taking separate numbers or one table.
//
// These run thousands of times a frame, so they read into small fixed buffers instead of
// allocating: a table form reads only the entries OpenGL uses, and entries a short table
// lacks read 0, so OpenGL never reads past what was filled.
#include "gl/gl_internal.h"

// Whether v, which lua_tonumber gave for the argument at idx, stands for a number: a 0 is
// also what a non-number gives. lua_type settles a plain 0 in a cheaper call than
// lua_isnumber, which is left for numeric strings and the rest.
static inline bool number_given(lua_State *L, int idx, lua_Number v) {
  return v != 0 || lua_type(L, idx) == LUA_TNUMBER || lua_isnumber(L, idx);
}

// Arguments 1..k as doubles into out; the argument error when one is not a number.
static inline void read_number_args(lua_State *L, int k, GLdouble *out, const char *fname) {
  for (int i = 0; i < k; i++) {
    lua_Number v = lua_tonumber(L, i + 1);
    if (!number_given(L, i + 1, v)) raise_gl_arg_error(L, fname);
    out[i] = v;
  }
}

// Entries 1..k of the table at idx as doubles; entries beyond the table's length read 0.
static inline void read_table_entries(lua_State *L, int idx, int length, int k, GLdouble *out) {
  int n = length < k ? length : k;
  read_numbers(L, idx, out, n);
  for (int i = n; i < k; i++) out[i] = 0;
}

static inline int cap(int k, int most) { return k > most ? most : k; }

// Arguments 1..3 as doubles when all three are numbers; false otherwise, with nothing raised.
// The common calls take this before any other test: one conversion per argument, and a
// second look only at a 0.
static inline bool three_numbers(lua_State *L, GLdouble &a, GLdouble &b, GLdouble &c) {
  a = lua_tonumber(L, 1);
  b = lua_tonumber(L, 2);
  c = lua_tonumber(L, 3);
  return number_given(L, 1, a) && number_given(L, 2, b) && number_given(L, 3, c);
}

// Every form but three numbers, given the argument count n.
[[gnu::noinline]] static int vertex_forms(lua_State *L, int n) {
  GLdouble v[4];
  if (n == 0) raise_gl_arg_error(L, "Vertex");
  int k;
  if (arg_is_table(L, 1)) {
    k = cap(table_length(L, 1), 4);
    read_table_entries(L, 1, k, k, v);
  } else {
    if (n < 2) raise_gl_arg_error(L, "Vertex");
    for (int i = 5; i <= n; i++) // arguments past the fourth are unused but still tested
      if (!arg_is_number(L, i)) raise_gl_arg_error(L, "Vertex");
    k = cap(n, 4);
    read_number_args(L, k, v, "Vertex");
  }
  switch (k) {
  case 2: glVertex2d(v[0], v[1]); break;
  case 3: glVertex3d(v[0], v[1], v[2]); break;
  case 4: glVertex4d(v[0], v[1], v[2], v[3]); break;
  default: break; // a table of fewer than two entries draws nothing
  }
  return 0;
}

// The common call, three numbers, stays apart from the other forms, so that it saves and
// restores little. The numbers go to OpenGL in registers: glVertex3dv would read back, as
// one wide load, doubles stored a moment before one by one, a load the processor cannot
// forward.
static int gl_vertex(lua_State *L) {
  int n = lua_gettop(L);
  GLdouble x, y, z;
  if (n == 3 && three_numbers(L, x, y, z)) {
    glVertex3d(x, y, z);
    return 0;
  }
  return vertex_forms(L, n);
}

static int gl_normal(lua_State *L) {
  GLdouble v[3];
  if (three_numbers(L, v[0], v[1], v[2])) { // arguments past the third are not looked at
    glNormal3d(v[0], v[1], v[2]);
    return 0;
  }
  if (arg_is_table(L, 1)) {
    if (table_length(L, 1) < 3) raise_gl_arg_error(L, "Normal");
    read_numbers(L, 1, v, 3);
    glNormal3dv(v);
  } else {
    read_number_args(L, 3, v, "Normal");
    glNormal3d(v[0], v[1], v[2]);
  }
  return 0;
}

// Every form but three numbers, given the argument count n.
[[gnu::noinline]] static int color_forms(lua_State *L, int n) {
  GLdouble v[4];
  if (arg_is_table(L, 1)) {
    int k = cap(table_length(L, 1), 4);
    if (k < 3) return 0;
    read_numbers(L, 1, v, k);
    if (k == 3)
      glColor3dv(v);
    else
      glColor4dv(v);
  } else {
    int k = cap(n, 4);
    read_number_args(L, k, v, "Color");
    if (k == 3)
      glColor3d(v[0], v[1], v[2]);
    else if (k == 4)
      glColor4d(v[0], v[1], v[2], v[3]);
  }
  return 0;
}

static int gl_color(lua_State *L) { // apart from the other forms, as gl_vertex
  int n = lua_gettop(L);
  GLdouble r, g, b;
  if (n == 3 && three_numbers(L, r, g, b)) {
    glColor3d(r, g, b);
    return 0;
  }
  return color_forms(L, n);
}

static int gl_tex_coord(lua_State *L) {
  GLdouble v[4];
  int n = lua_gettop(L);
  if (n == 0) raise_gl_arg_error(L, "TexCoord");
  int k;
  if (arg_is_table(L, 1)) {
    k = table_length(L, 1); // not capped: five entries or more draw nothing
    if (k < 1 || k > 4) return 0;
    read_numbers(L, 1, v, k);
  } else {
    k = cap(n, 4);
    read_number_args(L, k, v, "TexCoord");
  }
  switch (k) {
  case 1: glTexCoord1dv(v); break;
  case 2: glTexCoord2dv(v); break;
  case 3: glTexCoord3dv(v); break;
  default: glTexCoord4dv(v); break;
  }
  return 0;
}

static int gl_raster_pos(lua_State *L) {
  GLdouble v[4];
  if (arg_is_table(L, 1)) {
    int k = cap(table_length(L, 1), 4);
    read_numbers(L, 1, v, k);
    switch (k) {
    case 2: glRasterPos2dv(v); break;
    case 3: glRasterPos3dv(v); break;
    case 4: glRasterPos4dv(v); break;
    default: break;
    }
  } else {
    int k = cap(lua_gettop(L), 4);
    read_number_args(L, k, v, "RasterPos");
    switch (k) {
    case 2: glRasterPos2d(v[0], v[1]); break;
    case 3: glRasterPos3d(v[0], v[1], v[2]); break;
    case 4: glRasterPos4d(v[0], v[1], v[2], v[3]); break;
    default: break;
    }
  }
  return 0;
}

static int gl_rect(lua_State *L) {
  if (arg_is_table(L, 1) && arg_is_table(L, 2)) {
    GLdouble v1[2], v2[2];
    read_table_entries(L, 1, table_length(L, 1), 2, v1);
    read_table_entries(L, 2, table_length(L, 2), 2, v2);
    glRectdv(v1, v2);
  } else {
    GLdouble v[4];
    read_number_args(L, 4, v, "Rect");
    glRectd(v[0], v[1], v[2], v[3]);
  }
  return 0;
}

static int gl_translate(lua_State *L) {
  GLdouble v[3];
  int n = lua_gettop(L);
  if (n == 0) raise_gl_arg_error(L, "Translate");
  if (arg_is_table(L, 1)) {
    read_table_entries(L, 1, table_length(L, 1), 3, v);
  } else {
    if (n < 3) raise_gl_arg_error(L, "Translate");
    for (int i = 4; i <= n; i++)
      if (!arg_is_number(L, i)) raise_gl_arg_error(L, "Translate");
    read_number_args(L, 3, v, "Translate");
  }
  glTranslated(v[0], v[1], v[2]);
  return 0;
}

static int gl_index(lua_State *L) {
  GLdouble v[1];
  if (arg_is_table(L, 1)) {
    read_table_entries(L, 1, table_length(L, 1), 1, v);
    glIndexdv(v);
  } else if (arg_is_number(L, 1)) {
    glIndexd(arg_double(L, 1));
  } else {
    raise_gl_arg_error(L, "Index");
  }
  return 0;
}

static int gl_edge_flag(lua_State *L) {
  if (arg_is_table(L, 1)) {
    lua_rawgeti(L, 1, 1); // an empty table reads false
    GLboolean flag = lua_toboolean(L, -1) ? GL_TRUE : GL_FALSE;
    lua_pop(L, 1);
    glEdgeFlagv(&flag);
  } else if (arg_is_boolean(L, 1)) {
    glEdgeFlag(lua_toboolean(L, 1) ? GL_TRUE : GL_FALSE);
  } else {
    raise_gl_arg_error(L, "EdgeFlag");
  }
  return 0;
}

static int gl_eval_coord(lua_State *L) {
  GLdouble v[2];
  if (arg_is_table(L, 1)) {
    int length = table_length(L, 1);
    if (length == 1) {
      read_numbers(L, 1, v, 1);
      glEvalCoord1dv(v);
    } else {
      read_table_entries(L, 1, length, 2, v);
      glEvalCoord2dv(v);
    }
  } else {
    int k = cap(lua_gettop(L), 2);
    read_number_args(L, k, v, "EvalCoord");
    if (k == 1)
      glEvalCoord1d(v[0]);
    else if (k == 2)
      glEvalCoord2d(v[0], v[1]);
  }
  return 0;
}

// A table of at least 16 numbers, column by column as OpenGL keeps matrices.
static void read_matrix(lua_State *L, GLdouble (&m)[16], const char *fname) {
  if (!arg_is_table(L, 1) || table_length(L, 1) < 16) raise_gl_arg_error(L, fname);
  read_numbers(L, 1, m, 16);
}

static int gl_load_matrix(lua_State *L) {
  GLdouble m[16];
  read_matrix(L, m, "LoadMatrix");
  glLoadMatrixd(m);
  return 0;
}

static int gl_mult_matrix(lua_State *L) {
  GLdouble m[16];
  read_matrix(L, m, "MultMatrix");
  glMultMatrixd(m);
  return 0;
}

// This file's part of the gl module, in the module's order; gl.cpp registers every part.
const luaL_Reg gl_vertex_functions[] = {
    {"Color", gl_color},
    {"EdgeFlag", gl_edge_flag},
    {"EvalCoord", gl_eval_coord},
    {"Index", gl_index},
    {"LoadMatrix", gl_load_matrix},
    {"MultMatrix", gl_mult_matrix},
    {"Normal", gl_normal},
    {"RasterPos", gl_raster_pos},
    {"Rect", gl_rect},
    {"TexCoord", gl_tex_coord},
    {"Translate", gl_translate},
    {"Vertex", gl_vertex},
    {nullptr, nullptr},
};
