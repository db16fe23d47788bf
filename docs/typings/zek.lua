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

---The host class name (`"zek_lfo"`, `"zek_gl_lua"`).
---@param object zek.proxy
---@return string
function zek.classname(object) end

---Returns its (last) argument; makes no host call.
---@param object zek.proxy
---@return zek.proxy
function zek.class(object) end

