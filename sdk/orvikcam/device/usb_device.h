#pragma once

// The USB device base of every orvikcam USB camera model: one connection
// (maker's kernel driver or WinUSB, shared between objects of one camera
// through the process-wide connection list), the open sequence with the
// device-authenticity check, vendor requests and register access, pipes,
// the frame grab and the camera's services. Models derive from it.
//
// Sources by layer: usb_device.cpp (state, open, close, connection list),
// usb_transport.cpp (requests, registers, pipes), usb_grab.cpp (frame grab),
// usb_services.cpp (EEPROM, name, defect memory, versions and the rest).

#include "icam.h"
#include "usb_transport.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace Win {
class ManualResetEvent;
}

namespace orvikcam {

constexpr int kMaxGrabBuffers = 26;

// Frame context of one UsbGrabFrame call, handed to OnGrabPacket.
struct GrabFrame {
    std::uint8_t *destination = nullptr;
    std::uint32_t mode = 0; // 2630 framing: 1, 2 or 4, +8 after a short block
    std::atomic<std::uint32_t> blocksRead{0};
    std::uint32_t blockCount = 0;
    std::uint32_t frameLength = 0;
    std::uint32_t bytesCopied = 0; // 2630 framing
    std::uint32_t blockLength = 0;
    std::uint32_t lastLength = 0;
    const std::uint32_t *returned = nullptr; // bytes each grab buffer's read returned
};

// A shared WinUSB connection of the process-wide list.
struct UsbConnection {
    Usb::Vyra::HANDLE device = Usb::Vyra::INVALID_HANDLE_VALUE;
    Usb::Vyra::WINUSB_INTERFACE_HANDLE winusb = nullptr;
    std::uint32_t error = 0; // only in the returned copy
    std::uint8_t temporary = 0;
    std::uint16_t users = 0;
};

// The process-wide list: interface path -> connection, under one mutex.
struct UsbConnectionList {
    std::mutex mutex;
    std::map<std::u16string, UsbConnection> entries;
};
// Made once per process (at library load); never null after that.
UsbConnectionList &usbConnections();

class CUsb : public ICam
{
public:
    // Temporary objects (operations by device id, enumeration): block size 0,
    // endpoint 0, no model record, no settings, block count 4.
    CUsb(std::uint8_t *resolutionIndex, std::uint32_t blockSize, std::uint8_t endpoint, const ModelRecord *model,
         Implcfg *settings, const char16_t *devicePath, std::uint32_t blockCount, std::uint8_t framing2630);
    ~CUsb() override;

    // ICam.
    bool IsOpen() override;
    DeviceCounters GetCounters() override;
    HRESULT DeviceReset() override;
    std::int32_t ReadDefect(std::uint32_t length, void *buffer) override;
    std::uint32_t ReadDefect(void *buffer) override;
    HRESULT SetLedState(std::uint16_t index, std::uint16_t state, std::uint16_t period) override;
    std::int32_t ReadEEPROM(std::uint32_t address, std::uint8_t *buffer, std::uint32_t length) override;
    std::int32_t WriteEEPROM(std::uint32_t address, const std::uint8_t *data, std::uint32_t length) override;
    std::int32_t GetEepromSize() override;
    std::uint16_t GetRevision() override;
    HRESULT GetFwVersion(char text[16]) override;
    HRESULT GetHwVersion(char text[16]) override;
    HRESULT Pause(bool on) override;
    HRESULT DdrFlush() override;
    HRESULT SetDdrRealtime(bool on) override;
    HRESULT Reload(std::uint32_t value) override;
    HRESULT GetSequencerOnOff(bool *on) override;
    HRESULT SetSequencerNumber(std::uint32_t count) override;
    HRESULT GetHeartbeat(std::uint32_t *value) override;
    HRESULT SetHeartbeat(std::uint32_t value) override;
    std::int32_t GetEventHardware(std::uint32_t type) override;
    HRESULT SetEventHardware(std::uint32_t type, bool on) override;
    HRESULT SetTestPattern(std::uint32_t pattern) override;
    HRESULT SetName(const char *name) override;
    HRESULT QueryName(char name[64]) override;
    HRESULT FeedPipe(std::uint8_t pipe) override;
    std::int32_t ReadPipe(std::uint8_t pipe, void *buffer, std::uint32_t length, void *abortEvent) override;
    std::int32_t WritePipe(std::uint8_t pipe, const void *buffer, std::uint32_t length) override;
    std::int32_t WriteUart(const std::uint8_t *data, std::uint16_t length) override;
    std::int32_t ReadUart(std::uint8_t *buffer, std::uint16_t length) override;
    HRESULT ST4PlusGuide(std::uint32_t direction, std::uint32_t milliseconds) override;
    std::int32_t ST4PlusGuideState() override;
    std::int32_t WriteDefect(std::uint32_t length, const void *buffer) override;
    HRESULT GetUpdateVersion(char *text) override; // text: at least 32 bytes

