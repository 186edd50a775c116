#pragma once

// What the four serially programmed Sony-sensor models share: sensor
// register pairs (0x1000 + chip, address << 8 | byte) in hold/release
// groups, the pair (0xDA) and triple (0x22) bulk forms, the ready check, the
// 68-byte frame trailer, the frame pacing timer, the gain code, the trigger
// pulse and the exposure sequencer. The model classes (feldspar.h,
// hematite.h) add their timing.

#include "plusb.h"
#include "sensorfamilies.h"
#include "usb_io.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace orvikcam {

// A register list: {register, value} pairs; register 0xFFFF pauses value ms.
class RegList
{
public:
    RegList &add(std::uint16_t reg, std::uint16_t value);
    RegList &pause(std::uint16_t ms) { return add(0xFFFF, ms); }
    RegList &sensor(std::uint8_t chip, std::uint8_t address, std::uint8_t byte);
    RegList &hold() { return add(0x1002, 0x3401); }
    RegList &release() { return add(0x1002, 0x3400); }
    // The software trigger pulse: 0xEC0A written 0, 1, 0.
    RegList &pulse() { return add(0xEC0A, 0).add(0xEC0A, 1).add(0xEC0A, 0); }
    // 24-bit shutter line: chip 0x04, 0x40..0x42, low byte first.
    RegList &shutter(std::uint32_t lines);
    // 24-bit frame length: chip 0x02, 0xD4..0xD6.
    RegList &frameLength(std::uint32_t lines);
    // 16-bit line length: chip 0x02, 0xD8 / 0xD9.
    RegList &lineLength(std::uint32_t clocks);
    // A 32-bit value as (high register, high word), (low register, low word).
    RegList &split(std::uint16_t highReg, std::uint16_t lowReg, std::uint32_t value);
    RegList &append(const RegList &other);
    RegList &append(const std::uint16_t *pairs, std::uint32_t count);

    const std::uint16_t *data() const { return m_words.data(); }
    std::uint32_t count() const { return std::uint32_t(m_words.size() / 2); }
    std::vector<std::pair<std::uint16_t, std::uint16_t>> pairs() const;

private:
    std::vector<std::uint16_t> m_words;
};

// trunc(200 log10(percent / 100)); 0 at or below unity.
std::uint16_t SonyGainCode(std::uint16_t percent);
// hold, (0x1007, 0x14 low byte), (0x1007, 0x15 bit 8), release.
RegList SonyGainList(std::uint16_t percent);

// Frame pacing: d = samples (doubled when wide) + overhead; period =
// 512000000 / d - 1 in 16 bits.
struct SonyPacing {
    std::uint32_t d;
    std::uint16_t period;
};
SonyPacing SonyPacingOf(std::uint32_t width, std::uint32_t height, bool wide, std::uint32_t overhead);
// The five pacing pairs 0xB600..0xBE00. The camera takes the product words
// from the period of this computation.
constexpr bool kPacingProductOfNewPeriod = true;
RegList SonyPacingList(const SonyPacing &p, std::uint16_t previousPeriod, bool realtime);

// A line count or period as an unsigned integer: truncated; negative, NaN
// or above 0xFFFFFFFF counts as 0.
std::uint32_t SonyCount(double value);
// Line length of a bandwidth: base * 100 / percent (percent 0 counts as
// 100), 0xFFFE from 0xFFFF, odd raised by 1.
std::uint32_t SonyLineLengthOfBandwidth(std::uint32_t base, std::uint32_t percent);

// The camera's 68-byte trailer: the 32-bit sequence 20 bytes before the end,
// the 64-bit stamp 12 bytes before it; the time is stamp / clock.
constexpr std::uint32_t kSonyTrailer = 68;
bool ParseSonyTrailer(const std::uint8_t *frame, std::uint32_t length, double clock, FrameStamp *stamp);

// Region rule: left down and right up to hStep, top down and bottom up to
// vStep; all zero: the full window; narrower than minWidth (or, with
// zeroWidthWidens, left = right = 0) widened toward the larger margin,
// lower than minHeight likewise.
RoiRect SonyAlignRoi(const RoiRect &in, std::int32_t fullWidth, std::int32_t fullHeight, std::int32_t hStep,
                     std::int32_t vStep, std::int32_t minWidth, std::int32_t minHeight, bool roundVertical,
                     bool zeroWidthWidens);

// The sensor set-up tables of the two sensors: the given first and last
// rows, and between them rows of our own, one chip after another (address
// 0x10 + 2i, value 0), each chip with its count.
std::vector<std::uint16_t> SonySetupTable(const std::uint16_t first[6], const std::uint16_t last[6],
                                          std::uint8_t firstChip, std::uint8_t lastChip,
                                          const std::pair<std::uint8_t, std::uint32_t> *counts, int countCount,
                                          std::uint32_t total);

enum class SonyBulkForm : std::uint8_t { Pairs, Triples };

