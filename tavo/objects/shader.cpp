// shader.cpp: GLSL programs: the zektor class "zek_gl_shader" and its box "zek.gl.shader CONTEXT".
//
// A shader is a program offered under its name: any drawable whose "shader" attribute
// names it is drawn through it, and a script binds it around part of its draw with
// sh:bind() and sh:unbind(). With quad 1 it is a drawable of its context of its own and
// fills the context with a full-screen quad through the program.
//
// Sources: the file (watched, reloaded when saved), or else the texts of the attributes
// vertex and fragment. A file that tests VERTEX (#ifdef VERTEX, #if defined(VERTEX)) holds both stages, compiled once with
// VERTEX and once with FRAGMENT defined (#ifdef VERTEX ... #endif); otherwise it is a
// fragment stage under a vertex stage of our own that passes the fixed-function inputs
// on (position, colour, texture coordinates 0). A fragment stage that defines mainImage
// and no main gets the main and the iTime, iResolution, iMouse, iFrame uniforms it
// expects. A failed compile or link keeps the last good program and posts each of the
// compiler's messages as one console error, FILE:LINE: message.
//
// Uniforms the program declares and the host fills at every bind: u_time (seconds, the
// context's clock), u_resolution (pixels), u_mouse (pixels from the bottom left),
// u_frame (passes before this one), and iTime, iResolution, iMouse, iFrame alike. Others
// come from "param NAME v..." (kept, applied at every bind; a sampler takes a texture's
// name and gets a unit of its own).
#define GL_GLEXT_PROTOTYPES 1
#include "core/console.h"
#include "objects/gl_objects.h"
#include "video/programs.h"
#include "video/render_context.h"
#include "host/zeklib.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <regex>
#include <string>
#include <vector>

using namespace tavo::detail;
using tavo::RenderContext;

