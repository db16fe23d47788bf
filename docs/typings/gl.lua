---@meta
-- Made by docs/generate.lua from docs/functions.lua: edit those, not this file.

---An OpenGL enumerant: its name without the GL_ prefix ("DEPTH_TEST") or its number (2929).
---@alias gl.enum
---| integer
---| "VERSION_1_1"
---| "VERSION_1_2"
---| "VERSION_1_3"
---| "VERSION_1_4"
---| "VERSION_1_5"
---| "ACCUM"
---| "LOAD"
---| "RETURN"
---| "MULT"
---| "ADD"
---| "NEVER"
---| "LESS"
---| "EQUAL"
---| "LEQUAL"
---| "GREATER"
---| "NOTEQUAL"
---| "GEQUAL"
---| "ALWAYS"
---| "CURRENT_BIT"
---| "POINT_BIT"
---| "LINE_BIT"
---| "POLYGON_BIT"
---| "POLYGON_STIPPLE_BIT"
---| "PIXEL_MODE_BIT"
---| "LIGHTING_BIT"
---| "FOG_BIT"
---| "DEPTH_BUFFER_BIT"
---| "ACCUM_BUFFER_BIT"
---| "STENCIL_BUFFER_BIT"
---| "VIEWPORT_BIT"
---| "TRANSFORM_BIT"
---| "ENABLE_BIT"
---| "COLOR_BUFFER_BIT"
---| "HINT_BIT"
---| "EVAL_BIT"
---| "LIST_BIT"
---| "TEXTURE_BIT"
---| "SCISSOR_BIT"
---| "ALL_ATTRIB_BITS"
---| "POINTS"
---| "LINES"
---| "LINE_LOOP"
---| "LINE_STRIP"
---| "TRIANGLES"
---| "TRIANGLE_STRIP"
---| "TRIANGLE_FAN"
---| "QUADS"
---| "QUAD_STRIP"
---| "POLYGON"
---| "ZERO"
---| "ONE"
---| "SRC_COLOR"
---| "ONE_MINUS_SRC_COLOR"
---| "SRC_ALPHA"
---| "ONE_MINUS_SRC_ALPHA"
---| "DST_ALPHA"
---| "ONE_MINUS_DST_ALPHA"
---| "DST_COLOR"
---| "ONE_MINUS_DST_COLOR"
---| "SRC_ALPHA_SATURATE"
---| "TRUE"
---| "FALSE"
---| "CLIP_PLANE0"
---| "CLIP_PLANE1"
---| "CLIP_PLANE2"
---| "CLIP_PLANE3"
---| "CLIP_PLANE4"
---| "CLIP_PLANE5"
---| "BYTE"
---| "UNSIGNED_BYTE"
---| "SHORT"
---| "UNSIGNED_SHORT"
---| "INT"
---| "UNSIGNED_INT"
---| "FLOAT"
---| "2_BYTES"
---| "3_BYTES"
---| "4_BYTES"
---| "DOUBLE"
---| "NONE"
---| "FRONT_LEFT"
---| "FRONT_RIGHT"
---| "BACK_LEFT"
---| "BACK_RIGHT"
---| "FRONT"
---| "BACK"
---| "LEFT"
---| "FRONT_AND_BACK"
---| "AUX0"
---| "AUX1"
---| "AUX2"
---| "AUX3"
---| "NO_ERROR"
---| "INVALID_ENUM"
---| "INVALID_VALUE"
---| "INVALID_OPERATION"
---| "STACK_OVERFLOW"
---| "STACK_UNDERFLOW"
---| "OUT_OF_MEMORY"
---| "2D"
---| "3D"
---| "3D_COLOR"
---| "3D_COLOR_TEXTURE"
---| "4D_COLOR_TEXTURE"
---| "PASS_THROUGH_TOKEN"
---| "POINT_TOKEN"
---| "LINE_TOKEN"
---| "POLYGON_TOKEN"
---| "BITMAP_TOKEN"
---| "DRAW_PIXEL_TOKEN"
---| "COPY_PIXEL_TOKEN"
---| "LINE_RESET_TOKEN"
---| "EXP"
---| "EXP2"
---| "CW"
---| "CCW"
---| "COEFF"
---| "ORDER"
---| "DOMAIN"
---| "CURRENT_COLOR"
---| "CURRENT_INDEX"
---| "CURRENT_NORMAL"
---| "CURRENT_TEXTURE_COORDS"
---| "CURRENT_RASTER_COLOR"
---| "CURRENT_RASTER_INDEX"
---| "CURRENT_RASTER_TEXTURE_COORDS"
---| "CURRENT_RASTER_POSITION"
---| "CURRENT_RASTER_POSITION_VALID"
---| "CURRENT_RASTER_DISTANCE"
---| "POINT_SMOOTH"
---| "POINT_SIZE"
---| "POINT_SIZE_RANGE"
---| "POINT_SIZE_GRANULARITY"
---| "LINE_SMOOTH"
---| "LINE_WIDTH"
---| "LINE_WIDTH_RANGE"
---| "LINE_WIDTH_GRANULARITY"
---| "LINE_STIPPLE"
---| "LINE_STIPPLE_PATTERN"
---| "LINE_STIPPLE_REPEAT"
---| "LIST_MODE"
---| "MAX_LIST_NESTING"
---| "LIST_BASE"
---| "LIST_INDEX"
---| "POLYGON_MODE"
---| "POLYGON_SMOOTH"
---| "POLYGON_STIPPLE"
---| "EDGE_FLAG"
---| "CULL_FACE"
---| "CULL_FACE_MODE"
---| "FRONT_FACE"
---| "LIGHTING"
---| "LIGHT_MODEL_LOCAL_VIEWER"
---| "LIGHT_MODEL_TWO_SIDE"
---| "LIGHT_MODEL_AMBIENT"
---| "SHADE_MODEL"
---| "COLOR_MATERIAL_FACE"
---| "COLOR_MATERIAL_PARAMETER"
---| "COLOR_MATERIAL"
---| "FOG"
---| "FOG_INDEX"
---| "FOG_DENSITY"
---| "FOG_START"
---| "FOG_END"
---| "FOG_MODE"
---| "FOG_COLOR"
---| "DEPTH_RANGE"
---| "DEPTH_TEST"
---| "DEPTH_WRITEMASK"
---| "DEPTH_CLEAR_VALUE"
---| "DEPTH_FUNC"
---| "ACCUM_CLEAR_VALUE"
---| "STENCIL_TEST"
---| "STENCIL_CLEAR_VALUE"
---| "STENCIL_FUNC"
---| "STENCIL_VALUE_MASK"
---| "STENCIL_FAIL"
---| "STENCIL_PASS_DEPTH_FAIL"
---| "STENCIL_PASS_DEPTH_PASS"
---| "STENCIL_REF"
---| "STENCIL_WRITEMASK"
---| "MATRIX_MODE"
---| "NORMALIZE"
---| "VIEWPORT"
---| "MODELVIEW_STACK_DEPTH"
---| "PROJECTION_STACK_DEPTH"
---| "TEXTURE_STACK_DEPTH"
---| "MODELVIEW_MATRIX"
---| "PROJECTION_MATRIX"
---| "TEXTURE_MATRIX"
---| "ATTRIB_STACK_DEPTH"
---| "CLIENT_ATTRIB_STACK_DEPTH"
---| "ALPHA_TEST"
---| "ALPHA_TEST_FUNC"
---| "ALPHA_TEST_REF"
---| "DITHER"
---| "BLEND_DST"
---| "BLEND_SRC"
---| "BLEND"
---| "LOGIC_OP_MODE"
---| "LOGIC_OP"
---| "INDEX_LOGIC_OP"
---| "COLOR_LOGIC_OP"
---| "AUX_BUFFERS"
---| "DRAW_BUFFER"
---| "READ_BUFFER"
---| "SCISSOR_BOX"
---| "SCISSOR_TEST"
---| "INDEX_CLEAR_VALUE"
---| "INDEX_WRITEMASK"
---| "COLOR_CLEAR_VALUE"
---| "COLOR_WRITEMASK"
---| "INDEX_MODE"
---| "RGBA_MODE"
---| "DOUBLEBUFFER"
---| "STEREO"
---| "RENDER_MODE"
---| "PERSPECTIVE_CORRECTION_HINT"
---| "POINT_SMOOTH_HINT"
---| "LINE_SMOOTH_HINT"
---| "FOG_HINT"
---| "TEXTURE_GEN_S"
---| "TEXTURE_GEN_T"
---| "TEXTURE_GEN_R"
---| "TEXTURE_GEN_Q"
---| "PIXEL_MAP_I_TO_I"
---| "PIXEL_MAP_S_TO_S"
---| "PIXEL_MAP_I_TO_R"
---| "PIXEL_MAP_I_TO_G"
---| "PIXEL_MAP_I_TO_B"
---| "PIXEL_MAP_I_TO_A"
---| "PIXEL_MAP_R_TO_R"
---| "PIXEL_MAP_G_TO_G"
---| "PIXEL_MAP_B_TO_B"
---| "PIXEL_MAP_A_TO_A"
---| "PIXEL_MAP_I_TO_I_SIZE"
---| "PIXEL_MAP_S_TO_S_SIZE"
---| "PIXEL_MAP_I_TO_R_SIZE"
---| "PIXEL_MAP_I_TO_G_SIZE"
---| "PIXEL_MAP_I_TO_B_SIZE"
---| "PIXEL_MAP_I_TO_A_SIZE"
---| "PIXEL_MAP_R_TO_R_SIZE"
---| "PIXEL_MAP_G_TO_G_SIZE"
---| "PIXEL_MAP_B_TO_B_SIZE"
---| "PIXEL_MAP_A_TO_A_SIZE"
---| "UNPACK_SWAP_BYTES"
---| "UNPACK_LSB_FIRST"
---| "UNPACK_ROW_LENGTH"
---| "UNPACK_SKIP_ROWS"
---| "UNPACK_SKIP_PIXELS"
---| "UNPACK_ALIGNMENT"
---| "PACK_SWAP_BYTES"
---| "PACK_LSB_FIRST"
---| "PACK_ROW_LENGTH"
---| "PACK_SKIP_ROWS"
---| "PACK_SKIP_PIXELS"
---| "PACK_ALIGNMENT"
---| "MAP_COLOR"
---| "MAP_STENCIL"
---| "INDEX_SHIFT"
---| "INDEX_OFFSET"
---| "RED_SCALE"
---| "RED_BIAS"
---| "ZOOM_X"
---| "ZOOM_Y"
---| "GREEN_SCALE"
---| "GREEN_BIAS"
---| "BLUE_SCALE"
---| "BLUE_BIAS"
---| "ALPHA_SCALE"
---| "ALPHA_BIAS"
---| "DEPTH_SCALE"
---| "DEPTH_BIAS"
---| "MAX_EVAL_ORDER"
---| "MAX_LIGHTS"
---| "MAX_CLIP_PLANES"
---| "MAX_TEXTURE_SIZE"
---| "MAX_PIXEL_MAP_TABLE"
---| "MAX_ATTRIB_STACK_DEPTH"
---| "MAX_MODELVIEW_STACK_DEPTH"
---| "MAX_NAME_STACK_DEPTH"
---| "MAX_PROJECTION_STACK_DEPTH"
---| "MAX_TEXTURE_STACK_DEPTH"
---| "MAX_VIEWPORT_DIMS"
---| "MAX_CLIENT_ATTRIB_STACK_DEPTH"
---| "SUBPIXEL_BITS"
---| "INDEX_BITS"
---| "RED_BITS"
---| "GREEN_BITS"
---| "BLUE_BITS"
---| "ALPHA_BITS"
---| "DEPTH_BITS"
---| "STENCIL_BITS"
---| "ACCUM_RED_BITS"
---| "ACCUM_GREEN_BITS"
---| "ACCUM_BLUE_BITS"
---| "ACCUM_ALPHA_BITS"
---| "NAME_STACK_DEPTH"
---| "AUTO_NORMAL"
---| "MAP1_COLOR_4"
---| "MAP1_INDEX"
---| "MAP1_NORMAL"
---| "MAP1_TEXTURE_COORD_1"
---| "MAP1_TEXTURE_COORD_2"
---| "MAP1_TEXTURE_COORD_3"
---| "MAP1_TEXTURE_COORD_4"
---| "MAP1_VERTEX_3"
---| "MAP1_VERTEX_4"
---| "MAP2_COLOR_4"
---| "MAP2_INDEX"
---| "MAP2_NORMAL"
---| "MAP2_TEXTURE_COORD_1"
---| "MAP2_TEXTURE_COORD_2"
---| "MAP2_TEXTURE_COORD_3"
---| "MAP2_TEXTURE_COORD_4"
---| "MAP2_VERTEX_3"
---| "MAP2_VERTEX_4"
---| "MAP1_GRID_DOMAIN"
---| "MAP1_GRID_SEGMENTS"
---| "MAP2_GRID_DOMAIN"
---| "MAP2_GRID_SEGMENTS"
---| "TEXTURE_1D"
---| "TEXTURE_2D"
---| "FEEDBACK_BUFFER_POINTER"
---| "FEEDBACK_BUFFER_SIZE"
---| "FEEDBACK_BUFFER_TYPE"
---| "SELECTION_BUFFER_POINTER"
---| "SELECTION_BUFFER_SIZE"
---| "TEXTURE_WIDTH"
---| "TEXTURE_HEIGHT"
---| "TEXTURE_COMPONENTS"
---| "TEXTURE_INTERNAL_FORMAT"
---| "TEXTURE_BORDER_COLOR"
---| "TEXTURE_BORDER"
---| "DONT_CARE"
---| "FASTEST"
---| "NICEST"
---| "LIGHT0"
---| "LIGHT1"
---| "LIGHT2"
---| "LIGHT3"
---| "LIGHT4"
---| "LIGHT5"
---| "LIGHT6"
---| "LIGHT7"
---| "AMBIENT"
---| "DIFFUSE"
---| "SPECULAR"
---| "POSITION"
---| "SPOT_DIRECTION"
---| "SPOT_EXPONENT"
---| "SPOT_CUTOFF"
---| "CONSTANT_ATTENUATION"
---| "LINEAR_ATTENUATION"
---| "QUADRATIC_ATTENUATION"
---| "COMPILE"
---| "COMPILE_AND_EXECUTE"
---| "CLEAR"
---| "AND"
---| "AND_REVERSE"
---| "COPY"
---| "AND_INVERTED"
---| "NOOP"
---| "XOR"
---| "OR"
---| "NOR"
---| "EQUIV"
---| "INVERT"
---| "OR_REVERSE"
---| "COPY_INVERTED"
---| "OR_INVERTED"
---| "NAND"
---| "SET"
---| "EMISSION"
---| "SHININESS"
---| "AMBIENT_AND_DIFFUSE"
---| "COLOR_INDEXES"
---| "MODELVIEW"
---| "PROJECTION"
---| "TEXTURE"
---| "COLOR"
---| "DEPTH"
---| "STENCIL"
---| "COLOR_INDEX"
---| "STENCIL_INDEX"
---| "DEPTH_COMPONENT"
---| "RED"
---| "GREEN"
---| "BLUE"
---| "ALPHA"
---| "RGB"
---| "RGBA"
---| "LUMINANCE"
---| "LUMINANCE_ALPHA"
---| "BITMAP"
---| "POINT"
---| "LINE"
---| "FILL"
---| "RENDER"
---| "FEEDBACK"
---| "SELECT"
---| "FLAT"
---| "SMOOTH"
---| "KEEP"
---| "REPLACE"
---| "INCR"
---| "DECR"
---| "VENDOR"
---| "RENDERER"
---| "VERSION"
---| "EXTENSIONS"
---| "S"
---| "T"
---| "R"
---| "Q"
---| "MODULATE"
---| "DECAL"
---| "TEXTURE_ENV_MODE"
---| "TEXTURE_ENV_COLOR"
---| "TEXTURE_ENV"
---| "EYE_LINEAR"
---| "OBJECT_LINEAR"
---| "SPHERE_MAP"
---| "TEXTURE_GEN_MODE"
---| "OBJECT_PLANE"
---| "EYE_PLANE"
---| "NEAREST"
---| "LINEAR"
---| "NEAREST_MIPMAP_NEAREST"
---| "LINEAR_MIPMAP_NEAREST"
---| "NEAREST_MIPMAP_LINEAR"
---| "LINEAR_MIPMAP_LINEAR"
---| "TEXTURE_MAG_FILTER"
---| "TEXTURE_MIN_FILTER"
---| "TEXTURE_WRAP_S"
---| "TEXTURE_WRAP_T"
---| "CLAMP"
---| "REPEAT"
---| "CLIENT_PIXEL_STORE_BIT"
---| "CLIENT_VERTEX_ARRAY_BIT"
---| "CLIENT_ALL_ATTRIB_BITS"
---| "POLYGON_OFFSET_FACTOR"
---| "POLYGON_OFFSET_UNITS"
---| "POLYGON_OFFSET_POINT"
---| "POLYGON_OFFSET_LINE"
---| "POLYGON_OFFSET_FILL"
---| "ALPHA4"
---| "ALPHA8"
---| "ALPHA12"
---| "ALPHA16"
---| "LUMINANCE4"
---| "LUMINANCE8"
---| "LUMINANCE12"
---| "LUMINANCE16"
---| "LUMINANCE4_ALPHA4"
---| "LUMINANCE6_ALPHA2"
---| "LUMINANCE8_ALPHA8"
---| "LUMINANCE12_ALPHA4"
---| "LUMINANCE12_ALPHA12"
---| "LUMINANCE16_ALPHA16"
---| "INTENSITY"
---| "INTENSITY4"
---| "INTENSITY8"
---| "INTENSITY12"
---| "INTENSITY16"
---| "R3_G3_B2"
---| "RGB4"
---| "RGB5"
---| "RGB8"
---| "RGB10"
---| "RGB12"
---| "RGB16"
---| "RGBA2"
---| "RGBA4"
---| "RGB5_A1"
---| "RGBA8"
---| "RGB10_A2"
---| "RGBA12"
---| "RGBA16"
---| "TEXTURE_RED_SIZE"
---| "TEXTURE_GREEN_SIZE"
---| "TEXTURE_BLUE_SIZE"
---| "TEXTURE_ALPHA_SIZE"
---| "TEXTURE_LUMINANCE_SIZE"
---| "TEXTURE_INTENSITY_SIZE"
---| "PROXY_TEXTURE_1D"
---| "PROXY_TEXTURE_2D"
---| "TEXTURE_PRIORITY"
---| "TEXTURE_RESIDENT"
---| "TEXTURE_BINDING_1D"
---| "TEXTURE_BINDING_2D"
---| "TEXTURE_BINDING_3D"
---| "VERTEX_ARRAY"
---| "NORMAL_ARRAY"
---| "COLOR_ARRAY"
---| "INDEX_ARRAY"
---| "TEXTURE_COORD_ARRAY"
---| "EDGE_FLAG_ARRAY"
---| "VERTEX_ARRAY_SIZE"
---| "VERTEX_ARRAY_TYPE"
---| "VERTEX_ARRAY_STRIDE"
---| "NORMAL_ARRAY_TYPE"
---| "NORMAL_ARRAY_STRIDE"
---| "COLOR_ARRAY_SIZE"
---| "COLOR_ARRAY_TYPE"
---| "COLOR_ARRAY_STRIDE"
---| "INDEX_ARRAY_TYPE"
---| "INDEX_ARRAY_STRIDE"
---| "TEXTURE_COORD_ARRAY_SIZE"
---| "TEXTURE_COORD_ARRAY_TYPE"
---| "TEXTURE_COORD_ARRAY_STRIDE"
---| "EDGE_FLAG_ARRAY_STRIDE"
---| "VERTEX_ARRAY_POINTER"
---| "NORMAL_ARRAY_POINTER"
---| "COLOR_ARRAY_POINTER"
---| "INDEX_ARRAY_POINTER"
---| "TEXTURE_COORD_ARRAY_POINTER"
---| "EDGE_FLAG_ARRAY_POINTER"
---| "V2F"
---| "V3F"
---| "C4UB_V2F"
---| "C4UB_V3F"
---| "C3F_V3F"
---| "N3F_V3F"
---| "C4F_N3F_V3F"
---| "T2F_V3F"
---| "T4F_V4F"
---| "T2F_C4UB_V3F"
---| "T2F_C3F_V3F"
---| "T2F_N3F_V3F"
---| "T2F_C4F_N3F_V3F"
---| "T4F_C4F_N3F_V4F"
---| "BGR"
---| "BGRA"
---| "CONSTANT_COLOR"
---| "ONE_MINUS_CONSTANT_COLOR"
---| "CONSTANT_ALPHA"
---| "ONE_MINUS_CONSTANT_ALPHA"
---| "BLEND_COLOR"
---| "FUNC_ADD"
---| "MIN"
---| "MAX"
---| "BLEND_EQUATION"
---| "FUNC_SUBTRACT"
---| "FUNC_REVERSE_SUBTRACT"
---| "COLOR_MATRIX"
---| "COLOR_MATRIX_STACK_DEPTH"
---| "MAX_COLOR_MATRIX_STACK_DEPTH"
---| "POST_COLOR_MATRIX_RED_SCALE"
---| "POST_COLOR_MATRIX_GREEN_SCALE"
---| "POST_COLOR_MATRIX_BLUE_SCALE"
---| "POST_COLOR_MATRIX_ALPHA_SCALE"
---| "POST_COLOR_MATRIX_RED_BIAS"
---| "POST_COLOR_MATRIX_GREEN_BIAS"
---| "POST_COLOR_MATRIX_BLUE_BIAS"
---| "POST_COLOR_MATRIX_ALPHA_BIAS"
---| "COLOR_TABLE"
---| "POST_CONVOLUTION_COLOR_TABLE"
---| "POST_COLOR_MATRIX_COLOR_TABLE"
---| "PROXY_COLOR_TABLE"
---| "PROXY_POST_CONVOLUTION_COLOR_TABLE"
---| "PROXY_POST_COLOR_MATRIX_COLOR_TABLE"
---| "COLOR_TABLE_SCALE"
---| "COLOR_TABLE_BIAS"
---| "COLOR_TABLE_FORMAT"
---| "COLOR_TABLE_WIDTH"
---| "COLOR_TABLE_RED_SIZE"
---| "COLOR_TABLE_GREEN_SIZE"
---| "COLOR_TABLE_BLUE_SIZE"
---| "COLOR_TABLE_ALPHA_SIZE"
---| "COLOR_TABLE_LUMINANCE_SIZE"
---| "COLOR_TABLE_INTENSITY_SIZE"
---| "CONVOLUTION_1D"
---| "CONVOLUTION_2D"
---| "SEPARABLE_2D"
---| "CONVOLUTION_BORDER_MODE"
---| "CONVOLUTION_FILTER_SCALE"
---| "CONVOLUTION_FILTER_BIAS"
---| "REDUCE"
---| "CONVOLUTION_FORMAT"
---| "CONVOLUTION_WIDTH"
---| "CONVOLUTION_HEIGHT"
---| "MAX_CONVOLUTION_WIDTH"
---| "MAX_CONVOLUTION_HEIGHT"
---| "POST_CONVOLUTION_RED_SCALE"
---| "POST_CONVOLUTION_GREEN_SCALE"
---| "POST_CONVOLUTION_BLUE_SCALE"
---| "POST_CONVOLUTION_ALPHA_SCALE"
---| "POST_CONVOLUTION_RED_BIAS"
---| "POST_CONVOLUTION_GREEN_BIAS"
---| "POST_CONVOLUTION_BLUE_BIAS"
---| "POST_CONVOLUTION_ALPHA_BIAS"
---| "CONSTANT_BORDER"
---| "REPLICATE_BORDER"
---| "CONVOLUTION_BORDER_COLOR"
---| "MAX_ELEMENTS_VERTICES"
---| "MAX_ELEMENTS_INDICES"
---| "HISTOGRAM"
---| "PROXY_HISTOGRAM"
---| "HISTOGRAM_WIDTH"
---| "HISTOGRAM_FORMAT"
---| "HISTOGRAM_RED_SIZE"
---| "HISTOGRAM_GREEN_SIZE"
---| "HISTOGRAM_BLUE_SIZE"
---| "HISTOGRAM_ALPHA_SIZE"
---| "HISTOGRAM_LUMINANCE_SIZE"
---| "HISTOGRAM_SINK"
---| "MINMAX_FORMAT"
---| "MINMAX_SINK"
---| "TABLE_TOO_LARGE"
---| "UNSIGNED_BYTE_3_3_2"
---| "UNSIGNED_SHORT_4_4_4_4"
---| "UNSIGNED_SHORT_5_5_5_1"
---| "UNSIGNED_INT_8_8_8_8"
---| "UNSIGNED_INT_10_10_10_2"
---| "UNSIGNED_BYTE_2_3_3_REV"
---| "UNSIGNED_SHORT_5_6_5"
---| "UNSIGNED_SHORT_5_6_5_REV"
---| "UNSIGNED_SHORT_4_4_4_4_REV"
---| "UNSIGNED_SHORT_1_5_5_5_REV"
---| "UNSIGNED_INT_8_8_8_8_REV"
---| "UNSIGNED_INT_2_10_10_10_REV"
---| "RESCALE_NORMAL"
---| "LIGHT_MODEL_COLOR_CONTROL"
---| "SINGLE_COLOR"
---| "SEPARATE_SPECULAR_COLOR"
---| "PACK_SKIP_IMAGES"
---| "PACK_IMAGE_HEIGHT"
---| "UNPACK_SKIP_IMAGES"
---| "UNPACK_IMAGE_HEIGHT"
---| "TEXTURE_3D"
---| "PROXY_TEXTURE_3D"
---| "TEXTURE_DEPTH"
---| "TEXTURE_WRAP_R"
---| "MAX_3D_TEXTURE_SIZE"
---| "CLAMP_TO_EDGE"
---| "CLAMP_TO_BORDER"
---| "TEXTURE_MIN_LOD"
---| "TEXTURE_MAX_LOD"
---| "TEXTURE_BASE_LEVEL"
---| "TEXTURE_MAX_LEVEL"
---| "SMOOTH_POINT_SIZE_RANGE"
---| "SMOOTH_POINT_SIZE_GRANULARITY"
---| "SMOOTH_LINE_WIDTH_RANGE"
---| "SMOOTH_LINE_WIDTH_GRANULARITY"
---| "ALIASED_POINT_SIZE_RANGE"
---| "ALIASED_LINE_WIDTH_RANGE"
---| "TEXTURE0"
---| "TEXTURE1"
---| "TEXTURE2"
---| "TEXTURE3"
---| "TEXTURE4"
---| "TEXTURE5"
---| "TEXTURE6"
---| "TEXTURE7"
---| "TEXTURE8"
---| "TEXTURE9"
---| "TEXTURE10"
---| "TEXTURE11"
---| "TEXTURE13"
---| "TEXTURE14"
---| "TEXTURE15"
---| "TEXTURE16"
---| "TEXTURE17"
---| "TEXTURE18"
---| "TEXTURE19"
---| "TEXTURE20"
---| "TEXTURE21"
---| "TEXTURE22"
---| "TEXTURE23"
---| "TEXTURE24"
---| "TEXTURE25"
---| "TEXTURE26"
---| "TEXTURE27"
---| "TEXTURE28"
---| "TEXTURE29"
---| "TEXTURE30"
---| "TEXTURE31"
---| "ACTIVE_TEXTURE"
---| "CLIENT_ACTIVE_TEXTURE"
---| "MAX_TEXTURE_UNITS"
---| "COMBINE"
---| "COMBINE_RGB"
---| "COMBINE_ALPHA"
---| "RGB_SCALE"
---| "ADD_SIGNED"
---| "INTERPOLATE"
---| "CONSTANT"
---| "PRIMARY_COLOR"
---| "PREVIOUS"
---| "SUBTRACT"
---| "SRC0_RGB"
---| "SRC1_RGB"
---| "SRC0_ALPHA"
---| "SRC1_ALPHA"
---| "SRC2_ALPHA"
---| "SOURCE0_RGB"
---| "SOURCE1_RGB"
---| "SOURCE2_RGB"
---| "SOURCE0_ALPHA"
---| "SOURCE1_ALPHA"
---| "SOURCE2_ALPHA"
---| "OPERAND0_RGB"
---| "OPERAND1_RGB"
---| "OPERAND2_RGB"
---| "OPERAND0_ALPHA"
---| "OPERAND1_ALPHA"
---| "OPERAND2_ALPHA"
---| "DOT3_RGB"
---| "DOT3_RGBA"
---| "TRANSPOSE_MODELVIEW_MATRIX"
---| "TRANSPOSE_PROJECTION_MATRIX"
---| "TRANSPOSE_TEXTURE_MATRIX"
---| "TRANSPOSE_COLOR_MATRIX"
---| "NORMAL_MAP"
---| "REFLECTION_MAP"
---| "TEXTURE_CUBE_MAP"
---| "TEXTURE_BINDING_CUBE_MAP"
---| "TEXTURE_CUBE_MAP_POSITIVE_X"
---| "TEXTURE_CUBE_MAP_NEGATIVE_X"
---| "TEXTURE_CUBE_MAP_POSITIVE_Y"
---| "TEXTURE_CUBE_MAP_NEGATIVE_Y"
---| "TEXTURE_CUBE_MAP_POSITIVE_Z"
---| "TEXTURE_CUBE_MAP_NEGATIVE_Z"
---| "PROXY_TEXTURE_CUBE_MAP"
---| "MAX_CUBE_MAP_TEXTURE_SIZE"
---| "COMPRESSED_ALPHA"
---| "COMPRESSED_LUMINANCE"
---| "COMPRESSED_LUMINANCE_ALPHA"
---| "COMPRESSED_INTENSITY"
---| "COMPRESSED_RGB"
---| "COMPRESSED_RGBA"
---| "TEXTURE_COMPRESSION_HINT"
---| "TEXTURE_COMPRESSED_IMAGE_SIZE"
---| "TEXTURE_COMPRESSED"
---| "NUM_COMPRESSED_TEXTURE_FORMATS"
---| "COMPRESSED_TEXTURE_FORMATS"
---| "MULTISAMPLE"
---| "SAMPLE_ALPHA_TO_COVERAGE"
---| "SAMPLE_ALPHA_TO_ONE"
---| "SAMPLE_COVERAGE"
---| "SAMPLE_BUFFERS"
---| "SAMPLES"
---| "SAMPLE_COVERAGE_VALUE"
---| "SAMPLE_COVERAGE_INVERT"
---| "MULTISAMPLE_BIT"
---| "DEPTH_COMPONENT16"
---| "DEPTH_COMPONENT24"
---| "DEPTH_COMPONENT32"
---| "TEXTURE_DEPTH_SIZE"
---| "DEPTH_TEXTURE_MODE"
---| "TEXTURE_COMPARE_MODE"
---| "TEXTURE_COMPARE_FUNC"
---| "COMPARE_R_TO_TEXTURE"
---| "QUERY_COUNTER_BITS"
---| "CURRENT_QUERY"
---| "QUERY_RESULT"
---| "QUERY_RESULT_AVAILABLE"
---| "SAMPLES_PASSED"
---| "FOG_COORD"
---| "FRAGMENT_DEPTH"
---| "CURRENT_FOG_COORD"
---| "FOG_COORD_ARRAY_TYPE"
---| "FOG_COORD_ARRAY_STRIDE"
---| "FOG_COORD_ARRAY_POINTER"
---| "FOG_COORD_ARRAY"
---| "FOG_COORDINATE_SOURCE"
---| "FOG_COORDINATE"
---| "CURRENT_FOG_COORDINATE"
---| "FOG_COORDINATE_ARRAY_TYPE"
---| "FOG_COORDINATE_ARRAY_STRIDE"
---| "FOG_COORDINATE_ARRAY_POINTER"
---| "FOG_COORDINATE_ARRAY"
---| "COLOR_SUM"
---| "CURRENT_SECONDARY_COLOR"
---| "SECONDARY_COLOR_ARRAY_SIZE"
---| "SECONDARY_COLOR_ARRAY_TYPE"
---| "SECONDARY_COLOR_ARRAY_STRIDE"
---| "SECONDARY_COLOR_ARRAY_POINTER"
---| "SECONDARY_COLOR_ARRAY"
---| "POINT_SIZE_MIN"
---| "POINT_SIZE_MAX"
---| "POINT_FADE_THRESHOLD_SIZE"
---| "POINT_DISTANCE_ATTENUATION"
---| "BLEND_DST_RGB"
---| "BLEND_SRC_RGB"
---| "BLEND_DST_ALPHA"
---| "BLEND_SRC_ALPHA"
---| "GENERATE_MIPMAP"
---| "GENERATE_MIPMAP_HINT"
---| "INCR_WRAP"
---| "DECR_WRAP"
---| "MIRRORED_REPEAT"
---| "MAX_TEXTURE_LOD_BIAS"
---| "TEXTURE_FILTER_CONTROL"
---| "TEXTURE_LOD_BIAS"
---| "ARRAY_BUFFER"
---| "ELEMENT_ARRAY_BUFFER"
---| "ARRAY_BUFFER_BINDING"
---| "ELEMENT_ARRAY_BUFFER_BINDING"
---| "VERTEX_ARRAY_BUFFER_BINDING"
---| "NORMAL_ARRAY_BUFFER_BINDING"
---| "COLOR_ARRAY_BUFFER_BINDING"
---| "INDEX_ARRAY_BUFFER_BINDING"
---| "TEXTURE_COORD_ARRAY_BUFFER_BINDING"
---| "EDGE_FLAG_ARRAY_BUFFER_BINDING"
---| "SECONDARY_COLOR_ARRAY_BUFFER_BINDING"
---| "FOG_COORD_ARRAY_BUFFER_BINDING"
---| "WEIGHT_ARRAY_BUFFER_BINDING"
---| "VERTEX_ATTRIB_ARRAY_BUFFER_BINDING"
---| "STREAM_DRAW"
---| "STREAM_READ"
---| "STREAM_COPY"
---| "STATIC_DRAW"
---| "STATIC_READ"
---| "STATIC_COPY"
---| "DYNAMIC_DRAW"
---| "DYNAMIC_READ"
---| "DYNAMIC_COPY"
---| "READ_ONLY"
---| "WRITE_ONLY"
---| "READ_WRITE"
---| "BUFFER_SIZE"
---| "BUFFER_USAGE"
---| "BUFFER_ACCESS"
---| "BUFFER_MAPPED"
---| "BUFFER_MAP_POINTER"
---| "TEXTURE_RECTANGLE_ARB"
---| "TEXTURE_BINDING_RECTANGLE_ARB"
---| "PROXY_TEXTURE_RECTANGLE_ARB"
---| "MAX_RECTANGLE_TEXTURE_SIZE_ARB"
---| "POINT_SPRITE"
---| "COORD_REPLACE"
---| "POINT_SPRITE_COORD_ORIGIN"
---| "LOWER_LEFT"
---| "UPPER_LEFT"
---| "VERTEX_PROGRAM_POINT_SIZE"
---| "FOG_COORDINATE_ARRAY_BUFFER_BINDING"

