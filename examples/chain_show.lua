-- chain_show.lua: the end of chain.tavo: the texture pic on a square.
function draw()
  zek.gl.bindtexture("pic", 0)
  gl.Color(1, 1, 1)
  gl.Begin("QUADS")
  gl.TexCoord(0, 0) gl.Vertex(-0.8, -0.8)
  gl.TexCoord(1, 0) gl.Vertex(0.8, -0.8)
  gl.TexCoord(1, 1) gl.Vertex(0.8, 0.8)
  gl.TexCoord(0, 1) gl.Vertex(-0.8, 0.8)
  gl.End()
  zek.gl.unbindtexture("pic", 0)
end
