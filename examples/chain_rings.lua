-- chain_rings.lua: the source of chain.tavo: rings of bytes in a matrix, sent on each frame.
local size = 32
local m = zek.matrix(3, "char", size, size)
local t = 0
function draw()
  t = t + 1
  for y = 0, size - 1 do
    local row = {}
    for x = 0, size - 1 do
      local dx, dy = x - size / 2 + 0.5, y - size / 2 + 0.5
      local v = math.floor(255 * (0.5 + 0.5 * math.sin(math.sqrt(dx * dx + dy * dy) * 0.7 - t)))
      row[#row + 1], row[#row + 2], row[#row + 3] = v, v, v
    end
    m[y] = row
  end
  outlet(0, "zek_matrix", m.name)
end
