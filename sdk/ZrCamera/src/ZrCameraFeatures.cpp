// The typed feature exports, the open, stream and trigger exports and the
// raw command and firmware version exports. Each writes its Start line,
// checks handle (4100), open (4098) and kind (4101) in its order, runs the
// camera set's operation and writes its End line as listed.

#include "ZrCamera.h"

#include "cameraset.h"
#include "exportguard.h"
#include "gigecameraset.h"
#include "gigefeatures.h"
#include "handletable.h"
#include "sdklog.h"
#include "usbcameraset.h"
#include "usbcommandpacket.h"
#include "winclock.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kNameLimit = 64; // names of 64 bytes or more match nothing
// Size of the reply buffer for each raw exchange made in this file. It is allocated on the heap
// through a vector, because 128 KiB is a lot for a caller's stack.
constexpr std::size_t kReplyBytes = 131072;

void operate(const std::string &text)
{
    Zr::logOperate(text.c_str(), __LINE__, Zr::kApiLogUnit);
}

// Makes a name fit for the log before it has been checked: null becomes "(null)" and no more than
// 256 bytes are read, so a missing terminator cannot run on without end.
std::string shown(const char *name)
{
    return name ? std::string(name, strnlen(name, 256)) : std::string("(null)");
}

// Default stream formatting, so six significant digits: 0.1f is logged as 0.1 and 1234567 as
// 1.23457e+06.
std::string floatText(float v)
{
    std::ostringstream out;
    out << v;
    return out.str();
}

// A name the tables could hold; longer ones are refused before any traffic.
bool usableName(const char *name)
{
    return name && strnlen(name, kNameLimit) < kNameLimit;
}

// Null when the kind is not USB, and also when the kind says USB but the object is of another
// class; callers must test the result. The pointer is borrowed from the shared pointer and is
// valid only while that is held.
ZR_USB_CameraSet *usb(const std::shared_ptr<ZR_CC_CameraSet> &set)
{
    return set->kind == ZR_TRANSPORT_USB ? dynamic_cast<ZR_USB_CameraSet *>(set.get()) : nullptr;
}

ZR_GIGE_CameraSet *gigeSet(const std::shared_ptr<ZR_CC_CameraSet> &set)
{
    return set->kind == ZR_TRANSPORT_GIGE ? dynamic_cast<ZR_GIGE_CameraSet *>(set.get()) : nullptr;
}

// Asks for the feature interface and not for a concrete class, so a GigE set of another class can
// still serve the typed exports. The kind is not tested here; typed does that first.
ZrGigeFeatureAccess *gige(const std::shared_ptr<ZR_CC_CameraSet> &set)
{
    return dynamic_cast<ZrGigeFeatureAccess *>(set.get());
}

// Common part of the ten typed exports: start line, checks, the body for
// the set's kind (status), end line unless noEnd, status.
template <typename Usb, typename Gige, typename EndValue>
std::uint32_t typed(ZrHandle handle, const char *start, const char *end, const char *name, bool noEnd, Usb usbBody,
                    Gige gigeBody, EndValue endValue)
{
    // Logged before any check, so a refused call still leaves its Start line. Returns for a null
    // handle or a closed set skip the End line.
    operate(std::string(start) + shown(name) + ":");
    const auto set = Zr::findHandle(handle);
    if (!set)
        return ZR_E_NULL_HANDLE;
    if (!set->IsOpened())
        return ZR_E_NOT_OPENED;
    std::uint32_t rc;
    if (set->kind == ZR_TRANSPORT_USB) {
        ZR_USB_CameraSet *u = usb(set);
        // The name is checked before the body runs, which is why the bodies may call strcmp on it
        // without a null test. A null or overlong name gives kFeatureUnknown and reaches no
        // camera.
        rc = !u ? ZR_E_BAD_KIND : !usableName(name) ? std::uint32_t(kFeatureUnknown) : usbBody(*u);
    } else if (set->kind == ZR_TRANSPORT_GIGE) {
        ZrGigeFeatureAccess *g = gige(set);
        // For GigE the name is judged before the interface, so a bad name gives kFeatureUnknown
        // even on a set that has no feature access. A good name on such a set gives 65534.
        rc = !usableName(name) ? std::uint32_t(kFeatureUnknown) : !g ? ZR_E_NOT_SUPPORTED : gigeBody(*set, *g);
    } else {
        rc = ZR_E_BAD_KIND;
    }
    // Also reached after a failed body, so endValue must be able to read the caller's output
    // whatever the body left there. noEnd keeps endValue from being called at all.
    if (!noEnd)
        operate(std::string(end) + shown(name) + ":" + endValue());
    return rc;
}

