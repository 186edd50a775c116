/*
 * Formats in two passes, one to measure and one into a buffer of that size plus the terminator, so
 * long messages are not cut.
 */
#include "gigedebugtext.h"

#include "debugoutput.h"
#include "gigeservice_config.h"

#include <cstdarg>
#include <cstdio>
#include <new>
#include <vector>

namespace GigeService {

void DebugText(const char *format, ...)
{
    if (!kDebugOutput)
        return;
    va_list args;
    va_start(args, format);
    // Measuring uses up an argument list, so it gets its own copy.
    va_list copy;
    va_copy(copy, args);
    const int size = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (size >= 0) {
        std::vector<char> text(std::size_t(size) + 1, '\0');
        std::vsnprintf(text.data(), text.size(), format, args);
        OutputDebugStringA(text.data());
    }
    va_end(args);
}

} // namespace GigeService
