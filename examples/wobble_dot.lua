-- wobble_dot.lua: the dot of wobble.tavo: msg_float moves it, draw leaves a trail.
local trail = {}
function msg_float(x)
  table.insert(trail, x)
  if #trail > 60 then table.remove(trail, 1) end
end
function draw()
  gl.PointSize(10)
  gl.Begin("POINTS")
  for i, x in ipairs(trail) do
    local fade = i / #trail
    gl.Color(0.2 + 0.8 * fade, 0.5 * fade, 1 - fade)
    gl.Vertex(x, (i - #trail) / 40 + 0.6)
  end
  gl.End()
end
