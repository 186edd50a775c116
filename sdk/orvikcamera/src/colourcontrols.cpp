// Colour and ISP register controls and the balance regions of OrvikcamInstance.

#include "colourcontrols.h"

#include "commandsender.h"
#include "isptables.h"
#include "orvikcam_packet.h"
#include "orvikcamdevice.h"
#include "orvikcaminstance.h"
#include "saturate.h"

#include "wintext.h"

#include <glog/logging.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace Orvikcamera {

namespace {

constexpr int kRecordsPerBatch = 32;
constexpr uint32_t kGammaBase = 0x10000;
constexpr uint32_t kGammaControl = kGammaBase + 0x1201;
constexpr uint32_t kDenoiseBase = 0x2000;
constexpr size_t kSerialBytes = 32;
constexpr size_t kNameBytes = 256;

int sendRecord(OrvikcamDevice &device, const RegisterRecord &r)
{
    return synchSendData(&device, r.data(), int(r.size()));
}

// count records from base + 4k := value(k), 32 to a transfer; the last result.
template <typename Value>
int sendBatches(OrvikcamDevice &device, uint32_t base, int count, Value value)
{
    // A count of 70 goes out as 32, 32 and 6 records, and record 33 is addressed to base + 132. A
    // count of 0 sends nothing and returns ORVIK_OK.
    int result = ORVIK_OK;
    for (int first = 0; first < count; first += kRecordsPerBatch) {
        RecordGroup g;
        for (int k = first; k < std::min(count, first + kRecordsPerBatch); ++k)
            g.add(fpgaRecord(base + 4 * uint32_t(k), value(k)));
        result = synchSendData(&device, g.data(), g.size());
    }
    return result;
}

// The gamma curve's exponent: e = 1 at g = 1, straight lines on both sides.
float gammaExponent(float g)
{
    // The lower line passes through (0.2, 0.2) and the upper one through (1.8, 1.8); g = 0.5 gives
    // about 0.287.
    if (g < 1)
        return float(0.29114 * (double(g) - 0.2) + 0.2);
    if (g > 1)
        return float(1.64557 * (double(g) - 1.8) + 1.8);
    return 1.0f;
}

// The gamma table's write brackets: control := 3 before the entries, 5 after.
int gammaWriteBegin(OrvikcamDevice &device)
{
    return sendRecord(device, fpgaRecord(kGammaControl, 3));
}

int gammaWriteEnd(OrvikcamDevice &device)
{
    return sendRecord(device, fpgaRecord(kGammaControl, 5));
}

// Frame clamp of a region: origin inside the frame, size 1..what is left.
BalanceRegion clampRegion(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t W, uint32_t H)
{
    // The origin is clamped first because the size limit depends on it. For W = 1920, x = 1900
    // with w = 100 becomes width 20, and x = 5000 becomes 1919 with width 1. An empty frame gives
    // origin 0 and size 1, without wrapping the subtraction.
    BalanceRegion r;
    r.x = std::min(x, W ? W - 1 : 0);
    r.y = std::min(y, H ? H - 1 : 0);
    r.width = std::clamp<uint32_t>(w, 1, std::max<uint32_t>(1, W - r.x));
    r.height = std::clamp<uint32_t>(h, 1, std::max<uint32_t>(1, H - r.y));
    return r;
}

int requestBalanceFrame(OrvikcamDevice &device)
{
    return synchSendData(&device, kBalanceFrameRequest.data(), int(kBalanceFrameRequest.size()));
}

} // namespace

int putColour(OrvikcamInstance &in, OrvikcamHandle h, const OrvikcamColourParam &p)
{
    // Refused before the handle is looked at, so this answer does not depend on an open camera.
    if (in.depurpleSupported)
        return ORVIK_NOT_SUPPORTED;
    return in.withDevice(h, [&](OrvikcamDevice &device) -> int {
        // Hue scales 360 to 1023 and word2 scales 100 to 1023, both truncated: a hue of 180 gives
        // 511.
        const int32_t hue = saturateTrunc<int32_t>(float(p.hue) * 1023.0f / 360.0f);
        const int32_t word2 = saturateTrunc<int32_t>(float(p.word2) * 1023.0f / 100.0f);
        const double s = double(p.saturation) / 100.0;
        // Negative saturation has twice the scale: 100 gives 256, while -50 gives -256, sent as
        // the two's complement word 0xFFFFFF00.
        const int32_t saturation = saturateTrunc<int32_t>(p.saturation >= 0 ? s * 256.0 : s * 512.0);
        const RegisterRecord records[] = {fpgaRecord(0x800, uint32_t(p.word0)), fpgaRecord(0x804, uint32_t(hue)),
                                          fpgaRecord(0x808, uint32_t(saturation)), fpgaRecord(0x80C, uint32_t(word2))};
        // Stops at the first failed send; registers already written keep their new values.
        for (const RegisterRecord &r : records) {
            const int sent = sendRecord(device, r);
            if (sent != ORVIK_OK)
                return sent;
        }
        return ORVIK_OK;
    });
}

