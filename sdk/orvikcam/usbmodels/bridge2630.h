#pragma once

// What the two CMOS models behind the 2630 bridge share. The bridge takes the
// sensor's frames, cuts a crop off each side and sends the rest in the 2630
// framing; it runs between stream-control steps 3 and 4 (bLegacyInit).
// Every start, region write and resolution switch programs format, bridge and
// sensor from scratch, so a region of interest is a real sensor window and
// the frame shrinks with it.
//
// Regions are {left, top, right, bottom} in pixels of the current resolution,
// right and bottom exclusive.

#include "plusb.h"
#include "sensorfamilies.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace orvikcam {

// A sensor set-up table of Rows (register, value) rows: the given head and
// tail rows in place, the rows between them project-made placeholders
// (registers first, first + step, ..., value 0) with no sleep marker. A real
// camera needs the sensor maker's values there.
template <std::size_t Rows, std::size_t Head, std::size_t Tail>
constexpr std::array<std::uint16_t, 2 * Rows> PlaceholderSensorTable(const std::uint16_t (&head)[Head],
                                                                     const std::uint16_t (&tail)[Tail],
                                                                     std::uint16_t first, std::uint16_t step)
{
    static_assert(Head % 2 == 0 && Tail % 2 == 0 && Head + Tail <= 2 * Rows);
    std::array<std::uint16_t, 2 * Rows> t{};
    std::size_t n = 0;
    for (std::uint16_t v : head)
        t[n++] = v;
    for (std::size_t i = 0; n < 2 * Rows - Tail; ++i) {
        t[n++] = std::uint16_t(first + i * step);
        t[n++] = 0;
    }
    for (std::uint16_t v : tail)
        t[n++] = v;
    return t;
}

// Table lengths count u16 entries, two a row.
template <std::size_t N>
constexpr std::uint32_t TableEntries(const std::uint16_t (&)[N])
{
    return std::uint32_t(N);
}

// Constructor values of a bridge model: the USB base's arguments, the
// pipeline's and the exposure range.
struct Bridge2630Values {
    const char *name;
    std::uint32_t eSize;     // frame-buffer bytes: W x (H + 1) + 512 of the largest resolution
    std::uint32_t bulkSize;  // bytes of one bulk read
    std::uint8_t endpoint;
    std::uint32_t blockCount; // grab buffers
    std::uint8_t framing2630;
    std::uint8_t bayer;       // 1: RGGB
    std::uint32_t readoutEntries; // frame-geometry entries of the pipeline
    std::uint32_t expoMin, expoMax, expoDefault; // microseconds
};
extern const Bridge2630Values kEiggV4Values;
extern const Bridge2630Values kSandaV4Values;

// The bridge set-up table's three values that differ by model.
struct BridgeSetup {
    std::uint16_t r27D0, r27F5, r275A;
};
// The 70 bridge set-up rows (register, value) with a model's three values.
constexpr std::uint32_t kBridgeSetupRows = 70;
void BridgeSetupTable(const BridgeSetup &values, std::uint16_t out[2 * kBridgeSetupRows]);

// The bridge window rows: 0x2710 = 0x73, left and top crop, output width and
// height (low byte first). 9 rows.
constexpr std::uint32_t kBridgeWindowRows = 9;
void BridgeWindowTable(std::uint16_t width, std::uint16_t height, std::uint16_t crop,
                       std::uint16_t out[2 * kBridgeWindowRows]);

// The region alignment of both models against a resolution of width x height.
RoiRect AlignBridgeRoi(const RoiRect &in, std::int32_t width, std::int32_t height);

// The shared start, region and switch sequences over a model's sensor steps.
class C2630Model : public C2630
{
public:
    C2630Model(const Bridge2630Values &values, const ModelRecord *record, Implcfg *store, const char16_t *devicePath);

    using C2630::bWrite2630;
    // One bridge register.
    HRESULT bWrite2630(std::uint16_t reg, std::uint16_t value);
    HRESULT InitBridge();
    // A sensor register by the plain read (request 0x0A, 3 answer bytes, the
    // value high byte first).
    HRESULT ReadSensorReg(std::uint16_t reg, std::uint16_t *value);
    // Every 100 ms until the sensor shows its identity; E_GEN_FAILURE after
    // 2000 ms. onePass: leaves after the first pass whatever the reads give.
    HRESULT WaitSensorIdentity(bool onePass);

    RoiRect AlignRoi(const RoiRect &requested) override;
    // The region sequence; reports nothing. A sensor that stays silent leaves
    // the bridge stopped until the next region write, switch or start.
    void WriteRoi(const RoiRect &roi) override;

    // Camera-object steps.
    HRESULT StartCamera(std::uint8_t resolution);
    void StopCamera() {}
    // Any switch re-initialises bridge and sensor; the still flag is unused.
    void SwitchStill(std::uint8_t resolution, bool still);
    // Format, bridge, identity, sensor set-up, window, streaming on.
    HRESULT StartSensor();

    // The current resolution's size; false without one.
    bool currentSize(std::int32_t *width, std::int32_t *height) const;
    std::uint8_t currentResolution() const;
    bool isSuperSpeed() const;

    const Bridge2630Values &m_values;
    PlBase *m_pipeline = nullptr; // set by the model once both parts exist

protected:
    // The model's steps.
    virtual BridgeSetup bridgeSetup() const = 0;
    virtual bool identityMatches() = 0;
    // In a start the identity wait may be cut short.
    virtual bool identityOnePass() const { return false; }
    // Sensor reset and tables.
    virtual HRESULT setUpSensor() = 0;
    // Sensor and bridge window for a W x H frame at offsets x, y; ends with
    // the speed and exposure written again.
    virtual void setWindow(std::uint16_t width, std::uint16_t height, std::uint16_t x, std::uint16_t y) = 0;
    // Window offsets of a region already clamped to the resolution.
    virtual void regionOffsets(const RoiRect &roi, std::int32_t resolutionWidth, std::uint16_t *x,
                               std::uint16_t *y) const = 0;
    virtual HRESULT streamOn() = 0;
    // Region sequence: the gain before (true) or after the streaming-on write.
    virtual bool gainBeforeStreamOn() const = 0;

    // The sample processor's gain sent again, forced, when one exists.
    void resendGain();
    // PlBase's speed step at the current level, forced.
    HRESULT respeed();
};

} // namespace orvikcam

namespace orvikcam {

// The bridge models' hooks of PlUsb: open without a ready wait (no legacy
// start, no interface selection), 8-bit frames read in bulkSize blocks,
// sized by the region when one is given.
inline UsbExposureRange UsbModelExposureRange(const C2630Model &m)
{
    return {m.m_values.expoMin, m.m_values.expoMax, m.m_values.expoDefault};
}
HRESULT UsbModelOpen(C2630Model &m, bool firmwareUpdate);
int UsbModelRead(C2630Model &m, PlBase &pipeline, FrameRecord &record, int width, int height,
                 const RoiRect *region);

} // namespace orvikcam