---A bit mask: a number, or a text of binary digits, most significant first ("11110000").
---@alias gl.mask string|integer

---The OpenGL 1.x binding.
gl = {}

---glBegin: `"POINTS"`, `"LINES"`, `"LINE_STRIP"`, `"LINE_LOOP"`, `"TRIANGLES"`, `"TRIANGLE_STRIP"`, `"TRIANGLE_FAN"`, `"QUADS"`, `"QUAD_STRIP"`, `"POLYGON"`.
---@param mode gl.enum
function gl.Begin(mode) end

---glEnd.
function gl.End() end

---glVertex2/3/4: two to four numbers, or one table of 2 to 4. `gl.Vertex(1)` raises the argument error; a table of fewer than 2 entries draws nothing; extra values are ignored.
---@param x number
---@param y number
---@param z? number
---@param w? number
---@overload fun(v: number[])
function gl.Vertex(x, y, z, w) end

---glColor3/4, components 0 to 1. Three or four numbers, or a table of 3 or 4; any other count makes no call and raises nothing.
---@param red number
---@param green number
---@param blue number
---@param alpha? number
---@overload fun(rgba: number[])
function gl.Color(red, green, blue, alpha) end

---glNormal3. A table needs at least 3 entries.
---@param nx number
---@param ny number
---@param nz number
---@overload fun(n: number[])
function gl.Normal(nx, ny, nz) end

