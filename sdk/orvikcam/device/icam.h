#pragma once

// The abstract camera device behind every camera object: the USB base and
// the GigE device implement it. The operations are declared in the order of
// the virtual table; an optional one answers E_NOTIMPL (or its neutral value)
// unless a device class overrides it, and no default writes through an
// out-pointer. Results are HRESULTs unless a comment says otherwise.
//
// Units: exposure in microseconds, analogue gain in percent (100 = x1),
// temperature in 0.1 degrees Celsius. Rectangles are {left, top, right,
// bottom} as in a Windows RECT.
//
// Threads: operations run on the thread that calls the camera object; the
// device takes no lock of its own.

#include "hresult.h"

#include <cstdint>
#include <functional>
#include <vector>

class Implcfg;

namespace orvikcam {

struct ModelRecord;

struct RoiRect {
    std::int32_t left;
    std::int32_t top;
    std::int32_t right;
    std::int32_t bottom;
};
static_assert(sizeof(RoiRect) == 16);

// Transfer counters (32 bytes). GigE: received and lost frames, then total,
// discarded and acknowledged packets; USB devices fill the first two words
// of their own meaning.
struct DeviceCounters {
    std::uint64_t received;
    std::uint64_t lost;
    std::uint32_t total;
    std::uint32_t discard;
    std::uint32_t ack;
    std::uint32_t reserved;
};
static_assert(sizeof(DeviceCounters) == 32);

// Defect-coordinate offsets of a camera-side ISP: (dx, dy) pairs in entries
// 0..31, their count in the low 15 bits of entry 32.
struct IspOffsetRecord {
    std::uint16_t entries[40];

    int count() const { return entries[32] & 0x7FFF; }
};
static_assert(sizeof(IspOffsetRecord) == 80);

class ICam
{
public:
    using EventCallback = std::function<void(std::int32_t code)>;

    ICam() = default;
    ICam(std::uint8_t *resolutionIndex, const ModelRecord *model, Implcfg *settings);
    ICam(const ICam &) = delete;
    ICam &operator=(const ICam &) = delete;

    // Logs "~ICam".
    virtual ~ICam();

