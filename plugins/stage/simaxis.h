#pragma once

#include <QString>

// One motorised axis of a simulated stage: a position between two limits that
// moves at the set speed from the moment a move starts until it reaches its
// target, a limit or a stop. Every call passes the current time (ms) and the
// position is worked out from it, so nothing runs in the background.
//
// Units: micrometres and micrometres per second. Direction 1 goes towards
// max, 2 towards min. Modes: 1 continuous (a jog runs to the limit), 2 step
// (a jog moves by the step length). Status codes: 2 moving, 3 static,
// 4 at max, 5 at min, 6 at the base point. Not locked: the owner locks.
struct SimAxisLimits
{
    double min = -50000.0;
    double max = 50000.0;
    double start = 0.0;
    double base = 0.0;
};

class SimAxis
{
public:
    using Limits = SimAxisLimits;

    explicit SimAxis(const Limits &limits = Limits());

    double min() const { return m_limits.min; }
    double max() const { return m_limits.max; }

    void setMode(int mode, int stopMode);
    int mode() const { return m_mode; }
    // A speed that is not a positive finite number keeps the last one. A
    // running move goes on from where it is at the new speed.
    void setSpeed(double speed, double nowMs);
    double speed() const { return m_speed; }
    void setStep(double step);

    // Starts the move of the current mode; an unknown direction does nothing.
    void jog(int direction, double nowMs);
    // Absolute move, clamped to the limits; a NaN target does nothing.
    void moveTo(double target, double nowMs);
    void stop(double nowMs);

    double position(double nowMs);
    int status(double nowMs);
    bool isMoving(double nowMs);
    // When the running move ends; nowMs when none runs.
    double moveEndMs(double nowMs);

    // Test knobs: a status code or position reported instead of the real
    // one until cleared (status -1, clearPosition).
    void forceStatus(int code) { m_forcedStatus = code; }
    void forcePosition(double value);
    void clearPosition() { m_positionForced = false; }

private:
    void settle(double nowMs);
    double endMs() const;
    void startMove(double target, double nowMs);

    Limits m_limits;
    double m_position;
    int m_mode = 2;
    int m_stopMode = 2;
    double m_speed = 1000.0;
    double m_step = 1000.0;
    bool m_moving = false;
    double m_from = 0.0;
    double m_to = 0.0;
    double m_startMs = 0.0;
    int m_forcedStatus = -1;
    bool m_positionForced = false;
    double m_forcedPosition = 0.0;
};
