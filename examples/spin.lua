-- spin.lua: a lit cube with a colour on each face, turning by the angle a float message gives.
--   tavo-run examples/spin.lua --send "float 30" -o spin.png
--   tavo-run examples/spin.lua -n 36 --at 10 "float 20" -o spin-%02d.png
-- Each float sets the turn per frame in degrees (default 5): msg_float runs when a float
-- arrives. The faces have colours of their own, so any turn shows (a plain cube turned by
-- 90 degrees a frame would look still).

local angle = 0
local step = 5

function msg_float(degrees)
  step = degrees
end

-- The six faces: a colour, a normal and four corners each.
local faces = {
  {{0.9, 0.5, 0.1}, {0, 0, 1}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}},
  {{0.2, 0.6, 0.9}, {0, 0, -1}, {1, -1, -1}, {-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}},
  {{0.3, 0.8, 0.3}, {1, 0, 0}, {1, -1, 1}, {1, -1, -1}, {1, 1, -1}, {1, 1, 1}},
  {{0.8, 0.2, 0.5}, {-1, 0, 0}, {-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}},
  {{0.9, 0.9, 0.3}, {0, 1, 0}, {-1, 1, 1}, {1, 1, 1}, {1, 1, -1}, {-1, 1, -1}},
  {{0.5, 0.4, 0.9}, {0, -1, 0}, {-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}},
}

function draw()
  angle = (angle + step) % 360
  gl.Enable("DEPTH_TEST")
  gl.Enable("LIGHTING")
  gl.Enable("LIGHT0")
  gl.Enable("NORMALIZE")
  gl.Light("LIGHT0", "POSITION", {1, 2, 3, 0}) -- w = 0: a light from a direction
  gl.Light("LIGHT0", "DIFFUSE", {1, 1, 1, 1})
  gl.Light("LIGHT0", "AMBIENT", {0.15, 0.15, 0.15, 1})
  -- With COLOR_MATERIAL, gl.Color sets the material's ambient and diffuse colour.
  gl.Enable("COLOR_MATERIAL")
  gl.ColorMaterial("FRONT_AND_BACK", "AMBIENT_AND_DIFFUSE")

  gl.PushMatrix()
  gl.Rotate(25, 1, 0, 0) -- tilted towards the camera, so the top shows
  gl.Rotate(angle, 0, 1, 0)
  gl.Scale(0.35, 0.35, 0.35)
  gl.Begin("QUADS")
  for _, f in ipairs(faces) do
    gl.Color(f[1])
    gl.Normal(f[2])
    for i = 3, 6 do gl.Vertex(f[i]) end
  end
  gl.End()
  gl.PopMatrix()
end
