---@meta
-- Made by docs/generate.lua from docs/functions.lua: edit those, not this file.

---A host object seen from a script: p:method(...) calls a method, p.name reads an
---attribute, p.name = v sets it.
---@class zek.proxy
---@field [string] any

---The host object bridge.
zek = {}

---Makes an object of the family by its box name (`"zek.lfo"`), loading its external when needed, and gives an owned proxy. A second argument goes to the constructor as one symbol (usually a render context's name); nil there is an error. Names that make nothing raise ` NAME is not a valid Zektor object name`; `"zek.matrix"` and `"zek.submatrix"` have constructors of their own.
---@param name string
---@param arg? any
---@return zek.proxy
function zek.new(name, arg) end

---Makes a host matrix and gives an owned proxy of its wrapper (class `zek_matrix_wrapper`). The arguments are `[name] planecount type dim0 [dim1 ...]`, each of which may be left off from the end: `zek.matrix(4, "char", 320, 240)`, `zek.matrix("frame", 3, "float32", 8, 8)`; with none, 4 planes of `char`, 1 × 1. Types: `char` (bytes 0 to 255), `long` (32-bit integers), `float32`, `float64`; 1 to 32 planes and dimensions. The matrix is registered under the name (or a unique one), which `m.name` reads. Bad arguments (an unknown type, a size below 1, a taken name, too big a matrix) post a console error and give nil. `m[row]` reads row `row` (from 0) as a table of `dim[1]` × `planecount` numbers, cell 0's planes first; a row out of range is nil. `m[row] = {...}` writes the row's first values (`char` keeps the low 8 bits) and leaves the rest. `m.planecount`, `m.type`, `m.dim` read (and setting them resizes, clearing the data); `m:clear()`, `m:setall(v, ...)` (one value per plane, or one for all), `m:setcell(x, y, v, ...)`, `m:getcell(x, y)` (a number for one plane, else a table). A proxy of a matrix operator (`zek.new("zek.op")`, `"zek.noise"`, `"zek.submatrix"`) has `op:matrixcalc(inputs, outputs)`: each a matrix proxy, a matrix name, or a table of those. `zek.op` has `op` (`+ - * / min max abs`) and `val` (one value, or one per plane) and takes one input with `val` or two cell by cell; `zek.noise` fills its outputs (0 to 255, 0 to 1 for floats) from `seed`.
---@param ... any
---@return zek.proxy|nil
function zek.matrix(...) end

---Makes a view: a submatrix operator with a matrix of its own registered as `sub.name`. `sub.offset` (a cell per dimension) and `sub.dim` (the view's size; left out, to the edge) choose the region; `sub:frommatrix(name)` (a matrix name or proxy) makes `sub.name` show that region of the matrix, clamped to it, and writes to the view land in the matrix. `sub.viewdim` reads the size the last view got. `sub:reset()`, `sub:fit(name)` (dim to what is left of the matrix from offset), `sub:copy(other)` (offset and dim of another view) and `sub:setcell(...)` (deferred: it runs after the call returns) go to the operator or its matrix. When the viewed matrix is freed or resized, the view reads as empty until the next `frommatrix`.
---@return zek.proxy
function zek.submatrix() end

---The host class name (`"zek_lfo"`, `"zek_gl_lua"`).
---@param object zek.proxy
---@return string
function zek.classname(object) end

---Returns its (last) argument; makes no host call.
---@param object zek.proxy
---@return zek.proxy
function zek.class(object) end

---Calls the global function `fname` once per cell of a `float32` matrix, with the cell's number (1, 2, ... row by row), while the modelview is translated by the cell's first three planes (those a cell lacks are 0). Call it from `draw`. Other types call nothing; an error in the function stops it at once, leaving that cell's matrix pushed.
---@param m zek.proxy
---@param fname string
function zek.domatrix(m, fname) end

