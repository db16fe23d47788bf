// files.h: the search path's folders as the host's file functions use them.
#ifndef TAVO_CORE_FILES_H
#define TAVO_CORE_FILES_H

#include "host/tavo.h"

#include <string>

namespace tavo::detail {

std::string folder_of_path(t_tavo_path id); // "" when unknown; ends with "/"

} // namespace tavo::detail

#endif
