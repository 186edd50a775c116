#pragma once

// What the Sony CMOS models share: their constants as one table and the
// bodies every model of the family may use (FPGA version in its two forms,
// bridge temperature, sharpening, the streaming gate).

#include "sensorfamilies.h"

#include <cstdint>

namespace orvikcam {

enum class FpgaVersionForm : std::uint8_t { Reading, Stored };

struct SonyCmosConstants {
    const char *name;
    std::uint16_t usb3Pid, usb2Pid;
    std::uint32_t resolutions[3][2]; // width, height; 0: none
    std::uint8_t speedMax;
    std::uint8_t bayer; // 0 GBRG, 1 RGGB, 3 GRBG
    std::uint32_t eSize; // frame-buffer bytes
    std::uint32_t bulkSize;
    std::uint32_t expoMin, expoMax, expoDefault; // microseconds
    std::uint32_t triggerExpo;
    std::uint32_t lineLength; // initial
    bool bridge;              // sensor behind the bridge (bank registers)
    bool cameraIsp;           // record flag 0x40000
    std::uint16_t ready[2];   // register 0xFFFF signatures; 0: none (legacy start-up)
    bool fpgaAtOpen;
    std::uint8_t trailer;                 // bytes outside the timed range
    std::uint16_t timedFirst, timedLast;  // FPGA range of the 60-byte timed trailer; 0: none
    double tickRateLow, tickRateHigh;     // ticks per microsecond below / from FPGA 0x500
    bool regionInRead;                    // the frame read honours the region rectangle
    bool bridgeTemperature;
    bool sharpening;
    FpgaVersionForm fpgaForm;
};

// The seven models, CIslay first.
extern const SonyCmosConstants kSonyCmosModels[7];
// The model of a USB3 or USB2 product id; null when none.
const SonyCmosConstants *FindSonyCmos(std::uint16_t productId);
// 2 * (W * (H + 1) + 512) of the largest resolution.
std::uint32_t SonyCmosFrameBufferSize(const SonyCmosConstants &c);

// Frame trailer bytes at an FPGA version.
std::uint32_t SonyCmosTrailer(const SonyCmosConstants &c, std::uint16_t fpga);
bool SonyCmosTimedTrailer(const SonyCmosConstants &c, std::uint16_t fpga);
double SonyCmosTickRate(const SonyCmosConstants &c, std::uint16_t fpga);

// The sequence and time of a frame with a timed trailer.
struct FrameStamp {
    std::uint32_t sequence = 0;
    std::uint64_t timestampUs = 0;
};

// The timed trailer at the end of a frame: the 64-bit tick count starting
// 12 bytes before the end, then the 32-bit sequence; false when too short.
bool ParseTimedTrailer(const std::uint8_t *frame, std::uint32_t length, double ticksPerUs, FrameStamp *stamp);
// The frame read's time-out: none (0xFFFFFFFF) in a trigger mode, else the
// maximum exposure in ms + 3000.
std::uint32_t FrameReadTimeoutMs(bool triggerMode, std::uint32_t maxExposureUs);

// The family's shared bodies over one model's constants.
class CSonyCmosModel : public CSonyCmos
{
public:
    CSonyCmosModel(const SonyCmosConstants &constants, std::uint8_t *resolutionIndex, const ModelRecord *model,
                   Implcfg *settings, const char16_t *devicePath);

    HRESULT GetFpgaVersion(std::uint16_t *version) override;
    HRESULT GetTemperature(std::int16_t *temperature) override; // bridge models; else E_NOTIMPL
    bool HasSharpening() override;
    HRESULT SetSharpening(std::int32_t strength, std::int32_t radius, std::int32_t threshold) override;
    // Opens the device once (later calls return the stored result): models
    // with a ready signature poll register 0xFFFF every 100 ms for 2000 ms
    // (a requested firmware update skips the wait), then read the ISP level
    // and, where the model does, the FPGA version; the others run the legacy
    // start-up step 0.
    HRESULT EnsureOpen(bool firmwareUpdate);
    // One raw frame of pixels samples (2 bytes each when highDepth) and the
    // model's trailer into destination; the grab's result (1: a frame). With
    // a timed trailer in the FPGA range, stamp (optional) is filled and
    // *timed set.
    std::int32_t ReadFrame(std::uint8_t *destination, std::uint32_t pixels, bool highDepth,
                           std::uint32_t maxExposureUs, Win::ManualResetEvent *abortEvent, FrameStamp *stamp,
                           bool *timed);
    // The streaming gate (register 0x0A00), all models but CIslay.
    HRESULT OpenGate(std::uint32_t pauseMs);
    HRESULT CloseGate();

    const SonyCmosConstants &m_constants;
    std::uint32_t m_lineLength;
};

} // namespace orvikcam
