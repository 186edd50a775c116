// Bilinear interior in 128-bit lanes with SSE4.1 (32-bit products, minima, maxima): the loop of bilinear_rows_p.h for this set.

#include "bayersite_p.h"
#include "demosaic_kernels.h"
#include "samples.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#pragma GCC push_options
#pragma GCC target("ssse3,sse4.1")
namespace orvikcam::sse41 {
namespace {

// No lanes of its own beyond the cell loop's.
template <typename Sample, int P, bool EvenGreen, int Colour>
inline int bilinearLaneCells(const Sample *, const Sample *, const Sample *, int, Sample *)
{
    return 0;
}

} // namespace

#include "bilinear_rows_p.h"
} // namespace orvikcam::sse41

#pragma GCC pop_options
