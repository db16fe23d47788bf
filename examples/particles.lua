-- particles.lua: ten thousand particles drawn from client arrays in one call.
--   tavo-run examples/particles.lua -n 60 -o particles-%02d.png
-- gl.VertexPointer and gl.ColorPointer hand OpenGL whole tables at once; gl.DrawArrays
-- then draws them all, far faster than ten thousand gl.Vertex calls.

local count = 10000
local golden = math.pi * (3 - math.sqrt(5)) -- the golden angle: an even spiral
local positions, colors = {}, {}
local frame = 0

function draw()
  frame = frame + 1
  local t = frame / 30
  for i = 1, count do
    local r = math.sqrt(i / count)            -- 0 .. 1 from the centre out
    local a = i * golden + t * (1 - r)        -- inner particles turn faster
    local k = 3 * (i - 1)
    positions[k + 1] = r * math.cos(a) * 0.95
    positions[k + 2] = r * math.sin(a) * 0.75
    positions[k + 3] = 0
    colors[k + 1] = 1 - r
    colors[k + 2] = 0.4 + 0.6 * r
    colors[k + 3] = 0.6 + 0.4 * math.sin(a)
  end
  gl.PointSize(2)
  gl.VertexPointer(positions, 3) -- flat lists: x, y, z of each particle in turn
  gl.ColorPointer(colors, 3)
  gl.EnableClientState("VERTEX_ARRAY")
  gl.EnableClientState("COLOR_ARRAY")
  gl.DrawArrays("POINTS", 0, count)
  gl.DisableClientState("COLOR_ARRAY")
  gl.DisableClientState("VERTEX_ARRAY")
end
