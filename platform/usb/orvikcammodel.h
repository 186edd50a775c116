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
    // The next n requests with this code fail with error 31, others pass.
    void failRequestCode(uint8_t code, int n);
    // The next count register writes (0x0B, 0x26) to address (as decoded;
    // 0x10BB for the bridge's bank BB) stall; -1: all of them.
    void failWritesTo(uint16_t address, int count);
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
    // The next frame's last read comes one byte short, once.
    void dropLastByteOnce();
    // The next frame is followed by one more block of filler bytes, once.
    void extraBlockOnce();
    void setSilent(bool silent);                    // no bulk data at all
    void setRepeatFrame(bool on);                   // frames repeat frame 1's samples (benchmarks)
    // The frame generator's pattern (simframes.h); false leaves it for an unknown one.
    bool setPattern(const std::string &pattern);
    // A model's frame geometry from its registers, applied at each frame
    // start instead of setFrame's fixed size. Rules of the simulated models
    // live in orvikcamgeometry.h.
    struct Geometry
    {
        uint32_t width, height, bytesPerSample;
        int32_t trailer = -1; // frame trailer bytes; -1: setTrailer's
        uint32_t block = 0;   // block of the reads; 0: setBlockSize's
        // Optional: the bytes the camera sends for a generated frame (its
        // samples in the model's wire order) and the reads they are cut
        // into, in order; empty: the frame itself, cut by block.
        std::function<std::vector<uint8_t>(const std::vector<uint8_t> &frame, std::vector<size_t> &cuts)> wire {};
    };
    using RegisterFile = std::map<uint16_t, uint16_t>;
    struct Bridge2630State
    {
        RegisterFile regs;
        uint16_t formatWidth = 0, formatHeight = 0;
        uint8_t step = 0; // last stream-control step
        bool running = false;
    };
    // Every register file of the camera, as a rule sees it.
    struct RegisterView
    {
        const RegisterFile &regs;
        const std::map<uint16_t, uint32_t> &regs32;
        const std::map<uint16_t, uint32_t> &ccd;  // CCD signal-processor registers (0x08)
        const RegisterFile &fpga;                 // CCD FPGA registers (0x0D in the clear)
        const Bridge2630State &bridge;            // the 2630 bridge's state
        // Sensor registers behind the bridge (device rows 0x10BB, request 0x26), 0xBBRR.
        const RegisterFile &sensor = noRegisters();
        static const RegisterFile &noRegisters();
    };
    using GeometryRule = std::function<Geometry(const RegisterView &view)>;
    void setGeometryRule(GeometryRule rule); // empty: setFrame's size again
    void setIslayGeometry(bool on);          // orvikcamgeometry.h's islayGeometry

    // CCD personalities. Ccd: request 0x08 writes CCD registers (old form:
    // value bits 8-23 in the value, register and low byte in the index; new
    // form: five data bytes, all masked), 0x0D travels in the clear to FPGA
    // registers, FPGA register 13 runs frames (0 stop, 0xFFFF free, n
    // frames); the protocol byte is the 0x10 answer (setIspLevel).
    // SonyCcd: 32-bit registers (0x0D high, 0x0E low, 0x0C read) with the
    // ready word 0x9928 at 0xFFFF, the identity word at 0xFFFB once 0x0694 is
    // written there, the FPGA version at 0xFFF0, the temperature at 0x6000;
    // register 0x1500 runs frames as FPGA 13 does.
    enum class Personality { Plain, Ccd, SonyCcd };
    void setPersonality(Personality p);             // default Plain
    void setCcdReady(bool answers);                 // default true
    void setCcdIdentity(uint32_t word);             // default 0x99280694; 0: never
    void setCcdFpgaVersion(uint16_t version);       // default 0x0501
    void setCcdTemperature(int16_t tenths);         // default 250 (25.0 degrees)
    // The 2630 bridge between sensor and USB controller: 2630 framing and
    // check, a revision of 0x0002, no trailer; sensor reads (0x0A) in the
    // clear with 3 answer bytes, the sensor identities preset (0x0016 and
    // 0x0017 reading 0x05.. and 0x77.., 0x0000 reading 0x0457); request 0x11
    // keeps the frame format, 0x51 writes the bridge's own register file,
    // request 0x01 steps 2, 3, 4 prepare, run and stop the bridge. Frames
    // flow only between steps 3 and 4 (0x17 stops them too), sized by the
    // bridge geometry rule.
    void setBridge2630(bool on);
    void setSensorSilent(bool silent); // sensor reads answer 0 (no identity)
    Bridge2630State bridge2630() const;
    // A scene lit by the exposure and gain the model wrote: every sample of a
    // frame is clamp(k x microseconds x gainPercent / 100) in 8-bit levels
    // (two-byte samples scaled to the rule's bit depth). The rule reads the
    // model's registers (orvikcamgeometry.h); empty: the frame source again.
    struct Exposure
    {
        double microseconds, gainPercent;
        int bitDepth; // of two-byte samples
    };
    using ExposureRule = std::function<Exposure(const RegisterView &view)>;
    void setScene(ExposureRule rule, double k);
    // The scene's level of the next frame with the registers as they are (8 bits).
    double sceneLevel() const;
    // The specimen's light of the next frame: 1 = a clear slide at half scale.
    double specimenLight() const;
    // Frames show the simulated microscope (platform/simscope) at that pixel
    // size, lit by rule's time x gain / 100 over reference (no rule: register
    // 0x1000 / 0x100); 2-byte samples carry the rule's bit depth (else 12).
    // A scene (setScene) goes first.
    void setSpecimen(ExposureRule rule, double reference, double pixelSizeUm);
    // Bytes of the defect memory from offset 0 (the rest stays).
    void setDefectMemory(const std::vector<uint8_t> &bytes);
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
    // CMOS sensors: plain 3-byte reads (0x0A, index in the clear) answer the
    // register file, register 0x0000 the identity (-1: the read fails); the
    // FPGA version of request 0x0C at 0xFEFF (default 0x0123).
    void setSensorIdentity(int32_t identity);      // default 0x2E00
    void setFpgaVersion(uint16_t version);
    // Sony-sensor models: the ready word at readyReg, the FPGA version at
    // fpgaReg, the sensor type in registers 0x1816 / 0x1817; frames end in
    // the 68-byte trailer (sequence 20 bytes before the end, tick count 12
    // before it, ticksPerFrame a frame). While 0xEC00 = 1 frames flow only
    // as 0xEC0A pulses release them, 0xEC03 a pulse (0xFFFF: free). Bulk
    // writes 0xDA (pairs) and 0x22 (triples, pause triples slept in virtual
    // time; 0x22 without data is a start command) reach the register file.
    struct SonyScript
    {
        uint16_t readyWord = 0x990A;
        uint16_t readyReg = 0xFFFF;
        uint16_t fpgaReg = 0xFEFF;
        uint16_t fpga = 0x0300;
        uint32_t sensorType = 990;
        uint64_t ticksPerFrame = 742500;
    };
    void setSonyScript(const SonyScript &script);
    // The request n requests from now (0: the next) fails with error 31, once.
    void failRequestAfter(int n);
    // Pauses the 0x22 triples asked for, in order (milliseconds).
    std::vector<uint16_t> sonyPauses() const;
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
    // Each LED request also appended as "led <index> <state> <period>" to path (empty: none).
    void setLedLogPath(const std::string &path);

    // State for tests.
    struct CcdWrite
    {
        uint16_t reg;
        uint32_t value;
        bool fiveByte;
    };
    std::vector<CcdWrite> ccdWrites() const;              // since the last clearRequests
    std::vector<std::pair<uint16_t, uint16_t>> fpgaWrites() const; // 0x0D of the Ccd personality, waits absent
    uint32_t ccdReg(uint16_t reg) const;
    uint16_t fpgaReg(uint16_t reg) const;
    std::vector<Request> requests() const;
    // The LED requests (0xED) since the last clearRequests, in order (orvikcamflash.cpp).
    struct Led
    {
        uint16_t index, state, period;
        int64_t atMs;
    };
    std::vector<Led> ledLog() const;
    void clearRequests();
    uint16_t reg(uint16_t address) const;
    // The sensor's registers as the camera's bridge and the 0x26 requests
    // set them: a 0x0B write of device 0x10BB = RR << 8 | data sets 0xBBRR,
    // a 0x26 write its 16-bit address.
    uint16_t sensorReg(uint16_t address) const;
    uint32_t reg32(uint16_t address) const;
    uint16_t sessionKey() const;
    uint16_t productId() const { return m_pid; }
    std::vector<uint8_t> eeprom() const;
    std::vector<uint8_t> defectMemory() const;
    uint64_t frameNumber() const;
    // The frame n the generator gives with the registers as they are now.
    std::vector<uint8_t> expectedFrame(uint64_t n) const;

    // The camera's own first 192 bytes of its EEPROM: the user name at 0, the
    // AD-offset record at 72 ("$1A", i16 little-endian, "#2D"; zeros: none).
    static constexpr size_t kDeviceAreaBytes = 192;
    static constexpr size_t kAdOffsetAt = 72;
    std::vector<uint8_t> deviceArea() const;
    // The AD offset the record at 72 holds; false when it is cleared or not one.
    bool adOffset(int16_t &offset) const;
    // The word the host's scrambled raw vendor requests XOR into value and
    // index, from this camera's product id.
    uint16_t venReqWord() const;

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
    bool startFrame(); // false: the geometry holds frames back
    std::vector<uint8_t> makeFrame(uint64_t n) const;
    double exposure() const;
    uint16_t ioRead(uint16_t address);
    void cmosStreamAlias(uint16_t reg, uint16_t value);
    static constexpr uint16_t kIoUartOut = 0xEC58, kIoUartIn = 0xEA60;

    bool m_sony = false;
    int m_failAfter = -1;
    std::vector<uint16_t> m_sonyPauses;
    void sonyWrite(uint16_t reg, uint16_t value);
    uint16_t m_pid;
    uint64_t m_seed;
    std::shared_ptr<SimFrameSource> m_frames;
    uint16_t m_revision = 0x0110;
    std::string m_serial = "OC0001";
    AuthMode m_auth = AuthMode::Answer;
    int m_failCount = 0;
    uint32_t m_failError = 121;
    bool m_noAccessOnce = false;
    uint8_t m_failCode = 0;
    int m_failCodeCount = 0;
    std::map<uint16_t, int> m_failWrites;
    uint32_t m_width = 64, m_height = 32, m_bps = 1;
    bool m_2630 = false;
    bool m_check2630 = false;
    uint32_t m_block = 0x80000;
    int64_t m_badBlock = -1;
    uint32_t m_shortTail = 0;
    bool m_silent = false;
    bool m_repeat = false;
    GeometryRule m_geometry;
    std::function<std::vector<uint8_t>(const std::vector<uint8_t> &, std::vector<size_t> &)> m_wire;
    bool m_dropLastByte = false;
    bool m_extraBlock = false;
    Personality m_personality = Personality::Plain;
    bool m_ccdReady = true;
    uint32_t m_ccdIdentity = 0x99280694;
    uint16_t m_ccdFpgaVersion = 0x0501;
    int16_t m_ccdTemperature = 250;
    std::map<uint16_t, uint32_t> m_ccd;
    RegisterFile m_fpgaRegs;
    std::vector<CcdWrite> m_ccdWrites;
    std::vector<std::pair<uint16_t, uint16_t>> m_fpgaWrites;
    int64_t m_framesLeft = -1; // frame run: -1 free, else frames still to start
    void runFrames(uint32_t value);
    TransferStatus handleCcd(const ControlSetup &setup, uint8_t *data, size_t &len, bool &handled);
    bool m_bridgeOn = false;
    bool m_sensorSilent = false;
    Bridge2630State m_bridge;
    bool bridgeRequest(bool in, uint8_t code, uint16_t value, uint16_t index, uint8_t *data, size_t &len);
    ExposureRule m_scene;
    double m_sceneK = 0;
    bool m_specimen = false;
    ExposureRule m_specimenRule;
    double m_specimenReference = 1;
    double m_specimenPixel = 3.75;
    double sceneLevelLocked() const;
    double specimenLightLocked() const;
    RegisterView view() const;
    void bulkWrite(uint16_t reg, uint16_t value); // a bulk (0xDA, 0x22) register row
    uint32_t m_trailer = 4;
    uint64_t m_ticksPerFrame = 0;
    bool applyGeometry(); // false: no frame may start now
    Guid m_class = kOrvikcamClassGuid;
    uint16_t m_key = 0;
    uint8_t m_challenge[16] = {};
    std::map<uint16_t, uint16_t> m_regs;
    std::map<uint16_t, uint32_t> m_regs32;
    std::map<uint16_t, uint16_t> m_sensor;
    uint8_t m_bulkStop = 1;
    uint8_t m_ispLevel = 40;
    int m_i2cReadyAfter = 0;
    int m_i2cPolls = 0;
    uint8_t m_i2cStatus = 8;
    std::map<uint16_t, uint16_t> m_ioValues;
    SimJtagFpga m_fpga;
    int32_t m_sensorIdentity = 0x2E00;
    uint16_t m_fpgaVersion = 0x0123;
    std::vector<uint8_t> m_eeprom;
    std::vector<uint8_t> m_defect;
    std::string m_fw = "1.2.3", m_hw = "2.5";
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
    std::string m_ledLogPath;
    void appendLedLog(const Request &r) const; // under m_mutex
    int m_unplugId = 0;
    bool m_unplugging = false;
};

} // namespace Usb
