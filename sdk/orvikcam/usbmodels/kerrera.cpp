/*
 * Turns exposure, gain and speed into rows for a sensor behind a bridge and a frame grabber, and
 * sequences start, stop and resolution switches. Exposure depends on m_lineLength and on the
 * current resolution, so SetReadoutMode() ends with respeed() after it has loaded the tables of a
 * resolution. Start and switch both go through SetReadoutMode() and open the gate only after the
 * sensor rows are written.
 */
#include "kerrera.h"

#include "kerreratables.h"
#include "winclock.h"

#include <algorithm>

namespace orvikcam {

namespace {

const SonyCmosConstants &constants() { return kSonyCmosModels[6]; }

} // namespace

FrameTiming KerreraExposure(std::uint32_t us, std::uint32_t lineLength, std::uint8_t resolution)
{
    const std::uint32_t offset = resolution == 0 ? 209 : resolution == 1 ? 157 : 135;
    // In 64 bits: times below the offset give no lines instead of a wrapped count.
    const std::uint64_t t = std::uint64_t(us) * 48;
    // Exposure in clocks, 48 to the microsecond, less a fixed offset, in whole lines: 10000 us at
    // line length 1000 and resolution 0 gives (480000 - 209) / 1000 = 479. A line length of 0
    // gives no lines, which the minimum of 4 then raises.
    const std::uint64_t lines64 = lineLength && t > offset ? (t - offset) / lineLength : 0;
    std::uint32_t lines = std::max<std::uint32_t>(std::uint32_t(std::min<std::uint64_t>(lines64, 0xFFFFFFFFu)), 4);
    std::uint32_t base = 3728;
    if (resolution == 1) {
        base = 3713;
    } else if (resolution == 2) {
        base = 3744;
        lines = std::max<std::uint32_t>(lines, 8);
    }
    return SonyFrameTiming(lines, base, 15, 15);
}

CKerrera::CKerrera(const ModelRecord *record, Implcfg *store, const char16_t *devicePath)
    : CSonyGrabberModel(constants(), record, store, devicePath)
    , PlUsb<CKerrera>(record, store, constants().bayer, SonyCmosResolutionCount(constants()), constants().eSize)
{
    attachPipeline(this);
    AttachModel();
}

HRESULT CKerrera::SetExpoTime(std::uint32_t us, std::uint32_t)
{
    // The shutter goes to the sensor through the bridge, low byte first; the frame length goes to
    // the grabber as two 16-bit halves.
    const FrameTiming t = KerreraExposure(us, m_lineLength, currentResolution());
    return writeRows({bridgeRow(0x000B, t.shutter & 0xFF), bridgeRow(0x000C, t.shutter >> 8 & 0xFF),
                      {0x4000, std::uint16_t(t.frameLength >> 16)}, {0x5000, std::uint16_t(t.frameLength)}});
}

HRESULT CKerrera::SetExpoGain(std::uint16_t percent)
{
    // -204800 / gain in 11 bits, which is 2048 - 204800 / gain.
    const std::int32_t v = Gain2048Code(percent);
    // At 200 % the code is 2048 - 1024 = 0x400, so 0x0009 gets 0x00 and 0x000A gets 0x04.
    WriteBankReg(0x0009, std::uint8_t(v & 0xFF));
    return WriteBankReg(0x000A, std::uint8_t(v >> 8 & 0x07));
}

HRESULT CKerrera::SetFrameRate(std::uint32_t level, std::uint32_t)
{
    return writeLineLength(kerrera::kSpeed, level);
}

void CKerrera::SetReadoutMode()
{
    // Grabber versions from 0x204 on take other rows at resolutions 0 and 1; resolution 2 has one
    // table for both.
    const bool newGrabber = fpgaIn(0x204, 0xFFF);
    switch (currentResolution()) {
    case 0:
        writeBridgeTable(regTable(kerrera::kReadout0Sensor));
        writeTable(newGrabber ? regTable(kerrera::kReadout0New) : regTable(kerrera::kReadout0Old));
        break;
    case 1:
        writeBridgeTable(regTable(kerrera::kReadout1Sensor));
        writeTable(newGrabber ? regTable(kerrera::kReadout1New) : regTable(kerrera::kReadout1Old));
        break;
    case 2:
        writeBridgeTable(regTable(kerrera::kReadout2Sensor));
        writeTable(regTable(kerrera::kReadout2));
        break;
    default:
        break;
    }
    respeed();
}

HRESULT CKerrera::StartSensor()
{
    HRESULT hr = writeBridgeTable(regTable(kerrera::kInit));
    if (hr < 0)
        return hr;
    WriteReg(0x0200, fullDepth() ? 1 : 0);
    WriteBankReg(0x0002, 0x00);
    SetReadoutMode();
    // The first failure ends the chain and stays in hr, so the gate is not opened after a failed
    // post table and the ISP is not started behind a closed gate.
    if ((hr = writeBridgeTable(regTable(kerrera::kPost))) < 0 || (hr = OpenGate(10)) < 0
        || (hr = CUsb::IspInit(8, 2)) < 0)
        return hr;
    if (fpgaIn(0x201, 0xFFF))
        WriteReg(0xEE00, 1);
    if (fpgaIn(0x600, 0xFFF))
        WriteReg(0xBE00, 14);
    return S_OK;
}

void CKerrera::StopCamera()
{
    CloseGate();
    Win::Sleep(10);
    CloseGate();
}

void CKerrera::SwitchStill(std::uint8_t r, bool)
{
    // Set first, because SetReadoutMode() picks its tables by the current resolution. The gate
    // stays closed while sensor and grabber are rewritten, and the last step opens it.
    setCurrentResolution(r);
    StopCamera();
    WriteBankReg(0x0000, 0x03);
    SetReadoutMode();
    resendGain();
    writeBridgeTable(regTable(kerrera::kSwitchTail));
    OpenGate(10);
}

} // namespace orvikcam
