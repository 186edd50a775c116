#pragma once

// The camera set behind a USB3 handle: the FX3 transport, the command lock
// that makes every exchange with the camera exclusive, the feature table and
// the readback of the camera's automatic exposure while it runs. Feature
// reads and writes go by name; each read is one I2C read of the feature's
// 64-byte record in the parameter EEPROM. Pauses are Win::Clock ones.

#include "cameraset.h"
#include "featuretable.h"
#include "fx3stream.h"
#include "loopthread.h"
#include "usbbus.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

constexpr std::uint32_t kNoFactorySet = 65535;

namespace Win {
class ManualResetEvent;
class Thread;
} // namespace Win

// Sensor model index of a device version text: the first of IMX273, IMX265,
// IMX264, IMX290, IMX178, IMX226, IMX183, IMX304, IMX540, IMX287 found in it
// (0-8, 10); 7 for none. Reads at most 64 bytes.
std::uint32_t usbSensorModelIndex(const char *deviceVersion);

class ZR_USB_CameraSet : public ZR_CC_CameraSet
{
public:
    explicit ZR_USB_CameraSet(const ZrDeviceInfo &info);
    // Closes an open set and ends its threads before anything is released.
    ~ZR_USB_CameraSet() override;

    std::uint32_t Open() override;
    std::uint32_t Close() override;
    bool IsOpened() override;
    bool IsConnected() override;
    bool IsGrabbing() override;
    std::uint32_t StartGrab() override;
    std::uint32_t StopGrab() override;
    std::uint32_t LoadEepParams() override;
    std::uint32_t ReadEepParam(std::uint8_t *record) override;
    std::uint32_t SetIntFeature(const char *name, std::int32_t value) override;

    virtual bool IsUsedByOtherProcess();                                              // 11
    virtual std::uint32_t SendCommand(std::uint8_t *record);                          // 12
    virtual std::uint32_t SendRecvCommand(std::uint8_t *record, std::uint8_t *reply); // 13

    // The integer write with the whole 64-bit value (the mode tests of
    // BalanceWhiteAuto use all of it, range and commands the low 32 bits).
    std::uint32_t SetIntFeatureWide(const char *name, std::int64_t value);

    // Stream control.
    std::uint32_t HaltStream();
    // 0; 2 for a pixel type outside 0-7 and 16 or a frame over 4 GiB; the
    // transport's code when the frame ring cannot be built.
    std::uint32_t ConfigureStream(std::uint32_t pixelType, std::uint32_t width, std::uint32_t height);

    // Buses (see usbbus.h).
    std::uint32_t WriteIIC(std::uint8_t device, std::uint32_t reg, std::uint64_t value, std::uint16_t mode,
                           std::uint8_t *reply = nullptr);
    std::uint32_t ReadIIC(std::uint8_t device, std::uint32_t reg, std::uint64_t *value, std::uint16_t mode);
    std::uint32_t WriteSPI(std::uint8_t chip, std::uint32_t reg, std::uint64_t value);
    std::uint32_t ReadSPI(std::uint8_t chip, std::uint32_t reg, std::uint64_t *value);

    // Feature reads: 0, the transfer's code, 1 (not a read reply), 2 (name
    // not in the table, wrong type, bad enumeration range), 3 (null record),
    // 8191 (the camera's status).
    std::uint32_t GetIntFeature(const char *name, ZrIntValue *value);
    std::uint32_t GetEnumFeature(const char *name, ZrEnumValue *value);
    std::uint32_t GetBoolFeature(const char *name, std::uint8_t *value);
    std::uint32_t GetFloatFeature(const char *name, ZrFloatValue *value);
    // 64 bytes as stored, no terminator added.
    std::uint32_t GetStringFeature(const char *name, char *value64);

    // Writes: 0, 5 out of range, 2 unknown name (or not a String feature),
    // a builder's or transfer's code, 20482 no echo, 24576 thread.
    std::uint32_t SetEnumFeature(const char *name, std::int64_t value);
    std::uint32_t SetBoolFeature(const char *name, std::uint8_t value);
    std::uint32_t SetFloatFeature(const char *name, float value);
    std::uint32_t SetStringFeature(const char *name, const char *text);
    std::uint32_t WriteGainRaw(std::int32_t reg);
    std::uint32_t SetFrameRate(float fps);
    // 65535 for a blank or unreadable factory bank.
    std::uint32_t RestoreFactoryParameters();
    std::uint32_t SetImageNodeNum(std::uint32_t count);
    std::uint32_t SetGrabStrategy(std::uint32_t strategy);

    // Frame delivery. The callback runs on the set's one image thread; a
    // second registration swaps callback and user pointer. Deregistration
    // returns after a running callback and no callback follows it (from
    // inside a callback it only stops the thread).
    std::uint32_t RegisterImageCallback(ZrImageCallback callback, void *user);
    std::uint32_t DeregisterImageCallback();
    // The next frame within 2000 ms: 0 with *data the transport's buffer (null
    // for a short frame); 8192 stream off; 1 time-out; 2 no record or pixel
    // type outside 0-7 and 16; 3 no data pointer; 4098 not open.
    std::uint32_t GrabOneFrame(std::uint8_t **data, ZrFrameInfo *info);
    // The ring slot delivered next (1..n) and the read position after it.
    static std::uint32_t deliverySlot(std::uint32_t strategy, std::uint32_t writeIndex, std::uint32_t readIndex,
                                      std::uint32_t n);
    static std::uint32_t nextReadIndex(std::uint32_t readIndex, std::uint32_t n);
    // Bytes per pixel of a pixel type (0 outside 0-7 and 16).
    static std::uint32_t bytesPerPixel(std::uint32_t pixelType);
    int imageThreadsStarted() const { return m_imageLoop.starts(); }

