#pragma once

// The 1.4-megapixel colour CCD model with four speed levels and 12-bit
// output (16-bit words). Its timing table is the V2 table with the rows that
// carry A, L, S, B and VD computed; the speed level and the output depth
// select A, L and S. FPGA register 13 runs frames (0 stop, 0xFFFF free,
// n frames), register 12 selects 16-bit samples.

#include "ccdmodel.h"
#include "ccdtables.h"
#include "plusb.h"

#include <cstdint>

namespace orvikcam {

// A, L and S of a speed level at 8-bit or high depth; false above level 3.
bool StromaV3Timing(std::uint32_t level, bool highDepth, CcdTiming &timing);

class CStromaV3 : public CCcdModel, public PlUsb<CStromaV3>
{
public:
    static constexpr std::uint32_t kFrameBufferBytes = 2789024;
    static constexpr std::uint32_t kBlockSize = 0x55000;

    CStromaV3(const ModelRecord *record, Implcfg *store, const char16_t *devicePath);

    // The pipeline's speed setting: timing reprogramming.
    HRESULT SetFrameRate(std::uint32_t level, bool force, std::uint32_t extra) override;
    HRESULT SetExpoTime(std::uint32_t microseconds, std::uint32_t flags) override;
    HRESULT SetExpoGain(std::uint16_t percent) override;
    void SetBitDepth(bool high) override;
    void ApplyTriggerMode() override;
    HRESULT Trigger(std::uint16_t frames) override;

    HRESULT StartCamera(std::uint8_t resolution);
    void StopCamera();
    // FPGA 8 = 0, the timing table, the FPGA list; the first failure.
    HRESULT LoadTiming();

    UsbExposureRange ExposureRange() const { return {126, 240000000, 12000}; }
    HRESULT OpenDevice(bool firmwareUpdate);
    int ReadModelFrame(FrameRecord *record, int width, int height, const RoiRect *region);

    CcdTiming m_timing;
};

} // namespace orvikcam