---glTexCoord1/2/3/4. A table of more than 4 entries makes no call.
---@param s number
---@param t? number
---@param r? number
---@param q? number
---@overload fun(v: number[])
function gl.TexCoord(s, t, r, q) end

---glRasterPos2/3/4.
---@param x number
---@param y number
---@param z? number
---@param w? number
---@overload fun(v: number[])
function gl.RasterPos(x, y, z, w) end

---glRect: four numbers, or two tables of two.
---@param x1 number
---@param y1 number
---@param x2 number
---@param y2 number
---@overload fun(v1: number[], v2: number[])
function gl.Rect(x1, y1, x2, y2) end

---glIndex (colour-index mode).
---@param c number
---@overload fun(v: number[])
function gl.Index(c) end

---glEdgeFlag: a boolean (not a number), or a table whose first entry is read.
---@param flag boolean
---@overload fun(v: boolean[])
function gl.EdgeFlag(flag) end

---glEvalCoord1/2.
---@param u number
---@param v? number
---@overload fun(uv: number[])
function gl.EvalCoord(u, v) end

---glEvalPoint1 with one argument, glEvalPoint2 with two (and with none: glEvalPoint2(0, 0)).
---@param i? number
---@param j? number
function gl.EvalPoint(i, j) end

---glArrayElement: vertex i of the enabled client arrays.
---@param i number
function gl.ArrayElement(i) end

