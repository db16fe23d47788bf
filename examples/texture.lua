-- texture.lua: a texture made in the script: a checkerboard loaded with gl.TexImage.
--   tavo-run examples/texture.lua -o texture.png
-- gl.TexImage(level, components, format, rows) takes a table of rows, each row a flat
-- list of components * width numbers from 0 to 1; a flat list instead gives a 1D texture.

local size, squares = 64, 8
local texture

local function checkerboard()
  local rows = {}
  for y = 1, size do
    local row = {}
    for x = 1, size do
      local dark = (math.floor((x - 1) * squares / size) + math.floor((y - 1) * squares / size)) % 2 == 0
      local r, g, b = 1, 0.85, 0.3
      if dark then r, g, b = 0.15, 0.2, 0.5 end
      row[#row + 1], row[#row + 2], row[#row + 3] = r, g, b
    end
    rows[y] = row
  end
  return rows
end

-- Textures belong to the render context, so make it once the context exists: here on
-- the first draw (dest_changed would do as well).
local function make_texture()
  texture = gl.GenTextures()
  gl.BindTexture("TEXTURE_2D", texture)
  gl.TexParameter("TEXTURE_2D", "TEXTURE_MIN_FILTER", "NEAREST")
  gl.TexParameter("TEXTURE_2D", "TEXTURE_MAG_FILTER", "NEAREST")
  gl.PixelStore("UNPACK_ALIGNMENT", 1)
  gl.TexImage(0, 3, "RGB", checkerboard())
end

function draw()
  if not texture then make_texture() end
  gl.Enable("TEXTURE_2D")
  gl.BindTexture("TEXTURE_2D", texture)
  gl.TexEnv("TEXTURE_ENV_MODE", 8448) -- MODULATE: the texture times the colour
  gl.Color(1, 1, 1)
  gl.PushMatrix()
  gl.Rotate(-60, 1, 0, 0) -- a floor seen from above
  gl.Rotate(30, 0, 0, 1)
  gl.Begin("QUADS")
  gl.TexCoord(0, 0) gl.Vertex(-1, -1, 0)
  gl.TexCoord(1, 0) gl.Vertex(1, -1, 0)
  gl.TexCoord(1, 1) gl.Vertex(1, 1, 0)
  gl.TexCoord(0, 1) gl.Vertex(-1, 1, 0)
  gl.End()
  gl.PopMatrix()
  gl.Disable("TEXTURE_2D")
end
