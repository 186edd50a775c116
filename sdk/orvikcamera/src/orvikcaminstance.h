#pragma once

// The one process-wide SDK instance, built at library load in the working
// folder of that moment and never destroyed. Fields shared with worker threads
// are atomics; the USB exception callback and its context sit under one lock.

#include "aeloopstate.h"
#include "balancearming.h"
#include "devicetable.h"
#include "fpstimer.h"
#include "inifile.h"
#include "orvikcamera.h"

#include "aecore.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Orvikcamera {

class OrvikcamDevice;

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
    void **aeHandleSlot() { return &m_aeHandle; }
    // The core's 32 x 32 grid weights (null without a core handle).
    const int32_t *centreWeights() const { return m_aeInit.centreWeights; }
    // The stored AE window {x0, y0, x1, y1} of the 3840 or 1920 size.
    std::array<int64_t, 4> storedWindow(bool size4k);
    std::string deviceName();

    // Operations behind the exports (status codes of orvikcamera.h).
    int enumerate(OrvikcamDeviceEntry *entries);
    OrvikcamHandle open(uint16_t vendorId, uint16_t productId);
    OrvikcamHandle openWithoutData(uint16_t vendorId, uint16_t productId);
    int close(OrvikcamHandle h);
    int setSize(OrvikcamHandle h, uint32_t width, uint32_t height);
    int areaExposure(OrvikcamHandle h, uint32_t x, uint32_t y, uint32_t width, uint32_t height);
    int rotateImageHorizontal(OrvikcamHandle h, uint8_t on);
    int rotateImageVertical(OrvikcamHandle h, uint8_t on);

    int start(OrvikcamHandle h);
    int stop(OrvikcamHandle h);
    int trigger(OrvikcamHandle h);
    int setTriggerMode(OrvikcamHandle h, uint32_t mode);
    int putBlc(OrvikcamHandle h, uint32_t on);
    int putCcm(OrvikcamHandle h, uint32_t on, const int32_t *matrix);
    int putWhiteBalanceGain(OrvikcamHandle h, uint32_t on, const int32_t *gains);
    int putBlackBalance(OrvikcamHandle h, uint32_t red, uint32_t green, uint32_t blue);
    int putColourTempGains(OrvikcamDevice &device, uint32_t red, uint32_t green, uint32_t blue);
    // The three setters' records on a device already found.
    int sendCcm(OrvikcamDevice &device, uint32_t on, const int32_t *matrix);
    int sendWhiteBalanceGain(OrvikcamDevice &device, uint32_t on, const int32_t *gains);
    int sendBlackBalance(OrvikcamDevice &device, uint32_t red, uint32_t green, uint32_t blue);
    int putLscEnable(OrvikcamHandle h, uint8_t on);
    int putContrast(OrvikcamHandle h, int32_t contrast, uint32_t threshold);
    int putSharpen(OrvikcamHandle h, const OrvikcamSharpenParam &p);
    int getSize(OrvikcamHandle h, uint32_t *width, uint32_t *height);
    int saveIspParam(OrvikcamHandle h, const OrvikISPParam &block);
    int startFlash(OrvikcamHandle h);
    int stopFlash(OrvikcamHandle h);
    int putFlash(OrvikcamHandle h, const unsigned char *data, int length);
    // accepted (may be null): whether the camera's block was read.
    int getIspParam(OrvikcamHandle h, OrvikISPParam *output, bool *accepted);
    // Runs body on the handle's device, or answers the lookup's code.
    int withDevice(OrvikcamHandle h, const std::function<int(OrvikcamDevice &)> &body);
    // Each counter handed over whole: an increment is never lost.
    void fpsTick();
    // A complete balance frame from the reassembly thread: -1 without
    // settings, else the balance worker runs on it (joined) and 0.
    int balanceRequest(OrvikcamDevice &device, const uint8_t *frame, uint32_t length);

    DeviceTable devices;
    AeLoopState ae;
    BalanceArming balance;
    std::atomic<uint32_t> frameCount{0};
    std::atomic<uint32_t> rgbFrameCount{0};

    std::atomic<uint32_t> currentWidth{3840};
    std::atomic<uint32_t> currentHeight{2160};
    std::atomic<bool> horizontalMirror{false};
    std::atomic<bool> verticalFlip{false};
    std::atomic<bool> aeWindowOn{false};
    std::atomic<bool> aeWindowFrozen{false};
    std::atomic<int64_t> aeWindowArea{1};
    std::atomic<bool> dropNextFrame{false};
    std::atomic<uint32_t> cameraFps{0};
    std::atomic<uint32_t> rgbFps{0};
    std::atomic<uint16_t> fpgaVersionBytes{0};
    std::atomic<uint32_t> usbVersion{3};
    std::atomic<bool> deviceLost{false};
    std::atomic<bool> ispReloadPending{true};
    std::atomic<bool> openComplete{true};
    std::atomic<bool> depurpleSupported{false};
    std::atomic<int> fx3WaitTimes{15};
    std::atomic<int> stopStreamTime{500};
    std::atomic<bool> avx2Supported{true};
    std::atomic<int32_t> imageFormat{0};
    std::atomic<uint16_t> temperatureBytes{0};
    // Held only while a frame thread takes its next output buffer.
    std::mutex frameLock;

private:
    void setUpAutoExposure();
    void balanceWorker(OrvikcamDevice &device, uint32_t length);
    void setDeviceName(const std::string &name);
    FpsTimer m_fpsTimer;
    std::mutex m_nameMutex;
    std::string m_deviceName;
    // The stored AE windows {x0, y0, x1, y1} of both sizes.
    std::mutex m_windowMutex;
    std::array<int64_t, 4> m_aeWindow4k{};
    std::array<int64_t, 4> m_aeWindow1080{};
    AeInit m_aeInit{3840, 2160, "./3Aparams.xml", nullptr};

    IniFile m_ini;
    int m_settingsState = 0;
    std::mutex m_callbackMutex;
    OrvikcamUsbExceptionCallback m_usbException = nullptr;
    void *m_usbExceptionContext = nullptr;
    std::mutex m_coreMutex;
    void *m_aeHandle = nullptr;
    std::vector<uint8_t> m_rawFrame16;
    std::vector<uint8_t> m_balanceFrame;
};

OrvikcamInstance &instance();

} // namespace Orvikcamera
