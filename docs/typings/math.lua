---@meta
-- Made by docs/generate.lua from docs/functions.lua: edit those, not this file.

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

---Two-element vectors `{x, y}`.
vec2 = {}

---a + b.
---@param a vec2
---@param b vec2
---@return vec2
function vec2.add(a, b) end

---a − b.
---@param a vec2
---@param b vec2
---@return vec2
function vec2.sub(a, b) end

---Element by element product.
---@param a vec2
---@param b vec2
---@return vec2
function vec2.mult(a, b) end

---a · s.
---@param a vec2
---@param s number
---@return vec2
function vec2.scale(a, s) end

---a / s.
---@param a vec2
---@param s number
---@return vec2
function vec2.div(a, s) end

---a + b, as a new table (a is not changed).
---@param a vec2
---@param b vec2
---@return vec2
function vec2.accum_add(a, b) end

---a − b, as a new table.
---@param a vec2
---@param b vec2
---@return vec2
function vec2.accum_sub(a, b) end

---a · s, as a new table.
---@param a vec2
---@param s number
---@return vec2
function vec2.accum_scale(a, s) end

---−a.
---@param a vec2
---@return vec2
function vec2.negate(a) end

---a scaled to length 1; a (near) zero vector gives {2^-52, y}.
---@param a vec2
---@return vec2
function vec2.normalize(a) end

---Length.
---@param a vec2
---@return number
function vec2.mag(a) end

---Squared length.
---@param a vec2
---@return number
function vec2.mag_sqr(a) end

---Dot product.
---@param a vec2
---@param b vec2
---@return number
function vec2.dot(a, b) end

---Element-wise maximum. (vec2 has no `min`.)
---@param a vec2
---@param b vec2
---@return vec2
function vec2.max(a, b) end

---a·(1 − t) + b·t. Note t comes first.
---@param t number
---@param a vec2
---@param b vec2
---@return vec2
function vec2.lerp(t, a, b) end

---1 when every element is equal within 1e-6 (relative for large values), else 0.
---@param a vec2
---@param b vec2
---@return integer
function vec2.equal(a, b) end

---The opposite of `equal`: 1 or 0.
---@param a vec2
---@param b vec2
---@return integer
function vec2.not_equal(a, b) end

---Three-element vectors `{x, y, z}`.
vec3 = {}

---a + b.
---@param a vec3
---@param b vec3
---@return vec3
function vec3.add(a, b) end

---a − b.
---@param a vec3
---@param b vec3
---@return vec3
function vec3.sub(a, b) end

---Element by element product.
---@param a vec3
---@param b vec3
---@return vec3
function vec3.mult(a, b) end

---a · s.
---@param a vec3
---@param s number
---@return vec3
function vec3.scale(a, s) end

---a / s.
---@param a vec3
---@param s number
---@return vec3
function vec3.div(a, s) end

---a + b, as a new table.
---@param a vec3
---@param b vec3
---@return vec3
function vec3.accum_add(a, b) end

---a − b, as a new table.
---@param a vec3
---@param b vec3
---@return vec3
function vec3.accum_sub(a, b) end

---a · s, as a new table.
---@param a vec3
---@param s number
---@return vec3
function vec3.accum_scale(a, s) end

---−a.
---@param a vec3
---@return vec3
function vec3.negate(a) end

---a scaled to length 1; a zero vector stays as it is.
---@param a vec3
---@return vec3
function vec3.normalize(a) end

---Length.
---@param a vec3
---@return number
function vec3.mag(a) end

---Squared length.
---@param a vec3
---@return number
function vec3.mag_sqr(a) end

---Dot product.
---@param a vec3
---@param b vec3
---@return number
function vec3.dot(a, b) end

---Element-wise maximum.
---@param a vec3
---@param b vec3
---@return vec3
function vec3.max(a, b) end

---Element-wise minimum.
---@param a vec3
---@param b vec3
---@return vec3
function vec3.min(a, b) end

---a·(1 − t) + b·t.
---@param t number
---@param a vec3
---@param b vec3
---@return vec3
function vec3.lerp(t, a, b) end

---1 or 0 (see the conventions).
---@param a vec3
---@param b vec3
---@return integer
function vec3.equal(a, b) end

---1 or 0.
---@param a vec3
---@param b vec3
---@return integer
function vec3.not_equal(a, b) end

---a + b · s.
---@param a vec3
---@param b vec3
---@param s number
---@return vec3
function vec3.madd(a, b, s) end

---Cross product a × b.
---@param a vec3
---@param b vec3
---@return vec3
function vec3.cross(a, b) end

