/* zek_matrix.h: the host's matrices, matrix lists and matrix operators.
 *
 * A matrix (zektor class "zek_matrix") is a grid of cells of one element type,
 * 1 to ZEK_MATRIX_MAX_DIMS dimensions, 1 to ZEK_MATRIX_MAX_PLANES planes per
 * cell. Its description is a t_zek_matrix_info; its element data is reached
 * with "getdata". Cells of dimension 0 are packed (planes × element size
 * apart); every later dimension has its own byte stride, and rows (dimension
 * 1) are padded to ZEK_MATRIX_ROW_ALIGN bytes: always step rows by
 * dimstride[1], never by dim[0] × the cell size.
 *
 * Messages of "zek_matrix", sent with zek_object_method (pointer-sized words):
 *   "getinfo"    (t_zek_matrix_info *)  fills the description; 0 on success
 *   "setinfo"    (t_zek_matrix_info *)  new type, planes and size: data made anew, cleared
 *   "setinfo_ex" (t_zek_matrix_info *)  as setinfo; with ZEK_MATRIX_DATA_REFERENCE in the
 *                                       flags the matrix makes no data: it takes the dims and
 *                                       strides given (0 strides are computed) and holds no
 *                                       data until "data"
 *   "getdata"    ()                     the element data, or NULL
 *   "data"       (void *)               a reference matrix's data: NULL, or a pointer into
 *                                       the data of a live matrix with room for the whole
 *                                       extent the description gives; refused otherwise
 *   "freedata"   ()                     drops the data (size 0, data NULL)
 *   "lock"       (long)                 sets the lock state, returns the previous one
 *   "register"   (symbol *)             registers the matrix under the name and returns it;
 *                                       NULL (and a console error) when another object has
 *                                       the name, which it keeps
 *   "class_zek_matrix" ()               non-NULL: tells a matrix from other objects
 *   "getmatrix"  ()                     the matrix itself (as a wrapper answers its matrix)
 *   "clear"      ()                     every element 0
 *   "setcell"    (symbol *, long ac, atom *av)  typed: coordinates, one per dimension, then
 *                                       the values of planes 0, 1, ...; missing planes keep
 *                                       theirs
 *   "setall"     (symbol *, long ac, atom *av)  typed: plane values given to every cell (one
 *                                       value: every plane)
 *   "getcell"    (symbol *, long ac, atom *av, atom *rv)  typed: coordinates; the result is
 *                                       a number (one plane) or an object whose value
 *                                       ("getvalueof") is the planes, which the caller frees
 * The attributes "name" (read-only), "type", "planecount" and "dim" describe it; setting
 * one of the last three resizes the matrix (data cleared).
 *
 * A reference matrix (a view) never outlives what it refers to: when the matrix whose data
 * it shows is freed, resized or drops its data, the view drops its data pointer and its
 * dims read 0 until it is given data again.
 *
 * "zek_matrix_wrapper" owns one matrix: zek_object_new(gensym("zek_matrix_wrapper"),
 * selector, count, atoms) with the atoms [name] planecount type dim0 [dim1 ...] (each may be
 * left off from the end: 4 planes of char, 1 × 1). The matrix is registered under name, or
 * under a unique name. It answers "getmatrix", has the matrix's attributes (name read-only)
 * and forwards "clear", "setall", "setcell" and "getcell" to it. Bad atoms give a console
 * error and no object.
 *
 * "zek_linklist": a list of object pointers. "append" (object), "getsize" () the count,
 * "getindex" (long i) the member or NULL, "chuck" () frees the list but not its members.
 *
 * A matrix operator's class carries the adornment _zek_sym_zek_mop (a t_zek_mop) and the
 * private method "matrix_calc" (input list, output list), which returns 0 on success. An
 * operator given too few matrices, or matrices it cannot use, posts a console error and
 * changes nothing. The host's operators: "zek_submatrix" (box "zek.submatrix"), "zek_noise"
 * ("zek.noise") and "zek_op" ("zek.op").
 *
 * Boxes of matrices speak the message "zek_matrix <name>": an operator box calculates into
 * its own output matrix on its left inlet and sends that matrix's name out of its left
 * outlet; "zek.matrix" copies a matrix it is sent and sends its own on bang.
 */
#ifndef ZEK_MATRIX_H
#define ZEK_MATRIX_H

#include "host/zeklib.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ZEK_MATRIX_MAX_DIMS 32
#define ZEK_MATRIX_MAX_PLANES 32
#define ZEK_MATRIX_ROW_ALIGN 16
/* The most bytes of data one matrix holds. */
#define ZEK_MATRIX_MAX_BYTES (1L << 30)

/* Description flags. */
#define ZEK_MATRIX_DATA_REFERENCE 4 /* the data belongs to another matrix */

typedef struct zek_matrix_info {
  long size;    /* bytes of data */
  symbol *type; /* _zek_sym_char (unsigned byte), _zek_sym_long (32-bit signed),
                   _zek_sym_float32, _zek_sym_float64 */
  long flags;
  long dimcount;
  long dim[ZEK_MATRIX_MAX_DIMS];       /* cells; dimensions past dimcount read 1 */
  long dimstride[ZEK_MATRIX_MAX_DIMS]; /* bytes from one cell to the next */
  long planecount;
} t_zek_matrix_info;

/* 4 planes of char, 1 × 1, strides for that, no flags. */
TAVO_API t_tavo_err zek_matrix_info_default(t_zek_matrix_info *info);
/* Bytes of one element of a matrix type; 0 for anything else. */
TAVO_API long zek_matrix_type_size(symbol *type);

/* The matrix-operator adornment: how many inputs and outputs a calc takes. */
typedef struct zek_mop {
  long inputs;
  long outputs;
} t_zek_mop;

#ifdef __cplusplus
}
#endif

#endif
