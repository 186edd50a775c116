/*
 * Chooses a round tick step for the visible extent, formats tick labels and walks the tick
 * positions that need painting. The functions keep no state; only a RulerTickWalk advances, one
 * tick per next() call.
 */
#include "rulerscale.h"

#include <algorithm>
#include <climits>
#include <cmath>

int rulerThickness(int screenHeight)
{
    return int(0.023f * float(screenHeight));
}

int rulerTickStep(double visibleExtent, double unitScale)
{
    constexpr double kMax = double(INT_MAX);
    double b = visibleExtent;
    const double e = unitScale;
    double value = 1.0;
    double f = b / 10.0;
    // For extent 700 and scale 1, f goes from 70 to 7, leaving value 10 and b 70; the fives loop
    // below then sees 14 and ends at 50. NaN fails the comparison and an infinite extent is
    // stopped by kMax.
    while (f * e >= 10.0 && value * 10.0 <= kMax) {
        value *= 10.0;
        b = f;
        f /= 10.0;
    }
    b /= 5.0;
    while (b * e >= 5.0 && value * 5.0 <= kMax) {
        value *= 5.0;
        b /= 5.0;
    }
    return int(std::clamp(value, 1.0, kMax));
}

QString rulerLabel(int64_t tick, int step, const QString &suffix)
{
    // Multiplied in 64 bits, since a large step times the tick can exceed int.
    return QString::number(qlonglong(tick * int64_t(step))) + suffix;
}

RulerTickWalk::RulerTickWalk(double increment, double end, double visibleFrom, double visibleTo)
    : m_increment(increment)
    , m_end(end)
    , m_visibleTo(visibleTo)
    , m_tick(0)
    , m_left(1)
{
    if (!std::isfinite(increment) || increment <= 0.0 || !std::isfinite(end)
        || !std::isfinite(visibleFrom) || !std::isfinite(visibleTo))
        return;
    // Ticks left of the visible span are skipped, not walked.
    const double first = std::floor(std::max(0.0, visibleFrom) / increment);
    // Whole numbers below 9.0e15 are exact in a double, and the conversion cannot overflow. With
    // increment 50 and visibleFrom 120 the walk starts at tick 2, position 100, just left of the
    // span.
    m_tick = first < 9.0e15 ? int64_t(first) : 0;
    const double span = std::max(0.0, visibleTo - std::max(0.0, visibleFrom));
    m_left = int64_t(std::min(span, 1.0e7)) + 3;
}

bool RulerTickWalk::next(int64_t *tick, double *position)
{
    if (m_left <= 0)
        return false;
    // Infinity times tick 0 would be NaN, so an infinite increment counts as 0 here.
    const double p = double(m_tick) * (std::isfinite(m_increment) ? m_increment : 0.0);
    if (m_tick > 0 && (p >= m_end || p > m_visibleTo))
        return false;
    if (m_tick == 0 && !(0.0 < m_end))
        return false;
    *tick = m_tick;
    *position = p;
    ++m_tick;
    --m_left;
    if (!std::isfinite(m_increment) || m_increment <= 0.0)
        m_left = 0;
    return true;
}
