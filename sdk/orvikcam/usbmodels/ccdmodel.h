#pragma once

// What the CCcd models share: the USB base set up as they use it (bulk
// endpoint 2, four reads, plain framing), the open with its protocol query,
// the frame read, the stream start after a table and the arithmetic of
// their exposure splits and gain codes.

#include "sensorfamilies.h"

#include <cstdint>

namespace orvikcam {

struct FrameRecord;

// The built-in 8-bit linearisation table of the colour 1.4-megapixel models.
const std::uint8_t *CcdLinearTable();

// Gain code of g percent: b = (g * scale + 50) / 100 (16 bits); inside
// [scale, 5 * scale] truncate((log10(b / 100) * 20 - 6) * 28.5), else fallback.
std::uint16_t CcdGainCode(std::uint16_t percent, std::uint32_t scale, std::uint16_t fallback);

// An exposure as whole frame periods and a line count in the last one.
struct CcdExposureSplit {
    std::uint32_t frames;
    std::uint32_t lines;
};
// 1.4-megapixel models, old or new protocol, speed level 0 or 1.
CcdExposureSplit StromaExposureSplit(std::uint32_t microseconds, std::uint16_t level, bool newProtocol);
// Lines of t at a line of lineClocks at pixelClockMHz; frame length is the
// larger of minimumFrame and lines + 1.
struct CcdFrameExtension {
    std::uint32_t lines;
    std::uint32_t frameLength;
};
CcdFrameExtension CcdExtendFrame(std::uint32_t microseconds, std::uint32_t lineClocks, double pixelClockMHz,
                                 std::uint32_t minimumFrame);

class CCcdModel : public CCcd
{
public:
    CCcdModel(std::uint32_t blockSize, const ModelRecord *record, Implcfg *store, const char16_t *devicePath);

    // Opens once (later calls return the stored status). With queryProtocol
    // a good open reads the protocol byte (request 0x10; a failed read counts
    // as 0), sets the protocol flag from it and passes the open whatever the
    // read returned; *protocolByte gets the byte.
    HRESULT OpenCcd(bool legacyStart, bool selectInterface, bool queryProtocol, std::uint8_t *protocolByte);
    // bytes of one frame into destination: the grab's result (1: a frame).
    std::int32_t ReadCcdFrame(std::uint8_t *destination, std::uint32_t bytes, std::uint32_t maxExposureUs,
                              Win::ManualResetEvent *abortEvent = nullptr); // the read ends once abortEvent is set
    // After a table: 50 ms, then the stream start (request 0x01 value 3).
    HRESULT StartStream();
    // One FPGA register write.
    HRESULT WriteFpga(std::uint16_t reg, std::uint16_t value);
};

} // namespace orvikcam