int getColourSetting(OrvikcamInstance &in, OrvikcamHandle h, const char *key, uint32_t *value)
{
    return in.withDevice(h, [&](OrvikcamDevice &) -> int {
        // The answer comes from the loaded settings and not from the camera, so a value sent by
        // putColour does not show up here by itself.
        if (in.settingsState() == 0 || !value)
            return ORVIK_BAD_ARGUMENT;
        *value = uint32_t(IniFile::toInt(in.settings().get("setting", key)));
        return ORVIK_OK;
    });
}

int putGamma(OrvikcamInstance &in, OrvikcamHandle h, float g)
{
    return in.withDevice(h, [&](OrvikcamDevice &device) -> int {
        // Stored ahead of the checks, so getGamma returns the last requested value even when this
        // call is refused or a send fails.
        in.ae.gamma = g;
        if (in.settingsState() == 0 || !std::isfinite(g))
            return ORVIK_BAD_ARGUMENT;
        const float e = gammaExponent(g);
        // The lower line reaches zero near g = -0.487, so g = -0.5 is refused. A positive exponent
        // also keeps pow(0, e) at 0 for the first entry.
        if (!(e > 0))
            return ORVIK_BAD_ARGUMENT;
        const GammaTable &neutral = neutralGammaTable();
        // Besides g = 1, the upper line crosses e = 1 near g = 1.314 (e is about 1.0003 there),
        // and the neutral table is used for that too.
        const bool nearOne = std::fabs(e - 1.0f) < 0.001f;
        const bool exactlyOne = g == 1.0f;
        auto entry = [&](int i) -> uint32_t {
            if (exactlyOne || nearOne)
                return uint32_t(neutral[size_t(i)]);
            // The ends stay fixed at 0 and 1023 while the middle bends: for e = 1.8, entry 512 is
            // 1023 x 0.5005^1.8, about 294.3, truncated to 294.
            const float v = std::trunc(1023.0f * std::pow(float(i) / 1023.0f, e));
            return uint32_t(std::clamp(v, 0.0f, 1023.0f));
        };
        // This first record decides the outcome: if it fails, the table write is never opened and
        // no entry is sent.
        if (sendRecord(device, fpgaRecord(kGammaControl, 1)) != ORVIK_OK)
            return ORVIK_NO_DEVICE;
        gammaWriteBegin(device);
        sendBatches(device, kGammaBase, kGammaEntries, entry); // batch results not looked at
        // Sent whatever the batches returned, so an opened table write also gets its closing
        // record.
        gammaWriteEnd(device);
        return ORVIK_OK;
    });
}

int getGamma(OrvikcamInstance &in, OrvikcamHandle h, float *gamma)
{
    return in.withDevice(h, [&](OrvikcamDevice &) -> int {
        if (!gamma)
            return ORVIK_BAD_ARGUMENT;
        *gamma = in.ae.gamma;
        return ORVIK_OK;
    });
}

int putDenoiseTables(OrvikcamDevice &device, int first, int second)
{
    // Both numbers are checked before any transfer, so a bad second one does not leave the first
    // table replaced.
    if (first < 1 || first > kDenoiseTables || second < 1 || second > kDenoiseTables)
        return ORVIK_BAD_ARGUMENT;
    const DenoiseTable &a = denoiseTable(1, first);
    const DenoiseTable &b = denoiseTable(2, second);
    sendBatches(device, kDenoiseBase, kDenoiseEntries, [&](int k) { return a[size_t(k)]; });
    // The second table starts at 0x2C00, which leaves the first one room for 768 entries of 4
    // bytes before the ranges overlap.
    return sendBatches(device, kDenoiseBase + 0xC00, kDenoiseEntries, [&](int k) { return b[size_t(k)]; });
}