    // Camera-side ISP, regions and level range (usb_isp.cpp).
    void bWriteRoi(const RoiRect *list, int count, const RoiRect &real) override;
    void bWriteRoi(const RoiRect &roi) override;
    HRESULT IspEn(bool on) override;
    RoiRect AlignRoi(const RoiRect &requested) override; // flag 0x8: odd edges outward; else empty
    HRESULT IspSetWB(const std::int32_t gains[3]) override;
    HRESULT IspSetBB(const std::uint16_t offsets[3]) override; // sends nothing
    HRESULT IspSetMatrix(const double matrix[9]) override;
    HRESULT IspSetAWBRect(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) override;
    HRESULT IspSetAERect(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) override;
    HRESULT IspSetABBRect(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) override; // sends nothing
    HRESULT IspSetGamma(const std::uint16_t *table, std::int32_t bitDepth) override; // 2^bitDepth entries
    bool IspAdvanced() override;
    HRESULT bEnableLevelRange(bool on) override;
    HRESULT bWriteLevelRange(std::uint8_t mode, const RoiRect &rect, const std::uint16_t low[4],
                             const std::uint16_t high[4]) override;
    HRESULT SetHdrKb(std::uint16_t k, std::uint16_t b) override;
    HRESULT SetHdrThreshold(std::uint16_t threshold) override;

    // Appended operations, in table order.
    virtual void CloseUSB();
    virtual HRESULT bLegacyInit(std::uint8_t step);
    virtual void UsbReserved();
    virtual std::uint8_t GetModelByte();
    virtual HRESULT GetFpgaVersion(std::uint16_t *version);
    virtual HRESULT GetTecTarget(std::int32_t *target);
    virtual bool OnGrabPacket(GrabFrame &frame, std::uint32_t index, void *user);
    virtual std::uint8_t EepromWriteRequest();
    virtual std::uint8_t EepromReadRequest();
    virtual void bLegacyFini();
    virtual HRESULT bCheckSelf();
    virtual HRESULT bCheckCRC();
    virtual HRESULT SendChallenge(const std::uint8_t *buffer, std::uint32_t length);
    virtual void WriteRoiList(const RoiRect *list, int count, const RoiRect &real);
    virtual void WriteRoi(const RoiRect &roi);
    virtual void GetLevelRangeDefaults(std::uint16_t out[17]);

    // Connection and open.
    HRESULT NewHandle();
    void DelHandle();
    HRESULT bOpenUSB(bool legacyStart, bool selectInterface);
    void ReapplyRoi(std::int32_t width, std::int32_t height);

    // Requests and registers.
    HRESULT VenReq(const SetupRecord &setup, void *buffer, std::uint32_t length, std::uint32_t *transferred,
                   bool reportLoss);
    HRESULT WriteReg(std::uint16_t reg, std::uint16_t value);
    HRESULT ReadReg(std::uint16_t reg, std::uint16_t *value);
    // pairs: count u16 entries, {register, value} each; register 0xFFFF waits value ms.
    HRESULT WriteRegTable(const std::uint16_t *pairs, std::uint32_t count);
    HRESULT WriteReg0D(std::uint16_t reg, std::uint16_t value);
    HRESULT WriteReg26(std::uint16_t reg, std::uint16_t value);
    HRESULT WriteReg26Table(const std::uint16_t *pairs, std::uint32_t count);
    HRESULT WriteBankReg(std::uint16_t reg, std::uint8_t value);
    HRESULT WriteBankRegTable(const std::uint16_t *pairs, std::uint32_t count);
    void WriteReg0200(std::uint16_t value);
    void WriteReg2000(std::uint16_t value);
    HRESULT AbortPipe();
    void ResetPipe();
    void ResetPort();
    bool IsDeviceLost(std::uint32_t error);
    // The scrambling mask of this session.
    std::uint16_t Mask() const;
    HRESULT bReadFPGA(std::uint16_t *version);
    // count {register, value} pairs as one 0xDA write.
    HRESULT bWriteRegBulk(const std::uint16_t *pairs, std::uint32_t count);
    // count {register, value} pairs as one 0x22 write of (0x02BA, register,
    // value) triples; register 0xFFFF becomes the camera's pause triple
    // (0xFFFF, 0xFFFF, ms).
    HRESULT bWriteHwBulk(const std::uint16_t *pairs, std::uint32_t count);
    // Models starting their ISP: on/off from the settings, gamma on, Bayer and demosaic codes.
    HRESULT IspInit(std::uint16_t bayer, std::uint16_t demosaic);
    // Level range of mode; rect null: the current ROI; low or high null: levels 0.
    HRESULT writeLevelRange(std::uint16_t mode, const RoiRect *rect, const std::uint16_t low[4],
                            const std::uint16_t high[4]);

