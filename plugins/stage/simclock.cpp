/*
 * Gives the time since construction, or a manual count that never runs backwards: zero or negative
 * advances and earlier target times are ignored.
 */
#include "simclock.h"

SimClock::SimClock(bool manual) : m_manual(manual), m_origin(std::chrono::steady_clock::now()) {}

double SimClock::nowMs() const
{
    if (m_manual)
        return m_manualMs;
    const auto elapsed = std::chrono::steady_clock::now() - m_origin;
    return std::chrono::duration<double, std::milli>(elapsed).count();
}

void SimClock::advance(double ms)
{
    if (m_manual && ms > 0)
        m_manualMs += ms;
}

void SimClock::advanceTo(double ms)
{
    if (m_manual && ms > m_manualMs)
        m_manualMs = ms;
}
