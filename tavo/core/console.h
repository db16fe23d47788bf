// console.h: console lines and text formatting inside the host.
#ifndef TAVO_CORE_CONSOLE_H
#define TAVO_CORE_CONSOLE_H

#include <cstdarg>
#include <string>
#include <string_view>

namespace tavo::detail {

void console_post(std::string_view text);
void console_error(std::string_view text);
std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string vformat(const char *fmt, va_list ap);

} // namespace tavo::detail

#endif