    // Frame grab: 1 frame, 0 none, -1 failure, -2 camera gone, -3 no packets.
    std::int32_t UsbGrabFrame(std::uint8_t *destination, Win::ManualResetEvent *abortEvent, std::uint32_t blockSize,
                              std::uint32_t frameLength, std::uint32_t timeoutMs, std::uint32_t blockCount,
                              void *user);
    static void Calc2630(GrabFrame &frame);
    // Grab reads started and not yet seen completing.
    int ReadsInFlight() const;
    // The 2630 bridge's framing; C2630 binds it as its OnGrabPacket.
    bool OnGrabPacket2630(GrabFrame &frame, std::uint32_t index, void *user);

    // By device path on a temporary object.
    static HRESULT PutNameById(const char16_t *devicePath, const char *name);
    static HRESULT GetNameById(const char16_t *devicePath, char name[64]);

    // Members, in order.
    std::uint32_t m_blockSize;
    std::uint32_t m_blockCount;
    std::uint8_t m_endpoint;
    std::uint8_t m_framing2630;
    std::uint8_t m_openMarker = 0;
    std::uint8_t m_sensorState = 0;
    char16_t m_devicePath[260] = {};
    std::uint16_t m_sessionKey = 0;
    std::uint16_t m_vendorId = 0;
    std::uint16_t m_productId = 0;
    std::uint16_t m_revision = 0;
    std::uint16_t m_fpgaVersion = 0;
    std::uint32_t m_retryCounter = 0;
    std::uint32_t m_packetCounter = 0;
    std::uint32_t m_badFrameCounter = 0;
    std::uint8_t m_kernelDriver = 1;
    UsbCarrier m_carrier; // device and WinUSB handles
    std::shared_ptr<std::uint8_t> m_grabBuffers[kMaxGrabBuffers];
    std::unique_ptr<Win::ManualResetEvent> m_pipeReadEvent;
    std::shared_ptr<Win::ManualResetEvent> m_grabEvents[kMaxGrabBuffers];
    std::int32_t m_retryBudget;
    std::uint8_t m_modelByte = 0;
    std::uint8_t m_ispLevel = 0;
    std::atomic<bool> m_deviceLost{false}; // latched by IsDeviceLost

protected:
    // Register and request forms for the sensor-family bases.
    // The challenge and answer of the authenticity check with the given mixing.
    HRESULT checkChallenge(void (*derive)(const std::uint8_t *, std::uint8_t *),
                           void (*answerOf)(const std::uint8_t *, std::uint8_t *));
    HRESULT writeScrambled(std::uint8_t request, std::uint16_t reg, std::uint16_t value);
    HRESULT simpleRequest(bool in, std::uint8_t request, std::uint16_t value, std::uint16_t index, void *buffer,
                          std::uint32_t length, std::uint32_t *transferred, bool reportLoss = true);

private:
    std::int32_t readDefectChunks(std::uint32_t length, std::uint8_t *buffer);
    std::uint64_t modelFlags() const;
    bool currentResolutionSize(std::int32_t *width, std::int32_t *height) const;
    HRESULT writeStatWindow(const std::uint16_t regs[4], std::uint16_t a, std::uint16_t b, std::uint16_t c,
                            std::uint16_t d);
    void finishRoiWrite(bool levelRange);
    // The grab reads: one per buffer, kept between calls so CloseUSB can
    // wait for the ones still in flight.
    Usb::Vyra::OVERLAPPED m_overlapped[kMaxGrabBuffers];
    bool m_reading[kMaxGrabBuffers] = {};
    friend struct GrabRun;
};

// A plain CUsb: the temporary objects by device path and enumeration (no
// model record, block size 0, block count 4 by default) and tests.
class CUsbBare : public CUsb
{
public:
    explicit CUsbBare(const char16_t *path, const ModelRecord *model = nullptr, std::uint32_t blockSize = 0,
                      std::uint8_t endpoint = 0, std::uint32_t blockCount = 4, std::uint8_t framing2630 = 0,
                      std::uint8_t *resolutionIndex = nullptr);
};

// The colour-matrix register value of m: trunc(m * 1023), clamped to 16 bits.
std::int16_t IspMatrixValue(double m);

// Region-list check: count 0 is accepted; more than 8 regions, edges or sizes
// off multiples of 8 (unless all share one column or row) or overlapping
// regions give E_INVALIDARG. Fills the combined readout width and height.
HRESULT CheckRoiList(const RoiRect *list, int count, std::int32_t *width, std::int32_t *height);

// Denoise tables of a level (0..255): range[64], spatial[25]; level 0 sets only
// the first entry of each and returns 8, any other returns 0.
std::uint16_t BuildDenoiseTables(std::uint8_t level, std::uint16_t range[64], std::uint16_t spatial[25]);

} // namespace orvikcam
