-- listener.lua: hearing another object: a listener calls a script function on each notification.
--   tavo-run examples/listener.lua -n 3 --at 2 "call faster 2" --at 3 "call faster 4"
-- prints
--   speed modified freq 0.5
--   speed modified freq 2
--   speed modified freq 4
-- zek.register gives an object a name; a registered object notifies "modified" whenever
-- one of its attributes is set. zek.listener(name, function) calls the function with an
-- event table {subjectname, eventname, args} for each notification.

local lfo = zek.new("zek.lfo")
zek.register(lfo, "speed")

local heard = {}
listener = zek.listener("speed", function(e)
  print(e.subjectname .. " " .. e.eventname .. " " .. e.args[1] .. " " .. e.args[2])
  heard[#heard + 1] = e.args[2]
end)

lfo.freq = 0.5  -- heard at once: the listener prints its first line

-- "call faster 2" sets the oscillator's frequency; the listener hears of it.
function faster(hz)
  lfo.freq = hz
end

function draw()
  -- The oscillator swings a dot; each change heard speeds it up.
  gl.Color(1, 0.6, 0.1)
  gl.PointSize(14)
  gl.Begin("POINTS")
  gl.Vertex(lfo:tick() * 0.8, 0.55)
  gl.End()
  -- One bar per change heard, as tall as the frequency it set.
  for i, hz in ipairs(heard) do
    local x = -0.9 + (i - 1) * 0.3
    gl.Color(0.3, 0.5 + 0.1 * i, 0.9)
    gl.Rect(x, -0.7, x + 0.25, -0.7 + hz * 0.3)
  end
end