namespace {

struct shader_impl;

struct shader_rec {
  t_tavo_object ob;
  void *ob3d;
  symbol *name;   // the name drawables give as "shader"
  symbol *file;   // "" for none
  symbol *vertex; // texts of the stages when there is no file
  symbol *fragment;
  t_tavo_long quad;      // 1: draws a full-screen quad through itself
  t_tavo_long autowatch; // 1: reloads the file when it changes
  shader_impl *impl;
};

t_tavo_class *shader_class;

constexpr const char *who = "zek.gl.shader";
constexpr size_t max_source_bytes = 1 << 20;

struct uniform_info {
  GLint location;
  GLenum type;
  GLint size; // array length
};

struct param {
  std::vector<float> values;
  symbol *texture = nullptr; // a sampler's texture
  bool reported = false;     // a missing texture is reported once
};

// Components of a uniform type; 0 for a sampler, -1 for one we do not set.
int components(GLenum type) {
  switch (type) {
  case GL_FLOAT:
  case GL_INT:
  case GL_BOOL: return 1;
  case GL_FLOAT_VEC2:
  case GL_INT_VEC2:
  case GL_BOOL_VEC2: return 2;
  case GL_FLOAT_VEC3:
  case GL_INT_VEC3:
  case GL_BOOL_VEC3: return 3;
  case GL_FLOAT_VEC4:
  case GL_INT_VEC4:
  case GL_BOOL_VEC4:
  case GL_FLOAT_MAT2: return 4;
  case GL_FLOAT_MAT3: return 9;
  case GL_FLOAT_MAT4: return 16;
  case GL_SAMPLER_2D: return 0;
  default: return -1;
  }
}

bool is_int_type(GLenum type) {
  switch (type) {
  case GL_INT:
  case GL_INT_VEC2:
  case GL_INT_VEC3:
  case GL_INT_VEC4:
  case GL_BOOL:
  case GL_BOOL_VEC2:
  case GL_BOOL_VEC3:
  case GL_BOOL_VEC4: return true;
  default: return false;
  }
}

// Sets count values (a whole number of elements) into a uniform of the bound program.
void set_uniform(const uniform_info &u, const float *v, int count) {
  int n = components(u.type);
  if (n <= 0 || count < n) return;
  GLsizei elements = GLsizei(count / n);
  if (is_int_type(u.type)) {
    std::vector<GLint> iv(size_t(elements) * size_t(n));
    for (size_t i = 0; i < iv.size(); i++) iv[i] = GLint(v[i]);
    switch (n) {
    case 1: glUniform1iv(u.location, elements, iv.data()); break;
    case 2: glUniform2iv(u.location, elements, iv.data()); break;
    case 3: glUniform3iv(u.location, elements, iv.data()); break;
    default: glUniform4iv(u.location, elements, iv.data()); break;
    }
    return;
  }
  switch (u.type) {
  case GL_FLOAT: glUniform1fv(u.location, elements, v); break;
  case GL_FLOAT_VEC2: glUniform2fv(u.location, elements, v); break;
  case GL_FLOAT_VEC3: glUniform3fv(u.location, elements, v); break;
  case GL_FLOAT_VEC4: glUniform4fv(u.location, elements, v); break;
  case GL_FLOAT_MAT2: glUniformMatrix2fv(u.location, elements, GL_FALSE, v); break;
  case GL_FLOAT_MAT3: glUniformMatrix3fv(u.location, elements, GL_FALSE, v); break;
  case GL_FLOAT_MAT4: glUniformMatrix4fv(u.location, elements, GL_FALSE, v); break;
  default: break;
  }
}

const char *default_vertex = "void main() {\n"
                             "  gl_Position = ftransform();\n"
                             "  gl_FrontColor = gl_Color;\n"
                             "  gl_TexCoord[0] = gl_MultiTexCoord0;\n"
                             "}\n";

// The text of one stage as the compiler gets it: the file's #version line first (if it
// has one), our lines, then the rest with its own line numbers.
std::string stage_source(const std::string &text, const char *define, bool main_image) {
  std::string version, body = text;
  int body_line = 1;
  static const std::regex version_line(R"(^[ \t]*#[ \t]*version[^\n]*\n?)");
  std::smatch m;
  // Only blank lines and comments may come before #version; a leading one is the usual case.
  if (std::regex_search(text, m, version_line) && m.position(0) == 0) {
    version = m.str(0);
    if (version.back() != '\n') version += '\n';
    body = m.suffix().str();
    body_line = 2;
  }
  std::string out = version;
  if (define) out += std::string("#define ") + define + "\n";
  if (main_image) {
    for (const char *decl : {"float iTime", "vec3 iResolution", "vec4 iMouse", "int iFrame"}) {
      const char *name = std::strchr(decl, ' ') + 1;
      std::regex declared(std::string(R"(uniform\s+\w+\s+)") + name + R"(\b)");
      if (!std::regex_search(text, declared)) out += std::string("uniform ") + decl + ";\n";
    }
  }
  // Up to GLSL 3.20 the line after "#line N" is N + 1; from 3.30 on it is N.
  int number = version.empty() ? 110 : std::atoi(version.c_str() + version.find("version") + 7);
  out += "#line " + std::to_string(number >= 330 ? body_line : body_line - 1) + "\n";
  out += body;
  if (main_image) out += "\nvoid main() { mainImage(gl_FragColor, gl_FragCoord.xy); }\n";
  return out;
}

// A compiler's log, one console error per message: "0:12(5): error: ..." becomes
// "LABEL:12: error: ...".
void report_log(const std::string &label, const std::string &log, const char *stage) {
  static const std::regex mesa(R"(^\s*\d+:(\d+)\(\d+\):\s*(.*)$)");
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(start, end - start);
    start = end + 1;
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    std::smatch m;
    if (std::regex_match(line, m, mesa))
      console_error(format("%s:%s: %s", label.c_str(), m.str(1).c_str(), m.str(2).c_str()));
    else
      console_error(format("%s: %s: %s", label.c_str(), stage, line.c_str()));
  }
}

std::string info_log(GLuint object, bool program) {
  GLint n = 0;
  if (program) glGetProgramiv(object, GL_INFO_LOG_LENGTH, &n);
  else glGetShaderiv(object, GL_INFO_LOG_LENGTH, &n);
  std::string log(size_t(n > 0 ? n : 0), '\0');
  if (n > 0) {
    if (program) glGetProgramInfoLog(object, n, nullptr, log.data());
    else glGetShaderInfoLog(object, n, nullptr, log.data());
  }
  while (!log.empty() && log.back() == '\0') log.pop_back();
  return log;
}

GLuint compile(GLenum kind, const std::string &source, const std::string &label) {
  GLuint s = glCreateShader(kind);
  if (!s) return 0;
  const char *text = source.c_str();
  glShaderSource(s, 1, &text, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    std::string log = info_log(s, false);
    report_log(label, log.empty() ? "does not compile" : log, kind == GL_VERTEX_SHADER ? "vertex" : "fragment");
    glDeleteShader(s);
    return 0;
  }
  return s;
}

