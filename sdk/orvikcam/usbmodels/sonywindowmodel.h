#pragma once

// The three Sony CMOS models whose sensor window is programmed through the
// bridge (2048 x 1536, 2448 x 2048 and its second version): one sequence of
// start, switch, stop, exposure, gain, speed, window and region over a
// profile of each model's constants and tables. Resolution 0 is the full
// frame, 1 the 2 x 2 binned mode. Sensor addresses: 0x0208 hold, 0x0200
// standby, 0x020D and 0x0500 readout mode, 0x028D-0x028F shutter line,
// 0x0404/0x0405 gain, 0x0510-0x0517 window.

#include "sonygrabbermodel.h"

#include <cstdint>

namespace orvikcam {

// Grabber window of the window routine: width in words of wordPixels; at
// resolution 0 horizontal start 2 and vertical start fullVStart, at 1
// horizontal start (x + binnedXAdd) / wordPixels and vertical start
// y + binnedYAdd.
struct GrabberWindowForm {
    std::uint16_t wordPixels;
    std::uint16_t fullVStart;
    std::uint16_t binnedXAdd;
    std::uint16_t binnedYAdd;
};

struct WindowModelProfile {
    double clock;                 // exposure lines per microsecond x line length
    std::uint32_t binnedBase;     // frame-length base of resolution 1
    RegTable pre, init, post;     // through the bridge
    SpeedTable speed;
    GrabberWindowForm window;
    bool readoutRegister;         // 0x2000 = resolution with FPGA 0x500-0xFFF
    bool startPause;              // 30 ms before the pre table
    bool fixedIsp;                // ISP start 4 / 2 whose result is the start's
};

// Region alignment: edges to multiples of 4 (rows) and 8 (columns), then at
// resolution 0 at least 272 x 64, widened towards the larger margin; all
// zero is the full frame.
RoiRect AlignWindowRoi(const RoiRect &requested, std::uint8_t resolution, std::int32_t fullWidth,
                       std::int32_t fullHeight);

class CSonyWindowModel : public CSonyGrabberModel
{
public:
    CSonyWindowModel(const SonyCmosConstants &constants, const WindowModelProfile &profile,
                     const ModelRecord *record, Implcfg *store, const char16_t *devicePath);

    HRESULT SetExpoTime(std::uint32_t microseconds, std::uint32_t flags) override;
    HRESULT SetExpoGain(std::uint16_t percent) override;
    HRESULT SetFrameRate(std::uint32_t level, std::uint32_t flags) override;
    RoiRect AlignRoi(const RoiRect &requested) override;
    void WriteRoi(const RoiRect &roi) override;

    HRESULT StartSensor() override;
    void StopCamera() override;
    void SwitchStill(std::uint8_t resolution, bool still) override;
    void SetReadoutMode();
    // Writes nothing it reports; the line length and exposure follow.
    void SetWindow(std::uint32_t width, std::uint32_t height, std::uint32_t x, std::uint32_t y);

    const WindowModelProfile &m_profile;
    std::uint32_t m_windowHeight; // lines of the full-mode window
};

} // namespace orvikcam
