-- scene.lua: the scene as a script writes it, through the gl module.
local Color, Vertex = gl.Color, gl.Vertex
function frame(s)
  gl.Clear("COLOR_BUFFER_BIT")
  gl.Begin("TRIANGLES")
  for row = 0, 99 do
    local y = row * 0.02 - 1
    for col = 0, 99 do
      local x = col * 0.02 - 1
      Color(1, 0, 0)
      Vertex(x, y, 0)
      Color(0, 1, 0)
      Vertex(x + s, y, 0)
      Color(0, 0, 1)
      Vertex(x, y + s, 0)
    end
  end
  gl.End()
  gl.Finish()
end
