-- layers_back.lua: the background layer of layers.tavo, a gradient with bands of light.
function draw()
  gl.Begin("QUADS")
  gl.Color(0.05, 0.1, 0.3) gl.Vertex(-2, -2) gl.Vertex(2, -2)
  gl.Color(0.4, 0.6, 0.9) gl.Vertex(2, 2) gl.Vertex(-2, 2)
  gl.End()
  gl.Color(1, 1, 1, 0.25)
  gl.Begin("LINES")
  for y = -1, 1, 0.25 do gl.Vertex(-2, y) gl.Vertex(2, y) end
  gl.End()
end
