#pragma once

// The 6-megapixel CCD models on the CSonyCcd base: the cooled pair
// CRonaMono / CRona and the pair CFoulaMono / CFoula, one class with a kind.
// 2748 x 2200 (index 0) and 2748 x 1092 (index 1); every setting is a 32-bit
// register; frames carry a 4-byte trailer. Register 0x1500 runs frames
// (0 stop, 0xFFFF free, n frames).

#include "plusb.h"
#include "sensorfamilies.h"

#include <cstdint>

namespace orvikcam {

enum class SonyCcdKind : std::uint8_t { RonaMono, Rona, FoulaMono, Foula };

// Extra blanking of a speed level; 0 above level 1.
std::uint32_t SonyCcdBlanking(SonyCcdKind kind, std::uint32_t level, bool usb3, bool highDepth);
// Exposure lines of t at a line of lineLength clocks: at 50 MHz (fast) or
// 53.846 MHz; at least 1.
std::uint32_t SonyCcdExposureLines(std::uint32_t microseconds, std::uint32_t lineLength, bool fiftyMHz);
// The 0x105 gain code of g percent; 0 where the curve goes below 0.
std::uint16_t SonyCcdGainCode(std::uint16_t percent);

class CSonyCcdModel : public CSonyCcd, public PlUsb<CSonyCcdModel>
{
public:
    static constexpr std::uint32_t kFrameBufferBytes = 12097720;
    static constexpr std::uint32_t kBlockSize = 0xABC00;

    CSonyCcdModel(SonyCcdKind kind, const ModelRecord *record, Implcfg *store, const char16_t *devicePath);

    HRESULT SetExpoTime(std::uint32_t microseconds, std::uint32_t flags) override;
    HRESULT SetExpoGain(std::uint16_t percent) override;
    HRESULT SetFrameRate(std::uint32_t level, std::uint32_t flags) override;
    void SetBitDepth(bool high) override;
    void ApplyTriggerMode() override;
    HRESULT Trigger(std::uint16_t frames) override;
    HRESULT GetTemperature(std::int16_t *temperature) override;
    HRESULT GetFpgaVersion(std::uint16_t *version) override;
    std::uint32_t GetOption84() override;

    HRESULT StartCamera(std::uint8_t resolution);
    void StopCamera();
    HRESULT StartSensor();
    // The readout tables of the current resolution.
    void SetReadoutMode();

    UsbExposureRange ExposureRange() const;
    HRESULT OpenDevice(bool firmwareUpdate);
    int ReadModelFrame(FrameRecord *record, int width, int height, const RoiRect *region);

    bool isRona() const { return m_kind == SonyCcdKind::RonaMono || m_kind == SonyCcdKind::Rona; }
    bool monochrome() const { return m_kind == SonyCcdKind::RonaMono || m_kind == SonyCcdKind::FoulaMono; }

    const SonyCcdKind m_kind;
    std::uint32_t m_lineLength = 3184;
    std::uint16_t m_horizontalStart = 436, m_horizontalBase = 3184;
    std::uint32_t m_firstLine = 61, m_frameLength = 2261;
    std::uint32_t m_identity = 0; // the identification word of the last start

private:
    bool usb3() const;
    bool fiftyMHz() const { return isRona() && m_fpgaVersion == 0x500; }
    void writeExposure(std::uint32_t lines);
};

class CRonaMono : public CSonyCcdModel
{
public:
    CRonaMono(const ModelRecord *r, Implcfg *s, const char16_t *p) : CSonyCcdModel(SonyCcdKind::RonaMono, r, s, p) {}
};

class CRona : public CSonyCcdModel
{
public:
    CRona(const ModelRecord *r, Implcfg *s, const char16_t *p) : CSonyCcdModel(SonyCcdKind::Rona, r, s, p) {}
};

class CFoulaMono : public CSonyCcdModel
{
public:
    CFoulaMono(const ModelRecord *r, Implcfg *s, const char16_t *p) : CSonyCcdModel(SonyCcdKind::FoulaMono, r, s, p) {}
};

class CFoula : public CSonyCcdModel
{
public:
    CFoula(const ModelRecord *r, Implcfg *s, const char16_t *p) : CSonyCcdModel(SonyCcdKind::Foula, r, s, p) {}
};

} // namespace orvikcam
