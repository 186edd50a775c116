#pragma once

// The simulated orvikcam USB camera: a device model behind the maker-driver
// and WinUSB fronts (vyracam.h). It speaks the vendor requests of the camera
// firmware: session key and authenticity answers, scrambled register
// requests over a 16-bit register file, start and stop, EEPROM, defect
// memory, versions, heartbeat, hardware events, UART loopback, LED, guide
// port, pause and flush; frames come on the bulk IN endpoint from the shared
// frame generator, plain or 2630-framed; pipe 2 carries scripted event bytes.
// Every request is kept decoded (descrambled) for tests and ocam_simtrace.

#include "simframes.h"
#include "simjtag.h"
#include "simusb.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace Usb {

class USB_EXPORT OrvikcamSimCamera : public SimModel
{
public:
    // One request as the camera understood it (value and index descrambled).
    struct Request
    {
        bool in = false;
        uint8_t code = 0;
        uint16_t value = 0;
        uint16_t index = 0;
        uint16_t wireValue = 0; // as it travelled
        uint16_t wireIndex = 0;
        size_t length = 0;
        int64_t atMs = 0; // Win::Clock
        std::vector<uint8_t> data; // OUT data
    };

    enum class AuthMode { Answer, Silent, Wrong };

    explicit OrvikcamSimCamera(uint16_t productId = 0x3723, uint64_t seed = 1);

    // Knobs.
    void setRevision(uint16_t bcdDevice);           // default 0x0110; high byte 0: legacy
    void setSerial(const std::string &serial);      // default "OC0001"
    void setAuthMode(AuthMode mode);
    // The next n requests fail: error 121 (time-out) or 31 (device not functioning).
    void failRequests(int n, uint32_t win32Error);
    // The next control transfer fails once as with unreadable memory (998).
    void failNoAccessOnce();
    // Frame geometry: bytes = width * height * bytesPerSample + 4.
    void setFrame(uint32_t width, uint32_t height, uint32_t bytesPerSample);
    void setFraming2630(bool on);                   // default plain
    void setCheck2630(bool on);                     // the 2630 bridge's authenticity check
    // Block of the host's reads the frames are cut into.
    void setBlockSize(uint32_t bytes);              // default 0x80000
    // The n-th block (0-based) of the next frame comes 16 bytes short, once.
    void badBlockOnce(uint32_t block);
    // 2630 framing: the tail block of the next frame comes short by k bytes.
    void shortTailOnce(uint32_t bytes);
    void setSilent(bool silent);                    // no bulk data at all
    void setRepeatFrame(bool on);                   // frames repeat frame 1's samples (benchmarks)
    // A model's frame geometry from its registers, applied at each frame
    // start instead of setFrame's fixed size. Rules of the simulated models
    // live in orvikcamgeometry.h.
    struct Geometry
    {
        uint32_t width, height, bytesPerSample;
    };
    using RegisterFile = std::map<uint16_t, uint16_t>;
    using GeometryRule = std::function<Geometry(const RegisterFile &regs)>;
    void setGeometryRule(GeometryRule rule); // empty: setFrame's size again
    void setIslayGeometry(bool on);          // orvikcamgeometry.h's islayGeometry
    // Frames end in bytes of trailer (default 4: the frame counter); with 12
    // or more its last 12 are a 64-bit tick (frame number x ticksPerFrame)
    // and the 32-bit frame number.
    void setTrailer(uint32_t bytes, uint64_t ticksPerFrame);
    void setClassGuid(const Guid &guid);            // another class: listed there
    void setUpdateVersion(uint16_t c, uint16_t d, uint16_t e);
    void setEepromName(const std::string &raw72);   // raw record bytes at address 0
    void setDefectLength(uint32_t length);          // u32 at defect offset 0
    void queueEvent(const std::vector<uint8_t> &bytes); // pipe 2
    void setFirmwareText(const std::string &fw, const std::string &hw);
    void setEepromSizeAnswer(size_t bytes);         // 2 (default) or a faulty count
    void setReg(uint16_t address, uint16_t value);   // 16-bit register file (0x0A reads)
    void setReg32(uint16_t address, uint32_t value); // 32-bit registers (0x0D high, 0x0E low, 0x0C reads)
    void setBulkStop(uint8_t value);                 // the 0x37 answer, default 1
    void setIspLevel(uint8_t level);                 // the 0x10 answer, default 40
    // Sensor I2C polls (0x27): 0x39 after n polls (-1: never), with status (8: success).
    void setSensorI2c(int readyAfterPolls, uint8_t status);
    // The JTAG bridge and its fake FPGA (knobs and state; set before a run).
    SimJtagFpga &fpga() { return m_fpga; }
    // I/O block: a read-only value answered for register address (0xEA00 + n).
    void setIoValue(uint16_t address, uint16_t value);

