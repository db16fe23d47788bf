// loader.h: the externals loader.
#ifndef TAVO_CORE_LOADER_H
#define TAVO_CORE_LOADER_H

namespace tavo::detail {

// Loads "<boxname>.so" from the externals folders and calls its main.
bool load_external(const char *boxname);
const char *loading_box_name(); // the box name whose main runs now, or NULL

} // namespace tavo::detail

#endif
