// script_file.cpp: reading script files found along the host's search path.
#include "runtime/script_file.h"

#include <cstring>

bool copy_file_name(char *buffer, const char *name) {
  size_t n = strlen(name);
  if (n >= TAVO_PATH_CHARS) {
    error("zek.gl.lua: file name of %zu characters is too long (at most %d): %.40s...", n,
          TAVO_PATH_CHARS - 1, name);
    return false;
  }
  memcpy(buffer, name, n + 1);
  return true;
}

t_tavo_handle read_script_file(char *name, short *path, long *size) {
  uint32_t type = 0;
  if (locatefile_extended(name, path, &type, nullptr, 0) != 0) {
    error("zek.gl.lua: can't find file %s", name);
    return nullptr;
  }
  t_tavo_file fh = nullptr;
  short err = path_opensysfile(name, *path, &fh, TAVO_READ_PERM);
  if (err != 0) {
    error("zek.gl.lua: %s: error %d opening file", name, (int)err);
    return nullptr;
  }
  t_tavo_handle h = sysmem_newhandle(0);
  if (!h) {
    sysfile_close(fh);
    error("zek.gl.lua: out of memory reading %s", name);
    return nullptr;
  }
  // A read that fails (EIO, a file the system will not give) is a failed load: an empty text
  // in place of the script would replace a good one with nothing.
  t_tavo_err read = sysfile_readtextfile(fh, h, 0, TAVO_TEXT_NATIVE);
  sysfile_close(fh);
  if (read != TAVO_ERR_NONE) {
    sysmem_freehandle(h);
    error("zek.gl.lua: %s: error %d reading file", name, (int)read);
    return nullptr;
  }
  long n = sysmem_handlesize(h);
  if (sysmem_resizehandle(h, n + 1) != 0) {
    sysmem_freehandle(h);
    error("zek.gl.lua: out of memory reading %s", name);
    return nullptr;
  }
  (*h)[n] = 0;
  *size = n;
  return h;
}