---a mirrored at the plane whose normal is b (GLSL's `reflect(a, normalize(b))`); a zero b leaves a as it is.
---@param a vec3
---@param b vec3
---@return vec3
function vec3.reflect(a, b) end

---a with its part along b removed (a zero b leaves a alone).
---@param a vec3
---@param b vec3
---@return vec3
function vec3.orthogonalize(a, b) end

---As orthogonalize, then of length 1.
---@param a vec3
---@param b vec3
---@return vec3
function vec3.orthonormalize(a, b) end

---Unit normal of the triangle a, b, c: normalize((c − a) × (b − a)).
---@param a vec3
---@param b vec3
---@param c vec3
---@return vec3
function vec3.normal(a, b, c) end

---`cubemap_normal(face, x, y, size)`: the unit direction through the centre of texel (x, y) of cube-map face `face` (0 to 5: +X, −X, +Y, −Y, +Z, −Z, in OpenGL's order and orientation) of size × size texels; a face outside 0 to 5 or a size below 1 gives {0, 0, 0}.
---@param face integer
---@param x integer
---@param y integer
---@param size integer
---@return vec3
function vec3.cubemap_normal(face, x, y, size) end

---The first point where the line through p1 and p2 (unbounded, in the direction p1 to p2) meets the sphere of centre c and radius r: `true, point`, or `false, nil`.
---@param p1 vec3
---@param p2 vec3
---@param c vec3
---@param r number
---@return boolean
---@return vec3?
function vec3.intersect_line_sphere(p1, p2, c, r) end

---The image of the x axis under q read as {x, y, z, w} (scalar last).
---@param q vec4
---@return vec3
function vec3.axisx_from_quat(q) end

---The image of the y axis, q as {x, y, z, w}.
---@param q vec4
---@return vec3
function vec3.axisy_from_quat(q) end

---The image of the z axis, q as {x, y, z, w}.
---@param q vec4
---@return vec3
function vec3.axisz_from_quat(q) end

---v rotated by angle **degrees** about axis.
---@param v vec3
---@param angle number
---@param axis vec3
---@return vec3
function vec3.transform_axisangle(v, angle, axis) end

---The row vector v times m (v·M).
---@param v vec3
---@param m mat3
---@return vec3
function vec3.mult_mat3(v, m) end

---The mean of three points.
---@param a vec3
---@param b vec3
---@param c vec3
---@return vec3
function vec3.centroid3(a, b, c) end

---The mean of four points.
---@param a vec3
---@param b vec3
---@param c vec3
---@param d vec3
---@return vec3
function vec3.centroid4(a, b, c, d) end

---w1·a + w2·b + w3·c + w4·d (not divided by the weights' sum).
---@param w vec4
---@param a vec3
---@param b vec3
---@param c vec3
---@param d vec3
---@return vec3
function vec3.centroid4_weight(w, a, b, c, d) end

---Four-element vectors `{x, y, z, w}`.
vec4 = {}

---a + b.
---@param a vec4
---@param b vec4
---@return vec4
function vec4.add(a, b) end

---a − b.
---@param a vec4
---@param b vec4
---@return vec4
function vec4.sub(a, b) end

---Element by element product.
---@param a vec4
---@param b vec4
---@return vec4
function vec4.mult(a, b) end

---a · s.
---@param a vec4
---@param s number
---@return vec4
function vec4.scale(a, s) end

---a / s.
---@param a vec4
---@param s number
---@return vec4
function vec4.div(a, s) end

---a + b, as a new table.
---@param a vec4
---@param b vec4
---@return vec4
function vec4.accum_add(a, b) end

---a − b, as a new table.
---@param a vec4
---@param b vec4
---@return vec4
function vec4.accum_sub(a, b) end

---a · s, as a new table.
---@param a vec4
---@param s number
---@return vec4
function vec4.accum_scale(a, s) end

---−a.
---@param a vec4
---@return vec4
function vec4.negate(a) end

---a scaled to length 1.
---@param a vec4
---@return vec4
function vec4.normalize(a) end

---Length.
---@param a vec4
---@return number
function vec4.mag(a) end

---Squared length.
---@param a vec4
---@return number
function vec4.mag_sqr(a) end

---Dot product.
---@param a vec4
---@param b vec4
---@return number
function vec4.dot(a, b) end

---Element-wise maximum.
---@param a vec4
---@param b vec4
---@return vec4
function vec4.max(a, b) end

---Element-wise minimum.
---@param a vec4
---@param b vec4
---@return vec4
function vec4.min(a, b) end

---a·(1 − t) + b·t.
---@param t number
---@param a vec4
---@param b vec4
---@return vec4
function vec4.lerp(t, a, b) end

---1 or 0.
---@param a vec4
---@param b vec4
---@return integer
function vec4.equal(a, b) end

---1 or 0.
---@param a vec4
---@param b vec4
---@return integer
function vec4.not_equal(a, b) end

---The row vector v times m (v·M).
---@param v vec4
---@param m mat4
---@return vec4
function vec4.mult_mat4(v, m) end

---Quaternions `{w, x, y, z}`, scalar first.
quat = {}

---a + b.
---@param a quat
---@param b quat
---@return quat
function quat.add(a, b) end

---Hamilton product a·b: rotating by the result applies b, then a.
---@param a quat
---@param b quat
---@return quat
function quat.mult(a, b) end

---q · s.
---@param q quat
---@param s number
---@return quat
function quat.scale(q, s) end

---q / s.
---@param q quat
---@param s number
---@return quat
function quat.div(q, s) end

---Four-component dot product.
---@param a quat
---@param b quat
---@return number
function quat.dot(a, b) end

---Norm.
---@param q quat
---@return number
function quat.mag(q) end

---Squared norm.
---@param q quat
---@return number
function quat.mag_sqr(q) end

---−q.
---@param q quat
---@return quat
function quat.negate(q) end

---q of norm 1.
---@param q quat
---@return quat
function quat.normalize(q) end

---The conjugate {w, −x, −y, −z}.
---@param q quat
---@return quat
function quat.conj(q) end

---Element-wise maximum.
---@param a quat
---@param b quat
---@return quat
function quat.max(a, b) end

---Element-wise minimum.
---@param a quat
---@param b quat
---@return quat
function quat.min(a, b) end

---1 or 0.
---@param a quat
---@param b quat
---@return integer
function quat.equal(a, b) end

---1 or 0.
---@param a quat
---@param b quat
---@return integer
function quat.not_equal(a, b) end

---Spherical interpolation from a (t = 0) to b (t = 1) along the shorter arc; a unit result.
---@param t number
---@param a quat
---@param b quat
---@return quat
function quat.slerp(t, a, b) end

---The rotation by angle **radians** about axis.
---@param axis vec3
---@param angle number
---@return quat
function quat.from_axisangle(axis, angle) end

---The rotation of a rotation matrix.
---@param m mat3
---@return quat
function quat.from_mat3(m) end

---The rotation of the upper 3 × 3 of a mat4.
---@param m mat4
---@return quat
function quat.from_mat4(m) end

---Three angles in **degrees** about x, y and z: the product qy(e2)·qx(e1)·qz(e3). `quat.from_euler({90, 0, 0})` is {0.7071, 0.7071, 0, 0}.
---@param e vec3
---@return quat
function quat.from_euler(e) end

---The image of the x axis under q.
---@param q quat
---@return vec3
function quat.x_axis(q) end

---3 × 3 matrices of 9 numbers, column-major.
mat3 = {}

---a + b.
---@param a mat3
---@param b mat3
---@return mat3
function mat3.add(a, b) end

---a + b, as a new table.
---@param a mat3
---@param b mat3
---@return mat3
function mat3.accum_add(a, b) end

---a − b, as a new table.
---@param a mat3
---@param b mat3
---@return mat3
function mat3.accum_sub(a, b) end

---a · s, as a new table.
---@param a mat3
---@param s number
---@return mat3
function mat3.accum_scale(a, s) end

---The product a·b.
---@param a mat3
---@param b mat3
---@return mat3
function mat3.mult(a, b) end

---M·v.
---@param m mat3
---@param v vec3
---@return vec3
function mat3.mult_vec3(m, v) end

---*In place*: m becomes −m.
---@param m mat3
function mat3.negate(m) end

---*In place*: m is transposed.
---@param m mat3
function mat3.transpose(m) end

---The transpose as a new table.
---@param m mat3
---@return mat3
function mat3.get_transpose(m) end

---The inverse; a singular matrix gives the identity.
---@param m mat3
---@return mat3
function mat3.get_inverse(m) end

---The determinant.
---@param m mat3
---@return number
function mat3.determinant(m) end

---Column i (from 0). **Index first.** Errors begin with a blank.
---@param i integer
---@param m mat3
---@return vec3
function mat3.get_col(i, m) end

---*In place, on its third argument*: column i of m becomes v. **Vector first, matrix last.** Errors begin with a blank.
---@param v vec3
---@param i integer
---@param m mat3
function mat3.set_col(v, i, m) end

---Row i (from 0). Index first.
---@param i integer
---@param m mat3
---@return vec3
function mat3.get_row(i, m) end

---*In place*: row i of m becomes v. Errors begin with a blank.
---@param m mat3
---@param i integer
---@param v vec3
function mat3.set_row(m, i, v) end

---The upper 3 × 3 of a mat4.
---@param m mat4
---@return mat3
function mat3.from_mat4(m) end

---The rotation matrix of q.
---@param q quat
---@return mat3
function mat3.from_quat(q) end

---The rotation by angle **radians** about axis.
---@param axis vec3
---@param angle number
---@return mat3
function mat3.from_axisangle(axis, angle) end

---The shortest rotation that turns the direction of u into that of v; parallel or zero vectors give the identity, opposite ones a half turn.
---@param u vec3
---@param v vec3
---@return mat3
function mat3.from_uv(u, v) end

---Posts three console lines, one row each ("%f %f %f").
---@param m mat3
function mat3.print(m) end

---4 × 4 matrices of 16 numbers, column-major.
mat4 = {}

---a + b.
---@param a mat4
---@param b mat4
---@return mat4
function mat4.add(a, b) end

---a + b, as a new table.
---@param a mat4
---@param b mat4
---@return mat4
function mat4.accum_add(a, b) end

---The product a·b (as `gl.MultMatrix(b)` after `gl.LoadMatrix(a)`).
---@param a mat4
---@param b mat4
---@return mat4
function mat4.mult(a, b) end

---M·v.
---@param m mat4
---@param v vec4
---@return vec4
function mat4.mult_vec4(m, v) end

---*In place*: m becomes −m.
---@param m mat4
function mat4.negate(m) end

---*In place*: m is transposed.
---@param m mat4
function mat4.transpose(m) end

---The transpose as a new table.
---@param m mat4
---@return mat4
function mat4.get_transpose(m) end

---The inverse; a singular matrix gives the identity.
---@param m mat4
---@return mat4
function mat4.get_inverse(m) end

---The inverse of a matrix of rotation and translation only: [Rᵀ −Rᵀt; 0 1], cheaper than `get_inverse`.
---@param m mat4
---@return mat4
function mat4.get_inverse_rot_trans(m) end

---Elements 13, 14, 15.
---@param m mat4
---@return vec3
function mat4.get_translation(m) end

---*In place*: the translation of m becomes v.
---@param m mat4
---@param v vec3
function mat4.set_translation(m, v) end

---The lengths of the first three columns.
---@param m mat4
---@return vec3
function mat4.get_scale(m) end

---*In place*: each of the first three columns rescaled to the length in v (a negative one flips it; a zero column becomes that length along its own axis).
---@param m mat4
---@param v vec3
function mat4.set_scale(m, v) end

---Column i (from 0). **Matrix first** (unlike `get_row`).
---@param m mat4
---@param i integer
---@return vec4
function mat4.get_col(m, i) end

---*In place*: column i of m becomes v.
---@param m mat4
---@param i integer
---@param v vec4
function mat4.set_col(m, i, v) end

---Row i (from 0). **Index first.**
---@param i integer
---@param m mat4
---@return vec4
function mat4.get_row(i, m) end

---*In place*: row i of m becomes v.
---@param m mat4
---@param i integer
---@param v vec4
function mat4.set_row(m, i, v) end

---The mat3 in the upper 3 × 3 of an identity.
---@param m mat3
---@return mat4
function mat4.from_mat3(m) end

---The rotation matrix of q.
---@param q quat
---@return mat4
function mat4.from_quat(q) end

---The rotation by angle **radians** about axis.
---@param axis vec3
---@param angle number
---@return mat4
function mat4.from_axisangle(axis, angle) end

---As `mat3.from_uv`, in a mat4.
---@param u vec3
---@param v vec3
---@return mat4
function mat4.from_uv(u, v) end

---The viewing matrix of `glu.LookAt`.
---@param eye vec3
---@param center vec3
---@param up vec3
---@return mat4
function mat4.look_at(eye, center, up) end

---The matrix of `gl.Ortho`; an empty volume gives the identity.
---@param left number
---@param right number
---@param bottom number
---@param top number
---@param near number
---@param far number
---@return mat4
function mat4.ortho(left, right, bottom, top, near, far) end

---The matrix of `gl.Frustum`.
---@param left number
---@param right number
---@param bottom number
---@param top number
---@param near number
---@param far number
---@return mat4
function mat4.frustum(left, right, bottom, top, near, far) end

---The matrix of `glu.Perspective` (fovy in degrees).
---@param fovy number
---@param aspect number
---@param near number
---@param far number
---@return mat4
function mat4.perspective(fovy, aspect, near, far) end

---Posts four console lines, one row each ("%f %f %f %f").
---@param m mat4
function mat4.print(m) end

