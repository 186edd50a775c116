/*
 * Answers small device queries and sends the denoise and purple fringe settings. Calls that take a
 * handle do their work inside instance.withDevice, which passes the device to a lambda; the other
 * queries read the instance or fixed values directly. FPGA version, temperature and frame rates
 * come from fields of the shared instance, so those calls send no command themselves. Single
 * register writes go through sendOne, which packs an address and value into one FPGA record.
 */
#include "deviceinfo.h"

#include "colourcontrols.h"
#include "commandsender.h"
#include "orvikcam_packet.h"
#include "orvikcamdevice.h"
#include "orvikcaminstance.h"

#include "wintext.h"

#include <glog/logging.h>

#include <algorithm>
#include <cstring>

namespace Orvikcamera {

namespace {

constexpr size_t kFx3VersionBytes = 32;
constexpr uint32_t kRegDenoise = 0x3F00;
constexpr uint32_t kRegDepurpleFirst = 0x800;
constexpr uint32_t kRegDepurpleSecond = 0x804;

int sendOne(OrvikcamDevice &device, uint32_t address, uint32_t value)
{
    RegisterRecord r = fpgaRecord(address, value);
    return synchSendData(&device, r.data(), int(r.size()));
}

} // namespace

float temperatureOf(uint16_t bytes)
{
    // Bits 11 to 15 are masked off and bit 10 is the sign: 0x190 is 400 and gives 50.0, while
    // 0x7FF is 2047, becomes -1 and gives -0.125.
    int32_t raw = bytes & 0x7FF;
    if (raw & 0x400)
        raw -= 0x800;
    return float(raw) * 0.125f;
}

std::string fx3VersionText(const std::u16string &product)
{
    std::string text = Win::toUtf8(product);
    // The longest text kept is 31 bytes. A longer one is dropped whole, since a cut could split a
    // multi-byte character.
    return text.size() + 1 > kFx3VersionBytes ? std::string() : text;
}

int32_t denoiseStrength(int32_t level)
{
    // Division comes before the clamp: 50 gives 10, 3 gives 0 and is raised to 1, 200 gives 40 and
    // is held to 20.
    return std::clamp<int32_t>(level / 5, 1, 20);
}

int getFpgaVersion(OrvikcamInstance &instance, OrvikcamHandle h, uint8_t *out)
{
    return instance.withDevice(h, [&](OrvikcamDevice &) -> int {
        if (!out)
            return ORVIK_BAD_ARGUMENT;
        const uint16_t v = instance.fpgaVersionBytes;
        // Low byte first: 0x1234 is written as 0x34, 0x12.
        out[0] = uint8_t(v);
        out[1] = uint8_t(v >> 8);
        return ORVIK_OK;
    });
}

int getFx3Version(OrvikcamInstance &instance, OrvikcamHandle h, char *out)
{
    LOG(WARNING) << "Orvikcam_Get_Fx3Version";
    return instance.withDevice(h, [&](OrvikcamDevice &device) -> int {
        if (!out)
            return ORVIK_BAD_ARGUMENT;
        const std::string text = fx3VersionText(device.usb.product());
        // All 32 bytes are cleared, so the caller's buffer must hold that many. The copy below is
        // at most 31 bytes, which leaves a terminating zero.
        std::memset(out, 0, kFx3VersionBytes);
        std::memcpy(out, text.data(), text.size());
        return ORVIK_OK;
    });
}

int getUsbVersion(OrvikcamInstance &instance, uint32_t *out)
{
    if (!out)
        return ORVIK_BAD_ARGUMENT;
    *out = instance.usbVersion;
    return ORVIK_OK;
}

int getTemperature(OrvikcamInstance &instance, OrvikcamHandle h, float *out)
{
    return instance.withDevice(h, [&](OrvikcamDevice &) -> int {
        if (!out)
            return ORVIK_BAD_ARGUMENT;
        *out = temperatureOf(instance.temperatureBytes);
        return ORVIK_OK;
    });
}

// The handle only names whose LED is read; any other handle reads 0.
int getLedState(OrvikcamInstance &instance, OrvikcamHandle h, uint32_t *out)
{
    if (!out)
        return ORVIK_BAD_ARGUMENT;
    *out = 0;
    // A refused handle never runs the lambda, so the 0 set above stays and the call still answers
    // ORVIK_OK.
    instance.withDevice(h, [&](OrvikcamDevice &device) {
        *out = uint32_t(device.ledState.load());
        return int(ORVIK_OK);
    });
    return ORVIK_OK;
}

int getCameraFps(OrvikcamInstance &instance, uint32_t *out)
{
    if (!out)
        return ORVIK_BAD_ARGUMENT;
    *out = instance.cameraFps;
    return ORVIK_OK;
}

int getRgbFps(OrvikcamInstance &instance, uint32_t *out)
{
    if (!out)
        return ORVIK_BAD_ARGUMENT;
    *out = instance.rgbFps;
    return ORVIK_OK;
}

int getPixelSize(float *x, float *y)
{
    if (!x || !y)
        return ORVIK_BAD_ARGUMENT;
    *x = 2.0f;
    *y = 2.0f;
    return ORVIK_OK;
}

int getResolutionNumber(uint32_t *count)
{
    if (!count)
        return ORVIK_BAD_ARGUMENT;
    *count = 2;
    return ORVIK_OK;
}

int getResolution(uint32_t index, uint32_t *width, uint32_t *height)
{
    if (!width || !height)
        return ORVIK_BAD_ARGUMENT;
    *width = index == 0 ? 3840 : 1920;
    *height = index == 0 ? 2160 : 1080;
    return ORVIK_OK;
}

int setDenoise(OrvikcamInstance &instance, OrvikcamHandle h, int32_t level)
{
    return instance.withDevice(h, [&](OrvikcamDevice &device) {
        sendOne(device, kRegDenoise, 1);
        return putDenoiseTables(device, 20, denoiseStrength(level));
    });
}

int depurple(OrvikcamInstance &instance, OrvikcamHandle h, const OrvikcamDepurplePair &pair)
{
    if (!instance.depurpleSupported)
        return ORVIK_NOT_SUPPORTED;
    return instance.withDevice(h, [&](OrvikcamDevice &device) {
        const int first = sendOne(device, kRegDepurpleFirst, pair.first);
        // The second register is written only when the first send succeeded; otherwise the first
        // error is the answer.
        return first != ORVIK_OK ? first : sendOne(device, kRegDepurpleSecond, pair.second);
    });
}

int setImageFormat(OrvikcamInstance &instance, uint32_t format)
{
    instance.imageFormat = int32_t(format);
    return ORVIK_OK;
}

} // namespace Orvikcamera
