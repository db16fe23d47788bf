// shader_pictures.h: pictures for a fragment shader run on its own. A shader that declares
// `uniform sampler2D u_tex0` and names a picture for it in a line comment (`// u_tex0:
// picture.png`) gets that picture, found along the search path, as a texture on the sampler:
// a zek.image box reads it into a zek.gl.texture box named after the sampler, and the shader
// is sent `param u_tex0 u_tex0`.
#ifndef TAVO_RUN_SHADER_PICTURES_H
#define TAVO_RUN_SHADER_PICTURES_H

#include <string>
#include <utility>
#include <vector>

namespace tavo::run {

// The samplers of a shader's text that a comment gives a picture: (sampler, file) in the
// order the comments come.
std::vector<std::pair<std::string, std::string>> shader_pictures_of(const std::string &text);

class shader_pictures {
public:
  shader_pictures() = default;
  ~shader_pictures();
  shader_pictures(const shader_pictures &) = delete;
  shader_pictures &operator=(const shader_pictures &) = delete;

  // Loads the pictures the shader file names and binds them on shader_box. False when one
  // of them could not be loaded (its reason is on the console).
  bool attach(const std::string &shader_file, void *shader_box);

private:
  std::vector<void *> boxes_;
};

} // namespace tavo::run

#endif
