// script_file.h: reading script files found along the host's search path.
#ifndef ZEK_SCRIPT_FILE_H
#define ZEK_SCRIPT_FILE_H

#include "host/tavo.h"

// Reads a script file found along the search path into a new NUL-terminated
// handle; reports failures on the console with the plug-in's messages.
// name is a buffer of TAVO_PATH_CHARS that the search may rewrite.
t_tavo_handle read_script_file(char *name, short *path, long *size);

// Copies name into a path buffer of TAVO_PATH_CHARS; false (and a console
// error) when it does not fit.
bool copy_file_name(char *buffer, const char *name);

#endif
