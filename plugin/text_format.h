// The plug-in's printf-style formatter, which the C library's snprintf and vsnprintf reach
// in the DLL (plugin/runtime_stdio.cpp): the runtime's own one is built for the Pentium Pro.
//
// It carries out what the plug-in's texts use, as C99 says: the conversions d i u o x X c s
// and %, the flags - + space # 0, a width and a precision (both also as *), and the
// lengths hh h l ll j z t. A floating-point conversion, %p, %n or an unknown one is not
// carried out: the result is -1 and out holds the text before it.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace mpman::plugin {

// vsnprintf: at most size - 1 characters and a NUL into out (nothing when size is 0); the
// result is the length of the whole text, however much of it fitted, or -1.
int FormatTextV(char* out, std::size_t size, const char* format, std::va_list args);

}  // namespace mpman::plugin
