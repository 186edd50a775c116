#pragma once

// What the CMOS models whose sensor sits behind the USB controller share:
// the device open, the frame read, plain sensor reads, the default linear
// tables, the exposure and gain forms of the two register families, the
// region checks and the steps their start and still switch have in common.

#include "cmosvalues.h"
#include "modelrecord.h"
#include "plbase.h"
#include "plproc.h"
#include "plusb.h"
#include "sensorfamilies.h"

#include <array>
#include <cstdint>
#include <initializer_list>

namespace orvikcam {

// The built-in 8-bit linear table of a model (256 entries; none for the
// bridge models).
const std::array<std::uint8_t, 256> *CmosLinearTable(CmosModel model);

// Lines of the 8-bit register family: (t * clockMHz + rowTime / 2) / rowTime,
// 0 for a zero row time or a quotient beyond 32 bits.
std::uint32_t Cmos8ExposureLines(std::uint32_t microseconds, std::uint64_t clockMHz, std::uint64_t rowTime);
// What register 0x09 gets: the line count, at most 65535 (a longer count
// would wrap to a short exposure).
std::uint16_t Cmos8ExposureRegister(std::uint32_t lines);

// A region rectangle in bounds: all zero (or not inside width x height with
// a positive size) gives the whole width x height; edges are clamped first.
RoiRect CmosRegion(const RoiRect &region, std::int32_t width, std::int32_t height);

// Left rounded down, right up to a multiple of step; odd top lowered, odd
// bottom raised by one.
RoiRect CmosAlignRoi(const RoiRect &requested, std::int32_t step);

// The window of an 8-bit sensor readout: k sensor rows and columns a pixel,
// the first sensor row and column, the readout's size in pixels.
struct Cmos8Readout {
    std::uint16_t k, firstRow, firstCol, width, height;
};
// Registers 0x01 to 0x04 of region c of readout m, the mode in 0x22 and 0x23,
// then lastReg = lastValue: seven {register, value} pairs.
std::array<std::uint16_t, 14> Cmos8WindowTable(const Cmos8Readout &m, const RoiRect &c, std::uint16_t mode,
                                              std::uint16_t lastReg, std::uint16_t lastValue);

// The readout of a 16-bit sensor: window edges on the sensor, output size,
// row and column step (1, 3, 7) and frame length in lines.
struct Cmos16Readout {
    std::uint16_t firstCol, lastCol, firstRow, lastRow, width, height, step, frameLength;
};

// Device and pipeline of every model of the family, in one object. A model
// derives from it and supplies its register routines:
//
//   class CModel : public CCmosModel { ... };
class CCmosModel : public CCmos, public PlUsb<CCmosModel>
{
public:
    struct OpenForm {
        bool legacyStart;
        bool selectInterface;
        bool resetPort; // ResetPort and 50 ms after the open
    };
    struct ReadForm {
        bool repeatOnStill;  // two reads when the grab record has bit 15
        bool regionInRead;   // the read is sized by the region
    };

    // Links the pipeline to the device, sets the model's limits and installs
    // its default linear table.
    CCmosModel(CmosModel which, OpenForm open, ReadForm read, const ModelRecord *record, Implcfg *settings,
               const char16_t *devicePath);

    // Opens the device once; later calls return the stored result.
    HRESULT OpenCmos();
    // One raw 8-bit frame into record's buffer; 1 a frame, 0 none, < 0 an error.
    int ReadCmosFrame(FrameRecord *record, int width, int height, const RoiRect *region, std::uint32_t maxExposureUs);
    // Plain sensor read (request 0x0A, value 0, 3 bytes; value high byte first).
    HRESULT SensorRead(std::uint16_t reg, std::uint16_t *value, std::uint8_t *firstByte = nullptr);

    // PlUsb's model operations.
    UsbExposureRange ExposureRange() const { return {m_values.expoMin, m_values.expoMax, m_values.expoDefault}; }
    HRESULT OpenDevice(bool) { return OpenCmos(); }
    int ReadModelFrame(FrameRecord *record, int width, int height, const RoiRect *region)
    {
        return ReadCmosFrame(record, width, height, region, exposureMax);
    }

    // The exposure at the current speed level.
    HRESULT SetExpoTime(std::uint32_t microseconds, std::uint32_t flags) override;
    // The four channel gains (Gr, R, B, Gb), each g times the model's channel
    // factor, in the form of the model's register family.
    HRESULT SetExpoGain(std::uint16_t percent) override;
    // "Skip" switched on a model with a bin/skip readout: the frame geometry
    // of a reduced resolution, WriteSkip, the exposure again. Else nothing.
    void SetSkip(bool skip) override;

    // Per-model steps of the open after bOpenUSB (and the port reset).
    virtual HRESULT AfterOpen() { return S_OK; }
    // Block size of a frame read of width samples a line.
    virtual std::uint32_t FrameBlock(int width) { return std::uint32_t(width) * 128; }
    // Bytes the camera adds to a frame.
    virtual std::uint32_t FrameExtra() { return 0; }
    // The sensor's exposure register(s) for t at speed level.
    virtual HRESULT WriteExposure(std::uint32_t microseconds, std::uint32_t level) = 0;
    // The gain code of one channel at x percent.
    virtual std::uint16_t GainCode(std::uint32_t x) const = 0;
    // The readout writes of a "Skip" switch at resolution index r.
    virtual void WriteSkip(std::uint8_t) {}

    // Steps the models' routines share.
    // The pipeline's first start step, then the 8-bit sensor's start table.
    HRESULT Start8(std::uint8_t resolution, const std::uint16_t *table, std::uint32_t count);
    // head, the pairs of readout m (0x0344 to 0x300A; binned at resolution
    // index 1 or 2 without "Skip") and tail, written as one table.
    HRESULT WriteReadout16(std::initializer_list<std::uint16_t> head, const Cmos16Readout &m,
                           std::initializer_list<std::uint16_t> tail);
    // A still or video switch's first step: the new resolution index, 10 ms.
    void EnterResolution(std::uint8_t resolution);
    // Still: speed level 0, pauseMs, the processor's exposure at level 0.
    // Video: the pipeline's speed level again.
    void SwitchSpeed(bool still, std::uint32_t pauseMs = 0);
    // The processor's exposure written at speed level 0, when it exists.
    void StillExposure();

    bool superSpeed() const;
    std::uint8_t currentResolution() const { return m_resolutionIndex ? *m_resolutionIndex : 0; }
    // The 8-bit processor's exposure time, when it exists.
    bool processorTime(std::uint32_t *microseconds) const;

    const CmosModelValues &m_values;
    const CmosModel m_which;
    const OpenForm m_open;
    const ReadForm m_read;
    // Frame reads made so far (a still grab makes two where the model repeats).
    std::uint32_t m_frameReads = 0;
};

// The pipeline's colour matrix replaced and given to the processors.
void CmosPushColourMatrix(PlBase &pipeline, const double matrix[9]);
// WBGAIN switched off: the processors get unity white-balance gains.
void CmosUnityWbGains(PlBase &pipeline);

} // namespace orvikcam
