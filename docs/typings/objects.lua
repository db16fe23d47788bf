---@meta
-- Made by docs/generate.lua from docs/functions.lua: edit those, not this file.

---The render context: an OpenGL context and its drawing destination, registered under its name (`ctx` in `tavo-run`). Each render pass makes it current, sets the viewport, clears with `erase_color`, loads its projection and camera, and draws every enabled drawable whose `drawto` names it, lower `layer` first. Its clock is the wall clock in a window and a fixed step (1 / `--fps`) headless.
---@class zek.gl.render: zek.proxy
---@field name string The name drawables give as `drawto`.
---@field size integer[] {width, height} in pixels (default 640 × 480).
---@field dim integer[] The same as `size`.
---@field erase_color number[] {r, g, b, a}: the clear colour (default black).
---@field camera number[] {x, y, z}: the eye (default {0, 0, 2}).
---@field lookat number[] {x, y, z}: the point looked at (default the origin).
---@field up number[] {x, y, z}: the camera's up (default {0, 1, 0}).
---@field lens_angle number The vertical field of view in degrees (default 45).
---@field near_clip number The near plane (default 0.1).
---@field far_clip number The far plane (default 100).
---@field ortho integer 1: an orthographic view 2 units high about the look-at point; 0 (the default): perspective.
---@field step number 0 (the default): the clock is the wall clock; s > 0: every pass moves it on s seconds from 0 at the first (`dt` reads s from the first pass on, `fps` 1 / s), so a headless run is repeatable (`tavo-run` sets 1 / `--fps` headless, and keeps 0 with `--realtime`).
---@field frame integer Render passes so far (read only).
---@field time number The context's clock in seconds at this pass (read only). Headless (`tavo-run` without `--window`) it steps 1/fps a pass: pass n reads (n − 1) / fps however fast it renders, so reruns give the same frames; with `--realtime` and in a window it is the wall clock, seconds from the context's making.
---@field dt number Seconds from the last pass to this one (read only): headless 1 / fps from the first pass on; on the wall clock the time between the starts of the last two passes (0 before the second).
---@field fps number Passes a second (read only): headless the rate set (`--fps`, default 60); on the wall clock as measured, smoothed over about ten passes.
---@field bang fun(self: zek.gl.render) Runs one render pass now.

---In `tavo-run --window`: the pointer in context pixels from the top-left corner (as `worldtoscreen` counts; outside the picture in the bars of a letterboxed window), then the buttons held, 1 left + 2 right + 4 middle; on every move and every press or release.
---@class zek.gl.render.mouse: zek.event
---@field eventname "mouse"
---@field args integer[] x, y, buttons

---In `tavo-run --window`: the scroll of the wheel or the touchpad.
---@class zek.gl.render.mousewheel: zek.event
---@field eventname "mousewheel"
---@field args number[] dx, dy

---In `tavo-run --window`: the key's name as GLFW names it, in lower case (`"a"`, `"space"`, `"escape"`, `"left"`, `"f5"`), then `"pressed"`, `"released"` or `"repeated"`, then the modifiers held (`"shift"`, `"control"`, `"alt"`, `"super"`, `"caps_lock"`, `"num_lock"`).
---@class zek.gl.render.key: zek.event
---@field eventname "key"
---@field args string[] key, action, ...

---In `tavo-run --window`: the window's new size in pixels.
---@class zek.gl.render.resize: zek.event
---@field eventname "resize"
---@field args integer[] width, height

---What a listener of zek.gl.render gets: one of its events, or modified and free.
---@alias zek.gl.render.event zek.gl.render.mouse|zek.gl.render.mousewheel|zek.gl.render.key|zek.gl.render.resize|zek.event

