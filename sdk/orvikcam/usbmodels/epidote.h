#pragma once

// The 6.3-megapixel CMOS models on CSonyCmos: Epidote and EpidoteV2 (3072 x
// 2048 and the binned 1536 x 1024; USB 3 and USB 2 records). Sensor
// registers through WriteReg26, camera registers through WriteReg. Frames
// end in a 68-byte trailer with the sequence number and the time stamp.
// EpidoteV2 sets its speed by bandwidth and the precise frame rate, and
// sharpens and denoises in the camera.

#include "plusb.h"
#include "sensorfamilies.h"

#include <cstdint>
#include <vector>

namespace orvikcam {

constexpr std::uint32_t kEpidoteTrailer = 68;

// Line packing words {0x5C00, 0x5E00} of a window.
struct EpidotePacking {
    std::uint16_t descriptor;
    std::uint32_t lines; // h x packets
};
EpidotePacking EpidoteLinePacking(std::uint32_t width, std::uint32_t height, std::uint16_t fpga, bool wide);
// Lines of t at line length h (43.2 MHz), at least 1.
std::uint32_t EpidoteLines(std::uint32_t t, std::uint32_t h);
struct EpidoteTiming {
    std::uint32_t frameLength, shutter;
};
// frameLength: V before the exposure's extension.
EpidoteTiming EpidoteExposure(std::uint32_t lines, std::uint32_t frameLength);
// EpidoteV2's line length of a bandwidth: min(C x 100 / b, 65534), even; 0 % counts as 100.
std::uint32_t EpidoteV2LineLength(std::uint32_t ceiling, std::uint32_t percent);
// Speed-level line length of Epidote.
std::uint32_t EpidoteLineLength(std::uint32_t level, bool usb3, std::uint8_t resolution, bool wide);
// Sequence and time stamp of a frame's trailer (seq 20 bytes before the end,
// 64-bit stamp 12 before, in 1/100 us).
bool EpidoteTrailerStamp(const std::uint8_t *frame, std::uint32_t length, std::uint32_t *sequence,
                         std::uint64_t *timestamp);

class CEpidoteModel : public CSonyCmos, public PlUsb<CEpidoteModel>
{
public:
    static constexpr std::uint32_t kFrameBufferBytes = 12590080;
    static constexpr std::uint32_t kBlockSize = 0x80000;

    CEpidoteModel(bool v2, const ModelRecord *record, Implcfg *store, const char16_t *devicePath);

    HRESULT SetExpoTime(std::uint32_t microseconds, std::uint32_t flags) override;
    HRESULT SetExpoGain(std::uint16_t percent) override;
    HRESULT SetFrameRate(std::uint32_t level, std::uint32_t flags) override;
    RoiRect AlignRoi(const RoiRect &requested) override;
    void WriteRoi(const RoiRect &roi) override;
    HRESULT GetFpgaVersion(std::uint16_t *version) override;
    void SetBitDepth(bool high) override;
    std::uint32_t GetPreciseMax() override;
    std::uint32_t GetPreciseMin() override;
    HRESULT SetBandwidth(std::uint32_t percent, bool precise) override;
    bool HasSharpening() override { return m_v2; }
    HRESULT SetSharpening(std::int32_t strength, std::int32_t radius, std::int32_t threshold) override;
    bool HasDenoise() override { return m_v2; }
    HRESULT SetDenoise(std::int32_t level) override;

    HRESULT StartCamera(std::uint8_t resolution);
    void StopCamera();
    void SwitchStill(std::uint8_t resolution, bool still);

    UsbExposureRange ExposureRange() const { return {8, 15000000, 10000}; }
    HRESULT OpenDevice(bool firmwareUpdate);
    int ReadModelFrame(FrameRecord *record, int width, int height, const RoiRect *region);

    bool wide() const;
    bool usb3() const;
    std::uint8_t res() const { return m_resolutionIndex ? *m_resolutionIndex : 0; }
    HRESULT SendPacking();
    HRESULT ResolutionSetup();
    HRESULT ApplySpeed();
    HRESULT WriteWindow(const RoiRect &r);

    const bool m_v2;
    std::uint32_t m_lineLength = 1020;
    std::uint32_t m_windowWidth = 3072;
    std::uint32_t m_windowHeight = 2048;
    std::uint32_t m_frameFloor = 2108;
    std::uint32_t m_lineCeiling = 1020;
    std::uint8_t m_cameraByte = 0; // the open's 0x10 answer
};

class CEpidote : public CEpidoteModel
{
public:
    CEpidote(const ModelRecord *r, Implcfg *s, const char16_t *p) : CEpidoteModel(false, r, s, p) {}
};

class CEpidoteV2 : public CEpidoteModel
{
public:
    CEpidoteV2(const ModelRecord *r, Implcfg *s, const char16_t *p) : CEpidoteModel(true, r, s, p) {}
};

} // namespace orvikcam