struct shader_impl final : tavo::program_provider {
  shader_rec *x;
  GLuint program = 0;
  std::string label; // the file's name, or "NAME vertex"/"NAME fragment" for texts
  std::map<std::string, uniform_info> uniforms;
  std::map<std::string, param> params;
  std::vector<std::pair<symbol *, long>> bound_units; // samplers' textures, for unbind
  void *watcher = nullptr;
  symbol *offered = nullptr;

  explicit shader_impl(shader_rec *r) : x(r) {}
  shader_impl(const shader_impl &) = delete;
  shader_impl &operator=(const shader_impl &) = delete;

  bool bind_program(RenderContext &c) override;
  void unbind_program(RenderContext &c) override;
  void build();
  bool link(const std::string &vs, const std::string &fs);
  void read_uniforms();
  bool check_param(const std::string &name, const param &p) const;
  void watch(t_tavo_path path, const char *file);
  void stop_watching();
  void offer();
  void release_gl();
};

void shader_impl::offer() {
  if (offered == x->name) return;
  if (offered) tavo::withdraw_program(offered, this);
  offered = x->name;
  tavo::offer_program(offered, this);
}

void shader_impl::release_gl() {
  if (!program) return;
  tavo::shared_gl gl;
  if (gl.ok()) glDeleteProgram(program);
  program = 0;
  uniforms.clear();
}

void shader_impl::stop_watching() {
  if (watcher) freeobject(watcher);
  watcher = nullptr;
}

void shader_impl::watch(t_tavo_path path, const char *file) {
  stop_watching();
  if (!x->autowatch || path == 0) return;
  watcher = filewatcher_new(&x->ob, path, file);
  if (watcher) filewatcher_start(watcher);
}

void shader_impl::read_uniforms() {
  uniforms.clear();
  GLint count = 0, longest = 0;
  glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
  glGetProgramiv(program, GL_ACTIVE_UNIFORM_MAX_LENGTH, &longest);
  std::vector<char> buf(size_t(longest > 0 ? longest : 1) + 1);
  for (GLint i = 0; i < count; i++) {
    GLint size = 0;
    GLenum type = 0;
    GLsizei len = 0;
    glGetActiveUniform(program, GLuint(i), GLsizei(buf.size()), &len, &size, &type, buf.data());
    std::string name(buf.data(), size_t(len));
    if (name.rfind("gl_", 0) == 0) continue;
    if (name.size() > 3 && name.compare(name.size() - 3, 3, "[0]") == 0) name.resize(name.size() - 3);
    GLint location = glGetUniformLocation(program, name.c_str());
    if (location >= 0) uniforms[name] = {location, type, size};
  }
}

bool shader_impl::link(const std::string &vs, const std::string &fs) {
  tavo::shared_gl gl;
  if (!gl.ok()) {
    console_error(format("%s: %s: no OpenGL to compile in", who, x->name->name));
    return false;
  }
  GLuint v = compile(GL_VERTEX_SHADER, vs, label);
  GLuint f = v ? compile(GL_FRAGMENT_SHADER, fs, label) : 0;
  if (!v || !f) {
    if (v) glDeleteShader(v);
    return false;
  }
  GLuint p = glCreateProgram();
  glAttachShader(p, v);
  glAttachShader(p, f);
  glLinkProgram(p);
  // Detached, the stages go now rather than with the program.
  glDetachShader(p, v);
  glDetachShader(p, f);
  glDeleteShader(v);
  glDeleteShader(f);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    std::string log = info_log(p, true);
    report_log(label, log.empty() ? "does not link" : log, "link");
    glDeleteProgram(p);
    return false;
  }
  if (program) glDeleteProgram(program);
  program = p;
  read_uniforms();
  return true;
}

// Reads the file: a clear error for one that is missing, too big, not text or empty.
bool read_source(const char *file, std::string *text, t_tavo_path *path) {
  if (!tavo::read_found_file(who, file, max_source_bytes, true, text, path)) return false;
  if (text->find_first_not_of(" \t\r\n") == std::string::npos) {
    console_error(format("%s: %s is empty", who, file));
    return false;
  }
  return true;
}

bool mentions(const std::string &text, const char *word) {
  return std::regex_search(text, std::regex(std::string("\\b") + word + "\\b"));
}

