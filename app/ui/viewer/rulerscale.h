#pragma once

#include <QString>

#include <cstdint>

// Arithmetic of the viewer's edge rulers, apart from painting.

// Ruler thickness in pixels for a screen of that height: the integer part of
// 0.023 times it, in single precision (24 for 1080).
int rulerThickness(int screenHeight);

// Tick step in the current unit for a visible scene extent (scene units) and
// the length of one scene unit in that unit: a power of ten times 1 or 5,
// about one tick per tenth of the extent. Always 1 .. INT_MAX, also for
// extents or unit scales that are zero, negative or not finite.
int rulerTickStep(double visibleExtent, double unitScale);

// Label of tick k (every fifth): k times step, then the suffix, no blank.
QString rulerLabel(int64_t tick, int step, const QString &suffix);

// The ticks of one ruler: positions p = k * increment (ruler pixels, from the
// scene origin) for k = 0, 1, ... with p < end, restricted to the visible
// span [visibleFrom, visibleTo]. An increment that is not finite and positive
// gives only tick 0. The walk never takes more steps than the visible span
// has pixels (plus a few), so a tiny increment cannot hang a paint.
class RulerTickWalk
{
public:
    RulerTickWalk(double increment, double end, double visibleFrom, double visibleTo);

    // False after the last tick; else tick index and position.
    bool next(int64_t *tick, double *position);

private:
    double m_increment;
    double m_end;
    double m_visibleTo;
    int64_t m_tick;
    int64_t m_left;
};