---glMatrixMode: `"MODELVIEW"`, `"PROJECTION"`, `"TEXTURE"`.
---@param mode gl.enum
function gl.MatrixMode(mode) end

---glLoadIdentity.
function gl.LoadIdentity() end

---glLoadMatrixd with entries 1 to 16; fewer than 16 raises the argument error.
---@param m number[]
function gl.LoadMatrix(m) end

---glMultMatrixd, as LoadMatrix.
---@param m number[]
function gl.MultMatrix(m) end

---glPushMatrix.
function gl.PushMatrix() end

---glPopMatrix.
function gl.PopMatrix() end

---glTranslated. Three numbers, or a table of 3.
---@param x number
---@param y number
---@param z number
---@overload fun(v: number[])
function gl.Translate(x, y, z) end

---glRotated: angle in degrees about the axis (x, y, z).
---@param angle number
---@param x number
---@param y number
---@param z number
function gl.Rotate(angle, x, y, z) end

---glScaled.
---@param x number
---@param y number
---@param z number
function gl.Scale(x, y, z) end

---glFrustum.
---@param left number
---@param right number
---@param bottom number
---@param top number
---@param near number
---@param far number
function gl.Frustum(left, right, bottom, top, near, far) end

---glOrtho. A non-number raises the *string* argument text.
---@param left number
---@param right number
---@param bottom number
---@param top number
---@param near number
---@param far number
function gl.Ortho(left, right, bottom, top, near, far) end

