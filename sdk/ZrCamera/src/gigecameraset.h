#pragma once

// The camera set of a GigE Vision camera: its own command exchange from
// local port 53248, open and close probes, the stream on host port 53249
// with its frame buffer, the device commands (software trigger, user sets,
// factory restore, forced IP), the stored feature ranges and the plain
// feature reads the stream start needs. Every operation runs on the given
// GVCP client (by default the library's).

#include "cameraset.h"
#include "featuretable.h"
#include "gigefeatures.h"
#include "gvcp_packet.h"
#include "loopthread.h"
#include "manualresetevent.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class GvcpClient;

constexpr std::uint16_t kGigeCommandPort = 53248;
constexpr std::uint16_t kGigeStreamPort = 53249;
constexpr std::uint32_t kGigeExchangeBytes = 1024;
constexpr std::uint32_t kGigeOpenProbeFailed = 20481;
constexpr std::uint32_t kGigeNoFactorySet = 65535;

constexpr std::uint32_t kGigeGrabFailed = 8195;
constexpr std::uint32_t kGigeGrabWaitMs = 3000;

// The frame number of a block id: the count of block-id wraps since the
// stream started times 65535 is added once a wrap was seen. A 65535 counts
// as the wrap, so the 1 after it does not count again; a block id below
// the last one without a 65535 between counts as a wrap too.
std::uint32_t GigeFrameNumber(std::uint16_t blockId, std::uint32_t *wraps, std::uint32_t *lastBlockId);

// The sensor family named in a device version text (7 when none is).
std::uint32_t GigeSensorModelIndex(const char *version, std::size_t size);

constexpr std::size_t kGigeStringWriteMax = 87; // characters a WRITEMEM packet of 100 bytes holds

class ZR_GIGE_CameraSet : public ZrCameraSetWithoutStream, public ZrGigeFeatureAccess
{
public:
    explicit ZR_GIGE_CameraSet(const ZrDeviceInfo &info, GvcpClient *client = nullptr);
    ~ZR_GIGE_CameraSet() override; // stops a running stream and closes

    std::uint32_t Open() override;
    std::uint32_t Close() override;
    bool IsOpened() override;
    bool IsConnected() override;
    bool IsGrabbing() override;
    std::uint32_t StartGrab() override;
    std::uint32_t StopGrab() override;
    std::uint32_t LoadEepParams() override;
    std::uint32_t ReadEepParam(std::uint8_t *record) override;

    // One prepared command from port 53248; 0 once the camera's own
    // acknowledgement of it (from port 3956) came back, else 6. response:
    // 1024 bytes from the GVCP header of the last packet taken (zero if none).
    std::uint32_t ExchangeCommand(std::uint32_t length, const std::uint8_t *packet, std::uint8_t *response);
    std::uint32_t SoftTrigger();
    std::uint32_t UserSetLoad();
    std::uint32_t UserSetSave();
    std::uint32_t RestoreFactoryParameters();
    // The address in host order (first octet on top); mask and gateway unused.
    std::uint32_t ForceIp(std::uint32_t address, std::uint32_t mask, std::uint32_t gateway);

    // Plain feature reads: the register by name (300 ms, one retry after 20 ms):
    // 0, 2 (unknown name or no answer twice). Width and Height are half of
    // WidthMax and HeightMax under binning; PixelFormat maps to ZrPixelType.
    std::uint32_t ReadFeatureRegister(const char *name, std::uint32_t *value);
    std::uint32_t GetIntFeature(const char *name, std::int64_t *current);
    std::uint32_t GetEnumFeature(const char *name, std::uint32_t *current);

    // Frame delivery. GrabOneFrame waits 3000 ms whatever is asked, points
    // *data at the frame buffer even on failure (null before any stream) and
    // returns 0 or 8195; a lost frame counts in info's incomplete frames and
    // keeps the previous frame's values and numbering. With a callback
    // registered, StartGrab starts the callback thread and the image thread;
    // the image thread asks for the next frame only after the callback
    // returned. Deregistration returns after a running callback, and no
    // callback follows it. Registrations: 4098 when not open.
    std::uint32_t GrabOneFrame(std::uint8_t **data, std::uint32_t timeoutMs, std::uint32_t bufferSize,
                               ZrFrameInfo *info);
    std::uint32_t RegisterImageCallback(ZrImageCallback callback, void *user);
    std::uint32_t DeregisterImageCallback();
    std::uint32_t RegisterStateCallback(ZrStateCallback callback, void *user);
    std::uint32_t DeregisterStateCallback();
    int deliveryThreadsStarted() const { return m_imageLoop.starts() + m_callbackLoop.starts(); }

