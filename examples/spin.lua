-- spin.lua: a lit cube that turns by the angle a float message gives it.
--   tavo-run examples/spin.lua --send "float 30" -o spin.png
--   tavo-run examples/spin.lua -n 36 --at 10 "float 90" -o spin-%02d.png
-- Each float sets the turn per frame in degrees (default 5).

local angle = 0
local step = 5

function msg_float(degrees)
  step = degrees
end

-- The six faces: a normal and four corners each.
local faces = {
  {{0, 0, 1}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}},
  {{0, 0, -1}, {1, -1, -1}, {-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}},
  {{1, 0, 0}, {1, -1, 1}, {1, -1, -1}, {1, 1, -1}, {1, 1, 1}},
  {{-1, 0, 0}, {-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}},
  {{0, 1, 0}, {-1, 1, 1}, {1, 1, 1}, {1, 1, -1}, {-1, 1, -1}},
  {{0, -1, 0}, {-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}},
}

function draw()
  angle = (angle + step) % 360
  gl.Clear("DEPTH_BUFFER_BIT")
  gl.Enable("DEPTH_TEST")
  gl.Enable("LIGHTING")
  gl.Enable("LIGHT0")
  gl.Enable("NORMALIZE")
  gl.Light("LIGHT0", "POSITION", {1, 2, 3, 0})
  gl.Light("LIGHT0", "DIFFUSE", {1, 1, 1, 1})
  gl.Light("LIGHT0", "AMBIENT", {0.15, 0.15, 0.15, 1})
  gl.Material("FRONT_AND_BACK", "AMBIENT_AND_DIFFUSE", {0.9, 0.5, 0.1, 1})

  gl.PushMatrix()
  gl.Rotate(25, 1, 0, 0) -- tilted towards the camera, so the top shows
  gl.Rotate(angle, 0, 1, 0)
  gl.Scale(0.35, 0.35, 0.35)
  gl.Begin("QUADS")
  for _, f in ipairs(faces) do
    gl.Normal(f[1])
    for i = 2, 5 do gl.Vertex(f[i]) end
  end
  gl.End()
  gl.PopMatrix()
end