---glViewport; numbers are truncated to integers.
---@param x number
---@param y number
---@param width number
---@param height number
function gl.Viewport(x, y, width, height) end

---glDepthRange.
---@param near number
---@param far number
function gl.DepthRange(near, far) end

---glEnable: `gl.Enable("DEPTH_TEST")` or `gl.Enable(2929)`.
---@param cap gl.enum
function gl.Enable(cap) end

---glDisable.
---@param cap gl.enum
function gl.Disable(cap) end

---glIsEnabled.
---@param cap gl.enum
---@return boolean
function gl.IsEnabled(cap) end

---glEnableClientState: `"VERTEX_ARRAY"`, `"COLOR_ARRAY"`, `"NORMAL_ARRAY"`, `"TEXTURE_COORD_ARRAY"`, `"INDEX_ARRAY"`, `"EDGE_FLAG_ARRAY"`.
---@param array gl.enum
function gl.EnableClientState(array) end

---glDisableClientState.
---@param array gl.enum
function gl.DisableClientState(array) end

---glPushAttrib: one attribute-bit name (`"ALL_ATTRIB_BITS"`, `"ENABLE_BIT"`, ...) or a number for a combination (`0x5000`).
---@param mask gl.enum
function gl.PushAttrib(mask) end

---glPopAttrib.
function gl.PopAttrib() end