    // List form: the regions and the whole area they lie in ("real").
    virtual void bWriteRoi(const RoiRect *list, int count, const RoiRect &real);
    virtual void bWriteRoi(const RoiRect &roi);
    virtual bool IsOpen() = 0;
    virtual DeviceCounters GetCounters() = 0;
    // GigE: connects; the pipeline stores the result as the open result.
    virtual HRESULT open(void *frameSink, void *eventSink, std::uint32_t flags);
    virtual void close();
    virtual HRESULT StartStream(bool start); // default S_FALSE
    virtual HRESULT DeviceReset() = 0;
    virtual HRESULT IspEn(bool on) = 0;
    virtual HRESULT SetExpoTime(std::uint32_t microseconds, std::uint32_t flags);
    virtual HRESULT SetExpoGain(std::uint16_t percent);
    virtual HRESULT SetExpoTimeGain(std::uint32_t microseconds, std::uint16_t percent);
    virtual HRESULT SetFrameRate(std::uint32_t speedLevel, std::uint32_t flags);
    // Bytes read, 0 on failure.
    virtual std::int32_t ReadDefect(std::uint32_t length, void *buffer);
    // Reads the defect block into a buffer of 131072 bytes; answers the
    // camera-memory length it may occupy (0: none).
    virtual std::uint32_t ReadDefect(void *buffer) = 0;
    virtual HRESULT FirstPush(); // default S_FALSE
    virtual std::int32_t GetField(); // fields per frame, default 1
    virtual void SetBitDepth(bool high);
    virtual void SetPixelFormat(std::uint8_t format);
    virtual void ApplyTriggerMode();
    virtual HRESULT Trigger(std::uint16_t frames);
    virtual HRESULT AlignRoiN(RoiRect *list, int count);
    virtual RoiRect AlignRoi(const RoiRect &requested) = 0;
    virtual HRESULT SetLedState(std::uint16_t index, std::uint16_t state, std::uint16_t period) = 0;
    // Bytes read or written, or a failure.
    virtual std::int32_t ReadEEPROM(std::uint32_t address, std::uint8_t *buffer, std::uint32_t length) = 0;
    virtual std::int32_t WriteEEPROM(std::uint32_t address, const std::uint8_t *data, std::uint32_t length) = 0;
    virtual std::int32_t GetEepromSize() = 0;
    virtual std::int32_t RwcFlash(std::uint32_t action, std::uint32_t address, std::uint32_t length, void *buffer);
    virtual std::uint16_t GetRevision() = 0;
    virtual HRESULT GetProductionDate(char *text);
    virtual HRESULT GetFwVersion(char text[16]) = 0;
    virtual HRESULT GetHwVersion(char text[16]) = 0;
    virtual HRESULT GetFpgaVersion(char *text);
    virtual void SetSkip(bool skip);
    virtual HRESULT SetHeat(std::uint32_t level);
    virtual HRESULT SetTec(bool on);
    virtual HRESULT SetTecTarget(std::int32_t target);
    virtual HRESULT SetFan(std::uint32_t level);
    virtual HRESULT SetCg(std::uint32_t mode);
    virtual HRESULT SetBlackLevel(std::uint32_t level);
    virtual HRESULT GetTemperature(std::int16_t *temperature); // -2732: no reading
    virtual HRESULT SetLowNoise(bool on);
    virtual HRESULT SetHighFullwell(std::uint32_t flags, bool on);
    virtual HRESULT IspSetWB(const std::int32_t gains[3]) = 0;
    virtual HRESULT IspSetBB(const std::uint16_t offsets[3]) = 0;
    virtual HRESULT IspSetMatrix(const double matrix[9]) = 0;
    virtual HRESULT IspSetAWBRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) = 0;
    virtual HRESULT IspSetAERect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) = 0;
    virtual HRESULT IspSetABBRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) = 0;
    virtual HRESULT IspSetGamma(const std::uint16_t *table, std::int32_t bitDepth) = 0;
    virtual bool IspAdvanced() = 0;
    virtual HRESULT Pause(bool on) = 0;
    virtual HRESULT DdrFlush() = 0;
    virtual HRESULT SetDdrRealtime(bool on) = 0;
    virtual std::uint32_t GetPreciseMax(); // default 0
    virtual std::uint32_t GetPreciseMin(); // default 1
    virtual HRESULT SetPrecise(std::uint32_t value);
    virtual HRESULT SetBandwidth(std::uint32_t percent, bool precise);
    virtual bool IspOwnsGamma();
    virtual bool HasSharpening();
    virtual HRESULT SetSharpening(std::int32_t strength, std::int32_t radius, std::int32_t threshold);
    virtual bool HasDenoise();
    virtual HRESULT SetDenoise(std::int32_t level);
    virtual bool HasReload();
    virtual HRESULT Reload(std::uint32_t value);
    virtual bool HasSequencer();
    // A capability the camera answers for three values; default false.
    virtual bool QueryFeature(std::uint32_t a, std::uint32_t b, std::uint32_t c);
    // The device's update command; null text E_POINTER, default E_NOTIMPL.
    virtual HRESULT UpdateCommand(const char *text);
    virtual bool HasCapabilityFour();
    virtual bool CanSetExpoBoth();
    virtual HRESULT SetAutoExposurePercent(std::uint32_t percent);
    virtual bool HasAntiShutter();
    virtual HRESULT SetAntiShutter(std::uint32_t value);
    virtual bool HasExposureDelay();
    virtual HRESULT SetExposurePostDelay(std::uint32_t value);
    virtual HRESULT SetExposurePreDelay(std::uint32_t value);
    virtual HRESULT SetLinePostDelay(std::uint32_t value);
    virtual HRESULT SetLinePreDelay(std::uint32_t value);
    virtual IspOffsetRecord GetIspOffset(); // default: all zero, count 0
    virtual HRESULT GetGigeStatus(std::uint32_t *value);
    virtual HRESULT SetGlobalReset(bool on);
    virtual bool HasGlobalReset();
    virtual HRESULT GetSequencerOnOff(bool *on);
    virtual HRESULT SetSequencerOnOff(bool on);
    virtual HRESULT SetSequencerNumber(std::uint32_t count) = 0;
    virtual HRESULT SetSequencerExpoTime(std::uint32_t entry, std::uint32_t microseconds);
    virtual HRESULT SetSequencerExpoGain(std::uint32_t entry, std::uint16_t percent);
    virtual HRESULT GetHeartbeat(std::uint32_t *value);
    virtual HRESULT SetHeartbeat(std::uint32_t value);
    virtual std::int32_t GetEventHardware(std::uint32_t type) = 0; // 0/1 or a failure
    virtual HRESULT SetEventHardware(std::uint32_t type, bool on) = 0;
    virtual HRESULT SetTestPattern(std::uint32_t pattern) = 0;
    virtual HRESULT bEnableLevelRange(bool on) = 0;
    virtual void MapLevelRangeRect(const RoiRect &rect, std::uint16_t out[4]);
    virtual std::int32_t GetLevelRangeAlign(); // default 4
    virtual HRESULT bWriteLevelRange(std::uint8_t mode, const RoiRect &rect, const std::uint16_t low[4],
                                     const std::uint16_t high[4]) = 0;
    virtual HRESULT GetGigeStatusB(std::uint32_t *value);
    virtual HRESULT GetGigeStatusC(std::uint32_t *value);
    virtual std::int32_t GetTecVoltage(); // -1 on failure
    virtual HRESULT SetTecVoltageMax(std::uint32_t value);
    virtual HRESULT SetLightSource(std::uint32_t index);
    virtual HRESULT SetName(const char *name); // at most 63 characters
    virtual HRESULT QueryName(char name[64]);
    virtual HRESULT FeedPipe(std::uint8_t pipe);
    // Bytes transferred or a failure; the read returns early once abortEvent is set.
    virtual std::int32_t ReadPipe(std::uint8_t pipe, void *buffer, std::uint32_t length, void *abortEvent);
    virtual std::int32_t WritePipe(std::uint8_t pipe, const void *buffer, std::uint32_t length);
    virtual std::int32_t WriteUart(const std::uint8_t *data, std::uint16_t length);
    virtual std::int32_t ReadUart(std::uint8_t *buffer, std::uint16_t length);
    virtual HRESULT ST4PlusGuide(std::uint32_t direction, std::uint32_t milliseconds);
    virtual std::int32_t ST4PlusGuideState(); // 1 while guiding, default 0
    virtual HRESULT SetFocusPos(std::int32_t position);
    virtual HRESULT SetAfZone(std::uint32_t zone);
    virtual HRESULT GetFocusPos(std::int32_t *position);
    virtual HRESULT GetAfZone(std::uint32_t *zone);
    virtual HRESULT GetAfReserved(std::uint32_t *value);
    virtual HRESULT SetAfMode(std::uint32_t mode);
    virtual HRESULT GetAfMode(std::uint32_t *mode);
    virtual std::uint16_t CheckFocusPos(); // default 0
    virtual HRESULT GetDigitalGain(std::uint16_t *gain);
    virtual HRESULT SetDigitalGain(std::uint16_t gain);
    virtual bool HasHdr();
    virtual HRESULT SetHdrKb(std::uint16_t k, std::uint16_t b);
    virtual HRESULT SetHdrThreshold(std::uint16_t threshold);
    virtual HRESULT WriteAdOffset(std::int16_t offset);
    virtual HRESULT GigeWrite(char area, std::uint32_t length, const void *data);
    virtual std::int32_t GigeRead(char area, std::uint32_t length, void *buffer); // count or a failure
    virtual std::int32_t WriteDefect(std::uint32_t length, const void *buffer); // bytes, 0 on failure
    virtual HRESULT SetHeartbeatTimeout(std::uint32_t value);
    virtual bool SequencerHostOnly();
    virtual HRESULT SetOverclock(std::uint32_t level);
    virtual std::uint32_t GetOverclockMax(); // 0: none
    virtual HRESULT GetUpdateVersion(char *text);

    // Calls the event callback unless it is empty.
    void RaiseEvent(std::int32_t code) const;

    std::uint8_t m_presetFlag = 1;
    std::uint8_t m_triggerMode = 0; // 0 video, 1 software, 2 external
    std::uint8_t m_ddrRealtime = 0;
    std::uint8_t m_sequencerTrigger = 0; // TRIGGER given as 3
    std::int32_t m_noPacketTimeout = 0; // milliseconds, 0: none
    HRESULT m_hrOpen = E_UNEXPECTED; // the open's result once opened
    std::uint8_t m_roiPending = 0;
    RoiRect m_roi {};
    RoiRect m_storedRoi {};
    std::vector<RoiRect> m_roiList;
    EventCallback m_eventCallback; // codes: 11 after a ROI write, 0x8007001F device lost
    std::uint8_t *m_resolutionIndex = nullptr; // the camera object's
    const ModelRecord *m_model = nullptr;
    Implcfg *m_settings = nullptr;
    std::uint32_t m_exposurePreDelay = 0;
    std::uint32_t m_exposurePostDelay = 0;
    std::uint32_t m_linePreDelay = 0;
    std::uint32_t m_linePostDelay = 0;
    // Read by the camera object and the pipeline.
    std::uint8_t m_binning = 0x01; // low nibble factor 1..8; high 0x00 saturating sum, 0x40 sum, 0x80 average
    std::uint8_t m_status = 0;
};

} // namespace orvikcam