struct SonySensorTraits {
    std::uint16_t readyWord;
    std::uint16_t readyReg;   // 0xFFFF, 0xFF00
    std::uint16_t fpgaReg;    // 0xFEFF, 0xFE00
    bool statusRequest;       // request 0x10 after the ready word
    bool fpgaAlwaysOk;        // the open succeeds whatever the FPGA read gives
    std::uint32_t pacingOverhead;
    SonyBulkForm form;
    std::uint32_t expoMin, expoMax, expoDefault;
    std::uint32_t frameBytes;
    std::uint8_t bayer;
    std::uint32_t resolutions;
};

class CSonySensor : public CSonyCmos
{
public:
    CSonySensor(const SonySensorTraits &traits, const ModelRecord *record, Implcfg *store,
                const char16_t *devicePath);

    // PlUsb's hooks.
    UsbExposureRange ExposureRange() const;
    // Once: open, poll the ready word every 100 ms for up to 2000 ms (a
    // firmware-update store skips the wait), status byte, FPGA version.
    HRESULT OpenDevice(bool firmwareUpdate);
    int ReadModelFrame(FrameRecord *record, int width, int height, const RoiRect *region);

    HRESULT SetExpoGain(std::uint16_t percent) override;
    HRESULT GetFpgaVersion(std::uint16_t *version) override;
    HRESULT SetDdrRealtime(bool on) override;

    // A list in the model's bulk form (one transfer), or pair by pair.
    HRESULT sendBulk(const RegList &list);
    HRESULT sendPairs(const RegList &list);
    // Frame pacing for the window (model's transport); the period is stored.
    HRESULT writePacing(std::uint32_t width, std::uint32_t height, bool asBulk);
    // (0xEC0A, 0), (0xEC0A, 1), (0xEC0A, 0) when the source is 5 or the
    // companion flag is set; else nothing.
    HRESULT triggerPulse(bool asBulk);
    // Stream off / on: legacy steps 0 and 3, or the pause request.
    HRESULT streamOff();
    HRESULT streamOn();
    // The time and then the gain written again with force.
    HRESULT reapplyTimeThenGain();
    HRESULT reapplyExposure();
    HRESULT setTriggerCount(std::uint16_t count);
    std::uint8_t triggerSource() const;
    std::uint16_t triggerCount() const;
    bool wide() const;
    bool usb3() const;
    std::uint8_t resolutionIndex() const;
    // Stopped cameras have no precise rate (0).
    std::uint32_t preciseRate() const;
    double ioClock() const;
    virtual double frameClock() const = 0;

    // The window (w x h at x, y) in the model's registers; width and height stored.
    virtual HRESULT WriteWindow(std::uint32_t w, std::uint32_t h, std::uint32_t x, std::uint32_t y) = 0;
    // The full window of the current resolution.
    void fullWindow(std::int32_t &w, std::int32_t &h) const;
    // A region as the window (all zero: the full window), then with
    // rebandwidth the stored bandwidth again, re-applying the precise rate.
    void writeRoiWindow(const RoiRect &roi, bool rebandwidth);

    // The sensor's trigger mode m (0 free run, 1 triggered), model form.
    virtual HRESULT triggerSensorMode(std::uint8_t m) = 0;
    // ApplyTriggerMode and Trigger of the models with an I/O channel; the
    // re-arm form is the one that re-arms the trigger unit after a change.
    void applyTriggerModeIo(bool rearmForm);
    HRESULT triggerIo(std::uint16_t n, bool rearmForm, bool pulseAsBulk);
    // 50 us exposure, a count of 2, one pulse, then count, then exposure and
    // gain with force.
    HRESULT rearm(std::uint16_t count, bool asBulk);

    // Sequencer writes (entry, exposure, gain).
    HRESULT sequencerExpoTime(std::uint32_t entry, std::uint32_t microseconds, std::uint32_t offset,
                              std::uint16_t highReg, std::uint16_t lowReg, const std::uint16_t *extra);
    HRESULT sequencerGain(std::uint32_t entry, std::uint16_t percent, std::uint16_t reg);

    const SonySensorTraits &m_traits;
    PlBase *m_pipeline = nullptr;
    CIoUsb *m_io = nullptr;
    bool m_pauseStream = false; // Pause(1/0) instead of the legacy steps
    std::uint32_t m_hmax = 0;
    std::uint32_t m_windowWidth = 0, m_windowHeight = 0;
    std::uint32_t m_minFrameLength = 0;
    std::uint32_t m_baseLine = 0;
    std::uint32_t m_nominalFrameLength = 0;
    std::uint16_t m_period = 0;
    std::uint8_t m_statusByte = 0;
    std::uint32_t m_antiShutter = 0; // the processor's value, as last pushed
};

// The final model's links once its parts exist (io: its I/O channel, or null).
template <typename M>
void AttachSonyModel(M &m, CIoUsb *io)
{
    m.m_io = io;
    m.m_pipeline = &m;
    m.AttachModel();
}

// Every model's start: the template's first steps, then the sensor's.
template <typename M>
HRESULT StartSonyModel(M &m, std::uint8_t resolution)
{
    const HRESULT hr = m.BeginStart(resolution);
    return hr < 0 ? hr : m.StartSensor();
}

} // namespace orvikcam
