---@meta
-- Made by docs/generate.lua from docs/functions.lua: edit those, not this file.

---A host object seen from a script: p:method(...) calls a method, p.name reads an
---attribute, p.name = v sets it.
---@class zek.proxy
---@field [string] any

---What a listener's callback gets for each notification of the object it listens to.
---@class zek.event
---@field subjectname string The name the object is registered under.
---@field eventname string "modified" (args: the attribute's name, then its value), "free", or an event of the object's own.
---@field args (number|string)[] The notification's values, numbers and strings.

---The host object bridge.
zek = {}

---Makes an object of the family by its box name (`"zek.lfo"`), loading its external when needed, and gives an owned proxy. A second argument goes to the constructor as one symbol (usually a render context's name); nil there is an error. Names that make nothing raise ` NAME is not a valid Zektor object name`; `"zek.matrix"` and `"zek.submatrix"` have constructors of their own.
---@param name string
---@param arg? any
---@return zek.proxy
---@overload fun(name: "zek.gl.texture", arg?: any): zek.gl.texture
---@overload fun(name: "zek.gl.shader", arg?: any): zek.gl.shader
---@overload fun(name: "zek.gl.mesh", arg?: any): zek.gl.mesh
---@overload fun(name: "zek.gl.text", arg?: any): zek.gl.text
---@overload fun(name: "zek.lfo", arg?: any): zek.lfo
---@overload fun(name: "zek.op", arg?: any): zek.op
---@overload fun(name: "zek.noise", arg?: any): zek.noise
---@overload fun(name: "zek.convert", arg?: any): zek.convert
---@overload fun(name: "zek.image", arg?: any): zek.image
---@overload fun(name: "zek.movie", arg?: any): zek.movie
function zek.new(name, arg) end

---Makes a host matrix and gives an owned proxy of its wrapper (class `zek_matrix_wrapper`). The arguments are `[name] planecount type dim0 [dim1 ...]`, each of which may be left off from the end: `zek.matrix(4, "char", 320, 240)`, `zek.matrix("frame", 3, "float32", 8, 8)`; with none, 4 planes of `char`, 1 × 1. Types: `char` (bytes 0 to 255), `long` (32-bit integers), `float32`, `float64`; 1 to 32 planes and dimensions. The matrix is registered under the name (or a unique one), which `m.name` reads. Bad arguments (an unknown type, a size below 1, a taken name, too big a matrix) post a console error and give nil. `m[row]` reads row `row` (from 0) as a table of `dim[0]` × `planecount` numbers, cell 0's planes first; a row out of range is nil. A matrix of two dimensions has `dim[1]` rows; one of more numbers its rows through every slice, row `y + dim[1] × z` being row y of slice z (of dimension 2; then dimension 3, and so on), so `m[row]` reaches every cell. `m[row] = {...}` writes the row's first values (`char` keeps the low 8 bits) and leaves the rest. `m.planecount`, `m.type`, `m.dim` read (and setting them resizes, clearing the data); `m:clear()`, `m:setall(v, ...)` (one value per plane, or one for all), `m:setcell(x, y, v, ...)`, `m:getcell(x, y)` (a number for one plane, else a table). A proxy of a matrix operator (`zek.new("zek.op")`, `zek.new("zek.noise")`) has `op:matrixcalc(inputs, outputs)`: each a matrix proxy, a matrix name, or a table of those. A view of part of a matrix is no operator: `zek.submatrix(...)` makes it (`zek.new("zek.submatrix")` is refused). `zek.op` has `op` (`+ - * / min max abs`) and `val` (one value, or one per plane) and takes one input with `val` or two cell by cell; `zek.noise` fills its outputs (0 to 255, 0 to 1 for floats) from `seed`.
---@param ... any
---@return zek.proxy|nil
function zek.matrix(...) end

---Makes a view: a submatrix operator with a matrix of its own registered as `sub.name`. `sub.offset` (a cell per dimension) and `sub.dim` (the view's size; left out, to the edge) choose the region; `sub:frommatrix(name)` (a matrix name or proxy) makes `sub.name` show that region of the matrix, clamped to it, and writes to the view land in the matrix. `sub.viewdim` reads the size the last view got. `sub:reset()`, `sub:fit(name)` (dim to what is left of the matrix from offset), `sub:copy(other)` (offset and dim of another view) and `sub:setcell(...)` (deferred: it runs after the call returns) go to the operator or its matrix. When the viewed matrix is freed or resized, the view reads as empty until the next `frommatrix`.
---@return zek.proxy
function zek.submatrix() end

---Makes an owned listener of the object registered as subject: each notification it sends calls the callback (a function, or the global function of that name, looked up at each notification) with one event table `{subjectname = ..., eventname = ..., args = {...}}`. A registered object notifies `modified` when one of its attributes is set (args: the attribute's name, then its value) and `free` when it goes. Args hold numbers and strings; an object leaves its index empty. A name that is no global function yet posts `NAME is not a valid function` and is called once defined. Errors inside the callback post `lua.listener callback error MESSAGE`; the next notification calls it again. When the script reloads, its listeners stop, registered ones too; one asked for while the script closes (by a `__gc` finaliser then) is refused with an error. Keep the proxy (in a global, or a field of a table that stays): the listener is the script's, and once nothing refers to its proxy the next collection frees it and its callback stops without a word (`zek.listener("ctx", f)` on its own, or in a local that goes, stops in a moment).
---
---```lua
---local lfo = zek.new("zek.lfo")
---zek.register(lfo, "cam")
---l = zek.listener("cam", function(e) print(e.eventname, e.args[1], e.args[2]) end)
---lfo.freq = 2          -- prints modified, freq, 2
---```
---
---To send notifications of its own, a script makes a notifier: `n = zek.new("zek.notifier", "cam")` registers itself as cam, and `n:notify("moved", 1, 2)` notifies `moved` with args `{1, 2}`.
---@param subject string
---@param callback fun(e: zek.event)
---@overload fun(subject: string, name: string)
---@overload fun(subject: string)
---@overload fun(subject: "ctx", callback: fun(e: zek.gl.render.event))
function zek.listener(subject, callback) end

---The host class name (`"zek_lfo"`, `"zek_gl_lua"`).
---@param object zek.proxy
---@return string
function zek.classname(object) end

---Registers the object under name and gives the proxy of what the host registered (nil when the name is taken by another object). The object then belongs to the host: collecting the script's proxies no longer frees it.
---@param object zek.proxy
---@param name string
---@return zek.proxy?
function zek.register(object, name) end

---The object registered under name (not owned), or nil.
---@param name string
---@return zek.proxy?
---@overload fun(name: "ctx"): zek.gl.render
function zek.findregistered(name) end

---The name the object is registered under, or `""`.
---@param object zek.proxy
---@return string
function zek.findregisteredbyptr(object) end

---Takes the object's name away; an object that has none posts `zek.unregister calling zek_object_unregister`.
---@param object zek.proxy
function zek.unregister(object) end

---Makes the object a client of the name: the host sends it the notifications of whatever is registered there. Gives the registered object (not owned), or nil when nothing is registered under name yet.
---@param name string
---@param object zek.proxy
---@return zek.proxy?
function zek.attach(name, object) end

---Checks its three arguments and sends nothing (notify through a `zek.notifier`).
---@param object userdata
---@param name string
---@param data userdata
function zek.notify(object, name, data) end

---Returns its (last) argument; makes no host call.
---@param object zek.proxy
---@return zek.proxy
function zek.class(object) end

---The object's attribute object of that name (not owned), or nil.
---@param object zek.proxy
---@param name string
---@return zek.proxy?
function zek.attr_get(object, name) end

---Calls the global function `fname` once per cell of a `float32` matrix, with the cell's number (1, 2, ... row by row), while the modelview is translated by the cell's first three planes (those a cell lacks are 0). Call it from `draw`. Other types call nothing; an error in the function stops it at once, leaving that cell's matrix pushed.
---@param m zek.proxy
---@param fname string
function zek.domatrix(m, fname) end

---The script's own object: the `zek.gl.lua` box's render object. Its attributes are given as box arguments (`zek.gl.lua ctx @outlets 2`, `tavo-run --attr outlets=2`), as script globals of the same name (`outlets = 2` at the top level, copied after the script loads), or set with `this.name = value`; `this.name` reads one. Array attributes read and write as tables.
---@class zek_gl_lua: zek.proxy
---@field file string The script file, found on the search path. Setting it loads that file (from a fresh Lua state). Set by the script itself (`this.file = "b.lua"` in a handler, a `file = "b.lua"` global at the top level) it loads once the running code has returned, the last file set, once; a script naming its own file is loaded already, and scripts that name each other's files load each file once (a file named again posts an error).
---@field autowatch integer 1 (the default): reload the script whenever its file changes; 0: do not watch.
---@field autogarbage integer Kept and reported, nothing else (default 0).
---@field gc integer 1 (the default) while Lua's garbage collector runs; 0 stops it, 1 restarts it. A new state always starts with it running.
---@field memsize integer Lua's memory in use in kilobytes, as last reported.
---@field context integer The GL context of the drawing destination once it exists, 0 before and after.
---@field last_inlet integer The inlet (0 the leftmost) through which the last int, float or `call` came.
---@field inlets integer Inlets of the box, 1 to 8 (taken when the box is made).
---@field outlets integer General outlets of the box, 1 to 8 (taken when the box is made).
---@field lua_unique_name string A name unique to this object.
---@field drawto string The render context it draws to (`ctx` in tavo-run).
---@field enable integer 1: drawn in the render pass; 0: skipped (no `draw` calls).
---@field position number[] {x, y, z}: a translation applied before `draw`.
---@field rotate number[] {angle, x, y, z}: a rotation (degrees about the axis) applied before `draw`.
---@field scale number[] {x, y, z}: a scale applied before `draw`.
---@field color number[] {r, g, b, a}: the current colour when `draw` starts.
---@field blend_enable integer 1: blending on (`SRC_ALPHA`, `ONE_MINUS_SRC_ALPHA`) while drawing; 0 (the default): off.
---@field depth_enable integer 1 (the default): depth testing on while drawing; 0: off.
---@field layer integer The drawing order in the render pass: lower layers draw first (under the later ones); drawables of one layer draw in the order they were made. 0 by default; settable at any time (`zek.gl.lua ctx @file bg.lua @layer -1`, `this.layer = 2`), the next pass draws in the new order.
---@field shader string The name of a `zek.gl.shader` the drawing goes through, bound before `draw` and unbound after (`this.shader = "wave"`); `""` (the default): none. A name no shader has draws as without one. Every drawable of the host has it.
---@field call fun(self: zek_gl_lua, name: string, ...: any) Calls the script's global function `name` with the other arguments, as the message `call` does: `this:call("greet", "world")`.
---@field call_list fun(self: zek_gl_lua, ...: any) Calls the script's global function `call_list` with one table of the arguments (as floats), after posting the object's report of a list.

---The render context of the script's object. The texture, capture and conversion functions work in `draw`, while the context is current.
zek.gl = {}

---The number of texture units bound with `bindtexture` in this drawing (0 outside one, or when `this` is no render object).
---@return integer
function zek.gl.active_textures() end

---Binds the named texture (a capture of any context, or a `zek.gl.texture`) on the unit and enables texturing there, for the drawing that follows. Does nothing while the object has no destination.
---@param name string
---@param unit integer
function zek.gl.bindtexture(name, unit) end

---Undoes `bindtexture` on the unit.
---@param name string
---@param unit integer
function zek.gl.unbindtexture(name, unit) end

---Sends the drawing that follows into the texture name, of the context's size, cleared with the context's erase colour, until `endcapture(name)`. Captures nest as deep as GL's attribute stack allows (Mesa: 16 levels, one of them the render pass's): one deeper posts an error and captures nothing.
---@param name string
function zek.gl.begincapture(name) end

---Ends the capture; the texture can now be bound.
---@param name string
function zek.gl.endcapture(name) end

---A world point in pixels of the object's context: x from the left, y from the top, z the depth from 0 (near) to 1 (far). Missing coordinates read 0.
---@param point vec3
---@return vec3
function zek.gl.worldtoscreen(point) end

---The inverse of `worldtoscreen`.
---@param point vec3
---@return vec3
function zek.gl.screentoworld(point) end

---Applies another drawable's position, rotation, scale, colour, blend and depth settings to the drawing that follows, until `draw_end(object)`. Objects that are no drawable are skipped. Brackets nest as deep as GL's attribute and modelview stacks allow (Mesa: 16 attribute levels, one of them the render pass's): one deeper posts an error and applies nothing, and no `draw_end` takes back the render pass's own state.
---@param object zek.proxy
---@param n? integer
function zek.gl.draw_begin(object, n) end

---Takes back what `draw_begin(object)` applied; without its `draw_begin` it posts an error and changes nothing.
---@param object zek.proxy
---@param n? integer
function zek.gl.draw_end(object, n) end

---The capabilities of the current context, read live: `zek.gl.support.texture_units`, `zek.gl.support.fbo`, `zek.gl.support.version_major`. Names that are no field read nil. `getmetatable(zek.gl.support).fields` lists every field with its description. With no context current, every field reads 0.
---@type table
zek.gl.support = {}

