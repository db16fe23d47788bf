// gl.cpp: the gl module's function table, in the module's own order, and its opener.
#include "gl/gl_internal.h"

static const luaL_Reg gl_functions[] = {
  // {"test_enum", gl_test_enum},  (added with its file)
  // {"test_string", gl_test_string},  (added with its file)
  {"Accum", gl_accum},
  {"AlphaFunc", gl_alpha_func},
  // {"AreTexturesResident", gl_are_textures_resident},  (added with its file)
  {"ArrayElement", gl_array_element},
  {"Begin", gl_begin},
  {"BindTexture", gl_bind_texture},
  // {"Bitmap", gl_bitmap},  (added with its file)
  {"BlendFunc", gl_blend_func},
  {"BlendEquation", gl_blend_equation},
  {"CallList", gl_call_list},
  // {"CallLists", gl_call_lists},  (added with its file)
  {"Clear", gl_clear},
  {"ClearAccum", gl_clear_accum},
  {"ClearColor", gl_clear_color},
  {"ClearDepth", gl_clear_depth},
  {"ClearIndex", gl_clear_index},
  {"ClearStencil", gl_clear_stencil},
  {"ClipPlane", gl_clip_plane},
  {"Color", gl_color},
  {"ColorMask", gl_color_mask},
  {"ColorMaterial", gl_color_material},
  // {"ColorPointer", gl_color_pointer},  (added with its file)
  {"CopyPixels", gl_copy_pixels},
  // {"CopyTexImage", gl_copy_tex_image},  (added with its file)
  // {"CopyTexSubImage", gl_copy_tex_sub_image},  (added with its file)
  {"CullFace", gl_cull_face},
  {"DeleteLists", gl_delete_lists},
  // {"DeleteTextures", gl_delete_textures},  (added with its file)
  {"DepthFunc", gl_depth_func},
  {"DepthMask", gl_depth_mask},
  {"DepthRange", gl_depth_range},
  {"Disable", gl_disable},
  {"DisableClientState", gl_disable_client_state},
  {"DrawArrays", gl_draw_arrays},
  {"DrawBuffer", gl_draw_buffer},
  // {"DrawElements", gl_draw_elements},  (added with its file)
  // {"DrawPixels", gl_draw_pixels},  (added with its file)
  {"EdgeFlag", gl_edge_flag},
  // {"EdgeFlagPointer", gl_edge_flag_pointer},  (added with its file)
  {"Enable", gl_enable},
  {"EnableClientState", gl_enable_client_state},
  {"End", gl_end},
  {"EndList", gl_end_list},
  {"EvalCoord", gl_eval_coord},
  // {"EvalMesh", gl_eval_mesh},  (added with its file)
  {"EvalPoint", gl_eval_point},
  // {"FeedbackBuffer", gl_feedback_buffer},  (added with its file)
  {"Finish", gl_finish},
  {"Flush", gl_flush},
  {"Fog", gl_fog},
  {"FrontFace", gl_front_face},
  {"Frustum", gl_frustum},
  // {"GenLists", gl_gen_lists},  (added with its file)
  // {"GenTextures", gl_gen_textures},  (added with its file)
  // {"Get", gl_get},  (added with its file)
  // {"GetArray", gl_get_array},  (added with its file)
  // {"GetConst", gl_get_const},  (added with its file)
  // {"GetClipPlane", gl_get_clip_plane},  (added with its file)
  // {"GetError", gl_get_error},  (added with its file)
  // {"GetLight", gl_get_light},  (added with its file)
  // {"GetMap", gl_get_map},  (added with its file)
  // {"GetMaterial", gl_get_material},  (added with its file)
  // {"GetPixelMap", gl_get_pixel_map},  (added with its file)
  // {"GetPointer", gl_get_pointer},  (added with its file)
  // {"GetPolygonStipple", gl_get_polygon_stipple},  (added with its file)
  // {"GetString", gl_get_string},  (added with its file)
  // {"GetTexEnv", gl_get_tex_env},  (added with its file)
  // {"GetTexGen", gl_get_tex_gen},  (added with its file)
  // {"GetTexImage", gl_get_tex_image},  (added with its file)
  // {"GetTexLevelParameter", gl_get_tex_level_parameter},  (added with its file)
  // {"GetTexParameter", gl_get_tex_parameter},  (added with its file)
  {"Hint", gl_hint},
  {"Index", gl_index},
  {"IndexMask", gl_index_mask},
  // {"IndexPointer", gl_index_pointer},  (added with its file)
  {"InitNames", gl_init_names},
  // {"IsEnabled", gl_is_enabled},  (added with its file)
  // {"IsList", gl_is_list},  (added with its file)
  // {"IsTexture", gl_is_texture},  (added with its file)
  {"Light", gl_light},
  {"LightModel", gl_light_model},
  {"LineStipple", gl_line_stipple},
  {"LineWidth", gl_line_width},
  {"ListBase", gl_list_base},
  {"LoadIdentity", gl_load_identity},
  {"LoadMatrix", gl_load_matrix},
  {"LoadName", gl_load_name},
  {"LogicOp", gl_logic_op},
  // {"Map", gl_map},  (added with its file)
  {"MapGrid", gl_map_grid},
  {"Material", gl_material},
  {"MatrixMode", gl_matrix_mode},
  {"MultMatrix", gl_mult_matrix},
  {"NewList", gl_new_list},
  {"Normal", gl_normal},
  // {"NormalPointer", gl_normal_pointer},  (added with its file)
  {"Ortho", gl_ortho},
  {"PassThrough", gl_pass_through},
  {"PixelMap", gl_pixel_map},
  {"PixelStore", gl_pixel_store},
  {"PixelTransfer", gl_pixel_transfer},
  {"PixelZoom", gl_pixel_zoom},
  {"PointSize", gl_point_size},
  {"PolygonMode", gl_polygon_mode},
  {"PolygonOffset", gl_polygon_offset},
  // {"PolygonStipple", gl_polygon_stipple},  (added with its file)
  {"PopAttrib", gl_pop_attrib},
  {"PopClientAttrib", gl_pop_client_attrib},
  {"PopMatrix", gl_pop_matrix},
  {"PopName", gl_pop_name},
  // {"PrioritizeTextures", gl_prioritize_textures},  (added with its file)
  {"PushAttrib", gl_push_attrib},
  {"PushClientAttrib", gl_push_client_attrib},
  {"PushMatrix", gl_push_matrix},
  {"PushName", gl_push_name},
  {"RasterPos", gl_raster_pos},
  {"ReadBuffer", gl_read_buffer},
  // {"ReadPixels", gl_read_pixels},  (added with its file)
  {"Rect", gl_rect},
  {"RenderMode", gl_render_mode},
  {"Rotate", gl_rotate},
  {"Scale", gl_scale},
  {"Scissor", gl_scissor},
  // {"SelectBuffer", gl_select_buffer},  (added with its file)
  {"ShadeModel", gl_shade_model},
  {"StencilFunc", gl_stencil_func},
  {"StencilMask", gl_stencil_mask},
  {"StencilOp", gl_stencil_op},
  {"TexCoord", gl_tex_coord},
  // {"TexCoordPointer", gl_tex_coord_pointer},  (added with its file)
  {"TexEnv", gl_tex_env},
  {"TexGen", gl_tex_gen},
  // {"TexImage", gl_tex_image},  (added with its file)
  // {"TexImage2D", gl_tex_image_2d},  (added with its file)
  // {"TexSubImage", gl_tex_sub_image},  (added with its file)
  {"TexParameter", gl_tex_parameter},
  {"Translate", gl_translate},
  {"Vertex", gl_vertex},
  // {"VertexPointer", gl_vertex_pointer},  (added with its file)
  {"Viewport", gl_viewport},
  {nullptr, nullptr},
};

int open_gl_module(lua_State *L) {
  luaL_openlib(L, "gl", gl_functions, 0);
  open_gl_enum_tables(L);
  open_glu_module(L);
  return 1;
}
