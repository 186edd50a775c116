#pragma once

// The service's messages: printf-style text to the debugger output
// (OutputDebugStringA), without time stamp or line end.

namespace GigeService {

void DebugText(const char *format, ...) __attribute__((format(printf, 1, 2)));

} // namespace GigeService
