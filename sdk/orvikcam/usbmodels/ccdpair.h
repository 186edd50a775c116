#pragma once

// The CCD models in two hardware revisions on CCcd: Agate (1360 x 1024, the
// 1.4-megapixel tables), Beryl (2048 x 1536, 640 x 480) and Cinnabar
// (2560 x 1920, 1280 x 960). First revisions ask the register form at open
// (request 0x10) and read interlaced frames as field streams with a skip at
// each field's start and one extra byte at the frame's end; second revisions
// always use the long form, set the frame length through timing registers
// (0x0D, scrambled) and send the odd field first.

#include "ccdmodel.h"
#include "ccdtables.h"
#include "plusb.h"

#include <cstdint>

namespace orvikcam {

enum class CcdPair : std::uint8_t { Agate, Beryl, Cinnabar };

// Start tables by model, revision, resolution and form (long: new protocol).
const CcdTable &CcdPairTable(CcdPair model, bool v2, std::uint8_t resolution, bool longForm);
// Timing list of a second revision at a resolution ({register, value} ..., 0xFFFF waits).
std::vector<std::uint16_t> CcdPairTimingList(CcdPair model, std::uint8_t resolution);
// The pair's 256-entry raw tone table.
const std::uint8_t *CcdPairToneTable(CcdPair model);

// Sensor register writes of one exposure: the frame register (not checked)
// and the line register, or for a second revision register 100 and the
// frame length VMAX.
struct CcdExposureWrite {
    std::uint16_t frameReg;  // 0: none
    std::uint32_t frameValue;
    std::uint16_t lineReg;
    std::uint32_t lineValue;
    std::uint32_t vmax; // second revisions
};
// level: the speed setting s; longForm of a first revision.
CcdExposureWrite CcdPairExposure(CcdPair model, bool v2, std::uint32_t t, std::uint16_t level, std::uint8_t resolution,
                                 bool longForm);
// Beryl's still exposure in the short form with the gain carried into it.
void BerylShortStill(std::uint64_t exposure, std::uint32_t gain, std::uint32_t *stillExposure, std::uint32_t *stillGain);
// A second revision's still: Q = e1 x g0 in 64 bits, at most 60 s at 100 %.
void CcdV2Still(std::uint64_t e1, std::uint32_t g0, std::uint32_t *stillExposure, std::uint32_t *stillGain);

// Readout of one frame.
struct CcdReadout {
    bool interlaced = false;
    bool v2 = false;
    std::uint32_t block = 0;
    std::uint32_t blocks = 0;       // blocks of the frame
    std::uint32_t blocksPerField = 0;
    std::uint32_t rowBytes = 0;
    std::uint32_t rowsSent = 0;     // first-revision interlaced: rows the camera sends
    std::uint32_t imageRows = 0;
    std::uint32_t fieldSkip = 0;
    std::uint32_t frameBytes = 0;   // bytes the reassembled frame takes
    // State.
    std::uint32_t row = 0, column = 0, skipped = 0, field = 0, fieldRows = 0;
    void reset();
};
CcdReadout CcdPairReadout(CcdPair model, bool v2, std::uint8_t resolution);
// Expected length of block k (0-based).
std::uint32_t CcdBlockLength(const CcdReadout &layout, std::uint32_t k);
// Takes block k of len bytes into frame (capacity bytes); false refuses it
// (wrong length, index beyond the frame, a copy past the buffer) and resets the layout.
bool CcdTakeBlock(CcdReadout &layout, std::uint32_t k, const std::uint8_t *data, std::uint32_t len,
                  std::uint8_t *frame, std::size_t capacity);

class CCcdPairModel : public CCcdModel, public PlUsb<CCcdPairModel>
{
public:
    CCcdPairModel(CcdPair model, bool v2, const ModelRecord *record, Implcfg *store, const char16_t *devicePath);

    HRESULT SetExpoTime(std::uint32_t microseconds, std::uint32_t flags) override;
    HRESULT SetExpoGain(std::uint16_t percent) override;
    std::int32_t GetField() override;
    bool OnGrabPacket(GrabFrame &frame, std::uint32_t index, void *user) override;

    // Camera-object steps.
    HRESULT StartCamera(std::uint8_t resolution);
    void StopCamera();
    void SwitchStill(std::uint8_t resolution, bool still);
    // Bayer override of the frame grab.
    std::uint8_t GrabBayerOverride() const;

    // PlUsb's model operations.
    UsbExposureRange ExposureRange() const;
    HRESULT OpenDevice(bool firmwareUpdate);
    int ReadModelFrame(FrameRecord *record, int width, int height, const RoiRect *region);

    HRESULT WriteExposure(std::uint32_t microseconds, std::uint8_t resolution);
    HRESULT WriteGain(std::uint32_t percent);
    HRESULT LoadTables(std::uint8_t resolution);
    HRESULT WriteTimingRegs(const std::uint16_t *pairs, std::uint32_t entries);
    bool longForm();
    std::uint8_t res() const { return m_resolutionIndex ? *m_resolutionIndex : 0; }

    const CcdPair m_pair;
    const bool m_v2;
    std::uint8_t m_variant = 0; // Beryl: the open's answer
    CcdReadout m_layout;
};

#define ORVIKCAM_CCD_PAIR_CLASS(Name, Pair, V2)                                                                \
    class Name : public CCcdPairModel                                                                          \
    {                                                                                                          \
    public:                                                                                                    \
        Name(const ModelRecord *r, Implcfg *s, const char16_t *p) : CCcdPairModel(CcdPair::Pair, V2, r, s, p) \
        {                                                                                                      \
        }                                                                                                      \
    };
ORVIKCAM_CCD_PAIR_CLASS(CAgate, Agate, false)
ORVIKCAM_CCD_PAIR_CLASS(CAgateV2, Agate, true)
ORVIKCAM_CCD_PAIR_CLASS(CBeryl, Beryl, false)
ORVIKCAM_CCD_PAIR_CLASS(CBerylV2, Beryl, true)
ORVIKCAM_CCD_PAIR_CLASS(CCinnabar, Cinnabar, false)
ORVIKCAM_CCD_PAIR_CLASS(CCinnabarV2, Cinnabar, true)
#undef ORVIKCAM_CCD_PAIR_CLASS

} // namespace orvikcam
