#include "electriczmanager.h"

#include <QSettings>
#include <QtDebug>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace ORVIK {
namespace GLOBAL {

using INTERFACES::IElectricZ;

const char *const ElectricZManager::kDefaultName = "Larch-Z";
const char *const ElectricZManager::kFallbackName = "Thorlabs KDC101";

namespace {

// After the bound expired and Stop was sent: how long the waiting thread may
// take to come back before it is left running.
const int kStopGraceMs = 2000;

// Shared by WaitForMove and the thread it starts, which may outlive the call.
struct WaitState
{
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;

    bool waitFor(int ms)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return done.wait_for(lock, std::chrono::milliseconds(ms), [this] { return finished; });
    }
};

} // namespace

std::shared_ptr<ElectricZManager> ElectricZManager::instance()
{
    return holdOrMake([] {
        std::shared_ptr<ElectricZManager> host(new ElectricZManager);
        host->OpenDefault();
        return host;
    });
}

void ElectricZManager::release()
{
    takeHeld();
}

ElectricZManager::ElectricZManager()
{
    bool ok = false;
    const int ms = QSettings().value(QStringLiteral("stage/wait_for_move_ms")).toInt(&ok);
    if (ok)
        setWaitTimeoutMs(ms);
}

ElectricZManager::~ElectricZManager() = default;

void ElectricZManager::setWaitTimeoutMs(int ms)
{
    m_waitTimeoutMs = ms > 0 ? ms : kDefaultWaitTimeoutMs;
}

bool ElectricZManager::LoadPlugins()
{
    // Other kinds and device-less Z plug-ins leave no trace: this host's hold
    // on their library goes (their own hosts keep theirs).
    loadDevices(scannedFolder().files(), ORVIK_ELECTRIC_Z_INTERFACE_IID, false);
    return true;
}

bool ElectricZManager::OpenDefault()
{
    LoadPlugins();
    if (IsOpen())
        return true;
    return Open(QString::fromLatin1(kDefaultName));
}

bool ElectricZManager::Open(QString name)
{
    std::unique_lock<std::shared_mutex> lock(m_callLock);
    if (opened)
        return true;
    if (name.isEmpty())
        name = QString::fromLatin1(kFallbackName);
    IElectricZ *plugin = plugins.value(name);
    if (!plugin || !plugin->Open())
        return false;
    device = plugin;
    opened = true;
    return true;
}

void ElectricZManager::UnloadPlugins()
{
    std::unique_lock<std::shared_mutex> lock(m_callLock);
    forgetDevices();
    if (m_waitStuck) {
        qWarning("ElectricZManager: a Z move wait never returned; the Z plug-ins stay loaded");
        loaders.forgetAll();
        return;
    }
    loaders.unloadAll();
}

void ElectricZManager::SetMode(int mode, int stopMode)
{
    forward([=](IElectricZ *z) { z->SetMode(mode, stopMode); });
}

void ElectricZManager::SetSpeed(double a, double b)
{
    forward([=](IElectricZ *z) { z->SetSpeed(a, b); });
}

void ElectricZManager::SetStep(double step)
{
    forward([=](IElectricZ *z) { z->SetStep(step); });
}

void ElectricZManager::MoveTo(double target)
{
    forward([=](IElectricZ *z) { z->MoveTo(target); });
}

void ElectricZManager::Step(int direction)
{
    forward([=](IElectricZ *z) { z->Step(direction); });
}

bool ElectricZManager::WaitForMove()
{
    std::shared_lock<std::shared_mutex> lock(m_callLock);
    IElectricZ *z = openDevice();
    if (!z)
        return true;
    if (m_waitStuck) {
        // An earlier wait is still inside the plug-in: do not pile up more.
        z->Stop();
        return false;
    }
    // The plug-in's wait has no bound of its own: it runs on a thread of its
    // own and this call waits for it at most the bound.
    auto state = std::make_shared<WaitState>();
    std::thread waiter([z, state] {
        z->WaitForMove();
        std::lock_guard<std::mutex> guard(state->mutex);
        state->finished = true;
        state->done.notify_all();
    });
    if (state->waitFor(m_waitTimeoutMs)) {
        waiter.join();
        return true;
    }
    qWarning("ElectricZManager: the Z move did not end within %d ms; stopping the drive",
             int(m_waitTimeoutMs));
    z->Stop();
    if (state->waitFor(std::min(int(m_waitTimeoutMs), kStopGraceMs))) {
        waiter.join();
    } else {
        m_waitStuck = true;
        waiter.detach();
    }
    return false;
}

void ElectricZManager::Stop()
{
    forward([=](IElectricZ *z) { z->Stop(); });
}

double ElectricZManager::GetPosition()
{
    return forward(0.0, [](IElectricZ *z) { return z->GetPosition(); });
}

int ElectricZManager::GetStatus()
{
    return forward(0, [](IElectricZ *z) { return z->GetStatus(); });
}

void ElectricZManager::GetLimits(double *min, double *max)
{
    forward([=](IElectricZ *z) { z->GetLimits(min, max); });
}

} // namespace GLOBAL
} // namespace ORVIK