void shader_impl::build() {
  std::string vs, fs;
  bool from_file = x->file && *x->file->name;
  if (from_file) {
    std::string text;
    t_tavo_path path = 0;
    label = x->file->name;
    bool ok = read_source(x->file->name, &text, &path);
    // Watch even a file that failed: saving it mended is what brings it in.
    if (path) watch(path, x->file->name);
    else stop_watching();
    if (!ok) return;
    bool both = std::regex_search(text, std::regex(R"(#\s*if(def\s+|\s+defined\s*\(?\s*)VERTEX\b)"));
    bool main_image = mentions(text, "mainImage") && !std::regex_search(text, std::regex(R"(\bvoid\s+main\s*\()"));
    vs = both ? stage_source(text, "VERTEX", false) : default_vertex;
    fs = stage_source(text, both ? "FRAGMENT" : nullptr, main_image);
  } else {
    stop_watching();
    bool has_v = x->vertex && *x->vertex->name, has_f = x->fragment && *x->fragment->name;
    if (!has_v && !has_f) return;
    label = std::string(x->name->name) + (has_f ? " fragment" : " vertex");
    vs = has_v ? stage_source(x->vertex->name, nullptr, false) : default_vertex;
    std::string ftext = has_f ? x->fragment->name : "void main() { gl_FragColor = gl_Color; }\n";
    bool main_image = mentions(ftext, "mainImage") && !std::regex_search(ftext, std::regex(R"(\bvoid\s+main\s*\()"));
    fs = stage_source(ftext, nullptr, main_image);
  }
  link(vs, fs);
}

bool shader_impl::check_param(const std::string &name, const param &p) const {
  if (!program) return true; // checked when there is a program to check against
  auto it = uniforms.find(name);
  if (it == uniforms.end()) {
    console_error(format("%s: %s: no uniform %s in the program", who, label.c_str(), name.c_str()));
    return false;
  }
  int n = components(it->second.type);
  if (n < 0) {
    console_error(format("%s: %s: uniform %s is of a type param cannot set", who, label.c_str(), name.c_str()));
    return false;
  }
  if (n == 0) {
    if (!p.texture) console_error(format("%s: %s: uniform %s is a sampler: give a texture's name", who,
                                         label.c_str(), name.c_str()));
    return p.texture != nullptr;
  }
  size_t count = p.values.size();
  if (p.texture || count == 0 || count % size_t(n) != 0 || count / size_t(n) > size_t(it->second.size)) {
    std::string want = std::to_string(n);
    if (it->second.size > 1) want += " per element, up to " + std::to_string(n * it->second.size);
    console_error(format("%s: %s: uniform %s takes %s values, not %s", who, label.c_str(), name.c_str(),
                         want.c_str(), p.texture ? "a name" : std::to_string(count).c_str()));
    return false;
  }
  return true;
}

// The texture of a name, as zek.gl.bindtexture finds it: a capture, then a named texture.
bool texture_exists(symbol *name) {
  for (RenderContext *c : RenderContext::all())
    if (c->capture_texture(name)) return true;
  return tavo::named_texture(name) != 0;
}

bool shader_impl::bind_program(RenderContext &c) {
  if (!program) return false;
  glUseProgram(program);
  auto frame_uniform = [&](const char *name, std::initializer_list<float> v) {
    auto it = uniforms.find(name);
    if (it == uniforms.end()) return;
    int n = components(it->second.type);
    if (n <= 0) return;
    float values[4] = {0, 0, 0, 0};
    int i = 0;
    for (float f : v)
      if (i < 4) values[i++] = f;
    set_uniform(it->second, values, n < 4 ? n : 4);
  };
  auto time = float(c.time()), w = float(c.width()), h = float(c.height());
  auto frame = float(c.frame_count() > 0 ? c.frame_count() - 1 : 0);
  const float *p = c.pointer();
  bool down = c.pointer_buttons() != 0;
  frame_uniform("u_time", {time});
  frame_uniform("u_resolution", {w, h, 1});
  frame_uniform("u_mouse", {p[0], p[1]});
  frame_uniform("u_frame", {frame});
  frame_uniform("iTime", {time});
  frame_uniform("iResolution", {w, h, 1});
  frame_uniform("iMouse", {p[0], p[1], down ? p[0] : -p[0], down ? p[1] : -p[1]});
  frame_uniform("iFrame", {frame});
  long unit = 0;
  bound_units.clear();
  for (auto &[name, prm] : params) {
    auto it = uniforms.find(name);
    if (it == uniforms.end()) continue;
    int n = components(it->second.type);
    if (n == 0 && prm.texture) {
      if (!texture_exists(prm.texture)) {
        if (!prm.reported) console_error(format("%s: %s: no texture named %s for %s", who, label.c_str(),
                                                prm.texture->name, name.c_str()));
        prm.reported = true;
        continue;
      }
      if (c.bind_texture(prm.texture, unit)) {
        glUniform1i(it->second.location, GLint(unit));
        bound_units.emplace_back(prm.texture, unit);
      }
      unit++;
    } else if (n > 0 && !prm.values.empty() && prm.values.size() % size_t(n) == 0 &&
               prm.values.size() / size_t(n) <= size_t(it->second.size)) {
      set_uniform(it->second, prm.values.data(), int(prm.values.size()));
    }
  }
  return true;
}

