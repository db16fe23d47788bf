-- A cube coloured by a GLSL program (shader_cube.glsl): the box's drawing goes through the
-- shader named by this.shader; the shader's tint comes from the script, u_time from the host.
-- Run: build/tavo-run examples/shader_cube.lua -n 60 -o cube-%02d.png
local sh = zek.new("zek.gl.shader", "ctx")
sh.name = "stripes"
sh.file = "shader_cube.glsl"
sh:param("tint", 1.0, 0.45, 0.1)
this.shader = "stripes"

local faces = {
  {{0, 0, 1}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}},
  {{0, 0, -1}, {1, -1, -1}, {-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}},
  {{1, 0, 0}, {1, -1, 1}, {1, -1, -1}, {1, 1, -1}, {1, 1, 1}},
  {{-1, 0, 0}, {-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}},
  {{0, 1, 0}, {-1, 1, 1}, {1, 1, 1}, {1, 1, -1}, {-1, 1, -1}},
  {{0, -1, 0}, {-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}},
}

local angle = 30

function draw()
  angle = angle + 2
  gl.Rotate(angle, 1, 1, 0)
  gl.Scale(0.45, 0.45, 0.45)
  gl.Begin("QUADS")
  for _, f in ipairs(faces) do
    gl.Normal(f[1])
    for i = 2, 5 do gl.Vertex(f[i]) end
  end
  gl.End()
end
