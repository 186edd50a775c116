/*
 * Computes an axis position from the start point, target, start time and speed of the latest move.
 * Calls that depend on motion first run settle, which brings m_position up to the given time;
 * startMove then begins from there. Forced values cover only what is reported.
 */
#include "simaxis.h"

#include <algorithm>
#include <cmath>

SimAxis::SimAxis(const Limits &limits) : m_limits(limits)
{
    // Limits given the wrong way round are swapped, because std::clamp needs the lower one first.
    if (!(m_limits.min <= m_limits.max))
        std::swap(m_limits.min, m_limits.max);
    m_position = std::clamp(m_limits.start, m_limits.min, m_limits.max);
}

void SimAxis::setMode(int mode, int stopMode)
{
    m_mode = mode;
    m_stopMode = stopMode;
}

void SimAxis::setSpeed(double speed, double nowMs)
{
    if (!std::isfinite(speed) || speed <= 0)
        return;
    // Restarts the move from here so the new speed covers only the rest. With 400 of 1000 um done
    // after 400 ms, a change to 200 um/s leaves 600 um, or 3000 ms; without the new start the
    // position would jump back to 80.
    settle(nowMs);
    if (m_moving) {
        m_from = m_position;
        m_startMs = nowMs;
    }
    m_speed = speed;
}

void SimAxis::setStep(double step)
{
    if (std::isfinite(step))
        m_step = std::fabs(step);
}

void SimAxis::jog(int direction, double nowMs)
{
    if (direction != 1 && direction != 2)
        return;
    settle(nowMs);
    const double sign = direction == 1 ? 1.0 : -1.0;
    if (m_mode == 1)
        startMove(sign > 0 ? m_limits.max : m_limits.min, nowMs);
    else
        startMove(m_position + sign * m_step, nowMs);
}

void SimAxis::moveTo(double target, double nowMs)
{
    if (std::isnan(target))
        return;
    settle(nowMs);
    startMove(target, nowMs);
}

void SimAxis::stop(double nowMs)
{
    settle(nowMs);
    m_moving = false;
}

double SimAxis::position(double nowMs)
{
    settle(nowMs);
    return m_positionForced ? m_forcedPosition : m_position;
}

int SimAxis::status(double nowMs)
{
    settle(nowMs);
    if (m_forcedStatus >= 0)
        return m_forcedStatus;
    if (m_moving)
        return 2;
    // Limits come before the base point, so a base lying on a limit reports 4 or 5.
    if (m_position >= m_limits.max)
        return 4;
    if (m_position <= m_limits.min)
        return 5;
    if (m_position == m_limits.base)
        return 6;
    return 3;
}

bool SimAxis::isMoving(double nowMs)
{
    settle(nowMs);
    return m_moving;
}

double SimAxis::moveEndMs(double nowMs)
{
    settle(nowMs);
    if (!m_moving)
        return nowMs;
    return endMs();
}

void SimAxis::forcePosition(double value)
{
    m_positionForced = true;
    m_forcedPosition = value;
}

void SimAxis::settle(double nowMs)
{
    if (!m_moving)
        return;
    // The same end time as moveEndMs, so a clock set to it finds the move done.
    if (nowMs >= endMs()) {
        // Takes the target itself, free of rounding, so the exact comparisons in status hold.
        m_position = m_to;
        m_moving = false;
        return;
    }
    const double travelled = std::max(0.0, nowMs - m_startMs) * m_speed / 1000.0;
    m_position = m_from + (m_to > m_from ? travelled : -travelled);
}

double SimAxis::endMs() const
{
    return m_startMs + std::fabs(m_to - m_from) / m_speed * 1000.0;
}

void SimAxis::startMove(double target, double nowMs)
{
    const double clamped = std::clamp(target, m_limits.min, m_limits.max);
    m_from = m_position;
    m_to = clamped;
    m_startMs = nowMs;
    // A move to the current position, such as a jog at a limit, never counts as moving.
    m_moving = m_to != m_from;
}
