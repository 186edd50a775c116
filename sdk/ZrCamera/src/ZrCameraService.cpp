// The device service exports: frame rate, FPGA temperature, factory restore
// and the I2C and SPI buses. Each writes its Start line, checks handle
// (4100) and open (4098), forwards to the camera set of the handle's kind
// (4101 for any other) and writes its End line; a refused check returns
// without the End line.

#include "ZrCamera.h"

#include "cameraset.h"
#include "exportguard.h"
#include "gigecameraset.h"
#include "handletable.h"
#include "sdklog.h"
#include "usbcameraset.h"
#include "usbcommandpacket.h"

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kReplyBytes = 131072;

void operate(const std::string &text)
{
    Zr::logOperate(text.c_str(), __LINE__, Zr::kApiLogUnit);
}

// The set behind an opened handle, or the check's status in *rc.
std::shared_ptr<ZR_CC_CameraSet> openedSet(ZrHandle handle, std::uint32_t *rc)
{
    auto set = Zr::findHandle(handle);
    *rc = !set ? ZR_E_NULL_HANDLE : !set->IsOpened() ? ZR_E_NOT_OPENED : ZR_OK;
    return *rc == ZR_OK ? set : nullptr;
}

// Start line, a refusal of the export's own (early, non-zero), the checks,
// the body of the set's kind, End line.
template <typename Usb, typename Gige>
std::uint32_t service(ZrHandle handle, const char *start, const char *end, Usb usbBody, Gige gigeBody,
                      std::uint32_t early = ZR_OK)
{
    operate(start);
    if (early)
        return early;
    std::uint32_t rc = ZR_OK;
    const auto set = openedSet(handle, &rc);
    if (!set)
        return rc;
    auto *usb = set->kind == ZR_TRANSPORT_USB ? dynamic_cast<ZR_USB_CameraSet *>(set.get()) : nullptr;
    auto *gige = set->kind == ZR_TRANSPORT_GIGE ? dynamic_cast<ZR_GIGE_CameraSet *>(set.get()) : nullptr;
    rc = usb ? usbBody(*usb) : gige ? gigeBody(*gige) : ZR_E_BAD_KIND;
    operate(end);
    return rc;
}

// The bus exports: a null data pointer or reply buffer gives 3 before any
// traffic, after the handle checks.
template <typename Usb, typename Gige>
std::uint32_t bus(ZrHandle handle, const char *start, const char *end, const void *pointer, Usb usbBody,
                  Gige gigeBody)
{
    return service(
        handle, start, end,
        [&](ZR_USB_CameraSet &u) { return pointer ? usbBody(u) : ZR_E_NULL_OUTPUT; },
        [&](ZR_GIGE_CameraSet &g) { return pointer ? gigeBody(g) : ZR_E_NULL_OUTPUT; });
}

std::string floatText(float v)
{
    std::ostringstream out;
    out << v;
    return out.str();
}

} // namespace

extern "C" {

ZR_API uint32_t ZR_CC_SetFrameRate(ZrHandle handle, float fps)
{
    return Zr::guarded(__func__, [&]() -> std::uint32_t {
        return service(
            handle, "Set Frame Rate Start:", ("Set Frame Rate End:" + floatText(fps)).c_str(),
            [&](ZR_USB_CameraSet &u) { return u.SetFrameRate(fps); },
            [](ZR_GIGE_CameraSet &) { return std::uint32_t(ZR_OK); }); // no frame-rate control: no effect
    });
}

ZR_API uint32_t ZR_CC_GetFPGATemp(ZrHandle handle, float *celsius)
{
    return Zr::guarded(__func__, [&]() -> std::uint32_t {
        return service(
            handle, "Get FPGA Temp Start:", "Get FPGA Temp End:",
            [&](ZR_USB_CameraSet &) {
                std::vector<std::uint8_t> request(ZrUsb::kRecordBytes, 0), reply(kReplyBytes, 0);
                ZrUsb::buildTemperatureRead(request.data());
                const std::uint32_t rc = ZR_CC_SetRecvCommandValue(handle, request.data(), reply.data());
                if (rc == 0)
                    *celsius = ZrUsb::temperatureCelsius(ZrUsb::temperatureRaw(reply.data()));
                return rc;
            },
            [](ZR_GIGE_CameraSet &) { return ZR_E_BAD_KIND; }, celsius ? ZR_OK : ZR_E_NULL_OUTPUT);
    });
}

ZR_API uint32_t ZR_CC_ResetDevice(ZrHandle handle)
{
    return Zr::guarded(__func__, [&]() -> std::uint32_t {
        return service(
            handle, "Reset Device Start:", "Reset Device End:",
            [](ZR_USB_CameraSet &u) { return u.RestoreFactoryParameters(); },
            [](ZR_GIGE_CameraSet &g) { return g.RestoreFactoryParameters(); });
    });
}

ZR_API uint32_t ZR_CC_WriteIIC(ZrHandle handle, uint8_t device, uint32_t reg, uint64_t value, uint16_t mode,
                               uint8_t *reply)
{
    return Zr::guarded(__func__, [&]() -> std::uint32_t {
        return bus(
            handle, "Write IIC Start:", "Write IIC End:", reply,
            [&](ZR_USB_CameraSet &u) { return u.WriteIIC(device, reg, value, mode, reply); },
            [&](ZR_GIGE_CameraSet &g) { return g.WriteIIC(device, reg, value, mode, reply); });
    });
}

ZR_API uint32_t ZR_CC_ReadIIC(ZrHandle handle, uint8_t device, uint32_t reg, uint64_t *value, uint16_t mode)
{
    return Zr::guarded(__func__, [&]() -> std::uint32_t {
        return bus(
            handle, "Read IIC Start:", "Read IIC End:", value,
            [&](ZR_USB_CameraSet &u) { return u.ReadIIC(device, reg, value, mode); },
            [&](ZR_GIGE_CameraSet &g) { return g.ReadIIC(device, reg, value, mode); });
    });
}

ZR_API uint32_t ZR_CC_WriteSPI(ZrHandle handle, uint8_t chip, uint32_t reg, uint64_t value, uint16_t mode,
                               uint8_t *reply)
{
    return Zr::guarded(__func__, [&]() -> std::uint32_t {
        return bus(
            handle, "Write SPI Start:", "Write SPI End:", reply,
            [&](ZR_USB_CameraSet &u) { return u.WriteSPI(chip, reg, value); },
            [&](ZR_GIGE_CameraSet &g) { return g.WriteSPI(chip, reg, value, mode, reply); });
    });
}

ZR_API uint32_t ZR_CC_ReadSPI(ZrHandle handle, uint8_t chip, uint32_t reg, uint64_t *value, uint16_t mode)
{
    return Zr::guarded(__func__, [&]() -> std::uint32_t {
        return bus(
            handle, "Read SPI Start:", "Read SPI End:", value,
            [&](ZR_USB_CameraSet &u) { return u.ReadSPI(chip, reg, value); },
            [&](ZR_GIGE_CameraSet &g) { return g.ReadSPI(chip, reg, value, mode); });
    });
}

} // extern "C"