---glPushClientAttrib: one client-attribute-bit name or a number.
---@param mask gl.enum
function gl.PushClientAttrib(mask) end

---glPopClientAttrib.
function gl.PopClientAttrib() end

---glClear with buffer-bit names: `gl.Clear("COLOR_BUFFER_BIT")`; several joined by `|` or `,` are combined: `gl.Clear("COLOR_BUFFER_BIT|DEPTH_BUFFER_BIT")`. A number is refused (argument error); the text may be at most 256 characters.
---@param mask string
function gl.Clear(mask) end

---glClearColor. The render context clears with its own erase colour before `draw`; this sets the colour of your own `gl.Clear` calls.
---@param red number
---@param green number
---@param blue number
---@param alpha number
function gl.ClearColor(red, green, blue, alpha) end

---glClearDepth.
---@param depth number
function gl.ClearDepth(depth) end

---glClearStencil.
---@param s number
function gl.ClearStencil(s) end

---glClearAccum.
---@param red number
---@param green number
---@param blue number
---@param alpha number
function gl.ClearAccum(red, green, blue, alpha) end

---glClearIndex.
---@param index number
function gl.ClearIndex(index) end

---glAccum: `"ACCUM"`, `"LOAD"`, `"RETURN"`, `"MULT"`, `"ADD"`.
---@param op gl.enum
---@param value number
function gl.Accum(op, value) end

---glShadeModel: `"FLAT"` or `"SMOOTH"`.
---@param mode gl.enum
function gl.ShadeModel(mode) end

---glCullFace.
---@param mode gl.enum
function gl.CullFace(mode) end

---glFrontFace: `"CW"` or `"CCW"`.
---@param mode gl.enum
function gl.FrontFace(mode) end

---glPolygonMode: `gl.PolygonMode("FRONT_AND_BACK", "LINE")` for wireframe.
---@param face gl.enum
---@param mode gl.enum
function gl.PolygonMode(face, mode) end

---glPolygonOffset. A non-number raises the string argument text.
---@param factor number
---@param units number
function gl.PolygonOffset(factor, units) end

---glPointSize. A non-number raises the string argument text.
---@param size number
function gl.PointSize(size) end

---glLineWidth.
---@param width number
function gl.LineWidth(width) end

---glLineStipple with the low 16 bits of the pattern: `gl.LineStipple(1, "1111000011110000")`. Enable `"LINE_STIPPLE"` to see it.
---@param factor number
---@param pattern gl.mask
function gl.LineStipple(factor, pattern) end

---glHint: `gl.Hint("PERSPECTIVE_CORRECTION_HINT", "NICEST")`.
---@param target gl.enum
---@param mode gl.enum
function gl.Hint(target, mode) end

---glScissor. Enable `"SCISSOR_TEST"` to use it.
---@param x number
---@param y number
---@param width number
---@param height number
function gl.Scissor(x, y, width, height) end

---glDrawBuffer.
---@param mode gl.enum
function gl.DrawBuffer(mode) end

---glReadBuffer.
---@param mode gl.enum
function gl.ReadBuffer(mode) end

---glFinish.
function gl.Finish() end

---glFlush.
function gl.Flush() end

---glBlendFunc: `gl.BlendFunc("SRC_ALPHA", "ONE_MINUS_SRC_ALPHA")`, with `gl.Enable("BLEND")`.
---@param sfactor gl.enum
---@param dfactor gl.enum
function gl.BlendFunc(sfactor, dfactor) end

---glBlendEquation (`"FUNC_ADD"`, `"FUNC_SUBTRACT"`, `"MIN"`, `"MAX"`, ...), reached through the host's table of OpenGL extensions; where the context lacks it the call raises `gl.BlendEquation: glBlendEquation is not available in this context`.
---@param mode gl.enum
function gl.BlendEquation(mode) end

---glAlphaFunc, with `gl.Enable("ALPHA_TEST")`.
---@param func gl.enum
---@param ref number
function gl.AlphaFunc(func, ref) end

---glDepthFunc: `"LESS"`, `"LEQUAL"`, ...
---@param func gl.enum
function gl.DepthFunc(func) end

---glDepthMask. A boolean: `gl.DepthMask(false)`; `gl.DepthMask(0)` raises the argument error.
---@param flag boolean
function gl.DepthMask(flag) end

---glColorMask, four booleans.
---@param red boolean
---@param green boolean
---@param blue boolean
---@param alpha boolean
function gl.ColorMask(red, green, blue, alpha) end

---glIndexMask.
---@param mask gl.mask
function gl.IndexMask(mask) end

---glStencilFunc.
---@param func gl.enum
---@param ref number
---@param mask gl.mask
function gl.StencilFunc(func, ref, mask) end

---glStencilOp: `"KEEP"`, `"REPLACE"`, `"INCR"`, `"DECR"`, `"ZERO"`, `"INVERT"`, ...
---@param fail gl.enum
---@param zfail gl.enum
---@param zpass gl.enum
function gl.StencilOp(fail, zfail, zpass) end

---glStencilMask: `gl.StencilMask("11111111")` is `gl.StencilMask(255)`.
---@param mask gl.mask
function gl.StencilMask(mask) end

---glLogicOp, with `gl.Enable("COLOR_LOGIC_OP")`.
---@param opcode gl.enum
function gl.LogicOp(opcode) end

---glLightfv for a table, glLightf for a number: `gl.Light("LIGHT0", "POSITION", {1, 2, 3, 0})`, `gl.Light("LIGHT0", "SPOT_CUTOFF", 45)`. A string value raises the argument error.
---@param light gl.enum
---@param pname gl.enum
---@param params number[]
---@overload fun(light: gl.enum, pname: gl.enum, param: number)
function gl.Light(light, pname, params) end

---glMaterialfv / glMaterialf: `gl.Material("FRONT", "DIFFUSE", {1, 0.5, 0, 1})`.
---@param face gl.enum
---@param pname gl.enum
---@param params number[]
---@overload fun(face: gl.enum, pname: gl.enum, param: number)
function gl.Material(face, pname, params) end

---glLightModelfv / glLightModelf: `gl.LightModel("LIGHT_MODEL_AMBIENT", {0.2, 0.2, 0.2, 1})`.
---@param pname gl.enum
---@param params number[]
---@overload fun(pname: gl.enum, param: number)
function gl.LightModel(pname, params) end

---glColorMaterial, with `gl.Enable("COLOR_MATERIAL")`.
---@param face gl.enum
---@param mode gl.enum
function gl.ColorMaterial(face, mode) end

---glFogfv / glFogf / glFogi: `gl.Fog("FOG_MODE", "LINEAR")`, `gl.Fog("FOG_END", 10)`, `gl.Fog("FOG_COLOR", {0, 0, 0, 1})`. A value name is passed on unchecked (an unknown one becomes an OpenGL error).
---@param pname gl.enum
---@param params number[]
---@overload fun(pname: gl.enum, param: number)
---@overload fun(pname: gl.enum, mode: string)
function gl.Fog(pname, params) end

