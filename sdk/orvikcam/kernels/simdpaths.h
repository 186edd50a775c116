#pragma once

// Which vector paths the running processor offers, from the process state's
// feature bytes (read on every call, so a test override acts at once). The
// library is built for baseline x86-64 (SSE2); every wider path lives in a
// function compiled for its instruction set and is only entered when these
// answer true.

#include "processstate.h"

namespace orvikcam {

inline bool cpuHasAvx2()
{
    return processState().avx2 != 0;
}

inline bool cpuHasSsse3()
{
    return processState().ssse3 != 0;
}

inline bool cpuHasSse41()
{
    return processState().sse41 != 0;
}

} // namespace orvikcam
