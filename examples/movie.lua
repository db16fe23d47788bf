-- movie.lua: a movie on a quad, its speed from the mouse.
--   tavo-run --window examples/movie.lua
--   tavo-run -n 40 --at 20 "call speed -2" -o movie.png examples/movie.lua
-- zek.movie plays a video file into a matrix, one frame a render pass: the frame due at the
-- render context's clock, decoded ahead on a thread of the host. In the window the mouse
-- sets the rate: -2 (twice as fast backwards) at the left edge, 2 at the right; headless,
-- "call speed R" does. The clip loops.

local mov = zek.new("zek.movie")
mov:read("media/clip.mp4")
local m = zek.matrix(4, "char", 1, 1)
local tex = zek.new("zek.gl.texture", "movie")

function speed(rate)
  mov.rate = rate
end

-- Mouse events of the context: x in pixels from its left edge.
mouse = zek.listener("ctx", function(e)
  if e.eventname == "mouse" then
    speed(e.args[1] / zek.findregistered("ctx").size[1] * 4 - 2)
  end
end)

function draw()
  mov:matrixcalc({}, m)
  tex:matrixcalc(m, {})
  local w, h = 0.6 * mov.width / mov.height, 0.6
  zek.gl.bindtexture("movie", 0)
  gl.Color(1, 1, 1)
  gl.Begin("QUADS")
  gl.TexCoord(0, 0) gl.Vertex(-w, -h, 0)
  gl.TexCoord(1, 0) gl.Vertex(w, -h, 0)
  gl.TexCoord(1, 1) gl.Vertex(w, h, 0)
  gl.TexCoord(0, 1) gl.Vertex(-w, h, 0)
  gl.End()
  zek.gl.unbindtexture("movie", 0)
  -- Where the movie is: a bar along the bottom.
  gl.Color(0.9, 0.9, 0.9)
  gl.Rect(-w, -h - 0.08, -w + 2 * w * mov.frame / (mov.framecount - 1), -h - 0.04)
end
