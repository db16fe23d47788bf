-- triangle.lua: one triangle, a colour at each corner.
--   tavo-run examples/triangle.lua -o triangle.png

function draw()
  gl.Begin("TRIANGLES")
  gl.Color(1, 0, 0)
  gl.Vertex(-0.7, -0.6, 0)
  gl.Color(0, 1, 0)
  gl.Vertex(0.7, -0.6, 0)
  gl.Color(0, 0, 1)
  gl.Vertex(0, 0.7, 0)
  gl.End()
end
