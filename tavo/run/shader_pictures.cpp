// shader_pictures.cpp: the pictures a shader's comments name, as textures on its samplers.
#include "run/shader_pictures.h"

#include "core/host.h"
#include "video/render_context.h"

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>

namespace tavo::run {

// Turns the picture names in a shader's comments into textures fed by boxes. The parser pairs
// declared samplers with commented file names; attach then makes an image box and a texture box
// for each pair, wires them, has the image read, and tells the shader box which texture to use.
// Boxes kept in boxes_ live until the object is destroyed.
std::vector<std::pair<std::string, std::string>> shader_pictures_of(const std::string &text) {
  static const std::regex sampler(R"(\buniform\s+(?:(?:lowp|mediump|highp)\s+)?sampler2D\s+([A-Za-z_]\w*)\s*;)");
  // The whole line has to match, so a comment after code does not count. Inner spaces stay and
  // outer ones go: "// u_tex0 : my pic.png " gives u_tex0 and "my pic.png".
  static const std::regex comment(R"(^\s*//\s*([A-Za-z_]\w*)\s*:\s*(\S(?:.*\S)?)\s*$)");
  std::vector<std::string> samplers;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), sampler); it != std::sregex_iterator(); ++it)
    samplers.push_back((*it)[1]);
  std::vector<std::pair<std::string, std::string>> found;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (!std::regex_match(line, m, comment)) continue;
    std::string name = m[1];
    bool declared = false, named = false;
    for (const std::string &s : samplers) declared = declared || s == name;
    for (const auto &f : found) named = named || f.first == name;
    // The first comment for a sampler wins, and a name with no matching uniform is ignored.
    if (declared && !named) found.emplace_back(name, m[2]);
  }
  return found;
}

shader_pictures::~shader_pictures() {
  for (void *b : boxes_) free_box(b);
}

bool shader_pictures::attach(const std::string &shader_file, void *shader_box) {
  std::ifstream in(shader_file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  bool ok = true;
  for (const auto &[sampler, file] : shader_pictures_of(text.str())) {
    symbol *name = gensym(sampler.c_str());
    void *image = make_box("zek.image");
    std::vector<atom> args(1);
    tavo_atom_setsym(&args[0], name);
    void *texture = make_box(gensym("zek.gl.texture"), args);
    if (!image || !texture) {
      if (image) free_box(image);
      if (texture) free_box(texture);
      std::fprintf(stderr, "tavo-run: %s: the boxes zek.image and zek.gl.texture cannot be made\n", sampler.c_str());
      ok = false;
      continue;
    }
    boxes_.push_back(image);
    boxes_.push_back(texture);
    // Wired before the read is sent, so the matrix has a way to the texture when it comes.
    for (int i = 0; i < outlet_count(image); i++)
      if (outlet_type(image, i) == "zek_matrix") connect(image, i, texture, 0);
    atom a;
    tavo_atom_setsym(&a, gensym(file.c_str()));
    send_anything(image, gensym("read"), {a});
    if (!named_texture(name)) { // zek.image said why
      ok = false;
      continue;
    }
    std::vector<atom> param(2);
    tavo_atom_setsym(&param[0], name);
    tavo_atom_setsym(&param[1], name);
    send_anything(shader_box, gensym("param"), param);
  }
  return ok;
}

} // namespace tavo::run
