/*
 * Simulates a two-axis stage on top of two SimAxis objects held by m_sim. A call takes the one
 * mutex, logs itself with its arguments and passes the work to an axis, together with the current
 * clock time where motion is concerned. Moves return at once; progress is worked out when a
 * position or status is next asked for. The same positions feed the simulated microscope through a
 * callback registered in the constructor and removed first in the destructor.
 */
#include "fakexy.h"

#include "scopelink.h"

namespace {

// These names create the axes in the constructor and look them up everywhere else, so both uses
// must agree.
const QString kX = QStringLiteral("x");
const QString kY = QStringLiteral("y");

void libraryAnchor() {}

// Either pointer may be null when the caller wants just one limit. The caller holds the mutex.
void limitsOf(SimAxis &axis, double *min, double *max)
{
    if (min)
        *min = axis.min();
    if (max)
        *max = axis.max();
}

} // namespace

using Lock = std::unique_lock<std::mutex>;

// m_ready is read from the configuration in m_sim, so m_sim must stay declared before it in the
// class.
FakeXY::FakeXY()
    : m_sim(reinterpret_cast<const void *>(&libraryAnchor), QStringLiteral("fakexy.json"),
            QStringLiteral("FakeXY"), {kX, kY}),
      m_ready(m_sim.config().ready)
{
    // The stage carries the simulated microscope's specimen.
    ScopeLink::setXYSource(this, [](void *ctx, double *x, double *y) {
        // The callback is a plain function pointer and can capture nothing, so the object comes in
        // through ctx.
        auto *self = static_cast<FakeXY *>(ctx);
        Lock lock(self->m_sim.mutex);
        // One time for both axes, so x and y belong to the same moment of a diagonal move.
        const double now = self->m_sim.now();
        *x = self->m_sim.axis(kX).position(now);
        *y = self->m_sim.axis(kY).position(now);
        return true;
    });
}

// The callback locks this same mutex, so removing the source while holding it could leave the two
// waiting for each other.
FakeXY::~FakeXY()
{
    ScopeLink::removeXYSource(this); // before the lock: a frame may be asking
    Lock lock(m_sim.mutex);
    m_sim.log("Destroyed");
}

// Any number other than 1 selects X. The caller must hold the mutex, also while it uses the
// returned reference.
SimAxis &FakeXY::axisOf(int axis)
{
    return m_sim.axis(axis == 1 ? kY : kX);
}

QStringList FakeXY::callLog()
{
    Lock lock(m_sim.mutex);
    return m_sim.callLog();
}

QStringList FakeXY::callLogWithThreads()
{
    Lock lock(m_sim.mutex);
    return m_sim.callLogWithThreads();
}

void FakeXY::clearCallLog()
{
    Lock lock(m_sim.mutex);
    m_sim.clearCallLog();
}

QStringList FakeXY::configProblems()
{
    Lock lock(m_sim.mutex);
    return m_sim.config().problems;
}

void FakeXY::advanceClock(double ms)
{
    Lock lock(m_sim.mutex);
    // Running moves follow from the time alone: at 1000 um/s, advancing a manual clock by 250 ms
    // carries an axis 250 um further. A real clock ignores the call.
    m_sim.clock().advance(ms);
}

void FakeXY::forceStatus(int axis, int code)
{
    Lock lock(m_sim.mutex);
    axisOf(axis).forceStatus(code);
}

void FakeXY::forcePosition(int axis, double value)
{
    Lock lock(m_sim.mutex);
    // Changes just the reported position. The real one goes on underneath and still decides the
    // status.
    axisOf(axis).forcePosition(value);
}

void FakeXY::clearForcedPosition(int axis)
{
    Lock lock(m_sim.mutex);
    axisOf(axis).clearPosition();
}

void FakeXY::setReady(bool ready)
{
    Lock lock(m_sim.mutex);
    m_ready = ready;
}

QString FakeXY::GetName()
{
    Lock lock(m_sim.mutex);
    m_sim.log("GetName", {}, true);
    return m_sim.config().name;
}

int FakeXY::ValidDeviceCount()
{
    Lock lock(m_sim.mutex);
    m_sim.log("ValidDeviceCount", {}, true);
    return simStageOffered() ? m_sim.config().devices : 0;
}

bool FakeXY::Open()
{
    Lock lock(m_sim.mutex);
    m_sim.log("Open");
    // Opening changes no state; the result is whatever the configuration says.
    return m_sim.config().openResult;
}

void FakeXY::GetXLimits(double *min, double *max)
{
    Lock lock(m_sim.mutex);
    m_sim.log("GetXLimits", {}, true);
    limitsOf(m_sim.axis(kX), min, max);
}

void FakeXY::GetYLimits(double *min, double *max)
{
    Lock lock(m_sim.mutex);
    m_sim.log("GetYLimits", {}, true);
    limitsOf(m_sim.axis(kY), min, max);
}

