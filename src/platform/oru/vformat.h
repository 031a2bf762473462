#pragma once

#include <cstdarg>
#include <string>

namespace oru::detail {

// printf-style formatting of any length; the format itself when the C
// library refuses it.
std::string VFormat(const char* format, va_list args);

}  // namespace oru::detail
