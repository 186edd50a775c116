#pragma once

// The five 1.4-megapixel CCD models (1360 x 1024, 8-bit, speed 0 or 1) on
// one class: CStromaMono, CStromaMonoV2, CStroma, CStromaV2 and CUlva differ
// in their open, protocol, tables and exposure form only.
//
// Protocol flag (m_fiveByteForm): 0 for CStromaMono and CUlva all their
// life, 1 for the V2 models, and for CStroma the open's protocol byte. The
// new-protocol branch of CStromaMono stays but is never taken.

#include "ccdmodel.h"
#include "plusb.h"

#include <cstdint>

namespace orvikcam {

enum class StromaKind : std::uint8_t { Mono, MonoV2, Colour, ColourV2, Ulva };

class CStromaModel : public CCcdModel, public PlUsb<CStromaModel>
{
public:
    static constexpr std::uint32_t kFrameBufferBytes = 1394512;
    static constexpr std::uint32_t kBlockSize = 0x55000;
    static constexpr std::uint32_t kFrameBytes = 1360 * 1024;

    CStromaModel(StromaKind kind, const ModelRecord *record, Implcfg *store, const char16_t *devicePath);

    HRESULT SetExpoTime(std::uint32_t microseconds, std::uint32_t flags) override;
    HRESULT SetExpoGain(std::uint16_t percent) override;

    // Camera-object steps.
    HRESULT StartCamera(std::uint8_t resolution);
    void StopCamera();

    // PlUsb's model operations.
    UsbExposureRange ExposureRange() const { return {126, 240000000, 12000}; }
    HRESULT OpenDevice(bool firmwareUpdate);
    int ReadModelFrame(FrameRecord *record, int width, int height, const RoiRect *region);

    bool isV2() const { return m_kind == StromaKind::MonoV2 || m_kind == StromaKind::ColourV2; }
    const StromaKind m_kind;
};

class CStromaMono : public CStromaModel
{
public:
    CStromaMono(const ModelRecord *r, Implcfg *s, const char16_t *p) : CStromaModel(StromaKind::Mono, r, s, p) {}
};

class CStromaMonoV2 : public CStromaModel
{
public:
    CStromaMonoV2(const ModelRecord *r, Implcfg *s, const char16_t *p) : CStromaModel(StromaKind::MonoV2, r, s, p) {}
};

class CStroma : public CStromaModel
{
public:
    CStroma(const ModelRecord *r, Implcfg *s, const char16_t *p) : CStromaModel(StromaKind::Colour, r, s, p) {}
};

class CStromaV2 : public CStromaModel
{
public:
    CStromaV2(const ModelRecord *r, Implcfg *s, const char16_t *p) : CStromaModel(StromaKind::ColourV2, r, s, p) {}
};

class CUlva : public CStromaModel
{
public:
    CUlva(const ModelRecord *r, Implcfg *s, const char16_t *p) : CStromaModel(StromaKind::Ulva, r, s, p) {}
};

} // namespace orvikcam