---A named texture made from a matrix, shared by every render context: bind it with `zek.gl.bindtexture(NAME, unit)`. A matrix of any type with 1 (grey), 3 (RGB) or 4 (RGBA) planes: `char` 0 to 255 and floats 0 to 1 span black to full; `long` goes up as `char` would (saturating to 0 to 255) and `float64` as `float32`. Dimension 0 is the width, 1 the height; row 0 is the texture's first row; a view uploads its own cells. From a script, `tex:matrixcalc(m, {})` uploads m; the box takes `zek_matrix NAME`. A matrix of other planes, or a slice outside the matrix, posts an error and keeps the last texture.
---@class zek.gl.texture: zek.proxy
---@field name string The texture's name (a unique one when none was given).
---@field slice integer[] For a matrix of more than two dimensions: the slice shown, its index in dimension 2, 3, ... (0 where unset; default all 0).
---@field mipmap integer 1: every upload makes the mipmap levels, and the texture samples them (linear between levels); 0 (the default): one level.

---A GLSL program, offered under its `name`: every drawable whose `shader` attribute names it is drawn through it, and a script binds it for part of its `draw` with `sh:bind()` … `sh:unbind()`. With `quad` 1 it is a drawable of its context itself and fills it with a full-screen quad through the program (what `tavo-run wave.frag` makes). The OpenGL contexts are 4.5 compatibility: the fixed-function inputs (`gl_Vertex`, `gl_Color`, `gl_MultiTexCoord0`, `gl_ModelViewProjectionMatrix`, `ftransform()`) work with `gl.Begin` … `gl.End` as they are.
---@class zek.gl.shader: zek.proxy
---@field name string The name drawables give as `shader` (a unique one until set).
---@field file string The source file; `""` to use `vertex` and `fragment`. Setting it compiles at once.
---@field vertex string The vertex stage's text, when there is no file.
---@field fragment string The fragment stage's text, when there is no file.
---@field quad integer 1: draws a full-screen quad of its context through itself; 0 (the default): draws nothing itself.
---@field autowatch integer 1 (the default): reload the file when it changes; 0: do not watch.
---@field drawto string The context it draws its quad to.
---@field enable integer 0 skips its quad.
---@field position number[] As every drawable.
---@field rotate number[] As every drawable.
---@field scale number[] As every drawable.
---@field color number[] `gl_Color` of the quad.
---@field blend_enable integer As every drawable.
---@field depth_enable integer As every drawable (the quad is drawn without depth testing).
---@field layer integer As every drawable: lower layers draw first.
---@field shader string As every drawable; the quad is drawn through this shader itself.
---@field param fun(self: zek.gl.shader, name: string, ...: number|string) Sets a uniform, kept and applied at every bind: up to 16 numbers, as many as the uniform holds (`float` 1, `vec3` 3, `mat3` 9, `mat4` 16 in column-major order, an array a whole number of elements up to its length; `int` and `bool` types take integers), or for a `sampler2D` the name of a texture (a `zek.gl.texture`, a capture), bound on a unit of its own: `sh:param("u_tex0", "pic")`. A name the program lacks, a wrong count or a text for numbers is a console error, and the uniform keeps its value.
---@field bind fun(self: zek.gl.shader) Binds the program, its uniforms and samplers, in a script's `draw`; outside a render pass it is an error.
---@field unbind fun(self: zek.gl.shader) Back to drawing without it. A program left bound ends with the drawable that bound it.