---glGenTextures: one name as a number when n is 1 or missing; a list of n names for n of 2 to 16 (n is capped at 16 per call, and below 1 counts as 1).
---@param n? number
---@return integer|integer[]
function gl.GenTextures(n) end

---glBindTexture: `gl.BindTexture("TEXTURE_2D", id)`.
---@param target gl.enum
---@param texture number
function gl.BindTexture(target, texture) end

---glDeleteTextures with a list of names.
---@param textures integer[]
function gl.DeleteTextures(textures) end

---glIsTexture.
---@param texture number
---@return boolean
function gl.IsTexture(texture) end

---glAreTexturesResident: a list of 1 and 0, one per name.
---@param textures integer[]
---@return integer[]
function gl.AreTexturesResident(textures) end

---glPrioritizeTextures.
---@param textures integer[]
---@param priorities number[]
function gl.PrioritizeTextures(textures, priorities) end

---Loads an image into the bound texture, as 32-bit floats 0 to 1. `components` is both the internal format (1 to 4) and the number of values per pixel. A table of rows gives glTexImage2D on `"TEXTURE_2D"` (height = number of rows, width = row length / components); a flat list gives glTexImage1D on `"TEXTURE_1D"`. Example, a 2 × 2 RGB texture:
---
---```lua
---gl.TexImage(0, 3, "RGB", {{1,0,0, 0,1,0}, {0,0,1, 1,1,1}})
---```
---
---components of 0 or less raise the argument error.
---@param level number
---@param components number
---@param format gl.enum
---@param pixels number[][]
---@overload fun(level: number, components: number, format: gl.enum, pixels: number[])
function gl.TexImage(level, components, format, pixels) end

---glTexImage2D **without pixel data**: it only allocates the image (to render or copy into later); to load pixels use `gl.TexImage`. The four names must be strings (a number raises the argument error) and are passed on unchecked. `gl.TexImage2D("TEXTURE_2D", 0, "RGBA8", 256, 256, 0, "RGBA", "UNSIGNED_BYTE")`.
---@param target string
---@param level number
---@param internalformat string
---@param width number
---@param height number
---@param border number
---@param format string
---@param type string
function gl.TexImage2D(target, level, internalformat, width, height, border, format, type) end

---glTexSubImage2D for a table of rows, glTexSubImage1D for a flat list: replaces part of the bound texture. Note the order: pixels come before the offsets.
---@param level number
---@param format gl.enum
---@param pixels number[][]
---@param xoffset number
---@param yoffset number
---@overload fun(level: number, format: gl.enum, pixels: number[], xoffset: number)
function gl.TexSubImage(level, format, pixels, xoffset, yoffset) end

---glCopyTexImage2D on `"TEXTURE_2D"` when height is given, else glCopyTexImage1D on `"TEXTURE_1D"`: copies from the framebuffer. Note that border comes third.
---@param level number
---@param internalformat gl.enum
---@param border number
---@param x number
---@param y number
---@param width number
---@param height? number
function gl.CopyTexImage(level, internalformat, border, x, y, width, height) end

---glCopyTexSubImage1D with five arguments, glCopyTexSubImage2D with seven. The Lua order (level, x, y, xoffset, width, yoffset, height) differs from OpenGL's.
---@param level number
---@param x number
---@param y number
---@param xoffset number
---@param width number
---@param yoffset? number
---@param height? number
function gl.CopyTexSubImage(level, x, y, xoffset, width, yoffset, height) end

---glTexParameterf / glTexParameteri (a name) / glTexParameterfv: `gl.TexParameter("TEXTURE_2D", "TEXTURE_MIN_FILTER", "NEAREST")`. The value name is passed on unchecked.
---@param target gl.enum
---@param pname gl.enum
---@param param number
---@overload fun(target: gl.enum, pname: gl.enum, param: string)
---@overload fun(target: gl.enum, pname: gl.enum, params: number[])
function gl.TexParameter(target, pname, param) end

---glTexEnv on the texture environment. Two arguments with a number or table: `gl.TexEnv("TEXTURE_ENV_COLOR", {1, 0, 0, 1})`, `gl.TexEnv("TEXTURE_ENV_MODE", 8448)`. With a name as second argument the three-name form is taken: `gl.TexEnv("TEXTURE_ENV", "TEXTURE_ENV_MODE", "MODULATE")`. (`gl.TexEnv("TEXTURE_ENV_MODE", "MODULATE")` is the three-name form with its third argument missing, which OpenGL rejects.)
---@param pname gl.enum
---@param param number
---@overload fun(pname: gl.enum, params: number[])
---@overload fun(target: gl.enum, pname: gl.enum, param: gl.enum)
function gl.TexEnv(pname, param) end

---glTexGeni for a name, glTexGendv for a table: `gl.TexGen("S", "TEXTURE_GEN_MODE", "SPHERE_MAP")`.
---@param coord gl.enum
---@param pname gl.enum
---@param param gl.enum
---@overload fun(coord: gl.enum, pname: gl.enum, params: number[])
function gl.TexGen(coord, pname, param) end

