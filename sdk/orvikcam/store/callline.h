#pragma once

// Call lines of the exports: "Orvikcam_put_Name: arg = (1-2, name)".

#include <cstdarg>
#include <string>

namespace orvikcam {

// printf-style arguments as text of at most 2047 bytes (cut at a character
// boundary). "%ls" takes a char16_t text, written as UTF-8 (null: empty, a
// lone surrogate U+FFFD); "%n" writes nothing; the other conversions are printf's.
std::string formatCallArgs(const char *format, va_list args);

// Writes "Orvikcam" + logName from its first '_' on + ": arg = (" + arguments
// + ")" (a log name without '_' as it stands) in one line, only when the flag
// word has a level of debug, detail or verbose.
void callLine(const char *logName, const char *format, ...);

} // namespace orvikcam
