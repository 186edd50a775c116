// PPG interior in 256-bit lanes: the loop of ppg_rows_p.h for this set.

#include "bayersite_p.h"
#include "samples.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#pragma GCC push_options
#pragma GCC target("avx2")
namespace orvikcam::avx2 {
#include "rowplanes_p.h"
#include "ppg_rows_p.h"
} // namespace orvikcam::avx2

#pragma GCC pop_options
