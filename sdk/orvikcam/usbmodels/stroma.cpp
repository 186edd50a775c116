/*
 * Runs five closely related CCD cameras through one class, with the kind and the protocol flag
 * choosing register numbers, tables and exposure arithmetic. Opening settles the protocol and, for
 * one colour kind, the Bayer order. StartCamera then plays the matching register table, patched
 * for the speed level, and starts the stream last. Exposure and gain must use the same protocol
 * branch as the start, since the register numbers differ between them.
 */
#include "stroma.h"

#include "ccdtables.h"
#include "winapi.h"

namespace orvikcam {

namespace {

std::uint8_t bayerOf(StromaKind k)
{
    switch (k) {
    case StromaKind::ColourV2: return 1; // RGGB
    case StromaKind::Ulva: return 0;     // GBRG
    default: return 4;                   // none; CStroma learns its order at open
    }
}

bool hasLinearTable(StromaKind k)
{
    return k == StromaKind::Colour || k == StromaKind::ColourV2 || k == StromaKind::Ulva;
}

} // namespace

CStromaModel::CStromaModel(StromaKind kind, const ModelRecord *record, Implcfg *store, const char16_t *devicePath)
    : CCcdModel(kBlockSize, record, store, devicePath)
    , PlUsb<CStromaModel>(record, store, bayerOf(kind), 1, kFrameBufferBytes)
    , m_kind(kind)
{
    AttachModel();
    if (hasLinearTable(kind))
        putLinear(CcdLinearTable(), nullptr);
    if (isV2())
        m_fiveByteForm = 1;
}

HRESULT CStromaModel::OpenDevice(bool)
{
    switch (m_kind) {
    case StromaKind::MonoV2: return OpenCcd(false, false, false, nullptr);
    case StromaKind::ColourV2: return OpenCcd(true, false, false, nullptr);
    case StromaKind::Colour: {
        // The open runs only while m_hrOpen still holds E_UNEXPECTED; after that the stored result
        // is returned.
        if (m_hrOpen != E_UNEXPECTED)
            return m_hrOpen;
        std::uint8_t b = 0;
        const HRESULT hr = OpenCcd(true, true, true, &b);
        // The order byte counts only after a successful open: 1 keeps code 1, any other value
        // becomes 0. On failure bayerCode is left as it was.
        if (hr >= 0)
            bayerCode = b == 1 ? 1 : 0;
        return hr;
    }
    default: return OpenCcd(true, true, false, nullptr);
    }
}

HRESULT CStromaModel::SetExpoTime(std::uint32_t t, std::uint32_t)
{
    if (isV2()) {
        // Level 0 runs at half the pixel clock, so the same time covers half as many lines.
        const CcdFrameExtension e = CcdExtendFrame(t, 1834, frameRateLevel == 0 ? 14.3182 : 28.6364, 1054);
        // The register takes the line where exposure begins, counted back from the frame end: a
        // frame of 1054 lines with 54 exposed gives 1000, shifted left by 12 to 0x3E8000.
        WriteCcdRegNew(0x64, (e.frameLength - e.lines) << 12);
        // Register and value pairs; the frame length is split into its low word in 0 and high word
        // in 1. The 10 passed below counts words, not pairs, so it must change with the list.
        const std::uint16_t list[] = {0, std::uint16_t(e.frameLength), 1, std::uint16_t(e.frameLength >> 16),
                                      9, 1, 0xFFFF, 10, 9, 0};
        return WriteCcdTable(list, 10);
    }
    // Whole frames and remaining lines go to separate registers, and both the numbers and the line
    // base depend on the protocol. A remainder of 53 lines gives 1000 from 1053, while the old
    // form needs 67 lines to give 1000 from 1067.
    const bool newProtocol = m_kind != StromaKind::Ulva && m_fiveByteForm;
    const CcdExposureSplit s = StromaExposureSplit(t, frameRateLevel, newProtocol);
    if (newProtocol) {
        WriteCcdRegNew(0x63, s.frames + 0x1000);
        return WriteCcdRegNew(0x64, (1053 - s.lines) << 12);
    }
    WriteCcdRegOld(0x62, s.frames);
    return WriteCcdRegOld(0x63, (1067 - s.lines) << 12);
}

HRESULT CStromaModel::SetExpoGain(std::uint16_t percent)
{
    // The code is the same for every kind; only the register and the write form vary.
    const std::uint16_t code = CcdGainCode(percent, 495, 225);
    if (isV2())
        return WriteCcdRegNew(5, code);
    if (m_kind == StromaKind::Ulva)
        return WriteCcdReg(1, code);
    return m_fiveByteForm ? WriteCcdRegNew(5, code) : WriteCcdRegOld(1, code);
}

HRESULT CStromaModel::StartCamera(std::uint8_t r)
{
    HRESULT hr = BeginStart(r);
    if (hr < 0)
        return hr;
    const std::uint16_t level = frameRateLevel;
    // Called for table rows during play to replace the values that depend on speed. Register 0x30
    // gets 1 at level 0, which for the V2 kinds has to agree with the halved clock in SetExpoTime.
    const auto speedRows = [this, level](std::uint32_t reg, std::uint32_t &value, bool &) {
        if (reg == 0x30)
            value = level != 1 ? 1 : 0;
        else if (reg == 0x36 && m_kind == StromaKind::Ulva)
            value = level == 1 ? 35 : 32;
        return S_OK;
    };
    if (isV2()) {
        if ((hr = WriteFpga(8, 0)) < 0)
            return hr;
        if ((hr = PlayCcdTable(*this, StromaV2Table(), true, speedRows)) < 0)
            return hr;
        const std::vector<std::uint16_t> list = StromaV2FpgaList(CcdTiming{}, -1);
        if ((hr = WriteCcdTable(list.data(), std::uint32_t(list.size()))) < 0)
            return hr;
    } else if (m_kind != StromaKind::Ulva && m_fiveByteForm) {
        if ((hr = PlayCcdTable(*this, StromaNewTable(), true, speedRows)) < 0)
            return hr;
    } else if ((hr = PlayCcdTable(*this, StromaOldTable(), false, speedRows)) < 0) {
        return hr;
    }
    return StartStream();
}

void CStromaModel::StopCamera()
{
    if (isV2())
        WriteCcdRegNew(0, 3);
    else
        WriteCcdReg(0, 3);
}

int CStromaModel::ReadModelFrame(FrameRecord *record, int, int, const RoiRect *)
{
    // The size is always 1360 x 1024 bytes, 1392640, whatever width and height are passed. Only a
    // result of 1 marks the record as filled; other codes go back unchanged.
    const std::int32_t r = ReadCcdFrame(static_cast<std::uint8_t *>(record->buffer), kFrameBytes, exposureMax, grabAbort);
    if (r == 1)
        record->received = kFrameBytes;
    return r;
}

} // namespace orvikcam
