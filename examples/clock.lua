-- clock.lua: an animation timed by the render context's clock, not by counting frames.
--   tavo-run examples/clock.lua -n 120 -o clock.mp4
--   tavo-run examples/clock.lua -n 120 --fps 30 -o clock-%03d.png
-- The context "ctx" is a registered object: its `time` (seconds) and `dt` (seconds since the
-- last frame) say where the animation is. Headless they step 1/fps a frame, so the video
-- lasts 120 / fps seconds and shows one turn of the hand per second, at any --fps, however
-- fast it renders; two runs give the same frames. In a window they are the wall clock.

local ctx = zek.findregistered("ctx")
local trail = 0 -- the trail's length follows the hand's speed through dt

local function disc(x, y, z, r, n)
  gl.Begin("TRIANGLE_FAN")
  gl.Vertex(x, y, z)
  for i = 0, n do
    local a = 2 * math.pi * i / n
    gl.Vertex(x + r * math.cos(a), y + r * math.sin(a), z)
  end
  gl.End()
end

function draw()
  local t, dt = ctx.time, ctx.dt
  local turn = t % 1 -- one turn a second
  local a = math.pi / 2 - 2 * math.pi * turn
  trail = trail + (math.min(dt, 0.25) * 2 * math.pi - trail) * 0.5
  -- A face that pulses twice a second.
  local pulse = 0.5 + 0.5 * math.cos(4 * math.pi * t)
  gl.Color(0.15 + 0.1 * pulse, 0.2, 0.35 + 0.2 * pulse)
  disc(0, 0, 0, 0.7, 64)
  -- The hand and its trail, swept back by how far it moved in the last frame (nearer the
  -- camera than the face: depth testing is on).
  gl.Begin("TRIANGLES")
  for k = 0, 7 do
    local b0, b1 = a + trail * k / 8 * 4, a + trail * (k + 1) / 8 * 4
    local fade = 1 - k / 8
    gl.Color(0.9 * fade, 0.7 * fade, 0.2 * fade)
    gl.Vertex(0, 0, 0.01)
    gl.Vertex(0.65 * math.cos(b0), 0.65 * math.sin(b0), 0.01)
    gl.Vertex(0.65 * math.cos(b1), 0.65 * math.sin(b1), 0.01)
  end
  gl.End()
  gl.Color(1, 0.95, 0.8)
  disc(0.65 * math.cos(a), 0.65 * math.sin(a), 0.02, 0.06, 24)
end
