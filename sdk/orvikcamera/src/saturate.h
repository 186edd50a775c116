#pragma once

// Float to integer conversions of callers' values: truncation toward zero,
// held to the target type's range; NaN gives 0.

#include <cmath>
#include <limits>

namespace Orvikcamera {

template <typename Int>
Int saturateTrunc(double v)
{
    if (std::isnan(v))
        return 0;
    const double t = std::trunc(v);
    if (t <= double(std::numeric_limits<Int>::min()))
        return std::numeric_limits<Int>::min();
    if (t >= double(std::numeric_limits<Int>::max()))
        return std::numeric_limits<Int>::max();
    return Int(t);
}

} // namespace Orvikcamera
