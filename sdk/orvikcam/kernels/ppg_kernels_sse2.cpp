// PPG interior in Baseline (SSE2) lanes: the loop of ppg_rows_p.h for this set.

#include "bayersite_p.h"
#include "samples.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace orvikcam::sse2 {
#include "rowplanes_p.h"
#include "ppg_rows_p.h"
} // namespace orvikcam::sse2

