// Bilinear interior in Baseline (SSE2) lanes: the loop of bilinear_rows_p.h for this set.

#include "bayersite_p.h"
#include "demosaic_kernels.h"
#include "samples.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace orvikcam::sse2 {
namespace {

// No lanes of its own beyond the cell loop's.
template <typename Sample, int P, bool EvenGreen, int Colour>
inline int bilinearLaneCells(const Sample *, const Sample *, const Sample *, int, Sample *)
{
    return 0;
}

} // namespace

#include "bilinear_rows_p.h"
} // namespace orvikcam::sse2