// The vendor command of first bytes through the raw exchange; status.
std::uint32_t vendorCommand(ZrHandle handle, std::initializer_list<std::uint8_t> bytes)
{
    // The record is zero-filled first, so the bytes after the given ones are 0. The list must not
    // be longer than kRecordBytes, as the copy does not check it. The reply is thrown away;
    // callers get only the status.
    std::vector<std::uint8_t> request(ZrUsb::kRecordBytes, 0), reply(kReplyBytes, 0);
    std::copy(bytes.begin(), bytes.end(), request.begin());
    // Going through the export brings its checks along: a closed set answers 4098, and a GigE set
    // answers ZR_OK with nothing sent.
    return ZR_CC_SetRecvCommandValue(handle, request.data(), reply.data());
}

// Sends the same command twice, with its fifth byte 1 and then 0, and waits 10 ms after each, so a
// call takes at least 20 ms. Both statuses are dropped. It needs an open set, so it has to run
// after Open and before Close.
void pulse(ZrHandle handle)
{
    vendorCommand(handle, {0x80, 0x02, 0x00, 0x01, 0x01});
    Win::Clock::sleepMs(10);
    vendorCommand(handle, {0x80, 0x02, 0x00, 0x01, 0x00});
    Win::Clock::sleepMs(10);
}

// Unlike the typed exports this has no open check, so LoadEepParams is also called on a closed
// set. The callers in this file drop the status.
std::uint32_t getEepParam(ZrHandle handle)
{
    operate("Get EEP Param Start:");
    const auto set = Zr::findHandle(handle);
    if (!set)
        return ZR_E_NULL_HANDLE;
    if (set->kind != ZR_TRANSPORT_USB && set->kind != ZR_TRANSPORT_GIGE)
        return ZR_E_BAD_KIND;
    const std::uint32_t rc = set->LoadEepParams();
    operate("Get EEP Param End:");
    return rc;
}

// What an export body gives back: its status and whether the End line follows.
struct Outcome
{
    std::uint32_t status;
    bool end;
};
Outcome done(std::uint32_t status)
{
    return {status, true};
}
Outcome early(std::uint32_t status)
{
    return {status, false};
}

// Start line; 4100 for a null handle, 4098 for a closed set (neither with
// the End line); then the body with the set; the End line as it says.
template <typename Body>
std::uint32_t onOpenSet(ZrHandle handle, const std::string &start, const std::string &end, Body body)
{
    operate(start);
    // The shared pointer is held until the body has returned, so the set outlives the call even if
    // another thread destroys the handle meanwhile.
    const auto set = Zr::findHandle(handle);
    if (!set)
        return ZR_E_NULL_HANDLE;
    if (!set->IsOpened())
        return ZR_E_NOT_OPENED;
    const Outcome outcome = body(set);
    if (outcome.end)
        operate(end);
    return outcome.status;
}

// The same for an operation of USB sets only (other kinds 4101).
template <typename Body>
std::uint32_t onOpenUsbSet(ZrHandle handle, const char *start, const char *end, Body body)
{
    // The status of the USB call goes back with the End line whether it succeeded or not; only a
    // set of the wrong kind leaves the End line out. GigE sets get 4101 here, not 65534.
    return onOpenSet(handle, start, end, [&](const std::shared_ptr<ZR_CC_CameraSet> &set) {
        ZR_USB_CameraSet *u = usb(set);
        return u ? done(body(*u)) : early(ZR_E_BAD_KIND);
    });
}

// A set that is neither USB nor a GigE set with delivery: 65534 for GigE, else 4101.
std::uint32_t notDeliveringKind(const std::shared_ptr<ZR_CC_CameraSet> &set)
{
    return set->kind == ZR_TRANSPORT_GIGE ? ZR_E_NOT_SUPPORTED : ZR_E_BAD_KIND;
}

// A callback registration on a USB or GigE set, open or not: Start line, the
// set's call, End line; 4100 for a null handle (neither line after Start).
template <typename Call>
std::uint32_t onDeliveringSet(ZrHandle handle, const char *start, const char *end, Call call)
{
    operate(start);
    const auto set = Zr::findHandle(handle);
    if (!set)
        return ZR_E_NULL_HANDLE;
    ZR_USB_CameraSet *u = usb(set);
    ZR_GIGE_CameraSet *g = gigeSet(set);
    if (!u && !g)
        return notDeliveringKind(set);
    // call is a generic lambda, compiled once for each class, so the USB and the GigE set must
    // both have the method it names, although they are not reached through a common base here.
    const std::uint32_t rc = u ? call(*u) : call(*g);
    operate(end);
    return rc;
}

// The same for an open set (onOpenSet's rules).
template <typename Call>
std::uint32_t onOpenDeliveringSet(ZrHandle handle, const char *start, const char *end, Call call)
{
    return onOpenSet(handle, start, end, [&](const std::shared_ptr<ZR_CC_CameraSet> &set) {
        if (ZR_GIGE_CameraSet *g = gigeSet(set))
            return done(call(*g));
        ZR_USB_CameraSet *u = usb(set);
        return u ? done(call(*u)) : early(notDeliveringKind(set));
    });
}

// "Gamma" read and written back through the typed exports; the first failure.
std::uint32_t rewriteGamma(ZrHandle handle)
{
    ZrFloatValue gamma{};
    if (const std::uint32_t rc = ZR_CC_GetFloatValue(handle, "Gamma", &gamma))
        return rc;
    return ZR_CC_SetFloatValue(handle, "Gamma", gamma.current);
}