---Geometry from `float32` matrices, kept in buffers on the GPU and drawn as a drawable of its context (its position, rotation, scale and colour as every drawable's), or by `mesh:draw()` inside a script's `draw` (set `enable` to 0 to draw it only there). A matrix's cells are the vertices, row after row: positions of 2 or 3 planes, colours of 3 or 4 (0 to 1), normals of 3, texture coordinates of 2, and indices a 1-plane `long` matrix of vertex numbers from 0. An array is uploaded when its matrix is given, with `mesh:matrixcalc({positions, colours, normals, texcoords, indices}, {})` (as many as given, in that order) or with the message of its name, and never again until the next: a frame only draws. A matrix of another type or planes, or indices below 0, is a console error and the array keeps what it had; a draw takes as many vertices as every array given has, and indices reaching past them draw nothing (told once).
---@class zek.gl.mesh: zek.proxy
---@field mode string The primitive: `points` (the default), `lines`, `line_strip`, `line_loop`, `triangles`, `triangle_strip`, `triangle_fan`, `quads`, `quad_strip` or `polygon`.
---@field point_size number The size of points in pixels (default 1).
---@field uploads integer Arrays uploaded so far (read only).
---@field vertices integer The vertices a draw takes (read only).
---@field drawto string The context it draws to.
---@field enable integer 0: the render pass skips it (`mesh:draw()` still draws).
---@field position number[] As every drawable.
---@field rotate number[] As every drawable.
---@field scale number[] As every drawable.
---@field color number[] The colour of a mesh without colours.
---@field blend_enable integer As every drawable.
---@field depth_enable integer As every drawable.
---@field layer integer As every drawable: lower layers draw first.
---@field shader string As every drawable: the `zek.gl.shader` it is drawn through.
---@field positions fun(self: zek.gl.mesh, m: zek.proxy|string) Uploads the positions from a matrix (a proxy or a matrix's name).
---@field colors fun(self: zek.gl.mesh, m: zek.proxy|string) Uploads the colours.
---@field normals fun(self: zek.gl.mesh, m: zek.proxy|string) Uploads the normals.
---@field texcoords fun(self: zek.gl.mesh, m: zek.proxy|string) Uploads the texture coordinates.
---@field indices fun(self: zek.gl.mesh, m: zek.proxy|string) Uploads the indices: drawn with them from now on.
---@field draw fun(self: zek.gl.mesh) Draws the mesh now, inside a script's `draw`.

---Text drawn with FreeType, from a font file or DejaVu Sans: UTF-8, lines broken at a newline (or at the two characters `\n`, which a box can give), laid out in pixels of `size`. Drawn as a drawable of its context, in its colour, blended: a pixel is 2 / (the context's height) world units, so under the context's `ortho` view it lands pixel for pixel; the first line's baseline runs through the drawable's origin, and `align` puts each line's start, middle or end there. With a `texture` name it draws into that named texture instead (as big as the text, transparent around it), for `zek.gl.bindtexture` and shaders' samplers, whenever the text changes. The glyphs are kept in one texture atlas per font and size, shared by every text object and freed with the last. A font that is missing or no font, and a size or an alignment out of range, is a console error and the text keeps what it had.
---@class zek.gl.text: zek.proxy
---@field text string The text. A box's `text hello world` joins its words with blanks.
---@field font string A font file (TrueType, OpenType, ...) on the search path or a full path; `""` (the default): DejaVu Sans.
---@field size integer The size in pixels, 1 to 512 (default 32).
---@field align string `left` (the default), `center` or `right`.
---@field texture string A texture name to draw into instead of the context; `""` (the default): drawn in the render pass.
---@field width integer The laid out text's width in pixels (read only).
---@field height integer Its height in pixels, every line's full height (read only).
---@field drawto string The context it draws to.
---@field enable integer 0: not drawn.
---@field position number[] As every drawable: where the first baseline starts.
---@field rotate number[] As every drawable.
---@field scale number[] As every drawable.
---@field color number[] The text's colour (also in a texture).
---@field blend_enable integer As every drawable (the glyphs blend regardless).
---@field depth_enable integer As every drawable.
---@field layer integer As every drawable: lower layers draw first.
---@field shader string As every drawable: the `zek.gl.shader` it is drawn through.

---A low-frequency oscillator (`zek.new("zek.lfo", "tri")` names the shape; the box sends the value out of its left outlet on `bang`, one step on): value = offset + amp × shape(time × freq + phase). Time moves on only when asked, one step (1 / rate seconds) per tick.
---@class zek.lfo: zek.proxy
---@field freq number Cycles per second (default 1).
---@field amp number The scale of the shape's −1 … 1 (default 1).
---@field phase number Added to the position, in cycles.
---@field offset number Added after scaling.
---@field shape string `"sine"` (the default), `"tri"`, `"saw"`, `"square"` or `"noise"`.
---@field rate integer Steps per second: the step of `tick` and `sample` (default 60).
---@field steps integer 0: smooth; n > 1: the shape takes n levels.
---@field time number The oscillator's time in seconds.
---@field values number[] The values the last `sample` filled.
---@field value fun(self: zek.lfo, t?: number): number The value at time t, or now; time does not move.
---@field tick fun(self: zek.lfo, n?: integer): number The value now; then time moves on n steps (default 1).
---@field sample fun(self: zek.lfo, n: integer): integer Fills `values` with n values (at most 1024) from now, one step apart; time does not move. Returns n.
---@field reset fun(self: zek.lfo, t?: number) Time back to t (default 0).
---@field snapshot fun(self: zek.lfo): number[]|number|nil A copy of the sampled values (nil before any `sample`).

---A matrix operator cell by cell: one input and `val`, or two inputs. From a script `op:matrixcalc({a, b}, out)`: more than two inputs or one output are refused; an input that shares data with the output (the output itself, or a view of it) reads as it was when the call began. The box computes on `zek_matrix NAME` into its left inlet (a name into the right inlet is the second input) and sends `zek_matrix OUT` out of its right outlet.
---@class zek.op: zek.proxy
---@field op string `+`, `-`, `*`, `/`, `min`, `max` or `abs`.
---@field val number[] One value, or one per plane, for a one-input calculation.

---Fills its outputs with random values: 0 to 255 for `char`, 0 to 2^31 − 1 for `long`, 0 up to (not including) 1 for floats. The box makes its own output of the shape its arguments give and fills it on `bang`. Each value comes from the seed, the outputs filled since it was set and the element's place in its matrix (cells in index order, planes inside), so a seed gives the same matrix on any number of threads and into a view as into a matrix of the view's shape. (Before the values were counter-based, `char`, `long` and `float32` matrices of a seed held other values; `float64` ones hold the same.)
---@class zek.noise: zek.proxy
---@field seed integer Setting it starts the sequence again.

---A matrix in another type and plane count: `conv:matrixcalc(a, out)` makes out the size of a, of the type and planes the attributes give (or out's own where they are unset), and fills it. `char` 0 to 255 and floats 0 to 1 scale into each other (a float to `char` rounds to nearest and clamps; NaN gives 0); other pairs keep the value (`long` to `char` saturates, floats to `long` truncate and saturate). Planes past the input's are 0; fewer planes keep the first ones. The box converts `zek_matrix NAME` into its own output and sends `zek_matrix OUT`.
---@class zek.convert: zek.proxy
---@field type string `char`, `long`, `float32` or `float64`; empty (the default): the output's own.
---@field planecount integer 1 to 32; 0 (the default): the output's own.

---A view of a region of a matrix; from a script use `zek.submatrix()` (see [zek](zek.md#zeksubmatrix)). The box views the matrix of each `zek_matrix NAME` and sends its view's name.
---@class zek.submatrix: zek.proxy

---A box holding a matrix; from a script use `zek.matrix(...)`. `zek_matrix NAME` copies that matrix in; `bang` sends `zek_matrix NAME`; `getcell X Y` sends the cell's planes out of the dump outlet.
---@class zek.matrix: zek.proxy

---Pictures from image files into matrices and back. `img:read("photo.png")` decodes a PNG, JPEG, WebP, TIFF or BMP file found along the search path (an absolute name as it is); `img:matrixcalc({}, m)` then fills m: 4 planes of `char` (red, green, blue, alpha; 0 to 255) of the picture's size, or m's own type (`float32` and `float64` 0 to 1, `long` 0 to 255) and plane count when that is 1 (grey) or 3 (red, green, blue). A PNG of 16 bits a sample fills `float32` and `float64` matrices at its full precision (`char` and `long` get the nearest byte); pictures are written at 8 bits. **Row 0 is the picture's bottom row**, as OpenGL counts: a `zek.gl.texture` of m drawn with t = 0 at the bottom stands upright; `m:getcell(x, y)` is the pixel x from the left, y from the bottom. A matrix given as input (`img:matrixcalc(m, {})`) becomes the picture; `img:write("out.png")` saves the picture held, `img:write("out.png", m)` a matrix (1 or 2 dimensions, 1, 3 or 4 planes of any type), as PNG or, for `.jpg`/`.jpeg`, JPEG, into a new file renamed over the old one when whole. A file that is missing, damaged, no picture or larger than 32768 on a side posts an error and keeps the picture held. The box reads on `read FILE` and sends `zek_matrix NAME` of its own matrix, again on `bang`; `zek_matrix NAME` in becomes the picture and goes on.
---@class zek.image: zek.proxy
---@field file string The file of the picture held, as found (read only).
---@field width integer The picture's width in pixels (read only; 0 before one is read).
---@field height integer The picture's height in pixels (read only).
---@field dim integer[] {width, height}: the size pictures are scaled to as they are read (area averaging down, bicubic up); {0, 0}, the default, keeps the file's.
---@field read fun(self: zek.image, file: string) Reads the file into the picture held.
---@field write fun(self: zek.image, file: string, matrix?: string|zek.proxy) Writes the picture held, or the matrix, as PNG or JPEG (by the name's ending).

---A video file played into matrices, frame-exact. `mov:read("clip.mp4")` opens a movie found along the search path (any container and codec of the host's FFmpeg) and plays it from frame 0; each `mov:matrixcalc({}, m)` (the box: each `bang`) puts the frame due at the clock of the render context into m, as `zek.image` puts pictures (4 planes of `char`, row 0 at the bottom, or m's type). The clock is the context's `time`: the wall clock in a window, 1 / `--fps` a frame headless, so a headless run shows frame n − 1 at frame n of a movie of the run's rate, the same on every run. A thread of the host decodes ahead (a third of a second of 1080p, more of smaller frames), on through the loop; backwards it decodes each group of pictures once and hands its frames out last first, so playing backwards costs about what playing forwards does. On the wall clock the movie starts when its first frame is decoded, with a few frames' head start, and a caller asking once a frame meets every frame once. Scripts and matrices stay on the main loop. Seeking is exact: setting `frame` or `position` shows that frame at the next calculation; outside the movie it posts an error and changes nothing.
---@class zek.movie: zek.proxy
---@field file string The movie's file, as found (read only).
---@field framecount integer Frames in the movie (read only).
---@field duration number Seconds: `framecount` / `fps` (read only).
---@field fps number The movie's frames a second (read only).
---@field width integer The frames' width as they come out (read only).
---@field height integer The frames' height (read only).
---@field playing integer 1 while playing (read only); a movie that does not loop stops at its end.
---@field late integer Frames that were not decoded yet when they were due, since the last `read` (read only).
---@field loop integer 1 (the default): from the end back to the start (or the other way when playing backwards); 0: stop at the end.
---@field rate number Seconds of the movie a second (default 1); negative plays backwards, 0 holds the frame.
---@field frame integer The frame last put out (from 0); setting it goes there.
---@field position number The time of that frame in seconds; setting it goes to the frame at that time.
---@field context string The render context whose clock it follows; empty (the default): the first context.
---@field dim integer[] {width, height}: the size frames are scaled to, from the next frame put out on; {0, 0} keeps the movie's.
---@field read fun(self: zek.movie, file: string) Opens the movie and plays it from frame 0.
---@field play fun(self: zek.movie) Plays on from the frame shown (from the start again when it stopped at the end).
---@field stop fun(self: zek.movie) Holds the frame shown.