// Both axes stop where they are. Readiness is left alone, so IsReady answers as before.
void FakeXY::Close()
{
    Lock lock(m_sim.mutex);
    m_sim.log("Close");
    m_sim.axis(kX).stop(m_sim.now());
    m_sim.axis(kY).stop(m_sim.now());
}

void FakeXY::Disconnect()
{
    Lock lock(m_sim.mutex);
    m_sim.log("Disconnect");
}

bool FakeXY::IsReady()
{
    Lock lock(m_sim.mutex);
    m_sim.log("IsReady", {}, true);
    return m_ready;
}

// Returns 0 whatever the target. The axis clamps a target beyond its limits and ignores NaN, yet
// the log holds the value as it was passed. MoveToY does the same for the other axis.
int FakeXY::MoveToX(double x)
{
    Lock lock(m_sim.mutex);
    m_sim.log("MoveToX", {SimStage::arg(x)});
    m_sim.axis(kX).moveTo(x, m_sim.now());
    return 0;
}

int FakeXY::MoveToY(double y)
{
    Lock lock(m_sim.mutex);
    m_sim.log("MoveToY", {SimStage::arg(y)});
    m_sim.axis(kY).moveTo(y, m_sim.now());
    return 0;
}

// A new mode matters from the next jog on; a move already running keeps its target.
void FakeXY::SetXMode(int mode, int stopMode)
{
    Lock lock(m_sim.mutex);
    m_sim.log("SetXMode", {SimStage::arg(mode), SimStage::arg(stopMode)});
    m_sim.axis(kX).setMode(mode, stopMode);
}

void FakeXY::SetYMode(int mode, int stopMode)
{
    Lock lock(m_sim.mutex);
    m_sim.log("SetYMode", {SimStage::arg(mode), SimStage::arg(stopMode)});
    m_sim.axis(kY).setMode(mode, stopMode);
}

// The acceleration is logged and not simulated: the axis runs at full speed from the start.
void FakeXY::SetXSpeed(double speed, double acceleration)
{
    Lock lock(m_sim.mutex);
    m_sim.log("SetXSpeed", {SimStage::arg(speed), SimStage::arg(acceleration)});
    m_sim.axis(kX).setSpeed(speed, m_sim.now());
}

void FakeXY::SetYSpeed(double speed, double acceleration)
{
    Lock lock(m_sim.mutex);
    m_sim.log("SetYSpeed", {SimStage::arg(speed), SimStage::arg(acceleration)});
    m_sim.axis(kY).setSpeed(speed, m_sim.now());
}

// The axis drops the sign, so -50 sets a step of 50; the direction comes from the jog.
void FakeXY::SetXStep(double step)
{
    Lock lock(m_sim.mutex);
    m_sim.log("SetXStep", {SimStage::arg(step)});
    m_sim.axis(kX).setStep(step);
}

void FakeXY::SetYStep(double step)
{
    Lock lock(m_sim.mutex);
    m_sim.log("SetYStep", {SimStage::arg(step)});
    m_sim.axis(kY).setStep(step);
}

double FakeXY::GetXPosition()
{
    Lock lock(m_sim.mutex);
    m_sim.log("GetXPosition", {}, true);
    return m_sim.axis(kX).position(m_sim.now());
}

double FakeXY::GetYPosition()
{
    Lock lock(m_sim.mutex);
    m_sim.log("GetYPosition", {}, true);
    return m_sim.axis(kY).position(m_sim.now());
}

// In mode 1 this runs to a limit, otherwise by one step from the current position. A direction
// other than 1 or 2 is logged but moves nothing.
void FakeXY::JogX(int direction)
{
    Lock lock(m_sim.mutex);
    m_sim.log("JogX", {SimStage::arg(direction)});
    m_sim.axis(kX).jog(direction, m_sim.now());
}

void FakeXY::JogY(int direction)
{
    Lock lock(m_sim.mutex);
    m_sim.log("JogY", {SimStage::arg(direction)});
    m_sim.axis(kY).jog(direction, m_sim.now());
}

int FakeXY::GetXStatus()
{
    Lock lock(m_sim.mutex);
    m_sim.log("GetXStatus", {}, true);
    return m_sim.axis(kX).status(m_sim.now());
}

int FakeXY::GetYStatus()
{
    Lock lock(m_sim.mutex);
    m_sim.log("GetYStatus", {}, true);
    return m_sim.axis(kY).status(m_sim.now());
}

// Ends the move at the position reached by now, not at its target.
void FakeXY::StopX()
{
    Lock lock(m_sim.mutex);
    m_sim.log("StopX");
    m_sim.axis(kX).stop(m_sim.now());
}

void FakeXY::StopY()
{
    Lock lock(m_sim.mutex);
    m_sim.log("StopY");
    m_sim.axis(kY).stop(m_sim.now());
}