void shader_impl::unbind_program(RenderContext &c) {
  glUseProgram(0);
  for (auto &[tex, unit] : bound_units) c.unbind_texture(tex, unit);
  bound_units.clear();
}

// ---- the class ------------------------------------------------------------------------

shader_impl *impl_of(shader_rec *x) { return x ? x->impl : nullptr; }

void *shader_new(symbol *dest) {
  auto *x = (shader_rec *)zek_object_alloc(shader_class);
  if (!x) return nullptr;
  x->impl = new (std::nothrow) shader_impl(x);
  if (!x->impl) {
    zek_object_free(x);
    return nullptr;
  }
  x->name = zek_symbol_unique();
  x->file = x->vertex = x->fragment = gensym("");
  x->quad = 0;
  x->autowatch = 1;
  zek_ob3d_new(x, dest && dest != _zek_sym_nothing && *dest->name ? dest : _zek_sym_nothing);
  x->impl->offer();
  return x;
}

void shader_free(shader_rec *x) {
  shader_impl *s = impl_of(x);
  if (!s) return;
  if (s->offered) tavo::withdraw_program(s->offered, s);
  s->stop_watching();
  s->release_gl();
  delete s;
  x->impl = nullptr;
  zek_ob3d_free(x);
}

t_tavo_err name_set(shader_rec *x, void *, long ac, atom *av) {
  if (ac < 1 || !av || av->type != TAVO_SYM || !*av->value.as_sym->name) {
    console_error(format("%s: name needs a word", who));
    return TAVO_ERR_GENERIC;
  }
  x->name = av->value.as_sym;
  if (shader_impl *s = impl_of(x)) s->offer();
  return TAVO_ERR_NONE;
}

symbol *text_arg(long ac, atom *av) {
  if (ac < 1 || !av) return gensym("");
  if (av->type == TAVO_SYM) return av->value.as_sym;
  return nullptr;
}

t_tavo_err file_set(shader_rec *x, void *, long ac, atom *av) {
  symbol *s = text_arg(ac, av);
  if (!s) {
    console_error(format("%s: file needs a file name", who));
    return TAVO_ERR_GENERIC;
  }
  x->file = s;
  if (shader_impl *impl = impl_of(x)) impl->build();
  return TAVO_ERR_NONE;
}

t_tavo_err stage_set(shader_rec *x, symbol **field, long ac, atom *av, const char *what) {
  symbol *s = text_arg(ac, av);
  if (!s) {
    console_error(format("%s: %s needs the stage's text", who, what));
    return TAVO_ERR_GENERIC;
  }
  *field = s;
  shader_impl *impl = impl_of(x);
  if (impl && !*x->file->name) impl->build();
  return TAVO_ERR_NONE;
}
t_tavo_err vertex_set(shader_rec *x, void *, long ac, atom *av) { return stage_set(x, &x->vertex, ac, av, "vertex"); }
t_tavo_err fragment_set(shader_rec *x, void *, long ac, atom *av) {
  return stage_set(x, &x->fragment, ac, av, "fragment");
}

t_tavo_err autowatch_set(shader_rec *x, void *, long ac, atom *av) {
  if (ac < 1 || !av) return TAVO_ERR_GENERIC;
  x->autowatch = tavo_atom_getlong(av) != 0;
  shader_impl *impl = impl_of(x);
  if (impl && !x->autowatch) impl->stop_watching();
  else if (impl && *x->file->name) impl->build();
  return TAVO_ERR_NONE;
}

void shader_filechanged(shader_rec *x, char *, long) {
  if (shader_impl *s = impl_of(x)) s->build();
}

