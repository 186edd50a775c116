/*
 * Creates the single SDK instance when the library loads and prepares what does not need a camera:
 * settings, log, raw frame buffer and auto exposure. It also passes USB exceptions on to the
 * registered callback.
 */
#include "orvikcaminstance.h"

#include "aecoreapi.h"
#include "cpufeatures.h"
#include "sdklog.h"
#include "sdksettings.h"

#include <new>

namespace Orvikcamera {

namespace {

constexpr size_t kRawFrame16Bytes = size_t(3840) * 2160 * 2;

OrvikcamInstance *g_instance = nullptr;

// Built at load; a failure leaves the instance unbuilt and every export refuses.
__attribute__((constructor)) void buildInstance()
{
    // An exception must not escape a load-time constructor, where no caller could catch it.
    try {
        g_instance = new OrvikcamInstance;
    } catch (...) {
        g_instance = nullptr;
    }
}

} // namespace

OrvikcamInstance &instance()
{
    if (!g_instance)
        throw std::bad_alloc();
    return *g_instance;
}

OrvikcamInstance::OrvikcamInstance()
{
    m_settingsState = loadSettings(m_ini, kSettingsFile);
    // Without settings the log, buffer and auto exposure are not set up, and open refuses in this
    // state.
    if (m_settingsState == IniFile::NotOpened)
        return;
    setUpLog(m_ini);
    try {
        m_rawFrame16.resize(kRawFrame16Bytes);
    } catch (const std::bad_alloc &) {
        // A failed allocation is not fatal; the buffer stays empty and construction goes on.
        m_rawFrame16.clear();
    }
    setUpAutoExposure();
    avx2Supported = orvikcam::cpuFeatures().avx2 != 0;
}

void OrvikcamInstance::setUpAutoExposure()
{
    ae.lastTarget = IniFile::toInt(m_ini.get("AETarget", "Target"));
    std::lock_guard<std::mutex> lock(m_coreMutex);
    ae.resetRecords();
    if (aeCore().create(&m_aeHandle, &m_aeInit) != 0)
        m_aeHandle = nullptr;
}

void OrvikcamInstance::setUsbExceptionCallback(OrvikcamUsbExceptionCallback f, void *context)
{
    std::lock_guard<std::mutex> lock(m_callbackMutex);
    m_usbException = f;
    m_usbExceptionContext = context;
}

void OrvikcamInstance::reportUsbException(unsigned int code)
{
    // Copying the pair under the lock and calling after it is released lets the callback register
    // another one without deadlock. The code is passed by address and is valid only during the
    // call.
    OrvikcamUsbExceptionCallback f;
    void *context;
    {
        std::lock_guard<std::mutex> lock(m_callbackMutex);
        f = m_usbException;
        context = m_usbExceptionContext;
    }
    if (f)
        f(&code, context);
}

} // namespace Orvikcamera