    std::uint32_t sensorModelIndex() const { return m_sensorIndex; }
    std::uint32_t grabStrategy() const { return m_grabStrategy.load(); }
    bool autoReadback() const { return m_autoReadback.load(); }
    std::uint32_t polledExposure() const { return m_polledExposure.load(); }
    std::uint32_t polledGain() const { return m_polledGain.load(); }
    FeatureTable &features() { return m_features; }
    Fx3::Capture &transport() { return *m_capture; }
    // Readback threads started since construction (at most one runs).
    int readbackThreadsStarted() const { return m_readbackStarts.load(); }

    // Disconnect report: the watch thread wakes on the removal event, probes
    // the camera, re-arms when it still answers, else leaves the shared
    // table and calls the callback once with the USB index. A second
    // registration swaps callback and user pointer on the one thread.
    std::uint32_t RegisterStateCallback(ZrStateCallback callback, void *user);
    std::uint32_t DeregisterStateCallback();
    int watchThreadsStarted() const { return m_watchStarts.load(); }

    // Removal watch: Open arms it, Close disarms; a removal of any device of
    // the camera driver's interface class sets the removal event of every
    // armed set and disarms it.
    bool removalArmed() const { return m_removalArmed.load(); }
    Win::ManualResetEvent &removalEvent() { return *m_removalEvent; }

    std::uint8_t usbInfo[540] = {}; // device record bytes 232-771

private:
    class Channel : public ZrUsb::CommandChannel
    {
    public:
        explicit Channel(ZR_USB_CameraSet &set) : m_set(set) {}
        std::uint32_t transactRetry(std::uint8_t *record, std::uint8_t *reply, std::int64_t timeoutMs,
                                    int tries) override;
        std::uint32_t sendRecvCommand(std::uint8_t *record, std::uint8_t *reply) override;

    private:
        ZR_USB_CameraSet &m_set;
    };

    // Read steps 1-2: the read of name's record; the transfer's code or 2.
    std::uint32_t exchangeFeatureRead(const char *name, std::uint8_t *request, std::uint8_t *reply);
    // All checks of a read; 0 with the reply parsed into the feature's node.
    std::uint32_t readFeature(const char *name, std::uint32_t type, std::uint8_t *request, std::uint8_t *reply);
    // The polled Gain or ExposureTime answer while auto exposure runs.
    std::uint32_t readPolled(const char *name, ZrIntValue *value);
    // Build, send, echo check.
    std::uint32_t writeFeature(const char *name, std::int32_t value);
    // A one-byte command (readbacks, prepare, pulse) through SendRecvCommand.
    std::uint32_t sendOneByte(std::uint8_t code, std::uint8_t value, std::uint8_t *reply);
    // Camera white balance and colour matrix into the manual features.
    std::uint32_t copyWhiteBalance(bool withMatrix);
    // Starts the readback thread unless one runs; 0 or 24576.
    std::uint32_t ensureReadbackThread();
    // Clears the flag and joins the thread (ms < 0: no bound).
    void stopReadback(std::int64_t ms);
    void autoReadbackThread();
    void imagePass();
    // Ends the image thread (not from inside it) and waits for it.
    void stopImageThread();
    void deviceWatchThread();
    void stopWatchThread();
    void armRemovalWatch();
    void disarmRemovalWatch();

    std::mutex m_commandMutex;
    std::unique_ptr<Fx3::Capture> m_capture;
    std::unique_ptr<Win::ManualResetEvent> m_removalEvent;
    std::atomic<bool> m_removalArmed{false};
    std::uint32_t m_sensorIndex = 7;
    FeatureTable m_features;
    std::atomic<bool> m_autoReadback{false};
    std::atomic<std::uint32_t> m_polledExposure{0};
    std::atomic<std::uint32_t> m_polledGain{0};
    std::atomic<std::uint32_t> m_grabStrategy{0};
    Channel m_channel{*this};

    std::mutex m_threadMutex;
    std::condition_variable m_threadWake;
    bool m_threadRunning = false;
    std::unique_ptr<Win::Thread> m_readbackThread;
    std::atomic<int> m_readbackStarts{0};

    std::mutex m_imageMutex; // callback and user pointer
    ZrLoopThread m_imageLoop;
    Fx3::LeaderFields m_imageShape{}; // the image thread's buffer and its frame shape
    std::vector<std::uint8_t> m_imageBuffer;

    std::mutex m_watchMutex; // state callback, user pointer, the watch thread's handle
    std::atomic<bool> m_watchOn{false};
    bool m_watchRunning = false;
    std::unique_ptr<Win::Thread> m_watchThread;
    std::atomic<int> m_watchStarts{0};
    std::unique_ptr<Win::ManualResetEvent> m_watchWake; // ends the watch thread's wait
    std::uint64_t m_subscription = 0;
};
