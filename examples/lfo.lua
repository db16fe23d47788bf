-- lfo.lua: driving another host object: two oscillators made with zek.new move a dot.
--   tavo-run examples/lfo.lua -n 90 -o lfo-%02d.png
-- zek.new("zek.lfo") makes a zek.lfo object and gives a proxy for it: attributes read and
-- write as fields (lfo.freq = 2), methods are called with a colon (lfo:tick()). The
-- objects belong to the script and are freed when it lets go of them or reloads.

local x = zek.new("zek.lfo")       -- a sine by default
x.freq = 0.5                       -- cycles per second, at rate ticks per second
x.amp = 0.8

local y = zek.new("zek.lfo", "tri") -- the argument names the shape
y.freq = 1.5
y.amp = 0.6

print("x: " .. zek.classname(x) .. " " .. x.shape .. " at " .. x.freq .. " Hz, rate " .. x.rate)

function draw()
  -- tick gives the value now and moves the oscillator on by one step (1 / rate seconds).
  local px, py = x:tick(), y:tick()

  -- The path ahead: sample fills the array attribute values with n values from now.
  x:sample(120)
  y:sample(120)
  local xs, ys = x.values, y.values
  gl.Color(0.3, 0.3, 0.4)
  gl.Begin("LINE_STRIP")
  for i = 1, #xs do gl.Vertex(xs[i], ys[i]) end
  gl.End()

  gl.Color(1, 0.6, 0.1)
  gl.PointSize(12)
  gl.Begin("POINTS")
  gl.Vertex(px, py)
  gl.End()
end
