-- make_picture.lua: draws picture.png, the picture examples/image.lua reads.
--   tavo-run -s 128x96 -o examples/media/picture.png examples/media/make_picture.lua
-- A sky that darkens upwards, a sun at the top right and a green hill at the bottom: a
-- picture that shows at once when it is drawn upside down.
function draw()
  gl.Disable("DEPTH_TEST")
  gl.MatrixMode("PROJECTION") gl.LoadIdentity() gl.Ortho(0, 1, 0, 1, -1, 1)
  gl.MatrixMode("MODELVIEW") gl.LoadIdentity()
  gl.Begin("QUADS")
  gl.Color(0.55, 0.75, 1.0) gl.Vertex(0, 0) gl.Vertex(1, 0)
  gl.Color(0.10, 0.20, 0.55) gl.Vertex(1, 1) gl.Vertex(0, 1)
  gl.End()
  gl.Color(1.0, 0.85, 0.2)
  gl.Begin("POLYGON")
  for i = 0, 31 do
    local a = i / 32 * 2 * math.pi
    gl.Vertex(0.78 + 0.1 * math.cos(a), 0.76 + 0.13 * math.sin(a))
  end
  gl.End()
  gl.Color(0.2, 0.6, 0.25)
  gl.Begin("POLYGON")
  gl.Vertex(0, 0) gl.Vertex(1, 0)
  for i = 0, 16 do
    local x = 1 - i / 16
    gl.Vertex(x, 0.3 + 0.08 * math.sin(x * 5))
  end
  gl.End()
end
