-- make_clip.lua: draws clip.mp4, the movie examples/movie.lua plays.
--   tavo-run -s 160x120 -n 90 --fps 30 -o examples/media/clip.mp4 examples/media/make_clip.lua
-- Three seconds of a square turning once, and a bar along the bottom that grows with the
-- frame number: any frame tells where in the movie it is.
local frame = 0
function draw()
  frame = frame + 1
  gl.Disable("DEPTH_TEST")
  gl.ClearColor(0.08, 0.08, 0.12, 1)
  gl.Clear("COLOR_BUFFER_BIT")
  gl.MatrixMode("PROJECTION") gl.LoadIdentity() gl.Ortho(-1, 1, -1, 1, -1, 1)
  gl.MatrixMode("MODELVIEW") gl.LoadIdentity()
  gl.Color(0.9, 0.4, 0.1)
  gl.Rect(-1, -1, -1 + 2 * frame / 90, -0.85)
  gl.Rotate(frame * 4, 0, 0, 1)
  gl.Begin("QUADS")
  gl.Color(1, 0.9, 0.2) gl.Vertex(-0.5, -0.5)
  gl.Color(0.2, 0.8, 1) gl.Vertex(0.5, -0.5)
  gl.Color(0.9, 0.2, 0.6) gl.Vertex(0.5, 0.5)
  gl.Color(0.3, 1, 0.4) gl.Vertex(-0.5, 0.5)
  gl.End()
end