// The stream start sequence of both kinds; an early status skips the End line.
Outcome startGrabbing(ZrHandle handle, const std::shared_ptr<ZR_CC_CameraSet> &set)
{
    if (ZR_USB_CameraSet *u = usb(set)) {
        ZrEnumValue format{};
        ZrIntValue w{}, h{};
        // Format and size are read before the stream is touched, since ConfigureStream needs them
        // below. A failure here leaves the camera's stream as it was.
        if (std::uint32_t rc = ZR_CC_GetEnumValue(handle, "PixelFormat", &format))
            return early(rc);
        if (std::uint32_t rc = ZR_CC_GetIntValue(handle, "Width", &w))
            return early(rc);
        if (std::uint32_t rc = ZR_CC_GetIntValue(handle, "Height", &h))
            return early(rc);
        // On USB a failed gamma rewrite stops the start; on GigE the same call's status is
        // dropped.
        if (std::uint32_t rc = rewriteGamma(handle))
            return early(rc);
        Win::Clock::sleepMs(60);
        // These two commands go out before the stream is set up, with a pause before and after
        // them. Their statuses are dropped, so a refusal shows only through the steps that follow.
        vendorCommand(handle, {0x80, 0x03, 0x00, 0x01, 0x01});
        vendorCommand(handle, {0x80, 0x01, 0x00, 0x01, 0x01});
        Win::Clock::sleepMs(20);
        // Halt, configure, start, in this order: any earlier stream is halted before the new
        // format and size are applied, and grabbing begins only once both have succeeded.
        if (std::uint32_t rc = u->HaltStream())
            return early(rc);
        if (std::uint32_t rc = u->ConfigureStream(format.current, std::uint32_t(w.current), std::uint32_t(h.current)))
            return early(rc);
        if (std::uint32_t rc = u->StartGrab())
            return early(rc);
    } else if (set->kind == ZR_TRANSPORT_GIGE) {
        rewriteGamma(handle);
        ZrEnumValue e{};
        ZrIntValue v{};
        // The values and statuses of these reads are not used; StartGrab alone decides the result.
        // Each read still runs as a full export, with its log lines and the set's feature access,
        // so dropping one changes the sequence.
        for (const char *name : {"ReverseXY", "TriggerMode"})
            ZR_CC_GetEnumValue(handle, name, &e);
        for (const char *name : {"OffsetX", "OffsetY", "Width", "Height", "ExposureTime", "Gain", "BlackLevel"})
            ZR_CC_GetIntValue(handle, name, &v);
        if (std::uint32_t rc = set->StartGrab())
            return early(rc);
    } else {
        return early(ZR_E_BAD_KIND);
    }
    return done(ZR_OK);
}

} // namespace

