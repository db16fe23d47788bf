-- pixels.lua: 2D in pixel coordinates that follow the context's size: (0, 0) is the top-left
-- corner, one unit is one pixel, depth testing is off and shapes cover what was drawn before.
--   tavo-run examples/pixels.lua -s 320x200 -o pixels.png
-- A 4-pixel frame runs along the edges, 16-pixel squares sit in the corners and a bar across
-- the middle is half as wide as the picture, at any -s and as a window is resized.

local function rect(x, y, w, h)
  gl.Begin("QUADS")
  gl.Vertex(x, y, 0)
  gl.Vertex(x + w, y, 0)
  gl.Vertex(x + w, y + h, 0)
  gl.Vertex(x, y + h, 0)
  gl.End()
end

function draw()
  -- Read every frame: a window changes the context's size as it is resized.
  local size = zek.findregistered("ctx").size
  local w, h = size[1], size[2]
  gl.MatrixMode("PROJECTION")
  gl.PushMatrix()
  gl.LoadIdentity()
  gl.Ortho(0, w, h, 0, -1, 1) -- y grows downwards, as the mouse events of a window count
  gl.MatrixMode("MODELVIEW")
  gl.PushMatrix()
  gl.LoadIdentity()
  gl.Disable("DEPTH_TEST")

  gl.Color(0.2, 0.6, 1)
  rect(0, 0, w, 4)
  rect(0, h - 4, w, 4)
  rect(0, 0, 4, h)
  rect(w - 4, 0, 4, h)
  gl.Color(1, 0.8, 0.2)
  for _, corner in ipairs({{8, 8}, {w - 24, 8}, {8, h - 24}, {w - 24, h - 24}}) do
    rect(corner[1], corner[2], 16, 16)
  end
  gl.Color(1, 1, 1)
  rect(w / 4, h / 2 - 2, w / 2, 4)

  -- The context's own projection and camera come back for whatever draws next.
  gl.PopMatrix()
  gl.MatrixMode("PROJECTION")
  gl.PopMatrix()
  gl.MatrixMode("MODELVIEW")
end
