-- A million points on the GPU: zek.noise fills float32 matrices of positions and colours,
-- a zek.gl.mesh uploads them once, and each frame only draws them (here from draw, turned).
-- Run: build/tavo-run examples/mesh_points.lua -n 60 -o points-%02d.png
local side = 1000
local positions = zek.matrix(3, "float32", side, side)
local colours = zek.matrix(3, "float32", side, side)
local noise = zek.new("zek.noise")
noise.seed = 1
noise:matrixcalc({}, {positions, colours})   -- every plane 0 to 1

mesh = zek.new("zek.gl.mesh", "ctx")
mesh:matrixcalc({positions, colours}, {})     -- uploaded here, once
mesh.enable = 0                               -- drawn only by the script below

local angle = 20

function draw()
  angle = angle + 1
  gl.Rotate(25, 1, 0, 0)
  gl.Rotate(angle, 0, 1, 0)
  gl.Translate(-0.5, -0.5, -0.5)              -- the cube of points about the origin
  mesh:draw()
end
