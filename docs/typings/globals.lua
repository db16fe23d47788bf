---@meta
-- Made by docs/generate.lua from docs/functions.lua: edit those, not this file.

---Posts one console line per argument, each made with `tostring`: `print(1, nil, "a")` posts three lines `1`, `nil`, `a`; `print()` posts nothing. For one line, join the values first: `print("x " .. x)` or `print(string.format("x %g", x))`.
---@param ... any
function print(...) end

---Sends a message out of general outlet n (0 is the leftmost). A first string argument becomes the selector: `outlet(0, "set", 5)` sends `set 5`; otherwise a list: `outlet(0, 1, 2)` sends `list 1 2` (numbers always as floats). Tables are spread one level (`outlet(0, {1, "x", 3})`), nil and booleans dropped. An index the box lacks reports `trying to index outlet N, does not exist`.
---@param n integer
---@param ... any
function outlet(n, ...) end

---Runs another script file, found on the search path, in the same state: its globals become the script's. A missing file reports `zek.gl.lua: can't find file NAME` and the script goes on.
---@param name string
function importfile(name) end

---The proxy of the script's own object (its attributes and methods: [the object `this`](zek.md#the-object-this)) (not owned: collecting it frees nothing). `this.outlets`, `this.gc = 0`.
---@type zek_gl_lua
this = {}

---Called on every render pass with the render context current and the default camera and projection set (see the reference's index). Draw here with `gl`.
function draw() end

---Called after each successful load of the script (first load and every reload).
function script_load() end

---Called once when the patch has finished loading.
function loadbang() end

---Called once when the box is freed, before the Lua state is closed.
function closebang() end

---Called when the drawing destination comes to exist or changes (the context is current).
function dest_changed() end

---Called when the drawing destination goes away.
function dest_closing() end

---An int into the box (any inlet; `this.last_inlet` says which).
---@param n integer
function msg_int(n) end

---A float into the box.
---@param x number
function msg_float(x) end

---A list into the box, as one table: `list 1 2.5 x` calls `list({1, 2.5, "x"})`.
---@param values any[]
function list(values) end

