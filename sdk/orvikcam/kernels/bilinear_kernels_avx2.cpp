// Bilinear interior in 256-bit lanes: the loop of bilinear_rows_p.h for this set.

#include "bayersite_p.h"
#include "demosaic_kernels.h"
#include "samples.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#pragma GCC push_options
#pragma GCC target("avx2")
namespace orvikcam::avx2 {
#include "bilinear_rows_p.h"
} // namespace orvikcam::avx2

#pragma GCC pop_options
