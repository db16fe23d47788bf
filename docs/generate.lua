-- generate.lua: reads docs/functions.lua and makes the reference pages and the editor typings.
--
-- Run by tests/test_reference.cpp with the project's Lua (no interpreter needed):
--   local gen = dofile("docs/generate.lua")
--   local api = gen.load("docs/functions.lua")    -- the parsed list
--   local files = gen.render(api)                 -- relative path -> text
-- Lua 5.1 and LuaJIT alike; nothing here touches the file system but gen.load (the list, and
-- the enumerant names from src/gl/gl_enums.inc).

local gen = {}

local function fail(where, msg) error((where or "functions.lua") .. ": " .. msg, 0) end

local function trim(s) return (s:gsub("^%s+", ""):gsub("%s+$", "")) end

-- Splits at commas that are not inside (), <> or {}.
local function split_top(s)
  local out, depth, start = {}, 0, 1
  for i = 1, #s do
    local c = s:sub(i, i)
    if c == "(" or c == "<" or c == "{" then depth = depth + 1
    elseif c == ")" or c == ">" or c == "}" then depth = depth - 1
    elseif c == "," and depth == 0 then
      out[#out + 1] = trim(s:sub(start, i - 1))
      start = i + 1
    end
  end
  local last = trim(s:sub(start))
  if last ~= "" then out[#out + 1] = last end
  return out
end

-- "mod.Name(a: t, b?: t, ...: t) -> r1, r2" -> {name=, params={{name,type,optional}}, returns={...}}
local function parse_form(text)
  local name, params, rest = text:match("^%s*([%w_%.]+)%s*(%b())%s*(.-)%s*$")
  if not name then fail(nil, "cannot read the form '" .. text .. "'") end
  local form = { text = trim(text), name = name, params = {}, returns = {} }
  for _, p in ipairs(split_top(params:sub(2, -2))) do
    local pname, opt, ptype = p:match("^([%w_%.]+)(%??)%s*:%s*(.+)$")
    if not pname then fail(name, "parameter '" .. p .. "' needs the form name: type") end
    form.params[#form.params + 1] = { name = pname, type = ptype, optional = opt == "?" }
  end
  if rest ~= "" then
    local r = rest:match("^%->%s*(.+)$")
    if not r then fail(name, "after the parameters only '-> types' may follow") end
    form.returns = split_top(r)
  end
  return form
end

local function split_name(qualified)
  local mod, short = qualified:match("^(.*)%.([%w_]+)$")
  if not mod then return "_G", qualified end
  return mod, short
end

-- Loads the list: runs it with the entry words defined and returns
-- { pages = {...}, modules = {name -> module}, entries = {...} }.
function gen.load(path)
  local chunk, err = loadfile(path)
  if not chunk then fail(nil, err) end
  local api = { pages = {}, modules = {}, module_order = {}, entries = {}, by_name = {} }
  local page, module, section, current_object

  local function add(e)
    local key = e.kind == "key" and "key " .. e.name or e.name
    if api.by_name[key] then fail(e.name, "listed twice") end
    api.by_name[key] = e
    api.entries[#api.entries + 1] = e
    local member = { module = true, key = true, object = true, class = true, attr = true, method = true, message = true,
                     event = true }
    if not member[e.kind] then
      local m = api.modules[e.module]
      if not m then fail(e.name, "its module " .. e.module .. " is not declared first") end
      m.entries[#m.entries + 1] = e
    end
    if page then page.items[#page.items + 1] = e end
    return e
  end
  -- Every entry word takes its head, then its text: word "head" [[text]].
  local pending -- the head of a word still waiting for its text
  local function check_pending()
    if pending then fail(pending, "needs a text after it: [[...]]") end
  end
  local function worded(make)
    return function(head)
      check_pending()
      pending = type(head) == "table" and tostring(head[1]) or tostring(head)
      return function(text)
        if type(text) ~= "string" then fail(pending, "needs a text after it: [[...]]") end
        pending = nil
        make(head, trim(text))
      end
    end
  end

  local env = {}
  env.page = worded(function(name, text)
    page = { name = name, text = text, items = {} }
    api.pages[#api.pages + 1] = page
    section = nil
  end)
  env.module = worded(function(name, text)
    if not page then fail(name, "a module needs a page first") end
    local m = { kind = "module", name = name, text = text, entries = {}, page = page.name }
    if name ~= "_G" then
      local parent = split_name(name)
      if parent ~= "_G" and not api.modules[parent] then fail(name, "its parent module is not declared first") end
      m.module = parent
    end
    add(m)
    api.modules[name] = m
    api.module_order[#api.module_order + 1] = name
    module = m
    section = nil
  end)
  env.section = worded(function(title, text)
    section = { kind = "section", name = "section " .. title, title = title, text = text }
    page.items[#page.items + 1] = section
  end)
  env.fn = worded(function(head, text)
    local forms = type(head) == "table" and head or { head }
    local e = { kind = "fn", text = text, forms = {} }
    for i, f in ipairs(forms) do
      e.forms[i] = parse_form(f)
      if i > 1 and e.forms[i].name ~= e.forms[1].name then
        fail(e.forms[1].name, "every form must name the same function (" .. e.forms[i].name .. ")")
      end
    end
    e.name = e.forms[1].name
    e.module, e.short = split_name(e.name)
    add(e)
  end)
  env.hook = worded(function(head, text)
    local e = { kind = "hook", text = text, forms = { parse_form(head) } }
    e.name = e.forms[1].name
    e.module, e.short = "_G", e.name
    add(e)
  end)
  env.const = worded(function(head, text)
    local name, value = head:match("^%s*([%w_%.]+)%s*=%s*(%-?[%d%.]+)%s*$")
    if not name then fail(head, "a constant reads NAME = NUMBER") end
    local e = { kind = "const", name = name, value = tonumber(value), text = text }
    e.module, e.short = split_name(name)
    add(e)
  end)
  env.field = worded(function(head, text)
    local name, ftype = head:match("^%s*([%w_%.]+)%s*:%s*(.+)$")
    if not name then fail(head, "a field reads name: type") end
    local e = { kind = "field", name = name, type = trim(ftype), text = text }
    e.module, e.short = split_name(name)
    add(e)
  end)
  env.value = worded(function(head, text)
    local name, vtype = head:match("^%s*([%w_]+)%s*:%s*(.+)$")
    if not name then fail(head, "a value reads name: type") end
    add({ kind = "value", name = name, type = trim(vtype), text = text, module = "_G", short = name })
  end)
  -- object "zek.lfo" [[...]]: a host object a script reaches through a proxy ("this" for its own).
  -- The head is the name and, after a colon, the class its proxies have in the typings.
  env.object = worded(function(head, text)
    if not page then fail(head, "an object needs a page first") end
    local name, class = head:match("^%s*([%w_%.]+)%s*:%s*([%w_%.]+)%s*$")
    if not name then name, class = trim(head), trim(head) end
    local o = { kind = "object", name = "object " .. name, object = name, class = class, text = text, members = {} }
    add(o)
    current_object = o
  end)
  -- class { "zek.gl.shader", host = "zek_gl_shader", box = "zek.gl.shader CONTEXT",
  --         proxy = 'zek.new("zek.gl.shader", "ctx")' } [[...]]: a host class, made as a box
  -- and reached from scripts through the proxy expression (nil: a box only). Its name is
  -- its proxies' class in the typings; attr and message entries follow it.
  env.class = worded(function(head, text)
    if not page then fail(head, "a class needs a page first") end
    if type(head) ~= "table" or type(head[1]) ~= "string" then fail(tostring(head), "a class reads class { NAME, host = ..., box = ... }") end
    local name = trim(head[1])
    for _, k in ipairs({ "host", "box" }) do
      if type(head[k]) ~= "string" then fail(name, "a class needs its " .. k .. " = \"...\"") end
    end
    local o = { kind = "class", name = "class " .. name, object = name, class = name, host = head.host,
                box = head.box, proxy = head.proxy, text = text, members = {} }
    add(o)
    current_object = o
  end)
  -- attr "OBJECT.name: type" [[...]] and method "OBJECT:name(args) -> type" [[...]];
  -- message "CLASS:name(args) -> type" [[...]]: a message of a class's box, and the method
  -- of the same name on its proxies.
  env.attr = worded(function(head, text)
    local obj, name, atype = head:match("^%s*([%w_%.]+)%.([%w_]+)%s*:%s*(.+)$")
    if not obj then fail(head, "an attribute reads OBJECT.name: type") end
    if not current_object or current_object.object ~= obj then fail(head, "its object " .. obj .. " is not declared just before") end
    local e = { kind = "attr", name = obj .. "." .. name, object = obj, short = name, type = trim(atype), text = text }
    add(e)
    current_object.members[#current_object.members + 1] = e
  end)
  local function method_word(kind)
    return worded(function(head, text)
      local obj, rest = head:match("^%s*([%w_%.]+):(.+)$")
      if not obj then fail(head, "a " .. kind .. " reads OBJECT:name(args)") end
      if not current_object or current_object.object ~= obj then fail(head, "its object " .. obj .. " is not declared just before") end
      if (kind == "message" or kind == "event") and current_object.kind ~= "class" then fail(head, "a " .. kind .. " belongs to a class") end
      local form = parse_form(rest)
      form.text = obj .. ":" .. form.text
      local e = { kind = kind, name = obj .. ":" .. form.name, object = obj, short = form.name, forms = { form }, text = text }
      add(e)
      current_object.members[#current_object.members + 1] = e
      if kind == "event" then current_object.events = true end
    end)
  end
  env.method = method_word("method")
  env.message = method_word("message")
  -- event "CLASS:name(arg: type, ...)" [[...]]: a notification the object sends, which a
  -- listener's callback gets as {subjectname, eventname = name, args = {arg, ...}}.
  env.event = method_word("event")
  env.key = worded(function(head, text)
    local name, ktype = head:match("^%s*proxy%.([%w_]+)%s*:%s*(.+)$")
    if not name then fail(head, "a key reads proxy.name: type") end
    add({ kind = "key", name = name, type = trim(ktype), text = text })
  end)
  setfenv(chunk, env)
  chunk()
  check_pending()
  gen.check_types(api)
  api.enum_names = gen.read_enum_names(path:gsub("docs/functions%.lua$", "") .. "src/gl/gl_enums.inc")
  return api
end

-- The enumerant names, in the table's order, from the plug-in's one list of them
-- ({"NAME", value}, one row a line).
function gen.read_enum_names(path)
  local f = io.open(path, "rb")
  if not f then fail(nil, "cannot read " .. path) end
  local names = {}
  for line in f:lines() do
    local name = line:match('^%s*{%s*"([%w_]+)"%s*,')
    if name then names[#names + 1] = name end
  end
  f:close()
  return names
end

-- The types the typings know: Lua's, the aliases and classes they declare, and the
-- objects' classes. A misspelt type would make the editor's checks wrong in silence.
local base_types = {
  number = true, integer = true, string = true, boolean = true, table = true, any = true,
  ["nil"] = true, userdata = true, ["function"] = true,
  ["gl.enum"] = true, ["gl.mask"] = true, vec2 = true, vec3 = true, vec4 = true, quat = true,
  mat3 = true, mat4 = true, ["zek.proxy"] = true, ["zek.event"] = true,
}

local function check_type(known, t, where)
  t = trim(t)
  for _, alt in ipairs((function()
    local parts, depth, start = {}, 0, 1
    for i = 1, #t do
      local c = t:sub(i, i)
      if c == "(" or c == "<" then depth = depth + 1
      elseif c == ")" or c == ">" then depth = depth - 1
      elseif c == "|" and depth == 0 then parts[#parts + 1] = t:sub(start, i - 1); start = i + 1 end
    end
    parts[#parts + 1] = t:sub(start)
    return parts
  end)()) do
    local a = trim(alt):gsub("%s*%.%.%.$", ""):gsub("%?$", "")
    while a:sub(-2) == "[]" do a = a:sub(1, -3) end
    if a:match('^".*"$') then
      -- a string literal
    elseif a:match("^fun%b()") then
      local params, ret = a:match("^fun(%b())%s*:?%s*(.*)$")
      for _, p in ipairs(split_top(params:sub(2, -2))) do
        local ptype = p:match(":%s*(.+)$")
        if ptype then check_type(known, ptype, where) end
      end
      if ret ~= "" then check_type(known, ret, where) end
    elseif a:match("^table%b<>$") then
      for _, kv in ipairs(split_top(a:sub(7, -2))) do check_type(known, kv, where) end
    elseif not known[a] then
      fail(where, "the type '" .. a .. "' is not one the typings know")
    end
  end
end

function gen.check_types(api)
  local known = {}
  for k in pairs(base_types) do known[k] = true end
  for _, e in ipairs(api.entries) do
    if e.kind == "object" or e.kind == "class" then known[e.class] = true end
  end
  for _, e in ipairs(api.entries) do
    for _, f in ipairs(e.forms or {}) do
      for _, p in ipairs(f.params) do check_type(known, p.type, e.name) end
      for _, r in ipairs(f.returns) do check_type(known, r, e.name) end
    end
    if e.type then check_type(known, e.type, e.name) end
  end
end

-- ---- Markdown --------------------------------------------------------------

local function md_entry(out, e)
  if e.kind == "event" then
    out[#out + 1] = "### event `" .. e.short .. "` of `" .. e.object .. "`\n"
    local args = {}
    for _, p in ipairs(e.forms[1].params) do args[#args + 1] = p.name .. ": " .. p.type end
    out[#out + 1] = "`e.eventname == \"" .. e.short .. "\"`, `e.args`: " .. (#args > 0 and "`" .. table.concat(args, ", ") .. "`" or "none") .. "\n"
    if e.text ~= "" then out[#out + 1] = e.text .. "\n" end
  elseif e.kind == "fn" or e.kind == "hook" or e.kind == "method" or e.kind == "message" then
    out[#out + 1] = "### `" .. e.name .. "`\n"
    out[#out + 1] = "```lua"
    for _, f in ipairs(e.forms) do out[#out + 1] = f.text end
    out[#out + 1] = "```\n"
    if e.text ~= "" then out[#out + 1] = e.text .. "\n" end
  elseif e.kind == "value" or e.kind == "field" then
    out[#out + 1] = "### `" .. e.name .. "`\n"
    out[#out + 1] = "`" .. e.name .. ": " .. e.type .. "`\n"
    if e.text ~= "" then out[#out + 1] = e.text .. "\n" end
  end
end

local function md_table(out, rows, head)
  if #rows == 0 then return end
  out[#out + 1] = head
  for _, r in ipairs(rows) do out[#out + 1] = r end
  out[#out + 1] = ""
end

-- The anchor a Markdown renderer gives the heading "### `name`".
local function anchor(name) return (name:lower():gsub("[^%w_%- ]", ""):gsub(" ", "-")) end

-- One line per module or section, naming each function there with a link to it.
local function contents(page)
  local lines, current = {}, nil
  local function group(title)
    current = { title = title, names = {} }
    lines[#lines + 1] = current
  end
  for _, item in ipairs(page.items) do
    if item.kind == "module" then group(item.name == "_G" and "globals" or "`" .. item.name .. "`")
    elseif item.kind == "section" then group(item.title)
    elseif item.kind == "object" then group("the object `" .. item.object .. "`")
    elseif item.kind == "class" then
      group("[`" .. item.object .. "`](#" .. anchor(item.object) .. ")")
      current.always = true
    elseif item.kind == "fn" or item.kind == "hook" or item.kind == "value" or item.kind == "field"
        or item.kind == "method" or item.kind == "message" or item.kind == "event" then
      if item.kind == "hook" and current.title ~= "hooks" then group("hooks") end
      local heading = item.kind == "event" and "event " .. item.short .. " of " .. item.object or item.name
      current.names[#current.names + 1] = "[" .. (item.short or item.name) .. "](#" .. anchor(heading) .. ")"
    end
  end
  local out = {}
  for _, g in ipairs(lines) do
    if #g.names > 0 then out[#out + 1] = "- **" .. g.title .. "**: " .. table.concat(g.names, ", ")
    elseif g.always then out[#out + 1] = "- **" .. g.title .. "**" end
  end
  return table.concat(out, "\n")
end

local function render_page(page)
  local out = { page.text, "", contents(page), "" }
  local consts, keys = {}, {}
  local function flush()
    md_table(out, consts, "| Constant | Value |\n|---|---|")
    md_table(out, keys, "| Key | Type | What it is |\n|---|---|---|")
    consts, keys = {}, {}
  end
  local hooks_started = false
  local attrs = {}
  local function flush_attrs()
    md_table(out, attrs, "| Attribute | Type | What it is |\n|---|---|---|")
    attrs = {}
  end
  for _, item in ipairs(page.items) do
    if item.kind ~= "attr" then flush_attrs() end
    if item.kind == "object" then
      flush()
      out[#out + 1] = "## The object `" .. item.object .. "`\n"
      if item.text ~= "" then out[#out + 1] = item.text .. "\n" end
    elseif item.kind == "class" then
      flush()
      out[#out + 1] = "## `" .. item.object .. "`\n"
      out[#out + 1] = "| | |\n|---|---|"
      out[#out + 1] = "| box | `" .. item.box .. "` |"
      out[#out + 1] = "| from a script | " .. (item.proxy and "`" .. item.proxy .. "`" or "a box only") .. " |"
      out[#out + 1] = "| class | `" .. item.host .. "` |\n"
      if item.text ~= "" then out[#out + 1] = item.text .. "\n" end
    elseif item.kind == "attr" then
      attrs[#attrs + 1] = "| `" .. item.short .. "` | " .. item.type:gsub("|", "\\|") .. " | " .. item.text:gsub("\n", " ") .. " |"
    elseif item.kind == "method" or item.kind == "message" or item.kind == "event" then
      md_entry(out, item)
    elseif item.kind == "module" then
      flush()
      if item.name == "_G" then
        out[#out + 1] = "## Global functions and values\n"
      else
        out[#out + 1] = "## `" .. item.name .. "`\n"
        if item.text ~= "" then out[#out + 1] = item.text .. "\n" end
      end
    elseif item.kind == "section" then
      flush()
      out[#out + 1] = "## " .. item.title .. "\n"
      if item.text ~= "" then out[#out + 1] = item.text .. "\n" end
    elseif item.kind == "const" then
      consts[#consts + 1] = "| `" .. item.name .. "` | " .. string.format("%.14g", item.value) .. " |"
    elseif item.kind == "key" then
      if #keys == 0 then
        flush()
        out[#out + 1] = "## What every proxy's metatable holds\n"
        out[#out + 1] = "`getmetatable(p)` of any proxy, `this` included, has exactly these keys.\n"
      end
      keys[#keys + 1] = "| `" .. item.name .. "` | " .. item.type .. " | " .. item.text .. " |"
    else
      if item.kind == "hook" and not hooks_started then
        flush()
        hooks_started = true
        out[#out + 1] = "## Hooks\n"
        out[#out + 1] = "Define these as global functions; the object calls them.\n"
      end
      md_entry(out, item)
    end
  end
  flush_attrs()
  flush()
  local text = table.concat(out, "\n")
  text = text:gsub("\n\n\n+", "\n\n"):gsub("%s*$", "\n")
  return "<!-- Made by docs/generate.lua from docs/functions.lua: edit those, not this file. -->\n" .. text
end

-- ---- LuaLS typings ---------------------------------------------------------

local function comment(out, text)
  if text == "" then return end
  for line in (text .. "\n"):gmatch("(.-)\n") do
    out[#out + 1] = line == "" and "---" or "---" .. line
  end
end

local function fun_type(form)
  local ps = {}
  for _, p in ipairs(form.params) do
    ps[#ps + 1] = p.name .. (p.optional and "?" or "") .. ": " .. p.type
  end
  local s = "fun(" .. table.concat(ps, ", ") .. ")"
  if #form.returns > 0 then s = s .. ": " .. table.concat(form.returns, ", ") end
  return s
end

local function typing_fn(out, e, api)
  comment(out, e.text)
  local main = e.forms[1]
  local names = {}
  for _, p in ipairs(main.params) do
    out[#out + 1] = "---@param " .. p.name .. (p.optional and "? " or " ") .. p.type
    names[#names + 1] = p.name
  end
  for _, r in ipairs(main.returns) do out[#out + 1] = "---@return " .. r end
  for i = 2, #e.forms do out[#out + 1] = "---@overload " .. fun_type(e.forms[i]) end
  -- A registered host object's proxy and its events, for the name the list gives it.
  for _, o in ipairs(api.entries) do
    local registered = o.kind == "class" and o.proxy and o.proxy:match('^zek%.findregistered%("([^"]+)"%)$')
    if registered and e.name == "zek.findregistered" then
      out[#out + 1] = '---@overload fun(name: "' .. registered .. '"): ' .. o.class
    elseif registered and e.name == "zek.listener" and o.events then
      out[#out + 1] = '---@overload fun(subject: "' .. registered .. '", callback: fun(e: ' .. o.class .. '.event))'
        .. (#main.returns > 0 and ": " .. table.concat(main.returns, ", ") or "")
    end
  end
  if e.name == "zek.new" then
    -- zek.new("zek.lfo") gives a proxy of that object's class.
    for _, o in ipairs(api.entries) do
      if (o.kind == "object" and o.object ~= "this") or (o.kind == "class" and o.proxy and o.proxy:find("^zek%.new")) then
        out[#out + 1] = '---@overload fun(name: "' .. o.object .. '", arg?: any): ' .. o.class
      end
    end
  end
  out[#out + 1] = "function " .. e.name .. "(" .. table.concat(names, ", ") .. ") end"
  out[#out + 1] = ""
end

-- gl.enum: every enumerant name the binding knows, and integer; a misspelt name is then
-- no gl.enum to the editor.
local function enum_alias(api)
  local out = {
    '---An OpenGL enumerant: its name without the GL_ prefix ("DEPTH_TEST") or its number (2929).',
    "---@alias gl.enum",
    "---| integer",
  }
  for _, name in ipairs(api.enum_names or {}) do out[#out + 1] = '---| "' .. name .. '"' end
  return table.concat(out, "\n") .. "\n"
end

local typing_preludes = {
  gl = [[
---A bit mask: a number, or a text of binary digits, most significant first ("11110000").
---@alias gl.mask string|integer
]],
  math = [[
---A 2-vector {x, y}.
---@alias vec2 number[]
---A 3-vector {x, y, z}.
---@alias vec3 number[]
---A 4-vector {x, y, z, w}.
---@alias vec4 number[]
---A quaternion {w, x, y, z}, scalar first.
---@alias quat number[]
---A 3 × 3 matrix: 9 numbers, column-major.
---@alias mat3 number[]
---A 4 × 4 matrix: 16 numbers, column-major (translation in 13, 14, 15).
---@alias mat4 number[]
]],
  zek = [[
---A host object seen from a script: p:method(...) calls a method, p.name reads an
---attribute, p.name = v sets it.
---@class zek.proxy
---@field [string] any

---What a listener's callback gets for each notification of the object it listens to.
---@class zek.event
---@field subjectname string The name the object is registered under.
---@field eventname string "modified" (args: the attribute's name, then its value), "free", or an event of the object's own.
---@field args (number|string)[] The notification's values, numbers and strings.
]],
}

-- Each event of a class as a zek.event whose eventname is the event's, and the union of
-- them all as CLASS.event, the type of what a listener of that object gets.
local function typing_events(out, item, events)
  if #events == 0 then return end
  local names = {}
  for _, m in ipairs(events) do
    local class = item.class .. "." .. m.short
    names[#names + 1] = class
    local types, seen, args = {}, {}, {}
    for _, p in ipairs(m.forms[1].params) do
      if not seen[p.type] then
        seen[p.type] = true
        types[#types + 1] = p.type
      end
      args[#args + 1] = p.name
    end
    comment(out, m.text:match("^[^\n]*"))
    out[#out + 1] = "---@class " .. class .. ": zek.event"
    out[#out + 1] = '---@field eventname "' .. m.short .. '"'
    local t = #types == 0 and "any" or #types == 1 and types[1] or "(" .. table.concat(types, "|") .. ")"
    out[#out + 1] = "---@field args " .. t .. "[] " .. table.concat(args, ", ")
    out[#out + 1] = ""
  end
  names[#names + 1] = "zek.event"
  out[#out + 1] = "---What a listener of " .. item.object .. " gets: one of its events, or modified and free."
  out[#out + 1] = "---@alias " .. item.class .. ".event " .. table.concat(names, "|")
  out[#out + 1] = ""
end

local function render_typings(api, page)
  local out = { "---@meta", "-- Made by docs/generate.lua from docs/functions.lua: edit those, not this file.", "" }
  if page.name == "gl" then out[#out + 1] = enum_alias(api) end
  if typing_preludes[page.name] then out[#out + 1] = typing_preludes[page.name] end
  for _, item in ipairs(page.items) do
    if item.kind == "module" and item.name ~= "_G" then
      comment(out, item.text)
      out[#out + 1] = item.name .. " = {}"
      out[#out + 1] = ""
    elseif item.kind == "fn" or item.kind == "hook" then
      typing_fn(out, item, api)
    elseif item.kind == "object" or item.kind == "class" then
      comment(out, item.text:match("^[^\n]*"))
      out[#out + 1] = "---@class " .. item.class .. ": zek.proxy"
      local events = {}
      for _, m in ipairs(item.members) do
        local text = m.text:gsub("%s*\n%s*", " ")
        if m.kind == "event" then
          events[#events + 1] = m
        elseif m.kind == "attr" then
          out[#out + 1] = "---@field " .. m.short .. " " .. m.type .. " " .. text
        else
          local f = { params = { { name = "self", type = item.class } }, returns = m.forms[1].returns }
          for _, p in ipairs(m.forms[1].params) do f.params[#f.params + 1] = p end
          out[#out + 1] = "---@field " .. m.short .. " " .. fun_type(f) .. " " .. text
        end
      end
      out[#out + 1] = ""
      typing_events(out, item, events)
    elseif item.kind == "const" then
      comment(out, item.text)
      out[#out + 1] = "---@type integer"
      out[#out + 1] = item.name .. " = " .. string.format("%.14g", item.value)
      out[#out + 1] = ""
    elseif item.kind == "field" or item.kind == "value" then
      comment(out, item.text)
      out[#out + 1] = "---@type " .. item.type
      out[#out + 1] = item.name .. " = {}"
      out[#out + 1] = ""
    end
  end
  return (table.concat(out, "\n"):gsub("\n\n\n+", "\n\n"):gsub("%s*$", "\n"))
end

-- ---- the forms, for tavo-run ---------------------------------------------

-- A C++ table of every module function's forms: tavo-run shows them under an
-- argument error whose text names the function and nothing else.
local function render_forms(api)
  local out = {
    "// Made by docs/generate.lua from docs/functions.lua: edit those, not this file.",
    "// {function, one of its Lua forms}, for tavo-run's notes under an argument error.",
  }
  for _, e in ipairs(api.entries) do
    if e.kind == "fn" and e.module ~= "_G" then
      for _, f in ipairs(e.forms) do
        local text = f.text:gsub("\\", "\\\\"):gsub('"', '\\"')
        out[#out + 1] = '{"' .. e.name .. '", "' .. text .. '"},'
      end
    end
  end
  return table.concat(out, "\n") .. "\n"
end

-- Every file the list makes: relative path -> text.
function gen.render(api)
  local files = {}
  for _, page in ipairs(api.pages) do
    files["docs/reference/" .. page.name .. ".md"] = render_page(page)
    files["docs/typings/" .. page.name .. ".lua"] = render_typings(api, page)
  end
  files["tavo/run/function_forms.inc"] = render_forms(api)
  return files
end

return gen
