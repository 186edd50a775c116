/*
 * Looks up a simulated camera's settings by USB product ID and loads them into an
 * OrvikcamSimCamera. The short overload takes the FPGA version, ISP level and signature from the
 * matching table row and passes them to the full one, which also lets a caller override them. An
 * unknown product ID makes both return false before the camera is touched.
 */
#include "orvikcampersonality.h"

#include <cmath>

namespace Usb {

namespace {

const OrvikcamPersonality kPersonalities[] = {
    {"CJura", 0x1138, 0x1139, 0x264A, 40, 0x0200, 0x200, 0xFFF, 91.201, 91.201, juraGeometry},
    {"CTiree", 0x111C, 0x111D, 0x250A, 40, 0x0200, 0, 0, 0, 0, tireeGeometry},
    {"CTireeV2", 0x114C, 0x114D, 0x264B, 40, 0x0200, 0x200, 0xFFF, 91.201, 91.201, tireeV2Geometry},
    {"CColonsay", 0x111A, 0x111B, 0x230B, 50, 0x0200, 0x200, 0xFFF, 91.638, 91.638, colonsayGeometry},
    {"CWhimbrel", 0x1134, 0x1135, 0x226A, 40, 0x0200, 0x200, 0xFFF, 84.001, 98.18, whimbrelGeometry},
    {"CKerrera", 0x1122, 0x1123, 0x183A, 40, 0x0201, 0x201, 0xFFF, 85.092, 98.18, kerreraGeometry},
};

} // namespace

// Either product ID of a row matches. The result points into the static table, so it stays valid
// and must not be freed.
const OrvikcamPersonality *findOrvikcamPersonality(uint16_t pid)
{
    for (const OrvikcamPersonality &p : kPersonalities)
        if (p.usb3Pid == pid || p.usb2Pid == pid)
            return &p;
    return nullptr;
}

uint64_t personalityTicksPerFrame(const OrvikcamPersonality &p, uint16_t fpga)
{
    // A zero rate, as in the CTiree row, falls back to 100 ticks per microsecond.
    const double rate = fpga < 0x500 ? p.ticksLow : p.ticksHigh;
    return uint64_t(std::llround((rate > 0 ? rate : 100.0) * kPersonalityFrameUs));
}

bool applyOrvikcamPersonality(OrvikcamSimCamera &cam, uint16_t fpga, uint8_t ispLevel, uint16_t signature)
{
    const OrvikcamPersonality *p = findOrvikcamPersonality(cam.productId());
    if (!p)
        return false;
    cam.setReg(0xFFFF, signature);
    cam.setReg(0xFEFF, fpga);
    cam.setIspLevel(ispLevel);
    cam.setBlockSize(524288);
    cam.setGeometryRule(p->geometry);
    // A zero timedFirst marks a model without a timed range, so it gets the 52 trailer for every
    // FPGA version.
    const bool timed = p->timedFirst && fpga >= p->timedFirst && fpga <= p->timedLast;
    cam.setTrailer(timed ? 60 : 52, personalityTicksPerFrame(*p, fpga));
    // 728 is 0x2D8, split low byte first: 0xD8 here, 0x02 in the next register.
    cam.setReg(0x121E, 728 & 0xFF);
    cam.setReg(0x121F, 728 >> 8);
    return true;
}

bool applyOrvikcamPersonality(OrvikcamSimCamera &cam)
{
    const OrvikcamPersonality *p = findOrvikcamPersonality(cam.productId());
    return p && applyOrvikcamPersonality(cam, p->fpgaVersion, p->ispLevel, p->signature);
}

} // namespace Usb
