-- image.lua: a picture file drawn as a texture.
--   tavo-run examples/image.lua -o image.png
-- prints
--   picture.png: 128 x 96
-- zek.image reads a PNG or JPEG file into a matrix: 4 planes of bytes (red, green, blue,
-- alpha), row 0 at the bottom as OpenGL counts, so the texture stands upright with t = 0
-- at the bottom. zek.gl.texture makes a named texture of the matrix; zek.gl.bindtexture
-- binds it while drawing.

local img = zek.new("zek.image")
img:read("media/picture.png") -- along the search path, which holds the script's folder
print("picture.png: " .. img.width .. " x " .. img.height)

local m = zek.matrix(4, "char", 1, 1)
img:matrixcalc({}, m) -- m takes the picture's size
local tex = zek.new("zek.gl.texture", "picture")
tex:matrixcalc(m, {})

function draw()
  local w, h = 1.6 * img.width / img.height / 2, 0.8 -- the picture's own shape
  zek.gl.bindtexture("picture", 0)
  gl.Color(1, 1, 1)
  gl.Rotate(-8, 0, 0, 1)
  gl.Begin("QUADS")
  gl.TexCoord(0, 0) gl.Vertex(-w, -h, 0)
  gl.TexCoord(1, 0) gl.Vertex(w, -h, 0)
  gl.TexCoord(1, 1) gl.Vertex(w, h, 0)
  gl.TexCoord(0, 1) gl.Vertex(-w, h, 0)
  gl.End()
  zek.gl.unbindtexture("picture", 0)
end
