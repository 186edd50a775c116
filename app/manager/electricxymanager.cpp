/*
 * Drives one XY stage through whichever plug-in opens first. The first instance() call loads the
 * plug-ins and tries them in name order; after that the panel's calls go through forward, which
 * hands the open device to a lambda or returns the given fallback. Open and UnloadPlugins take
 * m_callLock exclusively, so the device is not swapped or unloaded under a running call.
 */
#include "electricxymanager.h"

namespace ORVIK {
namespace GLOBAL {

using INTERFACES::IElectricXY;

std::shared_ptr<ElectricXYManager> ElectricXYManager::instance()
{
    return holdOrMake([] {
        std::shared_ptr<ElectricXYManager> host(new ElectricXYManager);
        // The result is ignored: a host whose stages all failed to open is still kept and
        // returned, and its forwarders use their fallbacks.
        host->OpenDefault();
        return host;
    });
}

void ElectricXYManager::release()
{
    takeHeld();
}

ElectricXYManager::ElectricXYManager() = default;

ElectricXYManager::~ElectricXYManager() = default;

bool ElectricXYManager::LoadPlugins()
{
    // With true, the loaders of other plug-in kinds are kept too, so unloadAll later covers them
    // as well.
    loadDevices(scannedFolder().files(), ORVIK_ELECTRIC_XY_INTERFACE_IID, true);
    return true;
}

bool ElectricXYManager::OpenDefault()
{
    LoadPlugins();
    return Open();
}

bool ElectricXYManager::Open()
{
    std::unique_lock<std::shared_mutex> lock(m_callLock);
    // QMap iterates in ascending key order.
    for (IElectricXY *plugin : qAsConst(plugins)) {
        // Set before the attempt, so after a failed round device still points at the last plug-in
        // tried; only opened tells that a stage is usable.
        device = plugin;
        if (plugin->Open()) {
            opened = true;
            return true;
        }
    }
    return false;
}

void ElectricXYManager::UnloadPlugins()
{
    std::unique_lock<std::shared_mutex> lock(m_callLock);
    // The device pointers go before the libraries, since the objects they point to live in those
    // libraries.
    forgetDevices();
    loaders.unloadAll();
}

void ElectricXYManager::SetMode(int mode, int stopMode)
{
    // Both axes are set within one forward call, so Close cannot fall between X and Y.
    forward([=](IElectricXY *xy) {
        xy->SetXMode(mode, stopMode);
        xy->SetYMode(mode, stopMode);
    });
}

int ElectricXYManager::SetSpeed(double a, double b)
{
    forward([=](IElectricXY *xy) {
        xy->SetXSpeed(a, b);
        xy->SetYSpeed(a, b);
    });
    // Always 0, with or without a device, so the result does not tell whether the speed was set.
    return 0;
}

int ElectricXYManager::Stop()
{
    forward([](IElectricXY *xy) {
        xy->StopX();
        xy->StopY();
    });
    return 0;
}

void ElectricXYManager::SetXStep(double step)
{
    forward([=](IElectricXY *xy) { xy->SetXStep(step); });
}

void ElectricXYManager::SetYStep(double step)
{
    forward([=](IElectricXY *xy) { xy->SetYStep(step); });
}

void ElectricXYManager::JogX(int direction)
{
    forward([=](IElectricXY *xy) { xy->JogX(direction); });
}

void ElectricXYManager::JogY(int direction)
{
    forward([=](IElectricXY *xy) { xy->JogY(direction); });
}

int ElectricXYManager::MoveToX(double x)
{
    // Readiness test and move share one forward call, so the stage cannot be closed between them.
    return forward(-1, [=](IElectricXY *xy) { return xy->IsReady() ? xy->MoveToX(x) : -1; });
}

int ElectricXYManager::MoveToY(double y)
{
    return forward(-1, [=](IElectricXY *xy) { return xy->IsReady() ? xy->MoveToY(y) : -1; });
}

double ElectricXYManager::GetXPosition()
{
    return forward(0.0, [](IElectricXY *xy) { return xy->GetXPosition(); });
}

double ElectricXYManager::GetYPosition()
{
    return forward(0.0, [](IElectricXY *xy) { return xy->GetYPosition(); });
}

int ElectricXYManager::GetXStatus()
{
    return forward(0, [](IElectricXY *xy) { return xy->GetXStatus(); });
}

int ElectricXYManager::GetYStatus()
{
    return forward(0, [](IElectricXY *xy) { return xy->GetYStatus(); });
}

void ElectricXYManager::GetXLimits(double *min, double *max)
{
    // The lambda copies the pointers, not the numbers, so the plug-in writes straight into the
    // caller's variables.
    forward([=](IElectricXY *xy) { xy->GetXLimits(min, max); });
}

void ElectricXYManager::GetYLimits(double *min, double *max)
{
    forward([=](IElectricXY *xy) { xy->GetYLimits(min, max); });
}

} // namespace GLOBAL
} // namespace ORVIK