    // Read results to inject and the frame pace, for any model.
    void setFramePace(double framesPerSecond);       // 0 (default): a frame whenever one is read
    void setSilentFor(int64_t clockMs);              // no bulk data for that long from now (reads give 0)
    // After frame n has been sent the camera unplugs itself (device id from Sim::plug).
    void setUnplugAfterFrame(uint64_t n, int deviceId);
    void setFrameLimit(uint64_t n); // no frame after frame n (0: none)

    // State for tests.
    std::vector<Request> requests() const;
    void clearRequests();
    uint16_t reg(uint16_t address) const;
    uint32_t reg32(uint16_t address) const;
    uint16_t sessionKey() const;
    uint16_t productId() const { return m_pid; }
    std::vector<uint8_t> eeprom() const;
    std::vector<uint8_t> defectMemory() const;
    uint64_t frameNumber() const;
    // The frame n the generator gives with the registers as they are now.
    std::vector<uint8_t> expectedFrame(uint64_t n) const;

    // SimModel.
    Guid classGuid() const override;
    DeviceDescriptor descriptor() const override;
    bool hasUsb3Capability() const override;
    Speed speed() const override;
    std::string name() const override;
    std::u16string stringDescriptor(uint8_t index) const override;
    std::vector<EndpointInfo> endpoints() const override;
    TransferStatus bulkOut(uint8_t ep, const uint8_t *data, size_t len) override;
    bool bulkIn(uint8_t ep, uint8_t *data, size_t &len) override;
    int64_t readyInMs(uint8_t ep) const override;
    TransferStatus control(const ControlSetup &setup, uint8_t *data, size_t &len) override;
    void reset() override;

private:
    mutable std::mutex m_mutex; // knobs and state read from test threads
    TransferStatus handle(const ControlSetup &setup, uint8_t *data, size_t &len);
    void startFrame();
    std::vector<uint8_t> makeFrame(uint64_t n) const;
    double exposure() const;
    uint16_t ioRead(uint16_t address);
    static constexpr uint16_t kIoUartOut = 0xEC58, kIoUartIn = 0xEA60;

    uint16_t m_pid;
    uint64_t m_seed;
    std::shared_ptr<SimFrameSource> m_frames;
    uint16_t m_revision = 0x0110;
    std::string m_serial = "OC0001";
    AuthMode m_auth = AuthMode::Answer;
    int m_failCount = 0;
    uint32_t m_failError = 121;
    bool m_noAccessOnce = false;
    uint32_t m_width = 64, m_height = 32, m_bps = 1;
    bool m_2630 = false;
    bool m_check2630 = false;
    uint32_t m_block = 0x80000;
    int64_t m_badBlock = -1;
    uint32_t m_shortTail = 0;
    bool m_silent = false;
    bool m_repeat = false;
    GeometryRule m_geometry;
    uint32_t m_trailer = 4;
    uint64_t m_ticksPerFrame = 0;
    void applyGeometry();
    Guid m_class = kOrvikcamClassGuid;
    uint16_t m_key = 0;
    uint8_t m_challenge[16] = {};
    std::map<uint16_t, uint16_t> m_regs;
    std::map<uint16_t, uint32_t> m_regs32;
    uint8_t m_bulkStop = 1;
    uint8_t m_ispLevel = 40;
    int m_i2cReadyAfter = 0;
    int m_i2cPolls = 0;
    uint8_t m_i2cStatus = 8;
    std::map<uint16_t, uint16_t> m_ioValues;
    SimJtagFpga m_fpga;
    std::vector<uint8_t> m_eeprom;
    std::vector<uint8_t> m_defect;
    std::string m_fw = "1.2.3", m_hw = "2.0";
    size_t m_eepromSizeAnswer = 2;
    std::deque<std::vector<uint8_t>> m_events;
    std::vector<uint8_t> m_uart;
    uint16_t m_heartbeat = 0;
    std::map<uint16_t, bool> m_hwEvents;
    bool m_streaming = false;
    bool m_guiding = false;
    std::vector<Request> m_requests;

    // The frame being sent: its bytes and the reads it is cut into.
    uint64_t m_frameNo = 0;
    std::vector<uint8_t> m_frame;
    std::deque<std::pair<size_t, size_t>> m_pieces; // offset, length (0: zero-length read)
    size_t m_badCursor = 0; // reads of the frame so far

    double m_periodMs = 0;     // frame pace on Win::Clock
    double m_nextDueMs = -1;   // start of the next frame
    int64_t m_silentUntil = -1;
    uint64_t m_unplugAfter = 0;
    uint64_t m_frameLimit = 0;
    int m_unplugId = 0;
    bool m_unplugging = false;
};

} // namespace Usb