    // Typed feature access: 0, 2 (unknown name, no answer twice, unmapped
    // pixel type), 5 (out of range), 3 (null output) or an exchange's code.
    // Gain by the sensor's rule, floats in units of 1/4096, PixelFormat as
    // ZrPixelType, BalanceWhiteAuto 0 and 1 swapped.
    std::uint32_t SetIntFeature(const char *name, std::int32_t value) override;
    std::uint32_t GetIntFeature(const char *name, ZrIntValue *value) override;
    std::uint32_t GetEnumFeature(const char *name, ZrEnumValue *value) override;
    std::uint32_t SetEnumFeature(const char *name, std::uint32_t value) override;
    std::uint32_t GetBoolFeature(const char *name, std::uint8_t *value) override;
    std::uint32_t SetBoolFeature(const char *name, std::uint8_t value) override;
    std::uint32_t GetStringFeature(const char *name, char *value256) override;
    // 5 for a text of more than 87 characters, before anything is sent.
    std::uint32_t SetStringFeature(const char *name, const char *text) override;
    std::uint32_t GetFloatFeature(const char *name, ZrFloatValue *value) override;
    std::uint32_t SetFloatFeature(const char *name, float value) override;

    // The camera's I2C and SPI buses by vendor command: 0, 2 for a mode word
    // outside the GigE table (data width 0 included) before anything is sent,
    // or the exchange's code. Writes carry at most 6 (I2C) or 5 (SPI) data
    // bytes, least significant first, and copy the acknowledgement into reply
    // (1024 bytes, may be null); reads assemble response byte 16 on, most
    // significant first (0 when nothing came).
    std::uint32_t WriteIIC(std::uint8_t device, std::uint32_t reg, std::uint64_t value, std::uint16_t mode,
                           std::uint8_t *reply = nullptr);
    std::uint32_t ReadIIC(std::uint8_t device, std::uint32_t reg, std::uint64_t *value, std::uint16_t mode);
    std::uint32_t WriteSPI(std::uint8_t chip, std::uint32_t reg, std::uint64_t value, std::uint16_t mode,
                           std::uint8_t *reply = nullptr);
    std::uint32_t ReadSPI(std::uint8_t chip, std::uint32_t reg, std::uint64_t *value, std::uint16_t mode);

    const Gvcp::Ip4 &cameraIp() const { return m_cameraIp; }
    const Gvcp::Mac &cameraMac() const { return m_cameraMac; }
    std::uint32_t sensorModelIndex() const { return m_sensorModelIndex; }
    FeatureTable &featureTable() { return m_features; }
    const std::vector<std::uint8_t> &frameBuffer() const { return m_frameBuffer; }
    std::uint32_t frameBufferCapacity() const { return std::uint32_t(m_frameBuffer.size()); }

    Win::ManualResetEvent frameEvent;
    std::uint8_t grabbing = 0;
    std::uint32_t blockIdWraps = 0;
    std::uint32_t lastBlockId = 0;
    ZrFrameInfo frameRecord{};
    std::uint8_t *imagePointer = nullptr;
    std::uint8_t imageCallbackRegistered = 0;

private:
    std::uint32_t exchangeWriteReg(std::uint32_t reg, std::uint32_t value);
    std::uint32_t exchangeReadRegs(std::initializer_list<std::uint32_t> regs);
    std::uint32_t readRetry(std::uint32_t reg, std::uint32_t *value);
    // Written, or once more at once: 0 or 2.
    std::uint32_t writeTwice(std::uint32_t reg, std::uint32_t value);
    std::uint32_t writeRetry(std::uint32_t reg, std::uint32_t value);
    // Range check, then the register by name: 0, 2 or 5.
    std::uint32_t writeFeature(const char *name, std::int32_t value);
    std::uint32_t vendorExchange(std::uint16_t length, const std::vector<std::uint8_t> &payload,
                                 std::uint8_t *response);
    // One 24-byte bus packet; the exchange's code. response: 1024 bytes.
    std::uint32_t busExchange(std::uint16_t lengthField, std::uint16_t requestId, const std::uint8_t *body16,
                              std::uint8_t *response);
    std::uint32_t busRead(std::uint16_t lengthField, std::uint16_t requestId, const std::uint8_t *body16, int count,
                          std::uint64_t *value);
    std::uint32_t startDelivery();
    void stopDelivery();
    void imagePass();
    void callbackPass();

    GvcpClient &m_client;
    Gvcp::Ip4 m_cameraIp{};
    Gvcp::Mac m_cameraMac{};
    std::uint32_t m_sensorModelIndex = 7;
    FeatureTable m_features;
    std::vector<std::uint8_t> m_frameBuffer;

    std::mutex m_callbackMutex; // image callback and its user pointer
    Win::ManualResetEvent m_frameFree{true}; // the callback is done with the buffer
    ZrFrameInfo m_imageRecord{};
    bool m_imageThreadWaited = false;
    ZrLoopThread m_callbackLoop;
    ZrLoopThread m_imageLoop;
};
