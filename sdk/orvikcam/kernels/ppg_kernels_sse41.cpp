// PPG interior in 128-bit lanes with SSE4.1 (32-bit products, minima, maxima): the loop of ppg_rows_p.h for this set.

#include "bayersite_p.h"
#include "samples.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#pragma GCC push_options
#pragma GCC target("ssse3,sse4.1")
namespace orvikcam::sse41 {
#include "rowplanes_p.h"
#include "ppg_rows_p.h"
} // namespace orvikcam::sse41

#pragma GCC pop_options