// param NAME v...: up to 16 numbers, or a texture's name for a sampler.
void shader_param(shader_rec *x, symbol *, long ac, atom *av) {
  shader_impl *s = impl_of(x);
  if (!s) return;
  if (ac < 2 || av[0].type != TAVO_SYM) {
    console_error(format("%s: param needs a uniform's name and its values", who));
    return;
  }
  if (ac - 1 > 16) {
    console_error(format("%s: param %s: at most 16 values, not %ld", who, av[0].value.as_sym->name, ac - 1));
    return;
  }
  param p;
  if (ac == 2 && av[1].type == TAVO_SYM) {
    p.texture = av[1].value.as_sym;
  } else {
    for (long i = 1; i < ac; i++) {
      if (av[i].type != TAVO_LONG && av[i].type != TAVO_FLOAT) {
        console_error(format("%s: param %s: the values must be numbers", who, av[0].value.as_sym->name));
        return;
      }
      p.values.push_back(float(tavo_atom_getfloat(&av[i])));
    }
  }
  std::string name = av[0].value.as_sym->name;
  if (!s->check_param(name, p)) return;
  s->params[name] = std::move(p);
}

// bind / unbind: around part of a script's draw.
void shader_bind(shader_rec *x, symbol *, long, atom *) {
  shader_impl *s = impl_of(x);
  RenderContext *c = tavo::drawing_context();
  if (!s) return;
  if (!c) {
    console_error(format("%s: %s: bind works while a context draws", who, x->name->name));
    return;
  }
  s->bind_program(*c);
}

void shader_unbind(shader_rec *x, symbol *, long, atom *) {
  shader_impl *s = impl_of(x);
  RenderContext *c = tavo::drawing_context();
  if (s && c) s->unbind_program(*c);
}

// As a drawable: with quad 1, the whole context through the program.
void shader_draw(shader_rec *x) {
  shader_impl *s = impl_of(x);
  RenderContext *c = tavo::drawing_context();
  if (!s || !c || !x->quad || !s->program) return;
  if (!s->bind_program(*c)) return;
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glDisable(GL_DEPTH_TEST);
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0);
  glVertex2f(-1, -1);
  glTexCoord2f(1, 0);
  glVertex2f(1, -1);
  glTexCoord2f(1, 1);
  glVertex2f(1, 1);
  glTexCoord2f(0, 1);
  glVertex2f(-1, 1);
  glEnd();
  s->unbind_program(*c);
}

void setup_shader_class() {
  if (shader_class) return;
  shader_class = zek_class_new("zek_gl_shader", TAVO_METHOD(shader_new), TAVO_METHOD(shader_free),
                               (long)sizeof(shader_rec), 0);
  t_tavo_class *c = shader_class;
  zek_ob3d_setup(c, (long)offsetof(shader_rec, ob3d), ZEK_OB3D_FLAGS_NONE);
  zek_class_addmethod(c, TAVO_METHOD(shader_param), "param", TAVO_VARARGS, 0);
  zek_class_addmethod(c, TAVO_METHOD(shader_bind), "bind", TAVO_VARARGS, 0);
  zek_class_addmethod(c, TAVO_METHOD(shader_unbind), "unbind", TAVO_VARARGS, 0);
  zek_class_addmethod(c, TAVO_METHOD(shader_draw), "ob3d_draw", TAVO_PRIVATE, 0);
  zek_class_addmethod(c, TAVO_METHOD(shader_filechanged), "filechanged", TAVO_PRIVATE, 0);
  tavo::add_offset_attr(c, "name", _zek_sym_symbol, TAVO_METHOD(name_set), offsetof(shader_rec, name));
  tavo::add_offset_attr(c, "file", _zek_sym_symbol, TAVO_METHOD(file_set), offsetof(shader_rec, file));
  tavo::add_offset_attr(c, "vertex", _zek_sym_symbol, TAVO_METHOD(vertex_set), offsetof(shader_rec, vertex));
  tavo::add_offset_attr(c, "fragment", _zek_sym_symbol, TAVO_METHOD(fragment_set), offsetof(shader_rec, fragment));
  tavo::add_offset_attr(c, "quad", _zek_sym_long, nullptr, offsetof(shader_rec, quad));
  tavo::add_offset_attr(c, "autowatch", _zek_sym_long, TAVO_METHOD(autowatch_set), offsetof(shader_rec, autowatch));
  zek_class_register(c);
}

struct offer_at_load {
  offer_at_load() { tavo::offer_gl_object("zek.gl.shader", "zek_gl_shader", setup_shader_class); }
} offer_at_load_instance;

} // namespace
