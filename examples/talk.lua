-- talk.lua: a script that answers through its outlet.
--   tavo-run examples/talk.lua --send "int 3" --send "call greet world" --send "list 1 2 3"
-- prints
--   outlet 0: loaded
--   outlet 0: square 9
--   outlet 0: hello world
--   outlet 0: sum 6

local frames = 0

function loadbang()
  outlet(0, "loaded")
end

function msg_int(n)
  outlet(0, "square", n * n)
end

function msg_float(x)
  outlet(0, "half", x / 2)
end

function greet(name)
  outlet(0, "hello", name)
end

function list(values)
  local sum = 0
  for _, v in ipairs(values) do
    if type(v) == "number" then sum = sum + v end
  end
  outlet(0, "sum", sum)
end

function draw()
  frames = frames + 1
  print("frame " .. frames)
end
