#pragma once

#include <chrono>

// Time of a simulated stage in milliseconds. A real clock follows the steady
// clock; a manual clock moves only when advanced (tests), so every move's
// course is exact. Not locked: its owner's mutex guards it.
class SimClock
{
public:
    explicit SimClock(bool manual = false);

    bool isManual() const { return m_manual; }
    double nowMs() const;
    // Manual clock only; a real clock ignores them.
    void advance(double ms);
    void advanceTo(double ms);

private:
    bool m_manual;
    double m_manualMs = 0.0;
    std::chrono::steady_clock::time_point m_origin;
};
