/*
 * Operates a Sony sensor whose readout is chosen by whole register tables instead of a computed
 * window. Starting sets the readout mode and sample depth, plays the mode list and three further
 * tables, then opens the gate and starts the ISP. Switching resolution repeats only the mode part
 * with the gate closed. Both read the current resolution, which must be set beforehand.
 */
#include "whimbrel.h"

#include "whimbreltables.h"
#include "winclock.h"

namespace orvikcam {

namespace {

const SonyCmosConstants &constants() { return kSonyCmosModels[5]; }

// Any nonzero resolution takes the second list, matching the window choice in SetReadoutMode.
RegTable modeList(std::uint8_t resolution)
{
    return resolution ? regTable(whimbrel::kModeList1) : regTable(whimbrel::kModeList0);
}

} // namespace

std::uint32_t WhimbrelExposureLines(std::uint32_t us, std::uint32_t lineLength)
{
    if (!lineLength)
        return 1;
    // Adding half a line length rounds to the nearest line: 36 us at length 1000 is 1512 clocks
    // and gives 2 lines. The product needs 64 bits, and a result of 0 or above 32 bits becomes 1.
    const std::uint64_t lines = (std::uint64_t(us) * 42 + lineLength / 2) / lineLength;
    return lines > 0xFFFFFFFFu || lines < 1 ? 1u : std::uint32_t(lines);
}

CWhimbrel::CWhimbrel(const ModelRecord *record, Implcfg *store, const char16_t *devicePath)
    : CSonyGrabberModel(constants(), record, store, devicePath)
    , PlUsb<CWhimbrel>(record, store, constants().bayer, SonyCmosResolutionCount(constants()), constants().eSize)
{
    attachPipeline(this);
    AttachModel();
}

HRESULT CWhimbrel::SetExpoTime(std::uint32_t us, std::uint32_t)
{
    const std::uint32_t lines = WhimbrelExposureLines(us, m_lineLength);
    // The frame-length base is fixed per mode, since this model has no variable window height.
    const FrameTiming t = SonyFrameTiming(lines, currentResolution() == 1 ? 2275 : 3120, 10, 10);
    WriteBankReg(0x000B, std::uint8_t(t.shutter));
    WriteBankReg(0x000C, std::uint8_t(t.shutter >> 8));
    WriteReg(0x4000, std::uint16_t(t.frameLength >> 16));
    return WriteReg(0x5000, std::uint16_t(t.frameLength));
}

HRESULT CWhimbrel::SetExpoGain(std::uint16_t percent)
{
    // The code is split into a low byte and a high byte in neighbouring registers.
    const std::uint16_t v = std::uint16_t(Gain2048Code(percent));
    WriteBankReg(0x0009, std::uint8_t(v));
    return WriteBankReg(0x000A, std::uint8_t(v >> 8));
}

HRESULT CWhimbrel::SetFrameRate(std::uint32_t level, std::uint32_t)
{
    return writeLineLength(whimbrel::kSpeed, level);
}

void CWhimbrel::SetReadoutMode()
{
    writeTable(currentResolution() ? regTable(whimbrel::kWindow1) : regTable(whimbrel::kWindow0));
    Win::Sleep(10);
    // The line length and exposure must follow the mode, because the frame base differs between
    // resolutions.
    respeed();
}

HRESULT CWhimbrel::StartSensor()
{
    Win::Sleep(50);
    if (m_fpgaVersion >= 0x500)
        WriteReg(0x2000, 2);
    SetReadoutMode();
    Win::Sleep(10);
    HRESULT hr = WriteReg(0x0200, fullDepth() ? 1 : 0);
    // The tables play in this order and the first failure ends the start with the gate still
    // closed.
    if (hr < 0 || (hr = writeBridgeTable(modeList(currentResolution()))) < 0
        || (hr = writeBridgeTable(regTable(whimbrel::kTable1))) < 0
        || (hr = writeBridgeTable(regTable(whimbrel::kTable2))) < 0
        || (hr = writeBridgeTable(regTable(whimbrel::kTable3))) < 0)
        return hr;
    OpenGate(10);
    if ((hr = CUsb::IspInit(4, 4)) < 0)
        return hr;
    if (fpgaIn(0x200, 0xFFF))
        WriteReg(0xEE00, 1);
    return S_OK;
}

void CWhimbrel::StopCamera()
{
    CloseGate();
    Win::Sleep(10);
    CloseGate();
    WriteBankReg(0x0000, 0x03);
}

void CWhimbrel::SwitchStill(std::uint8_t r, bool)
{
    // Must precede SetReadoutMode, which picks its table from the current resolution.
    setCurrentResolution(r);
    CloseGate();
    Win::Sleep(10);
    CloseGate();
    SetReadoutMode();
    Win::Sleep(10);
    WriteReg(0x0200, fullDepth() ? 1 : 0);
    // Only the rows chosen by readoutRows are sent here; the three common tables from StartSensor
    // are not replayed.
    writeBridgeTable(whimbrel::readoutRows(modeList(r)));
    OpenGate(10);
    Win::Sleep(100);
}

} // namespace orvikcam
