#pragma once

// The program's copies (TV_STAGE_SIM_PROGRAM) move the simulated microscope
// (platform/simscope); the test copies, which tests copy to folders of their
// own away from the program's libraries, link nothing and move nothing.

#ifdef TV_STAGE_SIM_PROGRAM
#include "simscope.h"
namespace ScopeLink = SimScope;
#else
namespace ScopeLink {
using XYSource = bool (*)(void *ctx, double *x, double *y);
using ZSource = bool (*)(void *ctx, double *z);
inline void setXYSource(void *, XYSource) {}
inline void removeXYSource(void *) {}
inline void setZSource(void *, ZSource) {}
inline void removeZSource(void *) {}
inline void setMagnification(double) {}
inline double objectiveMagnification(int) { return 10; }
} // namespace ScopeLink
#endif