---glVertexPointer(size, DOUBLE, 0, ...). Without a size the table must be a table of rows (the size is the first row's length); a flat table without a size raises the argument error.
---@param rows number[][]
---@overload fun(values: number[], size: number)
function gl.VertexPointer(rows) end

---glColorPointer, as VertexPointer.
---@param rows number[][]
---@overload fun(values: number[], size: number)
function gl.ColorPointer(rows) end

---glTexCoordPointer, as VertexPointer.
---@param rows number[][]
---@overload fun(values: number[], size: number)
function gl.TexCoordPointer(rows) end

---glNormalPointer: a table of rows or a flat list of x, y, z triples.
---@param rows number[][]
---@overload fun(values: number[])
function gl.NormalPointer(rows) end

---glIndexPointer.
---@param values number[]
function gl.IndexPointer(values) end

---glEdgeFlagPointer.
---@param flags boolean[]
function gl.EdgeFlagPointer(flags) end

---glDrawArrays: count vertices from first (counting from 0).
---@param mode gl.enum
---@param first number
---@param count number
function gl.DrawArrays(mode, first, count) end

---glDrawElements with the indices (counting from 0) as unsigned integers; the count is the list's length.
---@param mode gl.enum
---@param indices integer[]
function gl.DrawElements(mode, indices) end

---glGenLists: the first of range new list names (0 when OpenGL fails).
---@param range number
---@return integer
function gl.GenLists(range) end

---glNewList: `"COMPILE"` or `"COMPILE_AND_EXECUTE"`.
---@param list number
---@param mode gl.enum
function gl.NewList(list, mode) end

---glEndList.
function gl.EndList() end

---glCallList.
---@param list number
function gl.CallList(list) end

---glCallLists with a list of names.
---@param lists number[]
function gl.CallLists(lists) end

---glListBase.
---@param base number
function gl.ListBase(base) end

---glDeleteLists.
---@param list number
---@param range number
function gl.DeleteLists(list, range) end

---glIsList.
---@param list number
---@return boolean
function gl.IsList(list) end

---glDrawPixels with a flat list of floats 0 to 1 at the raster position.
---@param width number
---@param height number
---@param format gl.enum
---@param pixels number[]
function gl.DrawPixels(width, height, format, pixels) end

---glReadPixels. With a table as seventh argument the pixels come back as a new number list (the table given is not changed); with nil they go to the bound pixel-pack buffer (without one bound, the argument error). The seventh argument is required: `gl.ReadPixels(0, 0, 1, 1, "RGBA", "FLOAT", {})`.
---@param x number
---@param y number
---@param width number
---@param height number
---@param format gl.enum
---@param type gl.enum
---@param dest table|nil
---@return number[]?
function gl.ReadPixels(x, y, width, height, format, type, dest) end

---glCopyPixels: `"COLOR"`, `"DEPTH"` or `"STENCIL"`.
---@param x number
---@param y number
---@param width number
---@param height number
---@param type gl.enum
function gl.CopyPixels(x, y, width, height, type) end

---glPixelZoom. A non-number raises the string argument text.
---@param xfactor number
---@param yfactor number
function gl.PixelZoom(xfactor, yfactor) end

---glPixelStoref: `gl.PixelStore("UNPACK_ALIGNMENT", 1)`.
---@param pname gl.enum
---@param param number
---@overload fun(pname: gl.enum, param: boolean)
function gl.PixelStore(pname, param) end

---glPixelTransferf.
---@param pname gl.enum
---@param param number
---@overload fun(pname: gl.enum, param: boolean)
function gl.PixelTransfer(pname, param) end

---glPixelMapfv.
---@param map gl.enum
---@param values number[]
function gl.PixelMap(map, values) end

---glBitmap with a table of rows of bytes; the width handed over is the number of bytes per row.
---@param xorig number
---@param yorig number
---@param xmove number
---@param ymove number
---@param bitmap integer[][]
function gl.Bitmap(xorig, yorig, xmove, ymove, bitmap) end

---glPolygonStipple: 32 rows of 4 bytes (128 bytes). A flat table must have 32 entries.
---@param mask integer[][]
---@overload fun(mask: integer[])
function gl.PolygonStipple(mask) end

---glClipPlane with a table {a, b, c, d}: `gl.ClipPlane("CLIP_PLANE0", {0, 1, 0, 0})`.
---@param plane gl.enum
---@param equation number[]
function gl.ClipPlane(plane, equation) end

---glMap1d with a flat list of control points (the order is the point count); glMap2d with v1, v2 and a table of rows, one row of points per v step. The stride comes from the target (`"MAP1_VERTEX_3"`: 3 values per point).
---@param target gl.enum
---@param u1 number
---@param u2 number
---@param points number[]
---@overload fun(target: gl.enum, u1: number, u2: number, v1: number, v2: number, points: number[][])
function gl.Map(target, u1, u2, points) end

---glMapGrid1d with three arguments, glMapGrid2d with six.
---@param un number
---@param u1 number
---@param u2 number
---@overload fun(un: number, u1: number, u2: number, vn: number, v1: number, v2: number)
function gl.MapGrid(un, u1, u2) end

---glEvalMesh1 / glEvalMesh2.
---@param mode gl.enum
---@param i1 number
---@param i2 number
---@overload fun(mode: gl.enum, i1: number, i2: number, j1: number, j2: number)
function gl.EvalMesh(mode, i1, i2) end

---glRenderMode: `"RENDER"`, `"SELECT"`, `"FEEDBACK"`. The hit count OpenGL returns is dropped.
---@param mode gl.enum
function gl.RenderMode(mode) end

---glSelectBuffer with a buffer of size entries that the module keeps; returns size zeros. After `gl.RenderMode("RENDER")` read the records with `gl.GetPointer("SELECTION_BUFFER_POINTER", n)`.
---@param size number
---@return integer[]
function gl.SelectBuffer(size) end

---glFeedbackBuffer with a buffer of size floats that the module keeps; read it with `gl.GetPointer("FEEDBACK_BUFFER_POINTER", n)`.
---@param size number
---@param type gl.enum
function gl.FeedbackBuffer(size, type) end

---glInitNames.
function gl.InitNames() end

---glPushName.
---@param name number
function gl.PushName(name) end

---glPopName.
function gl.PopName() end

---glLoadName.
---@param name number
function gl.LoadName(name) end

---glPassThrough. A non-number raises the string argument text.
---@param token number
function gl.PassThrough(token) end

---glGetDoublev: the values as separate results, as many as the pname holds (16 for `"MODELVIEW_MATRIX"`, 4 for `"VIEWPORT"`, 1 for most). For `"LINE_STIPPLE_PATTERN"`, `"STENCIL_VALUE_MASK"`, `"STENCIL_WRITEMASK"`, `"INDEX_WRITEMASK"` one text of 16 binary digits.
---@param pname gl.enum
---@return number ...
function gl.Get(pname) end

---As `gl.Get`, but one number list: `gl.GetArray("VIEWPORT")` gives `{0, 0, 640, 480}`.
---@param pname gl.enum
---@return number[]
function gl.GetArray(pname) end

---glGetIntegerv, each value turned into its enumerant name (nil where it has none): `gl.GetConst("MATRIX_MODE")` gives `"MODELVIEW"`. Booleans come back as the names of 0 and 1 (`"NO_ERROR"`, `"CLIENT_PIXEL_STORE_BIT"`).
---@param pname gl.enum
---@return string? ...
function gl.GetConst(pname) end

---glGetError by name: `"NO_ERROR"`, `"INVALID_ENUM"`, `"INVALID_VALUE"`, `"INVALID_OPERATION"`, ...
---@return string?
function gl.GetError() end

---glGetString: `gl.GetString("VERSION")`, `"VENDOR"`, `"RENDERER"`, `"EXTENSIONS"`.
---@param name gl.enum
---@return string?
function gl.GetString(name) end

---glGetLightfv as a number list.
---@param light gl.enum
---@param pname gl.enum
---@return number[]
function gl.GetLight(light, pname) end

---glGetMaterialfv as a number list.
---@param face gl.enum
---@param pname gl.enum
---@return number[]
function gl.GetMaterial(face, pname) end

---glGetClipPlane: a list of 4.
---@param plane gl.enum
---@return number[]
function gl.GetClipPlane(plane) end

---glGetMapdv: with `"COEFF"` every control point.
---@param target gl.enum
---@param query gl.enum
---@return number[]
function gl.GetMap(target, query) end

---glGetPixelMapfv: the whole map.
---@param map gl.enum
---@return number[]
function gl.GetPixelMap(map) end

---glGetPointerv: the first n values of an array the module installed (`"VERTEX_ARRAY_POINTER"`, ..., `"SELECTION_BUFFER_POINTER"`, `"FEEDBACK_BUFFER_POINTER"`), never more than it holds; nothing for a null pointer.
---@param pname gl.enum
---@param n number
---@return number[]?
function gl.GetPointer(pname, n) end

---glGetPolygonStipple: 128 bytes.
---@return integer[]
function gl.GetPolygonStipple() end

---`"TEXTURE_ENV_MODE"` gives the mode's name, `"TEXTURE_ENV_COLOR"` a list of 4; any other pname raises the string argument text.
---@param pname gl.enum
---@return string|number[]
function gl.GetTexEnv(pname) end

---`"TEXTURE_GEN_MODE"` gives the mode's name, other pnames a list of 4.
---@param coord gl.enum
---@param pname gl.enum
---@return string|number[]
function gl.GetTexGen(coord, pname) end

---glGetTexImage as floats: width × height × components numbers for the formats `"RED"`, `"GREEN"`, `"BLUE"`, `"ALPHA"`, `"LUMINANCE"`, `"LUMINANCE_ALPHA"`, `"RGB"`, `"BGR"`, `"RGBA"`, `"BGRA"`.
---@param target gl.enum
---@param level number
---@param format gl.enum
---@param type gl.enum
---@param want? any
---@return number[]
function gl.GetTexImage(target, level, format, type, want) end

---glGetTexLevelParameterfv: `gl.GetTexLevelParameter("TEXTURE_2D", 0, "TEXTURE_WIDTH")`. Names are passed on unchecked.
---@param target gl.enum
---@param level number
---@param pname gl.enum
---@return number
function gl.GetTexLevelParameter(target, level, pname) end

---`"TEXTURE_BORDER_COLOR"` gives a list of 4, `"TEXTURE_PRIORITY"` a number, others the value's name (`"LINEAR"`).
---@param target gl.enum
---@param pname gl.enum
---@return string|number|number[]
function gl.GetTexParameter(target, pname) end

---The number of an enumerant name (4294967294 for an unknown one). Refuses anything but a string with `incorrect argument to function gl.test_enum`.
---@param name string
---@return integer
function gl.test_enum(name) end

---The name of an enumerant number, or nil. Refuses a non-number with `incorrect argument to function gl.test_string`.
---@param value number
---@return string?
function gl.test_string(value) end

