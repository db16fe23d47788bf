-- matrix.lua: a host matrix drawn as a texture.
--   tavo-run examples/matrix.lua -n 60 -o matrix-%02d.png
-- zek.matrix(planes, type, width, height) makes a grid of cells of one type; m[row] = {...}
-- writes row `row` (counting from 0), every plane of every cell in turn, and m[row] reads
-- one back the same way. Each frame writes rings of colour into a 64 x 64 matrix of bytes
-- (the type "char": 0 to 255); its rows then load the texture.

local size = 64
local m = zek.matrix(3, "char", size, size)
print("a " .. m.dim[1] .. " x " .. m.dim[2] .. " matrix of " .. m.planecount .. " planes of " .. m.type)

local function fill(t)
  for y = 0, size - 1 do
    local row = {}
    for x = 0, size - 1 do
      local dx, dy = x - size / 2 + 0.5, y - size / 2 + 0.5
      local v = 0.5 + 0.5 * math.sin(math.sqrt(dx * dx + dy * dy) * 0.5 - t)
      row[#row + 1] = math.floor(255 * v)                       -- red
      row[#row + 1] = math.floor(150 * (1 - v))                 -- green
      row[#row + 1] = math.floor(255 * (0.3 + 0.7 * x / size))  -- blue
    end
    m[y] = row
  end
end

-- The matrix's rows of bytes as texture rows of numbers from 0 to 1.
local function texture_rows()
  local rows = {}
  for y = 0, size - 1 do
    local row = m[y]
    for i = 1, #row do row[i] = row[i] / 255 end
    rows[y + 1] = row
  end
  return rows
end

local texture
local frame = 0

function draw()
  frame = frame + 1
  fill(frame * 0.2)
  if not texture then
    texture = gl.GenTextures()
    gl.BindTexture("TEXTURE_2D", texture)
    gl.TexParameter("TEXTURE_2D", "TEXTURE_MIN_FILTER", "LINEAR")
    gl.TexParameter("TEXTURE_2D", "TEXTURE_MAG_FILTER", "LINEAR")
  end
  gl.Enable("TEXTURE_2D")
  gl.BindTexture("TEXTURE_2D", texture)
  gl.TexImage(0, 3, "RGB", texture_rows())
  gl.Color(1, 1, 1)
  gl.Begin("QUADS")
  gl.TexCoord(0, 0) gl.Vertex(-0.8, -0.8, 0)
  gl.TexCoord(1, 0) gl.Vertex(0.8, -0.8, 0)
  gl.TexCoord(1, 1) gl.Vertex(0.8, 0.8, 0)
  gl.TexCoord(0, 1) gl.Vertex(-0.8, 0.8, 0)
  gl.End()
  gl.Disable("TEXTURE_2D")
end
