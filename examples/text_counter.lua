-- Text drawn with FreeType (DejaVu Sans unless a font is named): a zek.gl.text of the
-- context, its text set every frame from a counter, centred, in its own colour.
-- Run: build/tavo-run examples/text_counter.lua -n 60 -o text-%02d.png
local title = zek.new("zek.gl.text", "ctx")
title.size = 22
title.align = "center"
title.text = "zek.gl.text"
title.position = {0, 0.35, 0}
title.color = {1, 0.8, 0.2, 1}

local counter = zek.new("zek.gl.text", "ctx")
counter.size = 20
counter.align = "center"
counter.position = {0, -0.25, 0}

local frames = 0

function draw()
  frames = frames + 1
  counter.text = "frame " .. frames .. "\nsquare " .. frames * frames
end
