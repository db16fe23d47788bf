-- functions.lua: every function, constant and hook a script can reach, one entry each.
--
-- docs/reference/*.md and docs/typings/*.lua are made from this list by
-- docs/generate.lua, and tests/test_reference.cpp holds it against the modules
-- of a live script state: a module function missing here, or an entry here
-- that no module has, fails the test.
--
-- Adding a function is one entry in its module's place:
--
--   fn "zek.thing(name: string, n?: number) -> zek.proxy" [[What it does.]]
--
-- then `cmake --build build --target docs` rewrites the reference and the typings
-- (in any build; or `ZEK_WRITE_DOCS=1 build-test/test_reference`).
--
-- Entries:
--   page "file" [[title and intro]]     the reference page the modules below go to
--   module "name" [[text]]              a module table (a global, or a field: "zek.gl")
--   section "title" [[text]]            a heading inside the page
--   fn "mod.Name(a: type, b?: type) -> type" [[text]]
--   fn { "form 1", "form 2" } [[text]]  several Lua forms of one function
--   fn "name(...)"                      a name without a module is a global function
--   const "mod.NAME = 123" [[text]]     a number field of a module
--   field "mod.name: type" [[text]]     any other field of a module
--   value "name: type" [[text]]         a global that is not a function
--   hook "name(args)" [[text]]          a function the script defines and the object calls
--   key "proxy.name: type" [[text]]     a key of every object proxy's metatable
--   object "this: class" [[text]]       an object a script reaches, with attr and method entries
--   class { "box.name", host = "host_class", box = "box.name ARGS", proxy = 'lua expression' } [[text]]
--                                       a host class: its box, the expression that gives a
--                                       script a proxy of one (left out: a box only), then
--   attr "box.name.attr: type" [[text]]  its attributes and
--   message "box.name:msg(a: type)" [[text]]  its messages (box messages and proxy methods)
--   event "box.name:ev(a: type)" [[text]]  its notifications, as a listener's callback gets them
--
-- Types are those of the Lua language server: number, integer, string,
-- boolean, table, any, T[] (a list of T), T[][] (a table of rows), a|b, and
-- the aliases gl.enum (every enumerant name, or an integer), gl.mask, vec2 ... mat4
-- and the classes zek.proxy and zek.event.

page "gl" [[
# gl: OpenGL 1.x

The `gl` module binds OpenGL 1.x: each function is one OpenGL entry point (or a few, chosen
by the form of the arguments) under OpenGL's name without its `gl` prefix. Call them from
`draw` and from functions it calls, while the render context is current.

**Enumerants** (`gl.enum`) are given by name, without the `GL_` prefix and in upper case
(`"DEPTH_TEST"`, `"MODELVIEW"`, `"2_BYTES"`), or as their number (`2929`). The module has no
constant fields: `gl.DEPTH_TEST` is nil. A name with the prefix, in lower case or with a
blank is unknown. `gl.test_enum("DEPTH_TEST")` and `gl.test_string(2929)` convert by hand.

**Masks** (`gl.mask`) are numbers or texts of binary digits, most significant first:
`gl.StencilMask("11110000")` is `gl.StencilMask(0xF0)`.

**Tables.** Vectors, matrices and images are Lua tables of numbers. Images are flat lists
(`{r, g, b, r, g, b, ...}`) or tables of rows (`{{r, g, b, r, g, b}, {...}}`, one row of
pixels per inner table); matrices are 16 numbers in OpenGL's column-major order. Values
come back as numbers, several results, number lists (a new table `{v1, v2, ...}`) or
enumerant names.

**Errors.** A wrong argument raises exactly one of two texts naming the function, and no
more: `incorrect argument to function 'gl.TexImage'` (an argument of the wrong kind, or a
missing one) or `incorrect string argument to function 'gl.Enable'` (an enumerant name
that does not exist). When you see one, compare the call with the forms below: every
argument listed without `?` is required, and `gl.enum` arguments must be known names.
OpenGL's own errors are not checked by the binding; read them with `gl.GetError()`.
]]

module "gl" [[The OpenGL 1.x binding.]]

section "Begin and end, vertices" [[]]
fn "gl.Begin(mode: gl.enum)" [[glBegin: `"POINTS"`, `"LINES"`, `"LINE_STRIP"`, `"LINE_LOOP"`, `"TRIANGLES"`, `"TRIANGLE_STRIP"`, `"TRIANGLE_FAN"`, `"QUADS"`, `"QUAD_STRIP"`, `"POLYGON"`.]]
fn "gl.End()" [[glEnd.]]
fn { "gl.Vertex(x: number, y: number, z?: number, w?: number)", "gl.Vertex(v: number[])" } [[glVertex2/3/4: two to four numbers, or one table of 2 to 4. `gl.Vertex(1)` raises the argument error; a table of fewer than 2 entries draws nothing; extra values are ignored.]]
fn { "gl.Color(red: number, green: number, blue: number, alpha?: number)", "gl.Color(rgba: number[])" } [[glColor3/4, components 0 to 1. Three or four numbers, or a table of 3 or 4; any other count makes no call and raises nothing.]]
fn { "gl.Normal(nx: number, ny: number, nz: number)", "gl.Normal(n: number[])" } [[glNormal3. A table needs at least 3 entries.]]
fn { "gl.TexCoord(s: number, t?: number, r?: number, q?: number)", "gl.TexCoord(v: number[])" } [[glTexCoord1/2/3/4. A table of more than 4 entries makes no call.]]
fn { "gl.RasterPos(x: number, y: number, z?: number, w?: number)", "gl.RasterPos(v: number[])" } [[glRasterPos2/3/4.]]
fn { "gl.Rect(x1: number, y1: number, x2: number, y2: number)", "gl.Rect(v1: number[], v2: number[])" } [[glRect: four numbers, or two tables of two.]]
fn { "gl.Index(c: number)", "gl.Index(v: number[])" } [[glIndex (colour-index mode).]]
fn { "gl.EdgeFlag(flag: boolean)", "gl.EdgeFlag(v: boolean[])" } [[glEdgeFlag: a boolean (not a number), or a table whose first entry is read.]]
fn { "gl.EvalCoord(u: number, v?: number)", "gl.EvalCoord(uv: number[])" } [[glEvalCoord1/2.]]
fn "gl.EvalPoint(i?: number, j?: number)" [[glEvalPoint1 with one argument, glEvalPoint2 with two (and with none: glEvalPoint2(0, 0)).]]
fn "gl.ArrayElement(i: number)" [[glArrayElement: vertex i of the enabled client arrays.]]

section "Matrices" [[Matrices are tables of 16 numbers in column-major order (the translation in entries 13, 14, 15), the order `gl.Get("MODELVIEW_MATRIX")` and `mat4` use.]]
fn "gl.MatrixMode(mode: gl.enum)" [[glMatrixMode: `"MODELVIEW"`, `"PROJECTION"`, `"TEXTURE"`.]]
fn "gl.LoadIdentity()" [[glLoadIdentity.]]
fn "gl.LoadMatrix(m: number[])" [[glLoadMatrixd with entries 1 to 16; fewer than 16 raises the argument error.]]
fn "gl.MultMatrix(m: number[])" [[glMultMatrixd, as LoadMatrix.]]
fn "gl.PushMatrix()" [[glPushMatrix.]]
fn "gl.PopMatrix()" [[glPopMatrix.]]
fn { "gl.Translate(x: number, y: number, z: number)", "gl.Translate(v: number[])" } [[glTranslated. Three numbers, or a table of 3.]]
fn "gl.Rotate(angle: number, x: number, y: number, z: number)" [[glRotated: angle in degrees about the axis (x, y, z).]]
fn "gl.Scale(x: number, y: number, z: number)" [[glScaled.]]
fn "gl.Frustum(left: number, right: number, bottom: number, top: number, near: number, far: number)" [[glFrustum.]]
fn "gl.Ortho(left: number, right: number, bottom: number, top: number, near: number, far: number)" [[glOrtho. A non-number raises the *string* argument text.]]
fn "gl.Viewport(x: number, y: number, width: number, height: number)" [[glViewport; numbers are truncated to integers.]]
fn "gl.DepthRange(near: number, far: number)" [[glDepthRange.]]

section "State" [[]]
fn "gl.Enable(cap: gl.enum)" [[glEnable: `gl.Enable("DEPTH_TEST")` or `gl.Enable(2929)`.]]
fn "gl.Disable(cap: gl.enum)" [[glDisable.]]
fn "gl.IsEnabled(cap: gl.enum) -> boolean" [[glIsEnabled.]]
fn "gl.EnableClientState(array: gl.enum)" [[glEnableClientState: `"VERTEX_ARRAY"`, `"COLOR_ARRAY"`, `"NORMAL_ARRAY"`, `"TEXTURE_COORD_ARRAY"`, `"INDEX_ARRAY"`, `"EDGE_FLAG_ARRAY"`.]]
fn "gl.DisableClientState(array: gl.enum)" [[glDisableClientState.]]
fn "gl.PushAttrib(mask: gl.enum)" [[glPushAttrib: one attribute-bit name (`"ALL_ATTRIB_BITS"`, `"ENABLE_BIT"`, ...) or a number for a combination (`0x5000`).]]
fn "gl.PopAttrib()" [[glPopAttrib.]]
fn "gl.PushClientAttrib(mask: gl.enum)" [[glPushClientAttrib: one client-attribute-bit name or a number.]]
fn "gl.PopClientAttrib()" [[glPopClientAttrib.]]
fn "gl.Clear(mask: string)" [[glClear with buffer-bit names: `gl.Clear("COLOR_BUFFER_BIT")`; several joined by `|` or `,` are combined: `gl.Clear("COLOR_BUFFER_BIT|DEPTH_BUFFER_BIT")`. A number is refused (argument error); the text may be at most 256 characters.]]
fn "gl.ClearColor(red: number, green: number, blue: number, alpha: number)" [[glClearColor. The render context clears with its own erase colour before `draw`; this sets the colour of your own `gl.Clear` calls.]]
fn "gl.ClearDepth(depth: number)" [[glClearDepth.]]
fn "gl.ClearStencil(s: number)" [[glClearStencil.]]
fn "gl.ClearAccum(red: number, green: number, blue: number, alpha: number)" [[glClearAccum.]]
fn "gl.ClearIndex(index: number)" [[glClearIndex.]]
fn "gl.Accum(op: gl.enum, value: number)" [[glAccum: `"ACCUM"`, `"LOAD"`, `"RETURN"`, `"MULT"`, `"ADD"`.]]
fn "gl.ShadeModel(mode: gl.enum)" [[glShadeModel: `"FLAT"` or `"SMOOTH"`.]]
fn "gl.CullFace(mode: gl.enum)" [[glCullFace.]]
fn "gl.FrontFace(mode: gl.enum)" [[glFrontFace: `"CW"` or `"CCW"`.]]
fn "gl.PolygonMode(face: gl.enum, mode: gl.enum)" [[glPolygonMode: `gl.PolygonMode("FRONT_AND_BACK", "LINE")` for wireframe.]]
fn "gl.PolygonOffset(factor: number, units: number)" [[glPolygonOffset. A non-number raises the string argument text.]]
fn "gl.PointSize(size: number)" [[glPointSize. A non-number raises the string argument text.]]
fn "gl.LineWidth(width: number)" [[glLineWidth.]]
fn "gl.LineStipple(factor: number, pattern: gl.mask)" [[glLineStipple with the low 16 bits of the pattern: `gl.LineStipple(1, "1111000011110000")`. Enable `"LINE_STIPPLE"` to see it.]]
fn "gl.Hint(target: gl.enum, mode: gl.enum)" [[glHint: `gl.Hint("PERSPECTIVE_CORRECTION_HINT", "NICEST")`.]]
fn "gl.Scissor(x: number, y: number, width: number, height: number)" [[glScissor. Enable `"SCISSOR_TEST"` to use it.]]
fn "gl.DrawBuffer(mode: gl.enum)" [[glDrawBuffer.]]
fn "gl.ReadBuffer(mode: gl.enum)" [[glReadBuffer.]]
fn "gl.Finish()" [[glFinish.]]
fn "gl.Flush()" [[glFlush.]]

section "Blending, depth, stencil, masks" [[]]
fn "gl.BlendFunc(sfactor: gl.enum, dfactor: gl.enum)" [[glBlendFunc: `gl.BlendFunc("SRC_ALPHA", "ONE_MINUS_SRC_ALPHA")`, with `gl.Enable("BLEND")`.]]
fn "gl.BlendEquation(mode: gl.enum)" [[glBlendEquation (`"FUNC_ADD"`, `"FUNC_SUBTRACT"`, `"MIN"`, `"MAX"`, ...), reached through the host's table of OpenGL extensions; where the context lacks it the call raises `gl.BlendEquation: glBlendEquation is not available in this context`.]]
fn "gl.AlphaFunc(func: gl.enum, ref: number)" [[glAlphaFunc, with `gl.Enable("ALPHA_TEST")`.]]
fn "gl.DepthFunc(func: gl.enum)" [[glDepthFunc: `"LESS"`, `"LEQUAL"`, ...]]
fn "gl.DepthMask(flag: boolean)" [[glDepthMask. A boolean: `gl.DepthMask(false)`; `gl.DepthMask(0)` raises the argument error.]]
fn "gl.ColorMask(red: boolean, green: boolean, blue: boolean, alpha: boolean)" [[glColorMask, four booleans.]]
fn "gl.IndexMask(mask: gl.mask)" [[glIndexMask.]]
fn "gl.StencilFunc(func: gl.enum, ref: number, mask: gl.mask)" [[glStencilFunc.]]
fn "gl.StencilOp(fail: gl.enum, zfail: gl.enum, zpass: gl.enum)" [[glStencilOp: `"KEEP"`, `"REPLACE"`, `"INCR"`, `"DECR"`, `"ZERO"`, `"INVERT"`, ...]]
fn "gl.StencilMask(mask: gl.mask)" [[glStencilMask: `gl.StencilMask("11111111")` is `gl.StencilMask(255)`.]]
fn "gl.LogicOp(opcode: gl.enum)" [[glLogicOp, with `gl.Enable("COLOR_LOGIC_OP")`.]]

section "Lighting, materials, fog" [[Parameter setters take a table for vector values (`{x, y, z, w}`, `{r, g, b, a}`) and a number for single values.]]
fn { "gl.Light(light: gl.enum, pname: gl.enum, params: number[])", "gl.Light(light: gl.enum, pname: gl.enum, param: number)" } [[glLightfv for a table, glLightf for a number: `gl.Light("LIGHT0", "POSITION", {1, 2, 3, 0})`, `gl.Light("LIGHT0", "SPOT_CUTOFF", 45)`. A string value raises the argument error.]]
fn { "gl.Material(face: gl.enum, pname: gl.enum, params: number[])", "gl.Material(face: gl.enum, pname: gl.enum, param: number)" } [[glMaterialfv / glMaterialf: `gl.Material("FRONT", "DIFFUSE", {1, 0.5, 0, 1})`.]]
fn { "gl.LightModel(pname: gl.enum, params: number[])", "gl.LightModel(pname: gl.enum, param: number)" } [[glLightModelfv / glLightModelf: `gl.LightModel("LIGHT_MODEL_AMBIENT", {0.2, 0.2, 0.2, 1})`.]]
fn "gl.ColorMaterial(face: gl.enum, mode: gl.enum)" [[glColorMaterial, with `gl.Enable("COLOR_MATERIAL")`.]]
fn { "gl.Fog(pname: gl.enum, params: number[])", "gl.Fog(pname: gl.enum, param: number)", "gl.Fog(pname: gl.enum, mode: string)" } [[glFogfv / glFogf / glFogi: `gl.Fog("FOG_MODE", "LINEAR")`, `gl.Fog("FOG_END", 10)`, `gl.Fog("FOG_COLOR", {0, 0, 0, 1})`. A value name is passed on unchecked (an unknown one becomes an OpenGL error).]]

section "Textures" [[Make a texture with `gl.GenTextures`, bind it with `gl.BindTexture("TEXTURE_2D", id)`, fill it with `gl.TexImage`, set its filters with `gl.TexParameter`, and `gl.Enable("TEXTURE_2D")` before drawing with texture coordinates.]]
fn "gl.GenTextures(n?: number) -> integer|integer[]" [[glGenTextures: one name as a number when n is 1 or missing; a list of n names for n of 2 to 16 (n is capped at 16 per call, and below 1 counts as 1).]]
fn "gl.BindTexture(target: gl.enum, texture: number)" [[glBindTexture: `gl.BindTexture("TEXTURE_2D", id)`.]]
fn "gl.DeleteTextures(textures: integer[])" [[glDeleteTextures with a list of names.]]
fn "gl.IsTexture(texture: number) -> boolean" [[glIsTexture.]]
fn "gl.AreTexturesResident(textures: integer[]) -> integer[]" [[glAreTexturesResident: a list of 1 and 0, one per name.]]
fn "gl.PrioritizeTextures(textures: integer[], priorities: number[])" [[glPrioritizeTextures.]]
fn { "gl.TexImage(level: number, components: number, format: gl.enum, pixels: number[][])", "gl.TexImage(level: number, components: number, format: gl.enum, pixels: number[])" } [[Loads an image into the bound texture, as 32-bit floats 0 to 1. `components` is both the internal format (1 to 4) and the number of values per pixel. A table of rows gives glTexImage2D on `"TEXTURE_2D"` (height = number of rows, width = row length / components); a flat list gives glTexImage1D on `"TEXTURE_1D"`. Example, a 2 × 2 RGB texture:

```lua
gl.TexImage(0, 3, "RGB", {{1,0,0, 0,1,0}, {0,0,1, 1,1,1}})
```

components of 0 or less raise the argument error.]]
fn "gl.TexImage2D(target: string, level: number, internalformat: string, width: number, height: number, border: number, format: string, type: string)" [[glTexImage2D **without pixel data**: it only allocates the image (to render or copy into later); to load pixels use `gl.TexImage`. The four names must be strings (a number raises the argument error) and are passed on unchecked. `gl.TexImage2D("TEXTURE_2D", 0, "RGBA8", 256, 256, 0, "RGBA", "UNSIGNED_BYTE")`.]]
fn { "gl.TexSubImage(level: number, format: gl.enum, pixels: number[][], xoffset: number, yoffset: number)", "gl.TexSubImage(level: number, format: gl.enum, pixels: number[], xoffset: number)" } [[glTexSubImage2D for a table of rows, glTexSubImage1D for a flat list: replaces part of the bound texture. Note the order: pixels come before the offsets.]]
fn "gl.CopyTexImage(level: number, internalformat: gl.enum, border: number, x: number, y: number, width: number, height?: number)" [[glCopyTexImage2D on `"TEXTURE_2D"` when height is given, else glCopyTexImage1D on `"TEXTURE_1D"`: copies from the framebuffer. Note that border comes third.]]
fn "gl.CopyTexSubImage(level: number, x: number, y: number, xoffset: number, width: number, yoffset?: number, height?: number)" [[glCopyTexSubImage1D with five arguments, glCopyTexSubImage2D with seven. The Lua order (level, x, y, xoffset, width, yoffset, height) differs from OpenGL's.]]
fn { "gl.TexParameter(target: gl.enum, pname: gl.enum, param: number)", "gl.TexParameter(target: gl.enum, pname: gl.enum, param: string)", "gl.TexParameter(target: gl.enum, pname: gl.enum, params: number[])" } [[glTexParameterf / glTexParameteri (a name) / glTexParameterfv: `gl.TexParameter("TEXTURE_2D", "TEXTURE_MIN_FILTER", "NEAREST")`. The value name is passed on unchecked.]]
fn { "gl.TexEnv(pname: gl.enum, param: number)", "gl.TexEnv(pname: gl.enum, params: number[])", "gl.TexEnv(target: gl.enum, pname: gl.enum, param: gl.enum)" } [[glTexEnv on the texture environment. Two arguments with a number or table: `gl.TexEnv("TEXTURE_ENV_COLOR", {1, 0, 0, 1})`, `gl.TexEnv("TEXTURE_ENV_MODE", 8448)`. With a name as second argument the three-name form is taken: `gl.TexEnv("TEXTURE_ENV", "TEXTURE_ENV_MODE", "MODULATE")`. (`gl.TexEnv("TEXTURE_ENV_MODE", "MODULATE")` is the three-name form with its third argument missing, which OpenGL rejects.)]]
fn { "gl.TexGen(coord: gl.enum, pname: gl.enum, param: gl.enum)", "gl.TexGen(coord: gl.enum, pname: gl.enum, params: number[])" } [[glTexGeni for a name, glTexGendv for a table: `gl.TexGen("S", "TEXTURE_GEN_MODE", "SPHERE_MAP")`.]]

section "Client arrays" [[Arrays are copied into memory that OpenGL keeps reading until the next call of the same function (shared by every script of the process). Enable each kind with `gl.EnableClientState`, then draw with `gl.DrawArrays` or `gl.DrawElements`.

```lua
gl.VertexPointer({{0,0,0}, {1,0,0}, {0,1,0}})   -- one row per vertex: size 3
gl.ColorPointer({1,0,0, 0,1,0, 0,0,1}, 3)        -- or flat, with the size
gl.EnableClientState("VERTEX_ARRAY")
gl.EnableClientState("COLOR_ARRAY")
gl.DrawArrays("TRIANGLES", 0, 3)
```]]
fn { "gl.VertexPointer(rows: number[][])", "gl.VertexPointer(values: number[], size: number)" } [[glVertexPointer(size, DOUBLE, 0, ...). Without a size the table must be a table of rows (the size is the first row's length); a flat table without a size raises the argument error.]]
fn { "gl.ColorPointer(rows: number[][])", "gl.ColorPointer(values: number[], size: number)" } [[glColorPointer, as VertexPointer.]]
fn { "gl.TexCoordPointer(rows: number[][])", "gl.TexCoordPointer(values: number[], size: number)" } [[glTexCoordPointer, as VertexPointer.]]
fn { "gl.NormalPointer(rows: number[][])", "gl.NormalPointer(values: number[])" } [[glNormalPointer: a table of rows or a flat list of x, y, z triples.]]
fn "gl.IndexPointer(values: number[])" [[glIndexPointer.]]
fn "gl.EdgeFlagPointer(flags: boolean[])" [[glEdgeFlagPointer.]]
fn "gl.DrawArrays(mode: gl.enum, first: number, count: number)" [[glDrawArrays: count vertices from first (counting from 0).]]
fn "gl.DrawElements(mode: gl.enum, indices: integer[])" [[glDrawElements with the indices (counting from 0) as unsigned integers; the count is the list's length.]]

section "Display lists" [[A known fault of Debian 12's Mesa (the software driver `swrast_dri`, 22.3): while a list compiles, a vertex attribute (`gl.Color`, `gl.Normal`, `gl.TexCoord`, ...) that first appears after the last `gl.Vertex` of a primitive, as in `gl.Begin("TRIANGLES") gl.Vertex(0, 0) gl.Color(1, 0, 0) gl.End()`, makes the driver read past a buffer of its own at `gl.EndList`. Give each attribute before the vertices it belongs to (`gl.Color` first, then `gl.Vertex`), as drawing code does anyway.]]
fn "gl.GenLists(range: number) -> integer" [[glGenLists: the first of range new list names (0 when OpenGL fails).]]
fn "gl.NewList(list: number, mode: gl.enum)" [[glNewList: `"COMPILE"` or `"COMPILE_AND_EXECUTE"`.]]
fn "gl.EndList()" [[glEndList.]]
fn "gl.CallList(list: number)" [[glCallList.]]
fn "gl.CallLists(lists: number[])" [[glCallLists with a list of names.]]
fn "gl.ListBase(base: number)" [[glListBase.]]
fn "gl.DeleteLists(list: number, range: number)" [[glDeleteLists.]]
fn "gl.IsList(list: number) -> boolean" [[glIsList.]]

section "Pixels and images" [[]]
fn "gl.DrawPixels(width: number, height: number, format: gl.enum, pixels: number[])" [[glDrawPixels with a flat list of floats 0 to 1 at the raster position.]]
fn "gl.ReadPixels(x: number, y: number, width: number, height: number, format: gl.enum, type: gl.enum, dest: table|nil) -> number[]?" [[glReadPixels. With a table as seventh argument the pixels come back as a new number list (the table given is not changed); with nil they go to the bound pixel-pack buffer (without one bound, the argument error). The seventh argument is required: `gl.ReadPixels(0, 0, 1, 1, "RGBA", "FLOAT", {})`.]]
fn "gl.CopyPixels(x: number, y: number, width: number, height: number, type: gl.enum)" [[glCopyPixels: `"COLOR"`, `"DEPTH"` or `"STENCIL"`.]]
fn "gl.PixelZoom(xfactor: number, yfactor: number)" [[glPixelZoom. A non-number raises the string argument text.]]
fn { "gl.PixelStore(pname: gl.enum, param: number)", "gl.PixelStore(pname: gl.enum, param: boolean)" } [[glPixelStoref: `gl.PixelStore("UNPACK_ALIGNMENT", 1)`.]]
fn { "gl.PixelTransfer(pname: gl.enum, param: number)", "gl.PixelTransfer(pname: gl.enum, param: boolean)" } [[glPixelTransferf.]]
fn "gl.PixelMap(map: gl.enum, values: number[])" [[glPixelMapfv.]]
fn "gl.Bitmap(xorig: number, yorig: number, xmove: number, ymove: number, bitmap: integer[][])" [[glBitmap with a table of rows of bytes; the width handed over is the number of bytes per row.]]
fn { "gl.PolygonStipple(mask: integer[][])", "gl.PolygonStipple(mask: integer[])" } [[glPolygonStipple: 32 rows of 4 bytes (128 bytes). A flat table must have 32 entries.]]

section "Clipping, evaluators, selection, feedback" [[]]
fn "gl.ClipPlane(plane: gl.enum, equation: number[])" [[glClipPlane with a table {a, b, c, d}: `gl.ClipPlane("CLIP_PLANE0", {0, 1, 0, 0})`.]]
fn { "gl.Map(target: gl.enum, u1: number, u2: number, points: number[])", "gl.Map(target: gl.enum, u1: number, u2: number, v1: number, v2: number, points: number[][])" } [[glMap1d with a flat list of control points (the order is the point count); glMap2d with v1, v2 and a table of rows, one row of points per v step. The stride comes from the target (`"MAP1_VERTEX_3"`: 3 values per point).]]
fn { "gl.MapGrid(un: number, u1: number, u2: number)", "gl.MapGrid(un: number, u1: number, u2: number, vn: number, v1: number, v2: number)" } [[glMapGrid1d with three arguments, glMapGrid2d with six.]]
fn { "gl.EvalMesh(mode: gl.enum, i1: number, i2: number)", "gl.EvalMesh(mode: gl.enum, i1: number, i2: number, j1: number, j2: number)" } [[glEvalMesh1 / glEvalMesh2.]]
fn "gl.RenderMode(mode: gl.enum)" [[glRenderMode: `"RENDER"`, `"SELECT"`, `"FEEDBACK"`. The hit count OpenGL returns is dropped.]]
fn "gl.SelectBuffer(size: number) -> integer[]" [[glSelectBuffer with a buffer of size entries that the module keeps; returns size zeros. After `gl.RenderMode("RENDER")` read the records with `gl.GetPointer("SELECTION_BUFFER_POINTER", n)`.]]
fn "gl.FeedbackBuffer(size: number, type: gl.enum)" [[glFeedbackBuffer with a buffer of size floats that the module keeps; read it with `gl.GetPointer("FEEDBACK_BUFFER_POINTER", n)`.]]
fn "gl.InitNames()" [[glInitNames.]]
fn "gl.PushName(name: number)" [[glPushName.]]
fn "gl.PopName()" [[glPopName.]]
fn "gl.LoadName(name: number)" [[glLoadName.]]
fn "gl.PassThrough(token: number)" [[glPassThrough. A non-number raises the string argument text.]]

section "Queries" [[]]
fn "gl.Get(pname: gl.enum) -> number ..." [[glGetDoublev: the values as separate results, as many as the pname holds (16 for `"MODELVIEW_MATRIX"`, 4 for `"VIEWPORT"`, 1 for most). For `"LINE_STIPPLE_PATTERN"`, `"STENCIL_VALUE_MASK"`, `"STENCIL_WRITEMASK"`, `"INDEX_WRITEMASK"` one text of 16 binary digits.]]
fn "gl.GetArray(pname: gl.enum) -> number[]" [[As `gl.Get`, but one number list: `gl.GetArray("VIEWPORT")` gives `{0, 0, 640, 480}`.]]
fn "gl.GetConst(pname: gl.enum) -> string? ..." [[glGetIntegerv, each value turned into its enumerant name (nil where it has none): `gl.GetConst("MATRIX_MODE")` gives `"MODELVIEW"`. Booleans come back as the names of 0 and 1 (`"NO_ERROR"`, `"CLIENT_PIXEL_STORE_BIT"`).]]
fn "gl.GetError() -> string?" [[glGetError by name: `"NO_ERROR"`, `"INVALID_ENUM"`, `"INVALID_VALUE"`, `"INVALID_OPERATION"`, ...]]
fn "gl.GetString(name: gl.enum) -> string?" [[glGetString: `gl.GetString("VERSION")`, `"VENDOR"`, `"RENDERER"`, `"EXTENSIONS"`.]]
fn "gl.GetLight(light: gl.enum, pname: gl.enum) -> number[]" [[glGetLightfv as a number list.]]
fn "gl.GetMaterial(face: gl.enum, pname: gl.enum) -> number[]" [[glGetMaterialfv as a number list.]]
fn "gl.GetClipPlane(plane: gl.enum) -> number[]" [[glGetClipPlane: a list of 4.]]
fn "gl.GetMap(target: gl.enum, query: gl.enum) -> number[]" [[glGetMapdv: with `"COEFF"` every control point.]]
fn "gl.GetPixelMap(map: gl.enum) -> number[]" [[glGetPixelMapfv: the whole map.]]
fn "gl.GetPointer(pname: gl.enum, n: number) -> number[]?" [[glGetPointerv: the first n values of an array the module installed (`"VERTEX_ARRAY_POINTER"`, ..., `"SELECTION_BUFFER_POINTER"`, `"FEEDBACK_BUFFER_POINTER"`), never more than it holds; nothing for a null pointer.]]
fn "gl.GetPolygonStipple() -> integer[]" [[glGetPolygonStipple: 128 bytes.]]
fn "gl.GetTexEnv(pname: gl.enum) -> string|number[]" [[`"TEXTURE_ENV_MODE"` gives the mode's name, `"TEXTURE_ENV_COLOR"` a list of 4; any other pname raises the string argument text.]]
fn "gl.GetTexGen(coord: gl.enum, pname: gl.enum) -> string|number[]" [[`"TEXTURE_GEN_MODE"` gives the mode's name, other pnames a list of 4.]]
fn "gl.GetTexImage(target: gl.enum, level: number, format: gl.enum, type: gl.enum, want?: any) -> number[]" [[glGetTexImage as floats: width × height × components numbers for the formats `"RED"`, `"GREEN"`, `"BLUE"`, `"ALPHA"`, `"LUMINANCE"`, `"LUMINANCE_ALPHA"`, `"RGB"`, `"BGR"`, `"RGBA"`, `"BGRA"`.]]
fn "gl.GetTexLevelParameter(target: gl.enum, level: number, pname: gl.enum) -> number" [[glGetTexLevelParameterfv: `gl.GetTexLevelParameter("TEXTURE_2D", 0, "TEXTURE_WIDTH")`. Names are passed on unchecked.]]
fn "gl.GetTexParameter(target: gl.enum, pname: gl.enum) -> string|number|number[]" [[`"TEXTURE_BORDER_COLOR"` gives a list of 4, `"TEXTURE_PRIORITY"` a number, others the value's name (`"LINEAR"`).]]
fn "gl.test_enum(name: string) -> integer" [[The number of an enumerant name (4294967294 for an unknown one). Refuses anything but a string with `incorrect argument to function gl.test_enum`.]]
fn "gl.test_string(value: number) -> string?" [[The name of an enumerant number, or nil. Refuses a non-number with `incorrect argument to function gl.test_string`.]]

page "glu" [[
# glu: camera and projection helpers

Three GLU functions and sixteen constants. Every argument must be a number (or a numeric
string); anything else raises `incorrect string argument to function 'glu.Perspective'`
(or `'glu.Ortho2D'`, `'glu.LookAt'`). Each multiplies the current OpenGL matrix, as GLU does:
select it with `gl.MatrixMode` and usually `gl.LoadIdentity()` first.
]]

module "glu" [[GLU's camera and projection functions.]]
fn "glu.Perspective(fovy: number, aspect: number, zNear: number, zFar: number)" [[gluPerspective: field of view in degrees.]]
fn "glu.Ortho2D(left: number, right: number, bottom: number, top: number)" [[gluOrtho2D.]]
fn "glu.LookAt(eyeX: number, eyeY: number, eyeZ: number, centerX: number, centerY: number, centerZ: number, upX: number, upY: number, upZ: number)" [[gluLookAt: all nine numbers are needed.]]
field "glu.enums: table<string, integer>" [[The sixteen constants below by name. Changing it does not change the fields.]]
const "glu.AUTO_LOAD_MATRIX = 100200" [[]]
const "glu.CULLING = 100201" [[]]
const "glu.DISPLAY_MODE = 100204" [[]]
const "glu.ERROR = 100103" [[]]
const "glu.FILL = 100012" [[]]
const "glu.OUTLINE_PATCH = 100241" [[]]
const "glu.OUTLINE_POLYGON = 100240" [[]]
const "glu.PATH_LENGTH = 100215" [[]]
const "glu.SAMPLING_TOLERANCE = 100203" [[]]
const "glu.FALSE = 0" [[]]
const "glu.MAP2_COLOR_4 = 3504" [[]]
const "glu.MAP2_NORMAL = 3506" [[]]
const "glu.MAP2_TEXTURE_COORD_2 = 3508" [[]]
const "glu.MAP2_VERTEX_3 = 3511" [[]]
const "glu.MAP2_VERTEX_4 = 3512" [[]]
const "glu.TRUE = 1" [[]]

page "math" [[
# vec2, vec3, vec4, quat, mat3, mat4: math on plain tables

Every value is a plain Lua table of numbers: `{x, y}`, `{x, y, z}`, `{x, y, z, w}`, a
quaternion `{w, x, y, z}`, a 3 × 3 matrix of 9 and a 4 × 4 matrix of 16 numbers. There are no
metatables, so `a + b` does not work: write `vec3.add(a, b)`. Functions return new tables and
leave their arguments alone, except the matrix functions marked *in place*, which change
their matrix argument and return nothing.

Conventions:

- **Precision**: every number goes through a 32-bit float: `vec2.dot({0.1, 0}, {1, 0})` is
  0.10000000149011612.
- **Matrices are column-major**, as OpenGL stores them: element 1 + r + 4c of a mat4 is row r,
  column c (rows and columns counting from 0); the translation is in elements 13, 14, 15.
  A mat4 can go straight to `gl.LoadMatrix`/`gl.MultMatrix`. `mat*.mult_vec*(m, v)` is M·v
  (v a column); `vec*.mult_mat*(v, m)` is the row vector v·M.
- **Row and column indices count from 0**; an index outside the matrix reads a zero vector
  and writes nothing.
- **Angles are radians** (`from_axisangle`), except `vec3.transform_axisangle` and
  `quat.from_euler` (degrees) and the field of view of `mat4.perspective` (degrees, as
  `glu.Perspective`).
- **Quaternions are scalar first**: `{w, x, y, z}`; `quat.mult(a, b)` applies b first, then a.
  (`vec3.axisx_from_quat` and its two siblings read the scalar from element 4.)
- **Rotations are right-handed**: a positive angle about an axis pointing at you turns
  counter-clockwise, as `gl.Rotate`.
- **Flags**: `equal` and `not_equal` return the number 1 or 0, not a boolean; 0 is true in a
  Lua condition, so write `if vec3.equal(a, b) == 1 then`.
- **Errors** name the argument's position: `first argument must be a table`,
  `second argument must be a number`, ... (three mat3 functions put a blank first).
  A short table reads its missing elements as 0.
]]

module "vec2" [[Two-element vectors `{x, y}`.]]
fn "vec2.add(a: vec2, b: vec2) -> vec2" [[a + b.]]
fn "vec2.sub(a: vec2, b: vec2) -> vec2" [[a − b.]]
fn "vec2.mult(a: vec2, b: vec2) -> vec2" [[Element by element product.]]
fn "vec2.scale(a: vec2, s: number) -> vec2" [[a · s.]]
fn "vec2.div(a: vec2, s: number) -> vec2" [[a / s.]]
fn "vec2.accum_add(a: vec2, b: vec2) -> vec2" [[a + b, as a new table (a is not changed).]]
fn "vec2.accum_sub(a: vec2, b: vec2) -> vec2" [[a − b, as a new table.]]
fn "vec2.accum_scale(a: vec2, s: number) -> vec2" [[a · s, as a new table.]]
fn "vec2.negate(a: vec2) -> vec2" [[−a.]]
fn "vec2.normalize(a: vec2) -> vec2" [[a scaled to length 1; a (near) zero vector gives {2^-52, y}.]]
fn "vec2.mag(a: vec2) -> number" [[Length.]]
fn "vec2.mag_sqr(a: vec2) -> number" [[Squared length.]]
fn "vec2.dot(a: vec2, b: vec2) -> number" [[Dot product.]]
fn "vec2.max(a: vec2, b: vec2) -> vec2" [[Element-wise maximum. (vec2 has no `min`.)]]
fn "vec2.lerp(t: number, a: vec2, b: vec2) -> vec2" [[a·(1 − t) + b·t. Note t comes first.]]
fn "vec2.equal(a: vec2, b: vec2) -> integer" [[1 when every element is equal within 1e-6 (relative for large values), else 0.]]
fn "vec2.not_equal(a: vec2, b: vec2) -> integer" [[The opposite of `equal`: 1 or 0.]]

module "vec3" [[Three-element vectors `{x, y, z}`.]]
fn "vec3.add(a: vec3, b: vec3) -> vec3" [[a + b.]]
fn "vec3.sub(a: vec3, b: vec3) -> vec3" [[a − b.]]
fn "vec3.mult(a: vec3, b: vec3) -> vec3" [[Element by element product.]]
fn "vec3.scale(a: vec3, s: number) -> vec3" [[a · s.]]
fn "vec3.div(a: vec3, s: number) -> vec3" [[a / s.]]
fn "vec3.accum_add(a: vec3, b: vec3) -> vec3" [[a + b, as a new table.]]
fn "vec3.accum_sub(a: vec3, b: vec3) -> vec3" [[a − b, as a new table.]]
fn "vec3.accum_scale(a: vec3, s: number) -> vec3" [[a · s, as a new table.]]
fn "vec3.negate(a: vec3) -> vec3" [[−a.]]
fn "vec3.normalize(a: vec3) -> vec3" [[a scaled to length 1; a zero vector stays as it is.]]
fn "vec3.mag(a: vec3) -> number" [[Length.]]
fn "vec3.mag_sqr(a: vec3) -> number" [[Squared length.]]
fn "vec3.dot(a: vec3, b: vec3) -> number" [[Dot product.]]
fn "vec3.max(a: vec3, b: vec3) -> vec3" [[Element-wise maximum.]]
fn "vec3.min(a: vec3, b: vec3) -> vec3" [[Element-wise minimum.]]
fn "vec3.lerp(t: number, a: vec3, b: vec3) -> vec3" [[a·(1 − t) + b·t.]]
fn "vec3.equal(a: vec3, b: vec3) -> integer" [[1 or 0 (see the conventions).]]
fn "vec3.not_equal(a: vec3, b: vec3) -> integer" [[1 or 0.]]
fn "vec3.madd(a: vec3, b: vec3, s: number) -> vec3" [[a + b · s.]]
fn "vec3.cross(a: vec3, b: vec3) -> vec3" [[Cross product a × b.]]
fn "vec3.reflect(a: vec3, b: vec3) -> vec3" [[a mirrored at the plane whose normal is b (GLSL's `reflect(a, normalize(b))`); a zero b leaves a as it is.]]
fn "vec3.orthogonalize(a: vec3, b: vec3) -> vec3" [[a with its part along b removed (a zero b leaves a alone).]]
fn "vec3.orthonormalize(a: vec3, b: vec3) -> vec3" [[As orthogonalize, then of length 1.]]
fn "vec3.normal(a: vec3, b: vec3, c: vec3) -> vec3" [[Unit normal of the triangle a, b, c: normalize((c − a) × (b − a)).]]
fn "vec3.cubemap_normal(face: integer, x: integer, y: integer, size: integer) -> vec3" [[`cubemap_normal(face, x, y, size)`: the unit direction through the centre of texel (x, y) of cube-map face `face` (0 to 5: +X, −X, +Y, −Y, +Z, −Z, in OpenGL's order and orientation) of size × size texels; a face outside 0 to 5 or a size below 1 gives {0, 0, 0}.]]
fn "vec3.intersect_line_sphere(p1: vec3, p2: vec3, c: vec3, r: number) -> boolean, vec3?" [[The first point where the line through p1 and p2 (unbounded, in the direction p1 to p2) meets the sphere of centre c and radius r: `true, point`, or `false, nil`.]]
fn "vec3.axisx_from_quat(q: vec4) -> vec3" [[The image of the x axis under q read as {x, y, z, w} (scalar last).]]
fn "vec3.axisy_from_quat(q: vec4) -> vec3" [[The image of the y axis, q as {x, y, z, w}.]]
fn "vec3.axisz_from_quat(q: vec4) -> vec3" [[The image of the z axis, q as {x, y, z, w}.]]
fn "vec3.transform_axisangle(v: vec3, angle: number, axis: vec3) -> vec3" [[v rotated by angle **degrees** about axis.]]
fn "vec3.mult_mat3(v: vec3, m: mat3) -> vec3" [[The row vector v times m (v·M).]]
fn "vec3.centroid3(a: vec3, b: vec3, c: vec3) -> vec3" [[The mean of three points.]]
fn "vec3.centroid4(a: vec3, b: vec3, c: vec3, d: vec3) -> vec3" [[The mean of four points.]]
fn "vec3.centroid4_weight(w: vec4, a: vec3, b: vec3, c: vec3, d: vec3) -> vec3" [[w1·a + w2·b + w3·c + w4·d (not divided by the weights' sum).]]

module "vec4" [[Four-element vectors `{x, y, z, w}`.]]
fn "vec4.add(a: vec4, b: vec4) -> vec4" [[a + b.]]
fn "vec4.sub(a: vec4, b: vec4) -> vec4" [[a − b.]]
fn "vec4.mult(a: vec4, b: vec4) -> vec4" [[Element by element product.]]
fn "vec4.scale(a: vec4, s: number) -> vec4" [[a · s.]]
fn "vec4.div(a: vec4, s: number) -> vec4" [[a / s.]]
fn "vec4.accum_add(a: vec4, b: vec4) -> vec4" [[a + b, as a new table.]]
fn "vec4.accum_sub(a: vec4, b: vec4) -> vec4" [[a − b, as a new table.]]
fn "vec4.accum_scale(a: vec4, s: number) -> vec4" [[a · s, as a new table.]]
fn "vec4.negate(a: vec4) -> vec4" [[−a.]]
fn "vec4.normalize(a: vec4) -> vec4" [[a scaled to length 1.]]
fn "vec4.mag(a: vec4) -> number" [[Length.]]
fn "vec4.mag_sqr(a: vec4) -> number" [[Squared length.]]
fn "vec4.dot(a: vec4, b: vec4) -> number" [[Dot product.]]
fn "vec4.max(a: vec4, b: vec4) -> vec4" [[Element-wise maximum.]]
fn "vec4.min(a: vec4, b: vec4) -> vec4" [[Element-wise minimum.]]
fn "vec4.lerp(t: number, a: vec4, b: vec4) -> vec4" [[a·(1 − t) + b·t.]]
fn "vec4.equal(a: vec4, b: vec4) -> integer" [[1 or 0.]]
fn "vec4.not_equal(a: vec4, b: vec4) -> integer" [[1 or 0.]]
fn "vec4.mult_mat4(v: vec4, m: mat4) -> vec4" [[The row vector v times m (v·M).]]

module "quat" [[Quaternions `{w, x, y, z}`, scalar first.]]
fn "quat.add(a: quat, b: quat) -> quat" [[a + b.]]
fn "quat.mult(a: quat, b: quat) -> quat" [[Hamilton product a·b: rotating by the result applies b, then a.]]
fn "quat.scale(q: quat, s: number) -> quat" [[q · s.]]
fn "quat.div(q: quat, s: number) -> quat" [[q / s.]]
fn "quat.dot(a: quat, b: quat) -> number" [[Four-component dot product.]]
fn "quat.mag(q: quat) -> number" [[Norm.]]
fn "quat.mag_sqr(q: quat) -> number" [[Squared norm.]]
fn "quat.negate(q: quat) -> quat" [[−q.]]
fn "quat.normalize(q: quat) -> quat" [[q of norm 1.]]
fn "quat.conj(q: quat) -> quat" [[The conjugate {w, −x, −y, −z}.]]
fn "quat.max(a: quat, b: quat) -> quat" [[Element-wise maximum.]]
fn "quat.min(a: quat, b: quat) -> quat" [[Element-wise minimum.]]
fn "quat.equal(a: quat, b: quat) -> integer" [[1 or 0.]]
fn "quat.not_equal(a: quat, b: quat) -> integer" [[1 or 0.]]
fn "quat.slerp(t: number, a: quat, b: quat) -> quat" [[Spherical interpolation from a (t = 0) to b (t = 1) along the shorter arc; a unit result.]]
fn "quat.from_axisangle(axis: vec3, angle: number) -> quat" [[The rotation by angle **radians** about axis.]]
fn "quat.from_mat3(m: mat3) -> quat" [[The rotation of a rotation matrix.]]
fn "quat.from_mat4(m: mat4) -> quat" [[The rotation of the upper 3 × 3 of a mat4.]]
fn "quat.from_euler(e: vec3) -> quat" [[Three angles in **degrees** about x, y and z: the product qy(e2)·qx(e1)·qz(e3). `quat.from_euler({90, 0, 0})` is {0.7071, 0.7071, 0, 0}.]]
fn "quat.x_axis(q: quat) -> vec3" [[The image of the x axis under q.]]

module "mat3" [[3 × 3 matrices of 9 numbers, column-major.]]
fn "mat3.add(a: mat3, b: mat3) -> mat3" [[a + b.]]
fn "mat3.accum_add(a: mat3, b: mat3) -> mat3" [[a + b, as a new table.]]
fn "mat3.accum_sub(a: mat3, b: mat3) -> mat3" [[a − b, as a new table.]]
fn "mat3.accum_scale(a: mat3, s: number) -> mat3" [[a · s, as a new table.]]
fn "mat3.mult(a: mat3, b: mat3) -> mat3" [[The product a·b.]]
fn "mat3.mult_vec3(m: mat3, v: vec3) -> vec3" [[M·v.]]
fn "mat3.negate(m: mat3)" [[*In place*: m becomes −m.]]
fn "mat3.transpose(m: mat3)" [[*In place*: m is transposed.]]
fn "mat3.get_transpose(m: mat3) -> mat3" [[The transpose as a new table.]]
fn "mat3.get_inverse(m: mat3) -> mat3" [[The inverse; a singular matrix gives the identity.]]
fn "mat3.determinant(m: mat3) -> number" [[The determinant.]]
fn "mat3.get_col(i: integer, m: mat3) -> vec3" [[Column i (from 0). **Index first.** Errors begin with a blank.]]
fn "mat3.set_col(v: vec3, i: integer, m: mat3)" [[*In place, on its third argument*: column i of m becomes v. **Vector first, matrix last.** Errors begin with a blank.]]
fn "mat3.get_row(i: integer, m: mat3) -> vec3" [[Row i (from 0). Index first.]]
fn "mat3.set_row(m: mat3, i: integer, v: vec3)" [[*In place*: row i of m becomes v. Errors begin with a blank.]]
fn "mat3.from_mat4(m: mat4) -> mat3" [[The upper 3 × 3 of a mat4.]]
fn "mat3.from_quat(q: quat) -> mat3" [[The rotation matrix of q.]]
fn "mat3.from_axisangle(axis: vec3, angle: number) -> mat3" [[The rotation by angle **radians** about axis.]]
fn "mat3.from_uv(u: vec3, v: vec3) -> mat3" [[The shortest rotation that turns the direction of u into that of v; parallel or zero vectors give the identity, opposite ones a half turn.]]
fn "mat3.print(m: mat3)" [[Posts three console lines, one row each ("%f %f %f").]]

module "mat4" [[4 × 4 matrices of 16 numbers, column-major.]]
fn "mat4.add(a: mat4, b: mat4) -> mat4" [[a + b.]]
fn "mat4.accum_add(a: mat4, b: mat4) -> mat4" [[a + b, as a new table.]]
fn "mat4.mult(a: mat4, b: mat4) -> mat4" [[The product a·b (as `gl.MultMatrix(b)` after `gl.LoadMatrix(a)`).]]
fn "mat4.mult_vec4(m: mat4, v: vec4) -> vec4" [[M·v.]]
fn "mat4.negate(m: mat4)" [[*In place*: m becomes −m.]]
fn "mat4.transpose(m: mat4)" [[*In place*: m is transposed.]]
fn "mat4.get_transpose(m: mat4) -> mat4" [[The transpose as a new table.]]
fn "mat4.get_inverse(m: mat4) -> mat4" [[The inverse; a singular matrix gives the identity.]]
fn "mat4.get_inverse_rot_trans(m: mat4) -> mat4" [[The inverse of a matrix of rotation and translation only: [Rᵀ −Rᵀt; 0 1], cheaper than `get_inverse`.]]
fn "mat4.get_translation(m: mat4) -> vec3" [[Elements 13, 14, 15.]]
fn "mat4.set_translation(m: mat4, v: vec3)" [[*In place*: the translation of m becomes v.]]
fn "mat4.get_scale(m: mat4) -> vec3" [[The lengths of the first three columns.]]
fn "mat4.set_scale(m: mat4, v: vec3)" [[*In place*: each of the first three columns rescaled to the length in v (a negative one flips it; a zero column becomes that length along its own axis).]]
fn "mat4.get_col(m: mat4, i: integer) -> vec4" [[Column i (from 0). **Matrix first** (unlike `get_row`).]]
fn "mat4.set_col(m: mat4, i: integer, v: vec4)" [[*In place*: column i of m becomes v.]]
fn "mat4.get_row(i: integer, m: mat4) -> vec4" [[Row i (from 0). **Index first.**]]
fn "mat4.set_row(m: mat4, i: integer, v: vec4)" [[*In place*: row i of m becomes v.]]
fn "mat4.from_mat3(m: mat3) -> mat4" [[The mat3 in the upper 3 × 3 of an identity.]]
fn "mat4.from_quat(q: quat) -> mat4" [[The rotation matrix of q.]]
fn "mat4.from_axisangle(axis: vec3, angle: number) -> mat4" [[The rotation by angle **radians** about axis.]]
fn "mat4.from_uv(u: vec3, v: vec3) -> mat4" [[As `mat3.from_uv`, in a mat4.]]
fn "mat4.look_at(eye: vec3, center: vec3, up: vec3) -> mat4" [[The viewing matrix of `glu.LookAt`.]]
fn "mat4.ortho(left: number, right: number, bottom: number, top: number, near: number, far: number) -> mat4" [[The matrix of `gl.Ortho`; an empty volume gives the identity.]]
fn "mat4.frustum(left: number, right: number, bottom: number, top: number, near: number, far: number) -> mat4" [[The matrix of `gl.Frustum`.]]
fn "mat4.perspective(fovy: number, aspect: number, near: number, far: number) -> mat4" [[The matrix of `glu.Perspective` (fovy in degrees).]]
fn "mat4.print(m: mat4)" [[Posts four console lines, one row each ("%f %f %f %f").]]

page "zek" [[
# zek: host objects from scripts

`zek` makes and drives other host objects of the family. An object reaches the script as a
**proxy** (a userdata, `zek.proxy` in the typings): `p:method(args)` calls one of its
methods (use the colon: `p.method(a)` drops `a`), `p.name` reads an attribute and
`p.name = v` writes one. An object made by the script (`zek.new`, ...) belongs to it and is
freed when the proxy is collected or the script reloads; objects it only found belong to
the host.

```lua
local lfo = zek.new("zek.lfo")   -- an oscillator
lfo.freq = 2                     -- attributes: read and write
lfo.shape = "tri"
local v = lfo:tick()             -- a method call
print(zek.classname(lfo))        -- zek_lfo
```

`this` is the proxy of the script's own object: `this.gc`, `this.outlets`, ...
(setting `this.file` loads another script).

Argument errors of these functions begin with a blank and name the function
(` argument 1 for zek.classname must be a zektor object`). Reading an attribute the object
lacks posts `Invalid Zektor object or attribute` and gives nil; writing one does nothing.
]]

module "zek" [[The host object bridge.]]
fn "zek.new(name: string, arg?: any) -> zek.proxy" [[Makes an object of the family by its box name (`"zek.lfo"`), loading its external when needed, and gives an owned proxy. A second argument goes to the constructor as one symbol (usually a render context's name); nil there is an error. Names that make nothing raise ` NAME is not a valid Zektor object name`; `"zek.matrix"` and `"zek.submatrix"` have constructors of their own.]]
fn "zek.matrix(...: any) -> zek.proxy|nil" [[Makes a host matrix and gives an owned proxy of its wrapper (class `zek_matrix_wrapper`). The arguments are `[name] planecount type dim0 [dim1 ...]`, each of which may be left off from the end: `zek.matrix(4, "char", 320, 240)`, `zek.matrix("frame", 3, "float32", 8, 8)`; with none, 4 planes of `char`, 1 × 1. Types: `char` (bytes 0 to 255), `long` (32-bit integers), `float32`, `float64`; 1 to 32 planes and dimensions. The matrix is registered under the name (or a unique one), which `m.name` reads. Bad arguments (an unknown type, a size below 1, a taken name, too big a matrix) post a console error and give nil. `m[row]` reads row `row` (from 0) as a table of `dim[0]` × `planecount` numbers, cell 0's planes first; a row out of range is nil. A matrix of two dimensions has `dim[1]` rows; one of more numbers its rows through every slice, row `y + dim[1] × z` being row y of slice z (of dimension 2; then dimension 3, and so on), so `m[row]` reaches every cell. `m[row] = {...}` writes the row's first values (`char` keeps the low 8 bits) and leaves the rest. `m.planecount`, `m.type`, `m.dim` read (and setting them resizes, clearing the data); `m:clear()`, `m:setall(v, ...)` (one value per plane, or one for all), `m:setcell(x, y, v, ...)`, `m:getcell(x, y)` (a number for one plane, else a table). A proxy of a matrix operator (`zek.new("zek.op")`, `zek.new("zek.noise")`) has `op:matrixcalc(inputs, outputs)`: each a matrix proxy, a matrix name, or a table of those. A view of part of a matrix is no operator: `zek.submatrix(...)` makes it (`zek.new("zek.submatrix")` is refused). `zek.op` has `op` (`+ - * / min max abs`) and `val` (one value, or one per plane) and takes one input with `val` or two cell by cell; `zek.noise` fills its outputs (0 to 255, 0 to 1 for floats) from `seed`.]]
fn "zek.submatrix() -> zek.proxy" [[Makes a view: a submatrix operator with a matrix of its own registered as `sub.name`. `sub.offset` (a cell per dimension) and `sub.dim` (the view's size; left out, to the edge) choose the region; `sub:frommatrix(name)` (a matrix name or proxy) makes `sub.name` show that region of the matrix, clamped to it, and writes to the view land in the matrix. `sub.viewdim` reads the size the last view got. `sub:reset()`, `sub:fit(name)` (dim to what is left of the matrix from offset), `sub:copy(other)` (offset and dim of another view) and `sub:setcell(...)` (deferred: it runs after the call returns) go to the operator or its matrix. When the viewed matrix is freed or resized, the view reads as empty until the next `frommatrix`.]]
fn { "zek.listener(subject: string, callback: fun(e: zek.event))", "zek.listener(subject: string, name: string)", "zek.listener(subject: string)" } [[Makes an owned listener of the object registered as subject: each notification it sends calls the callback (a function, or the global function of that name, looked up at each notification) with one event table `{subjectname = ..., eventname = ..., args = {...}}`. A registered object notifies `modified` when one of its attributes is set (args: the attribute's name, then its value) and `free` when it goes. Args hold numbers and strings; an object leaves its index empty. A name that is no global function yet posts `NAME is not a valid function` and is called once defined. Errors inside the callback post `lua.listener callback error MESSAGE`; the next notification calls it again. When the script reloads, its listeners stop, registered ones too; one asked for while the script closes (by a `__gc` finaliser then) is refused with an error. Keep the proxy (in a global, or a field of a table that stays): the listener is the script's, and once nothing refers to its proxy the next collection frees it and its callback stops without a word (`zek.listener("ctx", f)` on its own, or in a local that goes, stops in a moment).

```lua
local lfo = zek.new("zek.lfo")
zek.register(lfo, "cam")
l = zek.listener("cam", function(e) print(e.eventname, e.args[1], e.args[2]) end)
lfo.freq = 2          -- prints modified, freq, 2
```

To send notifications of its own, a script makes a notifier: `n = zek.new("zek.notifier", "cam")` registers itself as cam, and `n:notify("moved", 1, 2)` notifies `moved` with args `{1, 2}`.]]
fn "zek.classname(object: zek.proxy) -> string" [[The host class name (`"zek_lfo"`, `"zek_gl_lua"`).]]
fn "zek.register(object: zek.proxy, name: string) -> zek.proxy?" [[Registers the object under name and gives the proxy of what the host registered (nil when the name is taken by another object). The object then belongs to the host: collecting the script's proxies no longer frees it.]]
fn "zek.findregistered(name: string) -> zek.proxy?" [[The object registered under name (not owned), or nil.]]
fn "zek.findregisteredbyptr(object: zek.proxy) -> string" [[The name the object is registered under, or `""`.]]
fn "zek.unregister(object: zek.proxy)" [[Takes the object's name away; an object that has none posts `zek.unregister calling zek_object_unregister`.]]
fn "zek.attach(name: string, object: zek.proxy) -> zek.proxy?" [[Makes the object a client of the name: the host sends it the notifications of whatever is registered there. Gives the registered object (not owned), or nil when nothing is registered under name yet.]]
fn "zek.notify(object: userdata, name: string, data: userdata)" [[Checks its three arguments and sends nothing (notify through a `zek.notifier`).]]
fn "zek.class(object: zek.proxy) -> zek.proxy" [[Returns its (last) argument; makes no host call.]]
fn "zek.attr_get(object: zek.proxy, name: string) -> zek.proxy?" [[The object's attribute object of that name (not owned), or nil.]]

fn "zek.domatrix(m: zek.proxy, fname: string)" [[Calls the global function `fname` once per cell of a `float32` matrix, with the cell's number (1, 2, ... row by row), while the modelview is translated by the cell's first three planes (those a cell lacks are 0). Call it from `draw`. Other types call nothing; an error in the function stops it at once, leaving that cell's matrix pushed.]]

key "proxy.object_method: function" [[The body of the method closures the index makes; not callable on its own.]]
key "proxy.attribute: function" [[`getmetatable(p).attribute(p, name, value)`: sets an attribute (numbers, strings, tables for array attributes).]]
key "proxy.getattribute: function" [[`getmetatable(p).getattribute(p, name)`: reads an attribute.]]
key "proxy.__gc: function" [[Frees an object the script owns when its proxy is collected.]]
key "proxy.__tostring: function" [[`tostring(p)` gives `CLASSNAME: POINTER`.]]
key "proxy.__index: function" [[`p.name`: a method (a new closure each time), an extra method, or the attribute's value.]]
key "proxy.__newindex: function" [[`p.name = v` sets the attribute.]]
key "proxy.class: userdata" [[The host class record.]]
key "proxy.instance: table" [[Owned flag of every object of the class pushed in this state, keyed by the object's serial (a number the host gives each object and never gives again), not by its pointer; an entry goes when the object's proxies are collected. So an object made later at a freed one's address never reads as the old one, and the table does not grow with objects gone.]]
key "proxy.attributes: table" [[Attribute name → true: `for name in pairs(getmetatable(this).attributes) do print(name) end`.]]
key "proxy.methods: table" [[Method name → entry: the methods `p:name(...)` reaches.]]
key "proxy.zek_methods: table" [[Extra script-side methods of the class.]]

object "this: zek_gl_lua" [[The script's own object: the `zek.gl.lua` box's render object. Its attributes are given as box arguments (`zek.gl.lua ctx @outlets 2`, `tavo-run --attr outlets=2`), as script globals of the same name (`outlets = 2` at the top level, copied after the script loads), or set with `this.name = value`; `this.name` reads one. Array attributes read and write as tables.]]
attr "this.file: string" [[The script file, found on the search path. Setting it loads that file (from a fresh Lua state). Set by the script itself (`this.file = "b.lua"` in a handler, a `file = "b.lua"` global at the top level) it loads once the running code has returned, the last file set, once; a script naming its own file is loaded already, and scripts that name each other's files load each file once (a file named again posts an error).]]
attr "this.autowatch: integer" [[1 (the default): reload the script whenever its file changes; 0: do not watch.]]
attr "this.autogarbage: integer" [[Kept and reported, nothing else (default 0).]]
attr "this.gc: integer" [[1 (the default) while Lua's garbage collector runs; 0 stops it, 1 restarts it. A new state always starts with it running.]]
attr "this.memsize: integer" [[Lua's memory in use in kilobytes, as last reported.]]
attr "this.context: integer" [[The GL context of the drawing destination once it exists, 0 before and after.]]
attr "this.last_inlet: integer" [[The inlet (0 the leftmost) through which the last int, float or `call` came.]]
attr "this.inlets: integer" [[Inlets of the box, 1 to 8 (taken when the box is made).]]
attr "this.outlets: integer" [[General outlets of the box, 1 to 8 (taken when the box is made).]]
attr "this.lua_unique_name: string" [[A name unique to this object.]]
attr "this.drawto: string" [[The render context it draws to (`ctx` in tavo-run).]]
attr "this.enable: integer" [[1: drawn in the render pass; 0: skipped (no `draw` calls).]]
attr "this.position: number[]" [[{x, y, z}: a translation applied before `draw`.]]
attr "this.rotate: number[]" [[{angle, x, y, z}: a rotation (degrees about the axis) applied before `draw`.]]
attr "this.scale: number[]" [[{x, y, z}: a scale applied before `draw`.]]
attr "this.color: number[]" [[{r, g, b, a}: the current colour when `draw` starts.]]
attr "this.blend_enable: integer" [[1: blending on (`SRC_ALPHA`, `ONE_MINUS_SRC_ALPHA`) while drawing; 0 (the default): off.]]
attr "this.depth_enable: integer" [[1 (the default): depth testing on while drawing; 0: off.]]
attr "this.layer: integer" [[The drawing order in the render pass: lower layers draw first (under the later ones); drawables of one layer draw in the order they were made. 0 by default; settable at any time (`zek.gl.lua ctx @file bg.lua @layer -1`, `this.layer = 2`), the next pass draws in the new order.]]
attr "this.shader: string" [[The name of a `zek.gl.shader` the drawing goes through, bound before `draw` and unbound after (`this.shader = "wave"`); `""` (the default): none. A name no shader has draws as without one. Every drawable of the host has it.]]
method "this:call(name: string, ...: any)" [[Calls the script's global function `name` with the other arguments, as the message `call` does: `this:call("greet", "world")`.]]
method "this:call_list(...: any)" [[Calls the script's global function `call_list` with one table of the arguments (as floats), after posting the object's report of a list.]]

module "zek.gl" [[The render context of the script's object. The texture, capture and conversion functions work in `draw`, while the context is current.]]
fn "zek.gl.active_textures() -> integer" [[The number of texture units bound with `bindtexture` in this drawing (0 outside one, or when `this` is no render object).]]
fn "zek.gl.bindtexture(name: string, unit: integer)" [[Binds the named texture (a capture of any context, or a `zek.gl.texture`) on the unit and enables texturing there, for the drawing that follows. Does nothing while the object has no destination.]]
fn "zek.gl.unbindtexture(name: string, unit: integer)" [[Undoes `bindtexture` on the unit.]]
fn "zek.gl.begincapture(name: string)" [[Sends the drawing that follows into the texture name, of the context's size, cleared with the context's erase colour, until `endcapture(name)`. Captures nest as deep as GL's attribute stack allows (Mesa: 16 levels, one of them the render pass's): one deeper posts an error and captures nothing.]]
fn "zek.gl.endcapture(name: string)" [[Ends the capture; the texture can now be bound.]]
fn "zek.gl.worldtoscreen(point: vec3) -> vec3" [[A world point in pixels of the object's context: x from the left, y from the top, z the depth from 0 (near) to 1 (far). Missing coordinates read 0.]]
fn "zek.gl.screentoworld(point: vec3) -> vec3" [[The inverse of `worldtoscreen`.]]
fn "zek.gl.draw_begin(object: zek.proxy, n?: integer)" [[Applies another drawable's position, rotation, scale, colour, blend and depth settings to the drawing that follows, until `draw_end(object)`. Objects that are no drawable are skipped. Brackets nest as deep as GL's attribute and modelview stacks allow (Mesa: 16 attribute levels, one of them the render pass's): one deeper posts an error and applies nothing, and no `draw_end` takes back the render pass's own state.]]
fn "zek.gl.draw_end(object: zek.proxy, n?: integer)" [[Takes back what `draw_begin(object)` applied; without its `draw_begin` it posts an error and changes nothing.]]
field "zek.gl.support: table" [[The capabilities of the current context, read live: `zek.gl.support.texture_units`, `zek.gl.support.fbo`, `zek.gl.support.version_major`. Names that are no field read nil. `getmetatable(zek.gl.support).fields` lists every field with its description. With no context current, every field reads 0.]]

page "objects" [[
# Host objects

The objects of the host that a patch makes as boxes and a script drives through proxies.
Each is one class: a box (`zek.gl.texture pic`) whose messages and attribute messages
(`name pic`, `@name pic` among the box arguments) reach it, and, where the table says so,
a `zek.new` class whose proxies reach the same attributes (`p.name`, `p.name = v`) and
messages (`p:message(...)`). Objects a script makes are its own and go with their proxy.

A **drawable** is drawn by its render context in every render pass; it has the standard
attributes of every drawable, which the script box has too: `drawto` (the context's name),
`enable`, `position`, `rotate`, `scale`, `color`, `blend_enable`, `depth_enable`, `layer` (see
[the object `this`](zek.md#the-object-this)).
]]

class { "zek.gl.render", host = "zek.gl.render", box = "zek.gl.render NAME @size W H",
        proxy = 'zek.findregistered("ctx")' } [[The render context: an OpenGL context and its drawing destination, registered under its name (`ctx` in `tavo-run`). Each render pass makes it current, sets the viewport, clears with `erase_color`, loads its projection and camera, and draws every enabled drawable whose `drawto` names it, lower `layer` first. Its clock is the wall clock in a window and a fixed step (1 / `--fps`) headless.]]
attr "zek.gl.render.name: string" [[The name drawables give as `drawto`.]]
attr "zek.gl.render.size: integer[]" [[{width, height} in pixels (default 640 × 480).]]
attr "zek.gl.render.dim: integer[]" [[The same as `size`.]]
attr "zek.gl.render.erase_color: number[]" [[{r, g, b, a}: the clear colour (default black).]]
attr "zek.gl.render.camera: number[]" [[{x, y, z}: the eye (default {0, 0, 2}).]]
attr "zek.gl.render.lookat: number[]" [[{x, y, z}: the point looked at (default the origin).]]
attr "zek.gl.render.up: number[]" [[{x, y, z}: the camera's up (default {0, 1, 0}).]]
attr "zek.gl.render.lens_angle: number" [[The vertical field of view in degrees (default 45).]]
attr "zek.gl.render.near_clip: number" [[The near plane (default 0.1).]]
attr "zek.gl.render.far_clip: number" [[The far plane (default 100).]]
attr "zek.gl.render.ortho: integer" [[1: an orthographic view 2 units high about the look-at point; 0 (the default): perspective.]]
attr "zek.gl.render.step: number" [[0 (the default): the clock is the wall clock; s > 0: every pass moves it on s seconds from 0 at the first (`dt` reads s from the first pass on, `fps` 1 / s), so a headless run is repeatable (`tavo-run` sets 1 / `--fps` headless, and keeps 0 with `--realtime`).]]
attr "zek.gl.render.frame: integer" [[Render passes so far (read only).]]
attr "zek.gl.render.time: number" [[The context's clock in seconds at this pass (read only). Headless (`tavo-run` without `--window`) it steps 1/fps a pass: pass n reads (n − 1) / fps however fast it renders, so reruns give the same frames; with `--realtime` and in a window it is the wall clock, seconds from the context's making.]]
attr "zek.gl.render.dt: number" [[Seconds from the last pass to this one (read only): headless 1 / fps from the first pass on; on the wall clock the time between the starts of the last two passes (0 before the second).]]
attr "zek.gl.render.fps: number" [[Passes a second (read only): headless the rate set (`--fps`, default 60); on the wall clock as measured, smoothed over about ten passes.]]
message "zek.gl.render:bang()" [[Runs one render pass now.]]
event "zek.gl.render:mouse(x: integer, y: integer, buttons: integer)" [[In `tavo-run --window`: the pointer in context pixels from the top-left corner (as `worldtoscreen` counts; outside the picture in the bars of a letterboxed window), then the buttons held, 1 left + 2 right + 4 middle; on every move and every press or release.]]
event "zek.gl.render:mousewheel(dx: number, dy: number)" [[In `tavo-run --window`: the scroll of the wheel or the touchpad.]]
event "zek.gl.render:key(key: string, action: string, ...: string)" [[In `tavo-run --window`: the key's name as GLFW names it, in lower case (`"a"`, `"space"`, `"escape"`, `"left"`, `"f5"`), then `"pressed"`, `"released"` or `"repeated"`, then the modifiers held (`"shift"`, `"control"`, `"alt"`, `"super"`, `"caps_lock"`, `"num_lock"`).]]
event "zek.gl.render:resize(width: integer, height: integer)" [[In `tavo-run --window`: the window's new size in pixels.]]

class { "zek.gl.texture", host = "zek_gl_texture", box = "zek.gl.texture NAME",
        proxy = 'zek.new("zek.gl.texture", "pic")' } [[A named texture made from a matrix, shared by every render context: bind it with `zek.gl.bindtexture(NAME, unit)`. A matrix of any type with 1 (grey), 3 (RGB) or 4 (RGBA) planes: `char` 0 to 255 and floats 0 to 1 span black to full; `long` goes up as `char` would (saturating to 0 to 255) and `float64` as `float32`. Dimension 0 is the width, 1 the height; row 0 is the texture's first row; a view uploads its own cells. From a script, `tex:matrixcalc(m, {})` uploads m; the box takes `zek_matrix NAME`. A matrix of other planes, or a slice outside the matrix, posts an error and keeps the last texture.]]
attr "zek.gl.texture.name: string" [[The texture's name (a unique one when none was given).]]
attr "zek.gl.texture.slice: integer[]" [[For a matrix of more than two dimensions: the slice shown, its index in dimension 2, 3, ... (0 where unset; default all 0).]]
attr "zek.gl.texture.mipmap: integer" [[1: every upload makes the mipmap levels, and the texture samples them (linear between levels); 0 (the default): one level.]]

class { "zek.gl.shader", host = "zek_gl_shader", box = "zek.gl.shader CONTEXT @file wave.frag",
        proxy = 'zek.new("zek.gl.shader", "ctx")' } [[A GLSL program, offered under its `name`: every drawable whose `shader` attribute names it is drawn through it, and a script binds it for part of its `draw` with `sh:bind()` … `sh:unbind()`. With `quad` 1 it is a drawable of its context itself and fills it with a full-screen quad through the program (what `tavo-run wave.frag` makes). The OpenGL contexts are 4.5 compatibility: the fixed-function inputs (`gl_Vertex`, `gl_Color`, `gl_MultiTexCoord0`, `gl_ModelViewProjectionMatrix`, `ftransform()`) work with `gl.Begin` … `gl.End` as they are.

**Sources.** A `file` (found on the search path, reloaded when saved): a file that tests `VERTEX` (`#ifdef VERTEX`, `#if defined(VERTEX)`) holds both stages, compiled once with `VERTEX` and once with `FRAGMENT` defined (`#ifdef VERTEX … #endif`); any other file is a fragment stage, under a vertex stage that passes on the position, the colour and texture coordinates 0. Without a file, the texts of `vertex` and `fragment` (either may be left out). A fragment stage written for a gallery runs as it is: `#ifdef GL_ES` precision lines, no `#version`, `gl_FragCoord.xy / u_resolution`, `gl_FragColor`; one that defines `mainImage(out vec4, in vec2)` and no `main` gets its `main` and the uniforms `iTime`, `iResolution`, `iMouse`, `iFrame`.

**Errors.** A failed compile or link keeps the last good program and posts each compiler message as one console error naming the file and its line: `wave.frag:12: error: ...`. A file that is missing, empty, not text (a NUL or control byte) or over 1 MiB is a console error and changes nothing.

**Uniforms the host fills** at every bind when the program declares them: `u_time` (seconds, the context's clock: a fixed step headless in `tavo-run`), `u_resolution` (the context's size in pixels), `u_mouse` (the pointer in pixels from the bottom left, in a window), `u_frame` (passes before this one), and `iTime`, `iResolution` (w, h, 1), `iMouse` (x, y, and x, y again while a button is down, else negated), `iFrame`. Any other comes from `param`.]]
attr "zek.gl.shader.name: string" [[The name drawables give as `shader` (a unique one until set).]]
attr "zek.gl.shader.file: string" [[The source file; `""` to use `vertex` and `fragment`. Setting it compiles at once.]]
attr "zek.gl.shader.vertex: string" [[The vertex stage's text, when there is no file.]]
attr "zek.gl.shader.fragment: string" [[The fragment stage's text, when there is no file.]]
attr "zek.gl.shader.quad: integer" [[1: draws a full-screen quad of its context through itself; 0 (the default): draws nothing itself.]]
attr "zek.gl.shader.autowatch: integer" [[1 (the default): reload the file when it changes; 0: do not watch.]]
attr "zek.gl.shader.drawto: string" [[The context it draws its quad to.]]
attr "zek.gl.shader.enable: integer" [[0 skips its quad.]]
attr "zek.gl.shader.position: number[]" [[As every drawable.]]
attr "zek.gl.shader.rotate: number[]" [[As every drawable.]]
attr "zek.gl.shader.scale: number[]" [[As every drawable.]]
attr "zek.gl.shader.color: number[]" [[`gl_Color` of the quad.]]
attr "zek.gl.shader.blend_enable: integer" [[As every drawable.]]
attr "zek.gl.shader.depth_enable: integer" [[As every drawable (the quad is drawn without depth testing).]]
attr "zek.gl.shader.layer: integer" [[As every drawable: lower layers draw first.]]
attr "zek.gl.shader.shader: string" [[As every drawable; the quad is drawn through this shader itself.]]
message "zek.gl.shader:param(name: string, ...: number|string)" [[Sets a uniform, kept and applied at every bind: up to 16 numbers, as many as the uniform holds (`float` 1, `vec3` 3, `mat3` 9, `mat4` 16 in column-major order, an array a whole number of elements up to its length; `int` and `bool` types take integers), or for a `sampler2D` the name of a texture (a `zek.gl.texture`, a capture), bound on a unit of its own: `sh:param("u_tex0", "pic")`. A name the program lacks, a wrong count or a text for numbers is a console error, and the uniform keeps its value.]]
message "zek.gl.shader:bind()" [[Binds the program, its uniforms and samplers, in a script's `draw`; outside a render pass it is an error.]]
message "zek.gl.shader:unbind()" [[Back to drawing without it. A program left bound ends with the drawable that bound it.]]

class { "zek.gl.mesh", host = "zek_gl_mesh", box = "zek.gl.mesh CONTEXT @mode triangles",
        proxy = 'zek.new("zek.gl.mesh", "ctx")' } [[Geometry from `float32` matrices, kept in buffers on the GPU and drawn as a drawable of its context (its position, rotation, scale and colour as every drawable's), or by `mesh:draw()` inside a script's `draw` (set `enable` to 0 to draw it only there). A matrix's cells are the vertices, row after row: positions of 2 or 3 planes, colours of 3 or 4 (0 to 1), normals of 3, texture coordinates of 2, and indices a 1-plane `long` matrix of vertex numbers from 0. An array is uploaded when its matrix is given, with `mesh:matrixcalc({positions, colours, normals, texcoords, indices}, {})` (as many as given, in that order) or with the message of its name, and never again until the next: a frame only draws. A matrix of another type or planes, or indices below 0, is a console error and the array keeps what it had; a draw takes as many vertices as every array given has, and indices reaching past them draw nothing (told once).

```lua
local pts = zek.matrix(3, "float32", 1000, 1000)
local noise = zek.new("zek.noise")
noise:matrixcalc({}, pts)                -- a million points, 0 to 1
mesh = zek.new("zek.gl.mesh", "ctx")
mesh:positions(pts)                      -- uploaded once; drawn every frame
```]]
attr "zek.gl.mesh.mode: string" [[The primitive: `points` (the default), `lines`, `line_strip`, `line_loop`, `triangles`, `triangle_strip`, `triangle_fan`, `quads`, `quad_strip` or `polygon`.]]
attr "zek.gl.mesh.point_size: number" [[The size of points in pixels (default 1).]]
attr "zek.gl.mesh.uploads: integer" [[Arrays uploaded so far (read only).]]
attr "zek.gl.mesh.vertices: integer" [[The vertices a draw takes (read only).]]
attr "zek.gl.mesh.drawto: string" [[The context it draws to.]]
attr "zek.gl.mesh.enable: integer" [[0: the render pass skips it (`mesh:draw()` still draws).]]
attr "zek.gl.mesh.position: number[]" [[As every drawable.]]
attr "zek.gl.mesh.rotate: number[]" [[As every drawable.]]
attr "zek.gl.mesh.scale: number[]" [[As every drawable.]]
attr "zek.gl.mesh.color: number[]" [[The colour of a mesh without colours.]]
attr "zek.gl.mesh.blend_enable: integer" [[As every drawable.]]
attr "zek.gl.mesh.depth_enable: integer" [[As every drawable.]]
attr "zek.gl.mesh.layer: integer" [[As every drawable: lower layers draw first.]]
attr "zek.gl.mesh.shader: string" [[As every drawable: the `zek.gl.shader` it is drawn through.]]
message "zek.gl.mesh:positions(m: zek.proxy|string)" [[Uploads the positions from a matrix (a proxy or a matrix's name).]]
message "zek.gl.mesh:colors(m: zek.proxy|string)" [[Uploads the colours.]]
message "zek.gl.mesh:normals(m: zek.proxy|string)" [[Uploads the normals.]]
message "zek.gl.mesh:texcoords(m: zek.proxy|string)" [[Uploads the texture coordinates.]]
message "zek.gl.mesh:indices(m: zek.proxy|string)" [[Uploads the indices: drawn with them from now on.]]
message "zek.gl.mesh:draw()" [[Draws the mesh now, inside a script's `draw`.]]

class { "zek.gl.text", host = "zek_gl_text", box = "zek.gl.text CONTEXT @size 24 @text Hello",
        proxy = 'zek.new("zek.gl.text", "ctx")' } [[Text drawn with FreeType, from a font file or DejaVu Sans: UTF-8, lines broken at a newline (or at the two characters `\n`, which a box can give), laid out in pixels of `size`. Drawn as a drawable of its context, in its colour, blended: a pixel is 2 / (the context's height) world units, so under the context's `ortho` view it lands pixel for pixel; the first line's baseline runs through the drawable's origin, and `align` puts each line's start, middle or end there. With a `texture` name it draws into that named texture instead (as big as the text, transparent around it), for `zek.gl.bindtexture` and shaders' samplers, whenever the text changes. The glyphs are kept in one texture atlas per font and size, shared by every text object and freed with the last. A font that is missing or no font, and a size or an alignment out of range, is a console error and the text keeps what it had.]]
attr "zek.gl.text.text: string" [[The text. A box's `text hello world` joins its words with blanks.]]
attr "zek.gl.text.font: string" [[A font file (TrueType, OpenType, ...) on the search path or a full path; `""` (the default): DejaVu Sans.]]
attr "zek.gl.text.size: integer" [[The size in pixels, 1 to 512 (default 32).]]
attr "zek.gl.text.align: string" [[`left` (the default), `center` or `right`.]]
attr "zek.gl.text.texture: string" [[A texture name to draw into instead of the context; `""` (the default): drawn in the render pass.]]
attr "zek.gl.text.width: integer" [[The laid out text's width in pixels (read only).]]
attr "zek.gl.text.height: integer" [[Its height in pixels, every line's full height (read only).]]
attr "zek.gl.text.drawto: string" [[The context it draws to.]]
attr "zek.gl.text.enable: integer" [[0: not drawn.]]
attr "zek.gl.text.position: number[]" [[As every drawable: where the first baseline starts.]]
attr "zek.gl.text.rotate: number[]" [[As every drawable.]]
attr "zek.gl.text.scale: number[]" [[As every drawable.]]
attr "zek.gl.text.color: number[]" [[The text's colour (also in a texture).]]
attr "zek.gl.text.blend_enable: integer" [[As every drawable (the glyphs blend regardless).]]
attr "zek.gl.text.depth_enable: integer" [[As every drawable.]]
attr "zek.gl.text.layer: integer" [[As every drawable: lower layers draw first.]]
attr "zek.gl.text.shader: string" [[As every drawable: the `zek.gl.shader` it is drawn through.]]

class { "zek.lfo", host = "zek_lfo", box = "zek.lfo SHAPE", proxy = 'zek.new("zek.lfo")' } [[A low-frequency oscillator (`zek.new("zek.lfo", "tri")` names the shape; the box sends the value out of its left outlet on `bang`, one step on): value = offset + amp × shape(time × freq + phase). Time moves on only when asked, one step (1 / rate seconds) per tick.]]
attr "zek.lfo.freq: number" [[Cycles per second (default 1).]]
attr "zek.lfo.amp: number" [[The scale of the shape's −1 … 1 (default 1).]]
attr "zek.lfo.phase: number" [[Added to the position, in cycles.]]
attr "zek.lfo.offset: number" [[Added after scaling.]]
attr "zek.lfo.shape: string" [[`"sine"` (the default), `"tri"`, `"saw"`, `"square"` or `"noise"`.]]
attr "zek.lfo.rate: integer" [[Steps per second: the step of `tick` and `sample` (default 60).]]
attr "zek.lfo.steps: integer" [[0: smooth; n > 1: the shape takes n levels.]]
attr "zek.lfo.time: number" [[The oscillator's time in seconds.]]
attr "zek.lfo.values: number[]" [[The values the last `sample` filled.]]
message "zek.lfo:value(t?: number) -> number" [[The value at time t, or now; time does not move.]]
message "zek.lfo:tick(n?: integer) -> number" [[The value now; then time moves on n steps (default 1).]]
message "zek.lfo:sample(n: integer) -> integer" [[Fills `values` with n values (at most 1024) from now, one step apart; time does not move. Returns n.]]
message "zek.lfo:reset(t?: number)" [[Time back to t (default 0).]]
message "zek.lfo:snapshot() -> number[]|number|nil" [[A copy of the sampled values (nil before any `sample`).]]

class { "zek.op", host = "zek_op", box = "zek.op @op OP @val V",
        proxy = 'zek.new("zek.op")' } [[A matrix operator cell by cell: one input and `val`, or two inputs. From a script `op:matrixcalc({a, b}, out)`: more than two inputs or one output are refused; an input that shares data with the output (the output itself, or a view of it) reads as it was when the call began. The box computes on `zek_matrix NAME` into its left inlet (a name into the right inlet is the second input) and sends `zek_matrix OUT` out of its right outlet.]]
attr "zek.op.op: string" [[`+`, `-`, `*`, `/`, `min`, `max` or `abs`.]]
attr "zek.op.val: number[]" [[One value, or one per plane, for a one-input calculation.]]

class { "zek.noise", host = "zek_noise", box = "zek.noise PLANES TYPE DIM...",
        proxy = 'zek.new("zek.noise")' } [[Fills its outputs with random values: 0 to 255 for `char`, 0 to 2^31 − 1 for `long`, 0 up to (not including) 1 for floats. The box makes its own output of the shape its arguments give and fills it on `bang`. Each value comes from the seed, the outputs filled since it was set and the element's place in its matrix (cells in index order, planes inside), so a seed gives the same matrix on any number of threads and into a view as into a matrix of the view's shape. (Before the values were counter-based, `char`, `long` and `float32` matrices of a seed held other values; `float64` ones hold the same.)]]
attr "zek.noise.seed: integer" [[Setting it starts the sequence again.]]

class { "zek.convert", host = "zek_convert", box = "zek.convert @type TYPE @planecount N",
        proxy = 'zek.new("zek.convert")' } [[A matrix in another type and plane count: `conv:matrixcalc(a, out)` makes out the size of a, of the type and planes the attributes give (or out's own where they are unset), and fills it. `char` 0 to 255 and floats 0 to 1 scale into each other (a float to `char` rounds to nearest and clamps; NaN gives 0); other pairs keep the value (`long` to `char` saturates, floats to `long` truncate and saturate). Planes past the input's are 0; fewer planes keep the first ones. The box converts `zek_matrix NAME` into its own output and sends `zek_matrix OUT`.]]
attr "zek.convert.type: string" [[`char`, `long`, `float32` or `float64`; empty (the default): the output's own.]]
attr "zek.convert.planecount: integer" [[1 to 32; 0 (the default): the output's own.]]

class { "zek.submatrix", host = "zek_submatrix", box = "zek.submatrix @offset X Y @dim W H" } [[A view of a region of a matrix; from a script use `zek.submatrix()` (see [zek](zek.md#zeksubmatrix)). The box views the matrix of each `zek_matrix NAME` and sends its view's name.]]

class { "zek.matrix", host = "zek_matrix_wrapper", box = "zek.matrix NAME PLANES TYPE DIM..." } [[A box holding a matrix; from a script use `zek.matrix(...)`. `zek_matrix NAME` copies that matrix in; `bang` sends `zek_matrix NAME`; `getcell X Y` sends the cell's planes out of the dump outlet.]]

class { "zek.image", host = "zek_image", box = "zek.image @dim W H",
        proxy = 'zek.new("zek.image")' } [[Pictures from image files into matrices and back. `img:read("photo.png")` decodes a PNG, JPEG, WebP, TIFF or BMP file found along the search path (an absolute name as it is); `img:matrixcalc({}, m)` then fills m: 4 planes of `char` (red, green, blue, alpha; 0 to 255) of the picture's size, or m's own type (`float32` and `float64` 0 to 1, `long` 0 to 255) and plane count when that is 1 (grey) or 3 (red, green, blue). A PNG of 16 bits a sample fills `float32` and `float64` matrices at its full precision (`char` and `long` get the nearest byte); pictures are written at 8 bits. **Row 0 is the picture's bottom row**, as OpenGL counts: a `zek.gl.texture` of m drawn with t = 0 at the bottom stands upright; `m:getcell(x, y)` is the pixel x from the left, y from the bottom. A matrix given as input (`img:matrixcalc(m, {})`) becomes the picture; `img:write("out.png")` saves the picture held, `img:write("out.png", m)` a matrix (1 or 2 dimensions, 1, 3 or 4 planes of any type), as PNG or, for `.jpg`/`.jpeg`, JPEG, into a new file renamed over the old one when whole. A file that is missing, damaged, no picture or larger than 32768 on a side posts an error and keeps the picture held. The box reads on `read FILE` and sends `zek_matrix NAME` of its own matrix, again on `bang`; `zek_matrix NAME` in becomes the picture and goes on.]]
attr "zek.image.file: string" [[The file of the picture held, as found (read only).]]
attr "zek.image.width: integer" [[The picture's width in pixels (read only; 0 before one is read).]]
attr "zek.image.height: integer" [[The picture's height in pixels (read only).]]
attr "zek.image.dim: integer[]" [[{width, height}: the size pictures are scaled to as they are read (area averaging down, bicubic up); {0, 0}, the default, keeps the file's.]]
message "zek.image:read(file: string)" [[Reads the file into the picture held.]]
message "zek.image:write(file: string, matrix?: string|zek.proxy)" [[Writes the picture held, or the matrix, as PNG or JPEG (by the name's ending).]]

class { "zek.movie", host = "zek_movie", box = "zek.movie @loop 1 @rate 1",
        proxy = 'zek.new("zek.movie")' } [[A video file played into matrices, frame-exact. `mov:read("clip.mp4")` opens a movie found along the search path (any container and codec of the host's FFmpeg) and plays it from frame 0; each `mov:matrixcalc({}, m)` (the box: each `bang`) puts the frame due at the clock of the render context into m, as `zek.image` puts pictures (4 planes of `char`, row 0 at the bottom, or m's type). The clock is the context's `time`: the wall clock in a window, 1 / `--fps` a frame headless, so a headless run shows frame n − 1 at frame n of a movie of the run's rate, the same on every run. A thread of the host decodes ahead (a third of a second of 1080p, more of smaller frames), on through the loop; backwards it decodes each group of pictures once and hands its frames out last first, so playing backwards costs about what playing forwards does. On the wall clock the movie starts when its first frame is decoded, with a few frames' head start, and a caller asking once a frame meets every frame once. Scripts and matrices stay on the main loop. Seeking is exact: setting `frame` or `position` shows that frame at the next calculation; outside the movie it posts an error and changes nothing.]]
attr "zek.movie.file: string" [[The movie's file, as found (read only).]]
attr "zek.movie.framecount: integer" [[Frames in the movie (read only).]]
attr "zek.movie.duration: number" [[Seconds: `framecount` / `fps` (read only).]]
attr "zek.movie.fps: number" [[The movie's frames a second (read only).]]
attr "zek.movie.width: integer" [[The frames' width as they come out (read only).]]
attr "zek.movie.height: integer" [[The frames' height (read only).]]
attr "zek.movie.playing: integer" [[1 while playing (read only); a movie that does not loop stops at its end.]]
attr "zek.movie.late: integer" [[Frames that were not decoded yet when they were due, since the last `read` (read only).]]
attr "zek.movie.loop: integer" [[1 (the default): from the end back to the start (or the other way when playing backwards); 0: stop at the end.]]
attr "zek.movie.rate: number" [[Seconds of the movie a second (default 1); negative plays backwards, 0 holds the frame.]]
attr "zek.movie.frame: integer" [[The frame last put out (from 0); setting it goes there.]]
attr "zek.movie.position: number" [[The time of that frame in seconds; setting it goes to the frame at that time.]]
attr "zek.movie.context: string" [[The render context whose clock it follows; empty (the default): the first context.]]
attr "zek.movie.dim: integer[]" [[{width, height}: the size frames are scaled to, from the next frame put out on; {0, 0} keeps the movie's.]]
message "zek.movie:read(file: string)" [[Opens the movie and plays it from frame 0.]]
message "zek.movie:play()" [[Plays on from the frame shown (from the start again when it stopped at the end).]]
message "zek.movie:stop()" [[Holds the frame shown.]]

page "globals" [[
# Globals and hooks

Besides the modules, a script has four globals of its own and defines **hooks**: global
functions the object calls when something happens. A missing hook is skipped quietly.
Every call into the script is protected: an error is reported on the console and the
script keeps its state.

Messages into the box call script functions: an int calls `msg_int`, a float `msg_float`,
a list `list`, and `call NAME ARGS...` calls any global function by name (`call greet world`
calls `greet("world")`; integers arrive as integers, floats as numbers, words as strings).
A function that is missing or fails reports `error calling NAME: MESSAGE`.

The standard libraries are all there, with one change: `os.exit` raises the error
`os.exit would end the host: a script can't call it`, since it would end the host with every
box in it.

An object proxy stands for the object it was made for and no other: once that object is
freed (its owning proxy collected, or freed elsewhere), using another proxy of it raises
` proxy of a freed object`, even when a new object took its place in memory.

Reloading (saving the watched file, or setting `file`) closes the Lua state and builds a
new one: globals and `this` start afresh and the objects the script made are freed; only
`script_load` is called again (not `loadbang` or `dest_changed`). OpenGL state that the
script made (textures, display lists) stays in the render context, and the client arrays
stay installed until the next `gl.VertexPointer` & co. Script globals named like the box's
attributes set them after loading (`gc = 0` stops the collector).
]]

module "_G" [[The global functions and values of a script.]]
fn "print(...: any)" [[Posts one console line per argument, each made with `tostring`: `print(1, nil, "a")` posts three lines `1`, `nil`, `a`; `print()` posts nothing. For one line, join the values first: `print("x " .. x)` or `print(string.format("x %g", x))`.]]
fn "outlet(n: integer, ...: any)" [[Sends a message out of general outlet n (0 is the leftmost). A first string argument becomes the selector: `outlet(0, "set", 5)` sends `set 5`; otherwise a list: `outlet(0, 1, 2)` sends `list 1 2` (numbers always as floats). Tables are spread one level (`outlet(0, {1, "x", 3})`), nil and booleans dropped. An index the box lacks reports `trying to index outlet N, does not exist`.]]
fn "importfile(name: string)" [[Runs another script file, found on the search path, in the same state: its globals become the script's. A missing file reports `zek.gl.lua: can't find file NAME` and the script goes on.]]
value "this: zek_gl_lua" [[The proxy of the script's own object (its attributes and methods: [the object `this`](zek.md#the-object-this)) (not owned: collecting it frees nothing). `this.outlets`, `this.gc = 0`.]]

hook "draw()" [[Called on every render pass with the render context current and the default camera and projection set (see the reference's index). Draw here with `gl`.]]
hook "script_load()" [[Called after each successful load of the script (first load and every reload).]]
hook "loadbang()" [[Called once when the patch has finished loading.]]
hook "closebang()" [[Called once when the box is freed, before the Lua state is closed.]]
hook "dest_changed()" [[Called when the drawing destination comes to exist or changes (the context is current).]]
hook "dest_closing()" [[Called when the drawing destination goes away.]]
hook "msg_int(n: integer)" [[An int into the box (any inlet; `this.last_inlet` says which).]]
hook "msg_float(x: number)" [[A float into the box.]]
hook "list(values: any[])" [[A list into the box, as one table: `list 1 2.5 x` calls `list({1, 2.5, "x"})`.]]
