// 256-bit form of the blur lines: the same loop for AVX2.

#include "blurline_kernels.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#pragma GCC push_options
#pragma GCC target("avx2")
namespace orvikcam::avx2 {
#include "blurline_p.h"
} // namespace orvikcam::avx2

#pragma GCC pop_options
