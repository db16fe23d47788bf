-- talk.lua: messages into the box call script functions; outlet sends messages out.
--   tavo-run examples/talk.lua --send "int 3" --send "float 2.5" --send "call greet world" --send "list 1 2 3"
-- prints
--   outlet 0: loaded
--   outlet 0: square 9
--   outlet 0: half 1.25
--   outlet 0: hello world
--   method: list
--   	1
--   	2
--   	3
--   outlet 0: sum 6
--   drawing 4 bars
-- ("method: list" and the numbers under it are the object's own report of a list.)
-- The picture shows one bar per message that came in, as tall as its number.

local bars = {}

function loadbang()
  outlet(0, "loaded")
end

-- "int 3" calls msg_int(3); outlet's first string becomes the message's selector.
function msg_int(n)
  bars[#bars + 1] = n
  outlet(0, "square", n * n)
end

function msg_float(x)
  bars[#bars + 1] = x
  outlet(0, "half", x / 2)
end

-- "call greet world" calls any global function by name: greet("world").
function greet(name)
  bars[#bars + 1] = #name
  outlet(0, "hello", name)
end

-- "list 1 2 3" calls list({1, 2, 3}).
function list(values)
  local sum = 0
  for _, v in ipairs(values) do
    if type(v) == "number" then sum = sum + v end
  end
  bars[#bars + 1] = sum
  outlet(0, "sum", sum)
end

local told = false

function draw()
  if not told then
    print("drawing " .. #bars .. " bars")
    told = true
  end
  local width = 1.6 / math.max(#bars, 1)
  for i, v in ipairs(bars) do
    local x = -0.8 + (i - 1) * width
    gl.Color(0.2 + 0.2 * i, 0.8, 1 - 0.2 * i)
    gl.Rect(x + 0.02, -0.7, x + width - 0.02, -0.7 + v * 0.2)
  end
end
