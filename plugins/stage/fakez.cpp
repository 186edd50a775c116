/*
 * Simulates a focus drive with a single axis, following the pattern of lock, log, then act on the
 * axis at the current clock time. Moves return at once, and WaitForMove is the call that blocks
 * until m_sim lets it go. Stop and Close therefore both halt the axis and notify waiting callers.
 * The axis position also drives the simulated microscope's focus through a callback that takes the
 * same mutex.
 */
#include "fakez.h"

#include "scopelink.h"

namespace {

const QString kAxis = QStringLiteral("z");

// Does nothing when called; just its address is used, as a place inside this library to hand to
// m_sim.
void libraryAnchor() {}

} // namespace

using Lock = std::unique_lock<std::mutex>;

FakeZ::FakeZ()
    : m_sim(reinterpret_cast<const void *>(&libraryAnchor), QStringLiteral("fakez.json"),
            QStringLiteral("Larch-Z"), {kAxis})
{
    // The drive moves the simulated microscope's focus.
    ScopeLink::setZSource(this, [](void *ctx, double *z) {
        auto *self = static_cast<FakeZ *>(ctx);
        Lock lock(self->m_sim.mutex);
        *z = self->m_sim.axis(kAxis).position(self->m_sim.now());
        return true;
    });
}

FakeZ::~FakeZ()
{
    // The callback needs the mutex too, so holding it during the removal could leave both sides
    // stuck.
    ScopeLink::removeZSource(this); // before the lock: a frame may be asking
    Lock lock(m_sim.mutex);
    m_sim.log("Destroyed");
    m_sim.setHang(0);
}

QStringList FakeZ::callLog()
{
    Lock lock(m_sim.mutex);
    return m_sim.callLog();
}

QStringList FakeZ::callLogWithThreads()
{
    Lock lock(m_sim.mutex);
    return m_sim.callLogWithThreads();
}

void FakeZ::clearCallLog()
{
    Lock lock(m_sim.mutex);
    m_sim.clearCallLog();
}

QStringList FakeZ::configProblems()
{
    Lock lock(m_sim.mutex);
    return m_sim.config().problems;
}

QString FakeZ::configPath()
{
    return m_sim.configPath();
}

void FakeZ::advanceClock(double ms)
{
    Lock lock(m_sim.mutex);
    // Has an effect with a manual clock only, and only for a positive number of milliseconds.
    m_sim.clock().advance(ms);
}

void FakeZ::forceStatus(int code)
{
    Lock lock(m_sim.mutex);
    // Replaces the reported code while the axis itself carries on, so a test can show a status
    // that does not match the motion.
    m_sim.axis(kAxis).forceStatus(code);
}

void FakeZ::forcePosition(double value)
{
    Lock lock(m_sim.mutex);
    m_sim.axis(kAxis).forcePosition(value);
}

void FakeZ::clearForcedPosition()
{
    Lock lock(m_sim.mutex);
    m_sim.axis(kAxis).clearPosition();
}

void FakeZ::hangWaitForMove(int mode)
{
    Lock lock(m_sim.mutex);
    m_sim.setHang(mode);
}

void FakeZ::releaseWaitForMove()
{
    Lock lock(m_sim.mutex);
    m_sim.releaseHang();
}

int FakeZ::waitingCount()
{
    // Can be called during a wait because WaitForMove gives up the mutex, so a test can see that
    // its thread has really begun to wait.
    Lock lock(m_sim.mutex);
    return m_sim.waitingCount();
}

QString FakeZ::GetName()
{
    Lock lock(m_sim.mutex);
    m_sim.log("GetName", {}, true);
    return m_sim.config().name;
}

int FakeZ::ValidDeviceCount()
{
    Lock lock(m_sim.mutex);
    m_sim.log("ValidDeviceCount", {}, true);
    return simStageOffered() ? m_sim.config().devices : 0;
}

bool FakeZ::Open()
{
    Lock lock(m_sim.mutex);
    m_sim.log("Open");
    return m_sim.config().openResult;
}

void FakeZ::GetLimits(double *min, double *max)
{
    Lock lock(m_sim.mutex);
    m_sim.log("GetLimits", {}, true);
    // Each pointer is checked by itself, so a caller may ask for one limit and pass null for the
    // other.
    if (min)
        *min = m_sim.axis(kAxis).min();
    if (max)
        *max = m_sim.axis(kAxis).max();
}

void FakeZ::Close()
{
    Lock lock(m_sim.mutex);
    m_sim.log("Close");
    // Stop and notification share one lock, so a woken caller cannot look at the axis before it
    // has stopped.
    m_sim.axis(kAxis).stop(m_sim.now());
    m_sim.notifyStop();
}

void FakeZ::Disconnect()
{
    Lock lock(m_sim.mutex);
    m_sim.log("Disconnect");
}

void FakeZ::WaitForMove()
{
    Lock lock(m_sim.mutex);
    // Logged before the wait, so the call already shows in the log while it blocks.
    m_sim.log("WaitForMove");
    m_sim.waitForMove(lock, {kAxis});
}

void FakeZ::MoveTo(double z)
{
    Lock lock(m_sim.mutex);
    m_sim.log("MoveTo", {SimStage::arg(z)});
    m_sim.axis(kAxis).moveTo(z, m_sim.now());
}

void FakeZ::SetMode(int mode, int stopMode)
{
    Lock lock(m_sim.mutex);
    m_sim.log("SetMode", {SimStage::arg(mode), SimStage::arg(stopMode)});
    m_sim.axis(kAxis).setMode(mode, stopMode);
}

void FakeZ::SetSpeed(double speed, double acceleration)
{
    Lock lock(m_sim.mutex);
    m_sim.log("SetSpeed", {SimStage::arg(speed), SimStage::arg(acceleration)});
    // Only the speed reaches the axis; the acceleration ends in the log.
    m_sim.axis(kAxis).setSpeed(speed, m_sim.now());
}

void FakeZ::SetStep(double step)
{
    Lock lock(m_sim.mutex);
    m_sim.log("SetStep", {SimStage::arg(step)});
    m_sim.axis(kAxis).setStep(step);
}

double FakeZ::GetPosition()
{
    Lock lock(m_sim.mutex);
    m_sim.log("GetPosition", {}, true);
    return m_sim.axis(kAxis).position(m_sim.now());
}

void FakeZ::Step(int direction)
{
    Lock lock(m_sim.mutex);
    m_sim.log("Step", {SimStage::arg(direction)});
    // The mode decides the distance: one step in mode 2, all the way to the limit in mode 1.
    m_sim.axis(kAxis).jog(direction, m_sim.now());
}

int FakeZ::GetStatus()
{
    Lock lock(m_sim.mutex);
    m_sim.log("GetStatus", {}, true);
    return m_sim.axis(kAxis).status(m_sim.now());
}

void FakeZ::Stop()
{
    Lock lock(m_sim.mutex);
    m_sim.log("Stop");
    m_sim.axis(kAxis).stop(m_sim.now());
    m_sim.notifyStop();
}
