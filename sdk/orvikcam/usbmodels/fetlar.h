#pragma once

// The 5.2-megapixel colour CCD model: 2448 x 2040 full frames and an
// 816 x 680 binned preview, each with its own table in each protocol. A
// still from the preview plays the full table with the live exposure and
// gain written into its placeholder rows. The preview arrives as 875 lines
// of 2448 bytes; the frame read crops the picture out of them in place.

#include "ccdmodel.h"
#include "plusb.h"

#include <cstdint>

namespace orvikcam {

// Frames and the line count of t in the last one, for a frame of frameLines
// lines of lineClocks at 28.6364 MHz (period halved at level 1). The count
// stays below frameLines where the remainder reaches a whole period.
CcdExposureSplit FetlarExposureSplit(std::uint32_t microseconds, std::uint32_t frameLines, bool newProtocol,
                                     std::uint16_t level);
// Crops the 816 x 680 preview out of a 2142000-byte read in place: rows 90..769,
// bytes 816..1631 of each 2448-byte line.
void FetlarCropPreview(std::uint8_t *frame);

class CFetlar : public CCcdModel, public PlUsb<CFetlar>
{
public:
    static constexpr std::uint32_t kFrameBufferBytes = 4996880;
    static constexpr std::uint32_t kBlockSize = 0x4C800;
    static constexpr std::uint32_t kFullBytes = 2448 * 2040;
    static constexpr std::uint32_t kPreviewReadBytes = 2448 * 875;

    CFetlar(const ModelRecord *record, Implcfg *store, const char16_t *devicePath);

    HRESULT SetExpoTime(std::uint32_t microseconds, std::uint32_t flags) override;
    HRESULT SetExpoGain(std::uint16_t percent) override;

    HRESULT LoadFullTable(bool useTableValues, std::uint32_t frames, std::uint32_t lineValue, std::uint16_t gainCode);
    HRESULT LoadBinnedTable();
    static std::uint16_t GainCode(std::uint16_t percent);

    HRESULT StartCamera(std::uint8_t resolution);
    void StopCamera();
    // Reloads the table of resolution r around still captures; reports nothing.
    void SwitchResolution(std::uint8_t resolution);

    UsbExposureRange ExposureRange() const { return {224, 240000000, 12000}; }
    HRESULT OpenDevice(bool firmwareUpdate);
    int ReadModelFrame(FrameRecord *record, int width, int height, const RoiRect *region);

private:
    // The 0x30 and 0x37 rows at the current speed level.
    HRESULT speedRow(std::uint32_t reg, std::uint32_t &value) const;
};

} // namespace orvikcam
