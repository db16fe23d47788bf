---@meta
-- Made by docs/generate.lua from docs/functions.lua: edit those, not this file.

---GLU's camera and projection functions.
glu = {}

---gluPerspective: field of view in degrees.
---@param fovy number
---@param aspect number
---@param zNear number
---@param zFar number
function glu.Perspective(fovy, aspect, zNear, zFar) end

---gluOrtho2D.
---@param left number
---@param right number
---@param bottom number
---@param top number
function glu.Ortho2D(left, right, bottom, top) end

---gluLookAt: all nine numbers are needed.
---@param eyeX number
---@param eyeY number
---@param eyeZ number
---@param centerX number
---@param centerY number
---@param centerZ number
---@param upX number
---@param upY number
---@param upZ number
function glu.LookAt(eyeX, eyeY, eyeZ, centerX, centerY, centerZ, upX, upY, upZ) end

---The sixteen constants below by name. Changing it does not change the fields.
---@type table<string, integer>
glu.enums = {}

---@type integer
glu.AUTO_LOAD_MATRIX = 100200

---@type integer
glu.CULLING = 100201

---@type integer
glu.DISPLAY_MODE = 100204

---@type integer
glu.ERROR = 100103

---@type integer
glu.FILL = 100012

---@type integer
glu.OUTLINE_PATCH = 100241

---@type integer
glu.OUTLINE_POLYGON = 100240

---@type integer
glu.PATH_LENGTH = 100215

---@type integer
glu.SAMPLING_TOLERANCE = 100203

---@type integer
glu.FALSE = 0

---@type integer
glu.MAP2_COLOR_4 = 3504

---@type integer
glu.MAP2_NORMAL = 3506

---@type integer
glu.MAP2_TEXTURE_COORD_2 = 3508

---@type integer
glu.MAP2_VERTEX_3 = 3511

---@type integer
glu.MAP2_VERTEX_4 = 3512

---@type integer
glu.TRUE = 1