extern "C" {

ZR_API uint32_t ZR_CC_GetIntValue(ZrHandle handle, const char *name, ZrIntValue *value)
{
    return Zr::guarded(__func__, [&] {
        // Tested before typed, so a null output wins over a null handle and leaves no line in the
        // log. The other getters, and the string setter for its input, follow the same order.
        if (!value)
            return std::uint32_t(ZR_E_NULL_OUTPUT);
        return typed(
            handle, "Get Int Value Start:", "Get Int Value End:", name, false,
            [&](ZR_USB_CameraSet &s) { return s.GetIntFeature(name, value); },
            [&](ZR_CC_CameraSet &, ZrGigeFeatureAccess &g) { return g.GetIntFeature(name, value); },
            [&] { return std::to_string(std::uint32_t(value->current)); });
    });
}

// USB takes the whole 64-bit value, GigE a 32-bit one. For GigE "ReverseXY" is not sent as such
// but split into writes of ReverseX and ReverseY.
ZR_API uint32_t ZR_CC_SetIntValue(ZrHandle handle, const char *name, int64_t value)
{
    return Zr::guarded(__func__, [&] {
        return typed(
            handle, "Set Int Value Start:", "Set Int Value End:", name, false,
            [&](ZR_USB_CameraSet &s) { return s.SetIntFeatureWide(name, value); },
            [&](ZR_CC_CameraSet &s, ZrGigeFeatureAccess &) -> std::uint32_t {
                if (std::strcmp(name, "ReverseXY") != 0)
                    return s.SetIntFeature(name, std::int32_t(value));
                // Zero writes ReverseY only; ReverseX is left as it is.
                if (value == 0)
                    return s.SetIntFeature("ReverseY", 0);
                // Other values are answered with ZR_OK and nothing is written.
                if (value < 1 || value > 3)
                    return ZR_OK;
                // A value of 2, for example, writes ReverseX 0 and then ReverseY 2. The second
                // write is made even if the first fails, and the first failure is the status
                // returned.
                const std::uint32_t x = s.SetIntFeature("ReverseX", 0);
                const std::uint32_t y = s.SetIntFeature("ReverseY", std::int32_t(value));
                return x != 0 ? x : y;
            },
            [&] { return std::to_string(value); });
    });
}

ZR_API uint32_t ZR_CC_GetEnumValue(ZrHandle handle, const char *name, ZrEnumValue *value)
{
    return Zr::guarded(__func__, [&] {
        if (!value)
            return std::uint32_t(ZR_E_NULL_OUTPUT);
        return typed(
            handle, "Get Enum Value:", "Get Enum Value:", name, false,
            [&](ZR_USB_CameraSet &s) {
                // The USB set is asked for ExposureAuto instead, while the log lines keep the name
                // the caller used. ZR_CC_SetEnumValue maps the name the same way, so reading and
                // writing stay in step.
                return s.GetEnumFeature(std::strcmp(name, "ExposureGainAuto") == 0 ? "ExposureAuto" : name, value);
            },
            [&](ZR_CC_CameraSet &, ZrGigeFeatureAccess &g) -> std::uint32_t {
                if (std::strcmp(name, "ReverseXY") != 0)
                    return g.GetEnumFeature(name, value);
                // The two features are read into locals, so a failed read leaves the caller's
                // value untouched.
                ZrEnumValue x{}, y{};
                if (const std::uint32_t rc = g.GetEnumFeature("ReverseX", &x))
                    return rc;
                if (const std::uint32_t rc = g.GetEnumFeature("ReverseY", &y))
                    return rc;
                // The inverse of the split in ZR_CC_SetIntValue: ReverseX 0 with ReverseY 2 reads
                // as 2. With other combinations current keeps what the caller had in it, and the
                // status is still ZR_OK. Only current is ever filled in here.
                if (x.current == 0 && y.current <= 3)
                    value->current = y.current;
                return ZR_OK;
            },
            [&] { return std::to_string(value->current); });
    });
}

ZR_API uint32_t ZR_CC_SetEnumValue(ZrHandle handle, const char *name, uint32_t value)
{
    return Zr::guarded(__func__, [&] {
        return typed(
            handle, "Set Enum Value Start:", "Set Enum Value End:", name, false,
            [&](ZR_USB_CameraSet &s) -> std::uint32_t {
                if (std::strcmp(name, "ExposureGainAuto") == 0)
                    return s.SetEnumFeature("ExposureAuto", value);
                // The trigger mode is changed with the stream stopped. Stop and start go through
                // the exports, so the full sequences with their pauses and log lines run, and this
                // call blocks for that time. Only the status of the write is returned; a stream
                // that fails to restart does not show in it.
                if (std::strcmp(name, "TriggerMode") == 0 && ZR_CC_IsDeviceGrabbing(handle)) {
                    ZR_CC_StopGrabbing(handle);
                    const std::uint32_t rc = s.SetEnumFeature(name, value);
                    ZR_CC_StartGrabbing(handle);
                    return rc;
                }
                return s.SetEnumFeature(name, value);
            },
            [&](ZR_CC_CameraSet &, ZrGigeFeatureAccess &g) {
                const std::uint32_t rc = g.SetEnumFeature(name, value);
                // The parameters are loaded again after the selector is written, whether or not
                // the write succeeded. Only the status of the write goes back.
                if (std::strcmp(name, "UserSetSelector") == 0)
                    getEepParam(handle);
                return rc;
            },
            [&] { return std::to_string(value); });
    });
}

ZR_API uint32_t ZR_CC_GetBoolValue(ZrHandle handle, const char *name, uint8_t *value)
{
    return Zr::guarded(__func__, [&] {
        if (!value)
            return std::uint32_t(ZR_E_NULL_OUTPUT);
        return typed(
            handle, "Get Bool Value Start:", "Get Bool Value End:", name, false,
            [&](ZR_USB_CameraSet &s) { return s.GetBoolFeature(name, value); },
            [&](ZR_CC_CameraSet &, ZrGigeFeatureAccess &g) { return g.GetBoolFeature(name, value); },
            [&] { return std::to_string(unsigned(*value)); });
    });
}

ZR_API uint32_t ZR_CC_SetBoolValue(ZrHandle handle, const char *name, uint8_t value)
{
    return Zr::guarded(__func__, [&] {
        return typed(
            handle, "Set Bool Value Start:", "Set Bool Value End:", name, false,
            [&](ZR_USB_CameraSet &s) { return s.SetBoolFeature(name, value); },
            [&](ZR_CC_CameraSet &, ZrGigeFeatureAccess &g) { return g.SetBoolFeature(name, value); },
            [&] { return std::to_string(unsigned(value)); });
    });
}

ZR_API uint32_t ZR_CC_GetStringValue(ZrHandle handle, const char *name, char *value)
{
    return Zr::guarded(__func__, [&] {
        if (!value)
            return std::uint32_t(ZR_E_NULL_OUTPUT);
        return typed(
            handle, "Get String Value Start:", "Get String Value End:", name, false,
            [&](ZR_USB_CameraSet &s) -> std::uint32_t {
                // The USB version comes from a raw read and not from the feature table.
                // ZR_CC_GetFirmwareVersion goes the other way for GigE and calls this export; the
                // two do not loop, because each calls the other for a different kind only.
                if (std::strcmp(name, "DeviceFirmwareVersion") != 0)
                    return s.GetStringFeature(name, value);
                std::uint32_t version = 0;
                if (const std::uint32_t rc = ZR_CC_GetFirmwareVersion(handle, &version))
                    return rc;
                char text[ZR_STRING_VALUE_BYTES] = {};
                // Hexadecimal without a prefix: version 0x1203 becomes "1203".
                std::snprintf(text, sizeof text, "%x", unsigned(version));
                // Copies the whole block and not just the text, so the caller's buffer must hold
                // ZR_STRING_VALUE_BYTES; the rest is filled with zeros.
                std::memcpy(value, text, sizeof text);
                return ZR_OK;
            },
            [&](ZR_CC_CameraSet &, ZrGigeFeatureAccess &g) { return g.GetStringFeature(name, value); },
            [&] { return std::string(value, strnlen(value, ZR_STRING_VALUE_BYTES)); });
    });
}

ZR_API uint32_t ZR_CC_SetStringValue(ZrHandle handle, const char *name, const char *value)
{
    return Zr::guarded(__func__, [&] {
        if (!value)
            return std::uint32_t(ZR_E_NULL_OUTPUT);
        return typed(
            handle, "Set String Value Start:", "Set String Value End:", name, false,
            [&](ZR_USB_CameraSet &s) { return s.SetStringFeature(name, value); },
            [&](ZR_CC_CameraSet &, ZrGigeFeatureAccess &g) { return g.SetStringFeature(name, value); },
            [&] { return std::string(value, strnlen(value, ZR_STRING_VALUE_BYTES)); });
    });
}

ZR_API uint32_t ZR_CC_GetFloatValue(ZrHandle handle, const char *name, ZrFloatValue *value)
{
    return Zr::guarded(__func__, [&] {
        if (!value)
            return std::uint32_t(ZR_E_NULL_OUTPUT);
        // Gamma gets no End line, here and in the setter. The name is tested for null because this
        // argument is evaluated before typed has checked it.
        return typed(
            handle, "Get Float Value Start:", "Get Float Value End:", name, name && !std::strcmp(name, "Gamma"),
            [&](ZR_USB_CameraSet &s) { return s.GetFloatFeature(name, value); },
            [&](ZR_CC_CameraSet &, ZrGigeFeatureAccess &g) { return g.GetFloatFeature(name, value); },
            [&] { return floatText(value->current); });
    });
}

ZR_API uint32_t ZR_CC_SetFloatValue(ZrHandle handle, const char *name, float value)
{
    return Zr::guarded(__func__, [&] {
        return typed(
            handle, "Set Float Value Start:", "Set Float Value End:", name, name && !std::strcmp(name, "Gamma"),
            [&](ZR_USB_CameraSet &s) { return s.SetFloatFeature(name, value); },
            [&](ZR_CC_CameraSet &, ZrGigeFeatureAccess &g) { return g.SetFloatFeature(name, value); },
            [&] { return floatText(value); });
    });
}

// This and the next four answer 65534 like the list in ZrCameraUnsupported.h, but are written out
// because their arguments fit none of its four shapes.
ZR_API uint32_t ZR_GIGE_SetDiscoveryMode(uint32_t)
{
    return ZR_E_NOT_SUPPORTED;
}

ZR_API uint32_t ZR_GIGE_SetResend(ZrHandle, uint32_t, uint32_t, uint32_t)
{
    return ZR_E_NOT_SUPPORTED;
}

ZR_API uint32_t ZR_XML_GetGenICamXML(ZrHandle, void *, uint32_t, void *)
{
    return ZR_E_NOT_SUPPORTED;
}

ZR_API uint32_t ZR_XML_GetNodeAccessMode(ZrHandle, const void *, void *)
{
    return ZR_E_NOT_SUPPORTED;
}

ZR_API uint32_t ZR_XML_GetNodeInterfaceType(ZrHandle, const void *, void *)
{
    return ZR_E_NOT_SUPPORTED;
}

// ---- raw command and firmware version ----

ZR_API uint32_t ZR_CC_SetRecvCommandValue(ZrHandle handle, const uint8_t *request, uint8_t *reply)
{
    return Zr::guarded(__func__, [&]() -> std::uint32_t {
        const auto set = Zr::findHandle(handle);
        if (!set)
            return ZR_E_NULL_HANDLE;
        if (!set->IsOpened())
            return ZR_E_NOT_OPENED;
        // GigE sets answer ZR_OK before the buffers are even looked at; nothing is sent and reply
        // stays as it was. A caller cannot take ZR_OK as proof of a reply without knowing the
        // kind.
        if (set->kind == ZR_TRANSPORT_GIGE)
            return ZR_OK;
        ZR_USB_CameraSet *u = usb(set);
        if (!u)
            return ZR_E_BAD_KIND;
        if (!request || !reply)
            return ZR_E_NULL_OUTPUT;
        // A full kRecordBytes are read from request, however short the command, so the caller must
        // supply a whole record. The camera call gets this copy, and the caller's const buffer is
        // left alone.
        std::uint8_t own[ZrUsb::kRecordBytes];
        std::memcpy(own, request, sizeof own);
        return u->SendRecvCommand(own, reply);
    });
}

ZR_API uint32_t ZR_CC_GetFirmwareVersion(ZrHandle handle, uint32_t *version)
{
    return Zr::guarded(__func__, [&]() -> std::uint32_t {
        operate("Get Firmware Version Start:");
        const auto set = Zr::findHandle(handle);
        if (!set)
            return ZR_E_NULL_HANDLE;
        if (!version)
            return ZR_E_NULL_OUTPUT;
        if (!set->IsOpened())
            return ZR_E_NOT_OPENED;
        std::uint32_t rc;
        if (set->kind == ZR_TRANSPORT_USB) {
            std::vector<std::uint8_t> request(ZrUsb::kRecordBytes, 0), reply(kReplyBytes, 0);
            ZrUsb::buildFirmwareRead(request.data());
            rc = ZR_CC_SetRecvCommandValue(handle, request.data(), reply.data());
            // Written only after a successful exchange; on failure the caller's number stays
            // unchanged, for GigE as well.
            if (rc == 0)
                *version = ZrUsb::firmwareVersion(reply.data());
        } else if (set->kind == ZR_TRANSPORT_GIGE) {
            char text[ZR_STRING_VALUE_BYTES] = {};
            rc = ZR_CC_GetStringValue(handle, "DeviceFirmwareVersion", text);
            // Only the first four characters count, read as hexadecimal through the added "0x":
            // "1203" gives 0x1203, which is 4611, and "12034" gives the same. An empty text gives
            // 0.
            if (rc == 0)
                *version = std::uint32_t(std::strtoul(("0x" + std::string(text, strnlen(text, 4))).c_str(), nullptr, 0));
        } else {
            rc = ZR_E_BAD_KIND;
        }
        operate("Get Firmware Version End:");
        return rc;
    });
}

// ---- open, stream and trigger ----

ZR_API uint32_t ZR_CC_OpenDevice(ZrHandle handle)
{
    return Zr::guarded(__func__, [&]() -> std::uint32_t {
        operate("Open Device Start");
        const auto set = Zr::findHandle(handle);
        if (!set)
            return ZR_E_NULL_HANDLE;
        std::uint32_t rc;
        if (set->kind == ZR_TRANSPORT_USB) {
            ZR_USB_CameraSet *u = usb(set);
            if (!u)
                return ZR_E_BAD_KIND;
            // A second open is harmless: it answers ZR_OK and skips the whole sequence below,
            // along with the End line.
            if (u->IsOpened())
                return ZR_OK;
            // Asked before Open, so a device held elsewhere is refused without any command being
            // sent to it.
            if (u->IsUsedByOtherProcess())
                return ZR_E_DEVICE_IN_USE;
            // The status of Open is the one returned. The steps after it run whatever it was, and
            // their own statuses are dropped.
            rc = u->Open();
            pulse(handle);
            // The selector is read, handed to setUserSetSelector and written back unchanged, and
            // only then are the parameters loaded. It starts as zero, so that is what is used if
            // the read fills in nothing.
            ZrEnumValue selector{};
            ZR_CC_GetEnumValue(handle, "UserSetSelector", &selector);
            setUserSetSelector(selector.current);
            ZR_CC_SetEnumValue(handle, "UserSetSelector", selector.current);
            getEepParam(handle);
        } else if (set->kind == ZR_TRANSPORT_GIGE) {
            if (set->IsOpened())
                return ZR_OK;
            // GigE has no pulse and no selector step: open, load the parameters, then write gamma
            // back.
            rc = set->Open();
            getEepParam(handle);
            rewriteGamma(handle);
        } else {
            return ZR_E_BAD_KIND;
        }
        operate("Open Device End");
        return rc;
    });
}

ZR_API uint32_t ZR_CC_OpenDeviceBurn(ZrHandle handle)
{
    return Zr::guarded(__func__, [&]() -> std::uint32_t {
        operate("Open Device Burn");
        const auto set = Zr::findHandle(handle);
        if (!set)
            return ZR_E_NULL_HANDLE;
        if (set->kind == ZR_TRANSPORT_USB) {
            if (set->IsOpened())
                return ZR_OK;
            const std::uint32_t rc = set->Open();
            // The same pair of commands as pulse, but with waits of 200 and 100 ms in place of 10
            // each.
            vendorCommand(handle, {0x80, 0x02, 0x00, 0x01, 0x01});
            Win::Clock::sleepMs(200);
            vendorCommand(handle, {0x80, 0x02, 0x00, 0x01, 0x00});
            Win::Clock::sleepMs(100);
            const std::uint8_t burns[4][2] = {{0x01, 0x07}, {0x02, 0x7E}, {0x03, 0x00}, {0x05, 0x96}};
            // Four commands that differ only in their last two bytes, sent in table order with 50
            // ms between them. The first needs no extra wait, as 100 ms have just passed. Statuses
            // are dropped; the export returns that of Open.
            for (int i = 0; i < 4; ++i) {
                if (i)
                    Win::Clock::sleepMs(50);
                vendorCommand(handle, {0x80, 0x05, 0x00, 0x07, 0x01, 0x01, 0x00, 0x00, 0xD2, burns[i][0], burns[i][1]});
            }
            return rc;
        }
        if (set->kind == ZR_TRANSPORT_GIGE) {
            if (set->IsOpened())
                return ZR_OK;
            rewriteGamma(handle);
            return set->Open();
        }
        return ZR_E_BAD_KIND;
    });
}

ZR_API uint32_t ZR_CC_CloseDevice(ZrHandle handle)
{
    return Zr::guarded(__func__, [&]() -> std::uint32_t {
        operate("Close Device Start");
        const auto set = Zr::findHandle(handle);
        if (!set)
            return ZR_E_NULL_HANDLE;
        if (set->kind != ZR_TRANSPORT_USB && set->kind != ZR_TRANSPORT_GIGE)
            return ZR_E_BAD_KIND;
        // The connection is tested through the export, so its log lines appear between Start and
        // End of this one. A lost device is not sent any stop command.
        if (!ZR_CC_IsDeviceConnected(handle)) {
            // Gone: transport and shared-table entry are released all the same.
            if (set->IsOpened())
                set->Close();
            return ZR_OK;
        }
        // The stream is stopped while the set is still open, since the pulse and
        // ZR_CC_StopGrabbing both answer 4098 on a closed one. USB halts the stream directly and
        // pulses; GigE uses the stop export. Failures of either do not keep the set from being
        // closed.
        if (ZR_USB_CameraSet *u = usb(set)) {
            if (u->IsGrabbing()) {
                u->HaltStream();
                pulse(handle);
            }
        } else if (set->IsGrabbing()) {
            ZR_CC_StopGrabbing(handle);
        }
        set->Close();
        operate("Close Device End");
        return ZR_OK;
    });
}

ZR_API bool ZR_CC_IsDeviceConnected(ZrHandle handle)
{
    // The guard deals in 32-bit statuses, so the answer travels as 0 or 1 and is compared with 1
    // at the end. Any other status, such as one standing for an exception, then reads as false; so
    // does an unknown handle.
    return Zr::guarded(__func__, [&]() -> std::uint32_t {
               operate("Is Device Connected Start");
               const auto set = Zr::findHandle(handle);
               if (!set || (set->kind != ZR_TRANSPORT_USB && set->kind != ZR_TRANSPORT_GIGE))
                   return 0;
               const bool connected = set->IsConnected();
               operate("Is Device Connected End");
               return connected ? 1 : 0;
           }) == 1;
}

// Built like ZR_CC_IsDeviceConnected. ZR_CC_SetEnumValue uses it to decide whether the stream has
// to be restarted.
ZR_API bool ZR_CC_IsDeviceGrabbing(ZrHandle handle)
{
    return Zr::guarded(__func__, [&]() -> std::uint32_t {
               operate("Is Device Grabbing Start");
               const auto set = Zr::findHandle(handle);
               if (!set || (set->kind != ZR_TRANSPORT_USB && set->kind != ZR_TRANSPORT_GIGE))
                   return 0;
               const bool grabbing = set->IsGrabbing();
               operate("Is Device Grabbing End");
               return grabbing ? 1 : 0;
           }) == 1;
}

// May be called before the device is opened, so a callback can be in place when the first frame
// arrives. Removing it does need an open set and answers 4098 otherwise; the state callback
// follows the same rule.
ZR_API uint32_t ZR_CC_RegisterImageCallBackEx(ZrHandle handle, ZrImageCallback callback, void *user)
{
    return Zr::guarded(__func__, [&] {
        return onDeliveringSet(handle, "Register Image CallBack Start", "Register Image CallBack End",
                               [&](auto &set) { return set.RegisterImageCallback(callback, user); });
    });
}

ZR_API uint32_t ZR_CC_DeregisterImageCallBackEx(ZrHandle handle)
{
    return Zr::guarded(__func__, [&] {
        return onOpenDeliveringSet(handle, "Deregister Image CallBack Start", "Deregister Image CallBack End",
                                   [](auto &set) { return set.DeregisterImageCallback(); });
    });
}

ZR_API uint32_t ZR_CC_RegisterStateCallBackEx(ZrHandle handle, ZrStateCallback callback, void *user)
{
    return Zr::guarded(__func__, [&] {
        return onDeliveringSet(handle, "Register Device State CallBack Start", "Register Device State CallBack End",
                               [&](auto &set) { return set.RegisterStateCallback(callback, user); });
    });
}

ZR_API uint32_t ZR_CC_DeregisterStateCallBackEx(ZrHandle handle)
{
    return Zr::guarded(__func__, [&] {
        return onOpenDeliveringSet(handle, "Deregister State CallBack Start", "Deregister State CallBack End",
                                   [](auto &set) { return set.DeregisterStateCallback(); });
    });
}

ZR_API uint32_t ZR_CC_StartGrabbing(ZrHandle handle)
{
    return Zr::guarded(__func__, [&] {
        return onOpenSet(handle, "Start Grabbing Start", "Start Grabbing End",
                         [&](const std::shared_ptr<ZR_CC_CameraSet> &set) { return startGrabbing(handle, set); });
    });
}

ZR_API uint32_t ZR_CC_StopGrabbing(ZrHandle handle)
{
    return Zr::guarded(__func__, [&] {
        return onOpenSet(handle, "Stop Grabbing Start", "Stop Grabbing End",
                         [&](const std::shared_ptr<ZR_CC_CameraSet> &set) {
                             if (set->kind != ZR_TRANSPORT_USB && set->kind != ZR_TRANSPORT_GIGE)
                                 return early(ZR_E_BAD_KIND);
                             // The status is kept before the pulse, which therefore cannot change
                             // it. On USB the pulse is sent even when StopGrab fails.
                             const std::uint32_t rc = set->StopGrab();
                             if (usb(set))
                                 pulse(handle);
                             return done(rc);
                         });
    });
}

ZR_API uint32_t ZR_CC_GetOneFrameTimeout(ZrHandle handle, uint8_t **data, uint32_t size, ZrFrameInfo *info,
                                         uint32_t timeoutMs)
{
    // Writes no Start or End line, unlike the exports around it. data and info are passed on
    // without a null check here.
    return Zr::guarded(__func__, [&]() -> std::uint32_t {
        const auto set = Zr::findHandle(handle);
        if (!set)
            return ZR_E_NULL_HANDLE;
        if (!set->IsOpened())
            return ZR_E_NOT_OPENED;
        // The USB call takes neither size nor timeoutMs, so for USB sets both arguments have no
        // effect.
        if (ZR_USB_CameraSet *u = usb(set))
            return u->GrabOneFrame(data, info);
        if (ZR_GIGE_CameraSet *g = gigeSet(set))
            return g->GrabOneFrame(data, timeoutMs, size, info);
        return notDeliveringKind(set);
    });
}

// For USB sets only, like ZR_CC_SetGrabStrategy; the count is not range-checked here but left to
// the set.
ZR_API uint32_t ZR_CC_SetImageNodeNum(ZrHandle handle, uint32_t count)
{
    return Zr::guarded(__func__, [&] {
        return onOpenUsbSet(handle, "Set Image Node Num Start", "Set Image Node Num End",
                            [&](ZR_USB_CameraSet &u) { return u.SetImageNodeNum(count); });
    });
}

ZR_API uint32_t ZR_CC_SetGrabStrategy(ZrHandle handle, uint32_t strategy)
{
    return Zr::guarded(__func__, [&] {
        return onOpenUsbSet(handle, "Set Grab Strategy Start", "Set Grab Strategy End",
                            [&](ZR_USB_CameraSet &u) { return u.SetGrabStrategy(strategy); });
    });
}

ZR_API uint32_t ZR_CC_SoftTrig(ZrHandle handle)
{
    return Zr::guarded(__func__, [&] {
        return onOpenSet(handle, "Soft Trig Start", "Soft Trig End", [&](const std::shared_ptr<ZR_CC_CameraSet> &set) {
            // GigE sets answer 65534 without an End line, even those that deliver frames, because
            // the trigger is a raw USB command.
            if (!usb(set))
                return early(notDeliveringKind(set));
            return done(vendorCommand(handle, {0x80, 0x0E, 0x00, 0x08, 0x00}));
        });
    });
}

ZR_API uint32_t ZR_CC_SetCommandValue(ZrHandle handle, const char *name)
{
    return Zr::guarded(__func__, [&] {
        return onOpenSet(handle, "SetCommandValue:" + shown(name) + ":", "SetCommandValue End:" + shown(name),
                         [&](const std::shared_ptr<ZR_CC_CameraSet> &set) {
                             if (set->kind != ZR_TRANSPORT_USB && set->kind != ZR_TRANSPORT_GIGE)
                                 return early(ZR_E_BAD_KIND);
                             // Runs the export inside this one, so the log shows both pairs of
                             // lines. On GigE the 65534 of ZR_CC_SoftTrig comes back through here,
                             // this time with the outer End line.
                             if (name && std::strcmp(name, "TriggerSoftware") == 0)
                                 return done(ZR_CC_SoftTrig(handle));
                             if (name && set->kind == ZR_TRANSPORT_GIGE &&
                                 (!std::strcmp(name, "UserSetSave") || !std::strcmp(name, "UserSetLoad")))
                                 return done(ZR_E_NOT_SUPPORTED); // the GigE set's user sets
                             // Names not matched above, null included, are answered with ZR_OK and
                             // send nothing.
                             return done(ZR_OK);
                         });
    });
}

} // extern "C"
