#pragma once

// The one process-wide SDK instance, built at library load in the working
// folder of that moment and never destroyed. Fields shared with worker threads
// are atomics; the USB exception callback and its context sit under one lock.

#include "inifile.h"
#include "orvikcamera.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace Orvikcamera {

class OrvikcamInstance
{
public:
    OrvikcamInstance();
    OrvikcamInstance(const OrvikcamInstance &) = delete;
    OrvikcamInstance &operator=(const OrvikcamInstance &) = delete;

    const IniFile &settings() const { return m_ini; }
    int settingsState() const { return m_settingsState; }

    void setUsbExceptionCallback(OrvikcamUsbExceptionCallback f, void *context);
    // Calls the USB exception callback with code, when one is set.
    void reportUsbException(unsigned int code);

    // Guards every call into the auto-exposure core.
    std::mutex &coreMutex() { return m_coreMutex; }
    void *aeHandle() const { return m_aeHandle; }

    std::atomic<uint32_t> usbVersion{3};
    std::atomic<bool> deviceLost{false};
    std::atomic<bool> ispReloadPending{true};
    std::atomic<bool> openComplete{true};
    std::atomic<bool> depurpleSupported{false};
    std::atomic<int> fx3WaitTimes{15};
    std::atomic<int> stopStreamTime{500};
    std::atomic<bool> avx2Supported{true};

private:
    void setUpAutoExposure();

    IniFile m_ini;
    int m_settingsState = 0;
    std::mutex m_callbackMutex;
    OrvikcamUsbExceptionCallback m_usbException = nullptr;
    void *m_usbExceptionContext = nullptr;
    std::mutex m_coreMutex;
    void *m_aeHandle = nullptr;
    std::vector<uint8_t> m_rawFrame16;
};

OrvikcamInstance &instance();

} // namespace Orvikcamera