int getSerialNumber(OrvikcamInstance &in, OrvikcamHandle h, char *out)
{
    return in.withDevice(h, [&](OrvikcamDevice &device) -> int {
        if (!out)
            return ORVIK_BAD_ARGUMENT;
        const std::string serial = Win::toUtf8(device.usb.serialNumber());
        // The caller must supply 32 bytes, all of them overwritten. A serial of up to 31 bytes
        // keeps its terminator; a longer one is left out entirely, giving an empty string and
        // still ORVIK_OK.
        std::memset(out, 0, kSerialBytes);
        if (serial.size() < kSerialBytes)
            std::memcpy(out, serial.data(), serial.size());
        return ORVIK_OK;
    });
}

int getDeviceName(OrvikcamInstance &in, OrvikcamHandle h, char *out)
{
    return in.withDevice(h, [&](OrvikcamDevice &) -> int {
        if (!out)
            return ORVIK_BAD_ARGUMENT;
        const std::string name = in.deviceName();
        // The caller must supply 256 bytes. Unlike the serial number, a long name is cut to 255
        // bytes, and the cleared last byte terminates it.
        std::memset(out, 0, kNameBytes);
        std::memcpy(out, name.data(), std::min(name.size(), kNameBytes - 1));
        return ORVIK_OK;
    });
}

int setWhiteBalancePart(OrvikcamInstance &in, OrvikcamHandle h, uint32_t width, uint32_t height, uint32_t x,
                        uint32_t y)
{
    return in.withDevice(h, [&](OrvikcamDevice &device) {
        const uint32_t W = in.currentWidth, H = in.currentHeight;
        BalanceRegion r = clampRegion(x, y, width, height, W, H);
        // For H = 1080, y = 100 with height 200 becomes 780. The earlier clamp keeps y + height
        // within a non-empty frame, so the subtraction cannot wrap.
        if (in.verticalFlip)
            r.y = H - (r.y + r.height);
        LOG(WARNING) << "WhiteBalancePart:" << " xoffset:" << r.x << " yoffset:" << r.y << " width:" << r.width
                     << " height:" << r.height;
        // Armed before the request, since the worker reads region and kind when the frame arrives
        // and could otherwise find the previous ones.
        in.balance.arm(r, true);
        requestBalanceFrame(device);
        return int(ORVIK_OK);
    });
}

int setBbl(OrvikcamInstance &in, OrvikcamHandle h, uint32_t startX, uint32_t startY, uint32_t stopX, uint32_t stopY)
{
    return in.withDevice(h, [&](OrvikcamDevice &device) -> int {
        // Reversed corners are refused, but equal ones pass and later become a region one pixel
        // wide or high.
        if (stopX < startX || stopY < startY)
            return ORVIK_BAD_ARGUMENT;
        const uint32_t W = in.currentWidth, H = in.currentHeight;
        // Corners held to the frame, so the mirrored top never wraps.
        const uint32_t x0 = std::min(startX, W ? W - 1 : 0), x1 = std::max(x0, std::min(stopX, W));
        uint32_t y0 = std::min(startY, H ? H - 1 : 0), y1 = std::max(y0, std::min(stopY, H));
        if (in.verticalFlip) {
            // The height is saved before y0 is overwritten. For H = 1080, rows 100 to 300 become
            // 780 to 980.
            const uint32_t height = y1 - y0;
            y0 = H - y1;
            y1 = y0 + height;
        }
        // The stop corner is exclusive: 100 to 300 is 200 wide. A start beyond a 1920-wide frame
        // gives x0 = 1919, x1 = 1920 and width 1.
        const BalanceRegion r{x0, y0, std::max<uint32_t>(x1 - x0, 1), std::max<uint32_t>(y1 - y0, 1)};
        LOG(WARNING) << "BlackBalancePart:" << " xoffset:" << r.x << " yoffset:" << r.y << " width:" << r.width
                     << " height:" << r.height;
        std::printf("BlackBalancePart:startX=%d,startY=%d,stopX=%d,stopY=%d\n", int(x0), int(y0), int(x1), int(y1));
        std::fflush(stdout);
        // Passing false selects the black balance and clears a pending white one, as both kinds
        // share one region.
        in.balance.arm(r, false);
        requestBalanceFrame(device);
        return ORVIK_OK;
    });
}

} // namespace Orvikcamera
