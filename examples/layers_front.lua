-- layers_front.lua: the foreground layer of layers.tavo, a turning orange square.
local angle = 0
function draw()
  angle = angle + 2
  gl.Rotate(angle, 0, 0, 1)
  gl.Color(1, 0.55, 0.1)
  gl.Begin("QUADS")
  gl.Vertex(-0.4, -0.4) gl.Vertex(0.4, -0.4) gl.Vertex(0.4, 0.4) gl.Vertex(-0.4, 0.4)
  gl.End()
end
