// VNG interior in Baseline (SSE2) lanes: the loop of vng_rows_p.h for this set.

#include "bayersite_p.h"
#include "demosaic_kernels.h"
#include "samples.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace orvikcam::sse2 {
#include "rowplanes_p.h"
#include "vng_rows_p.h"
} // namespace orvikcam::sse2

