#pragma once

// The demosaic lane forms of every instruction set with one (SSE2, the
// baseline; SSE4.1; AVX2). Only call a set's forms where the processor has it.

#include <cstdint>

namespace orvikcam::sse2 {
#include "demosaic_forms_p.h"
} // namespace orvikcam::sse2

namespace orvikcam::sse41 {
#include "demosaic_forms_p.h"
} // namespace orvikcam::sse41

namespace orvikcam::avx2 {
#include "demosaic_forms_p.h"
} // namespace orvikcam::avx2
