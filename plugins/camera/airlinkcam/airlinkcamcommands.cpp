// The camera settings behind ICamera: one JSON request each.

#include "airlinkcamplugin.h"

#include "airlinkrequest.h"
#include "q_link.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

namespace ORVIK {
namespace PLUGIN {

namespace {

// Both sizes are 4:3. The larger one is offered to the host but never requested: CaptureList()
// adds it beside the smaller one, and SetCurrentCaptureSize() asks the camera for the smaller one
// in its place.
const QSize kCameraLargestStill(2592, 1944);
const QSize kScaledStill(4608, 3456);

// The fallback also applies to a member of the wrong type, such as a number sent as text, so
// callers need no type check of their own.
int intMember(const QJsonObject &object, const char *name, int missing)
{
    return object.value(QLatin1String(name)).toInt(missing);
}

QSize sizeOf(const QJsonValue &value)
{
    // Starting from 0 means that whatever parseSizeText() leaves unset stays 0. A value that is
    // not a string is parsed as empty text.
    int width = 0;
    int height = 0;
    parseSizeText(value.toString(), &width, &height);
    return QSize(width, height);
}

// The base of the parameter objects here; callers add their own members to the returned copy.
AirlinkObject channel()
{
    AirlinkObject params;
    params.add("chnn", 0);
    return params;
}

// The callers use index 0 for the preview stream and 64 for stills.
AirlinkObject stream(int index)
{
    AirlinkObject params = channel();
    params.add("idx", index);
    return params;
}

} // namespace

// Sends one command and, if member is given, returns the part of the reply filed under the
// command's name. The status describes the exchange alone; a "code" inside the reply is for the
// caller to check. After a failure *member is an empty object, so reads from it yield their
// fallbacks.
int AirlinkcamPlugin::ask(DeviceHandle handle, const char *command, const AirlinkObject &params, bool session,
                          QJsonObject *member) const
{
    // Nothing is sent for a handle that is not open.
    if (!device(handle)) {
        if (member)
            *member = QJsonObject();
        return Q_LINK_FAILED;
    }
    const QString name = QString::fromLatin1(command);
    const QByteArray request = AirlinkRequest::command(name, &params, session ? &m_settings.session : nullptr);
    QByteArray reply;
    // Without a member to fill, no reply buffer is passed, so setters learn just the exchange
    // status.
    const int status = AirlinkRequest::exchange(int(handle), request, member ? &reply : nullptr);
    if (status != Q_LINK_OK)
        qDebug("AirlinkcamPlugin: %s on %d gave %d", command, int(handle), status);
    if (member)
        *member = status == Q_LINK_OK ? AirlinkRequest::replyMember(reply, name) : QJsonObject();
    return status;
}

QList<QSize> AirlinkcamPlugin::PreviewList(DeviceHandle handle)
{
    QJsonObject member;
    QList<QSize> sizes;
    // A reply without "code" counts as success. A failure and a camera that lists no sizes both
    // give an empty list.
    if (ask(handle, "stream", stream(0), false, &member) != Q_LINK_OK || intMember(member, "code", 0) != 0)
        return sizes;
    for (const QJsonValue &entry : member.value(QStringLiteral("range")).toObject().value(QStringLiteral("wh")).toArray())
        sizes.append(sizeOf(entry));
    return sizes;
}

QList<QSize> AirlinkcamPlugin::CaptureList(DeviceHandle handle)
{
    QList<QSize> sizes;
    QElapsedTimer timer;
    timer.start();
    QByteArray reply;
    // This reply is only logged, but the exchange has to succeed: otherwise the list is empty and
    // the still sizes are not requested.
    if (AirlinkRequest::exchange(int(handle), AirlinkRequest::command(QStringLiteral("system"), nullptr), &reply)
        != Q_LINK_OK)
        return sizes;
    qDebug() << "get system info time" << timer.elapsed() << "ms" << reply;
    QJsonObject member;
    if (ask(handle, "stream_pic", stream(64), false, &member) != Q_LINK_OK || intMember(member, "code", 0) != 0)
        return sizes;
    for (const QJsonValue &entry : member.value(QStringLiteral("range")).toObject().value(QStringLiteral("wh")).toArray()) {
        const QSize size = sizeOf(entry);
        sizes.append(size);
        // The extra size follows directly after its source: 2592x1944, 1920x1080 becomes
        // 2592x1944, 4608x3456, 1920x1080.
        if (size == kCameraLargestStill)
            sizes.append(kScaledStill);
    }
    return sizes;
}

bool AirlinkcamPlugin::SetCurrentPreviewSize(DeviceHandle handle, const QSize &size)
{
    if (!device(handle))
        return false;
    // Only the size and the bit rate vary; the remaining stream settings are fixed and sent again
    // with each size change.
    AirlinkObject params = stream(0);
    params.add("fmt", "h264").add("rc_mode", "cbr")
        .add("wh", QString::fromLatin1(sizeText(size.width(), size.height())))
        .add("quality", "high").add("frame_rate", 25).add("bitrate", m_config.bitRate).add("i_interval", 30);
    return ask(handle, "set_stream", params, true) == Q_LINK_OK;
}

bool AirlinkcamPlugin::SetCurrentCaptureSize(DeviceHandle handle, const QSize &size)
{
    AirlinkDevice *record = device(handle);
    if (!record)
        return false;
    // The host's size is recorded before the camera is asked, so GetCurrentCaptureIndex() reports
    // it even if the request fails. It also keeps 4608 x 3456, which the request below replaces
    // with 2592 x 1944.
    record->stillWidth = size.width();
    record->stillHeight = size.height();
    const QSize requested = size == kScaledStill ? kCameraLargestStill : size;
    AirlinkObject params = stream(64);
    params.add("fmt", "jpeg").add("wh", QString::fromLatin1(sizeText(requested.width(), requested.height())))
        .add("quality", "high").add("i_interval", 333);
    return ask(handle, "set_stream_pic", params, true) == Q_LINK_OK;
}

QSize AirlinkcamPlugin::GetCurrentPreviewIndex(DeviceHandle handle)
{
    // A handle that is not open gives an invalid QSize (-1 x -1), while a camera that does not
    // answer gives 0 x 0.
    if (!device(handle))
        return QSize();
    QJsonObject member;
    if (ask(handle, "stream", stream(0), true, &member) != Q_LINK_OK)
        return QSize(0, 0);
    QSize size = sizeOf(member.value(QStringLiteral("wh")));
    // Each side is replaced on its own, so a reported 2592 x 1944 is returned as 4608 x 3456.
    if (size.width() == kCameraLargestStill.width())
        size.setWidth(kScaledStill.width());
    if (size.height() == kCameraLargestStill.height())
        size.setHeight(kScaledStill.height());
    return size;
}

QSize AirlinkcamPlugin::GetCurrentCaptureIndex(DeviceHandle handle)
{
    QJsonObject member;
    QSize size(0, 0);
    if (ask(handle, "stream_pic", stream(64), true, &member) == Q_LINK_OK)
        size = sizeOf(member.value(QStringLiteral("wh")));
    // For an open device the recorded size takes precedence, since the camera knows nothing of the
    // 4608 x 3456 choice. A handle that is not open gives 0 x 0, because ask() fails for it as
    // well.
    if (const AirlinkDevice *record = device(handle))
        size = QSize(record->stillWidth, record->stillHeight);
    return size;
}

bool AirlinkcamPlugin::IsAutoExpose(DeviceHandle handle)
{
    QJsonObject member;
    // No answer counts as automatic, and so does a reply without "expo_type", since 0 is the
    // automatic mode.
    if (ask(handle, "img_meexposure", channel(), true, &member) != Q_LINK_OK)
        return true;
    return intMember(member, "expo_type", 0) == 0;
}

// Mode, gain and shutter time travel in one command, taken from m_config. Callers therefore update
// m_config first, and a change to one value sends the other two again as they are stored.
bool AirlinkcamPlugin::sendExposure(DeviceHandle handle)
{
    AirlinkObject params = channel();
    params.add("expo_type", m_config.autoExpose).add("a_gain", m_config.gain).add("shuttertime", m_config.shutterTime);
    return ask(handle, "set_img_meexposure", params, true) == Q_LINK_OK;
}

bool AirlinkcamPlugin::SetAutoExpose(DeviceHandle handle, bool on)
{
    qDebug() << "SetAutoExpose 1" << m_config.shutterTime << "val" << on;
    // The stored value is the camera's expo_type, which runs opposite to the flag: 0 is automatic,
    // 1 is manual.
    m_config.autoExpose = on ? 0 : 1;
    // Switching on rereads the current values and the ranges. This has to come before the test
    // below, because it may change m_shutterMax.
    if (on)
        LoadExposureInfo(handle);
    qDebug() << "SetAutoExpose 2" << m_config.shutterTime << "val" << on;
    // With a shutter limit above 900, the stored shutter time and gain are replaced by those
    // info_img_ae reports, in both directions of the switch. sendExposure() then sends these
    // values.
    if (m_shutterMax > 900)
        LoadAutoExposureInfo(handle);
    SaveCameraConfig();
    if (!device(handle))
        return false;
    return sendExposure(handle);
}

// Answers from the stored settings without asking the camera, so the value is as recent as the
// last load or set.
double AirlinkcamPlugin::GetExposeValue(DeviceHandle)
{
    qDebug() << "GetExposeValue" << m_config.shutterTime << "max_shutter" << m_shutterMax;
    return double(m_config.shutterTime);
}

bool AirlinkcamPlugin::SetExposeValue(DeviceHandle handle, double value)
{
    qDebug() << "SetExposeValue " << m_config.shutterTime << "val" << value << "max_shutter" << m_shutterMax
             << "min_gain" << m_gainMin << "max_gain" << m_gainMax;
    // The fraction is cut off: 12.7 is stored as 12. The setting is stored and SaveCameraConfig()
    // called even when the handle is not open; only the sending is skipped.
    m_config.shutterTime = int(value);
    SaveCameraConfig();
    if (!device(handle))
        return false;
    return sendExposure(handle);
}

QPair<double, double> AirlinkcamPlugin::GetExposeRange(DeviceHandle)
{
    // These are the stored limits, which LoadExposureInfo() fills from the camera's reply; no
    // request is made here.
    return {double(m_shutterMin), double(m_shutterMax)};
}

bool AirlinkcamPlugin::SetTargetBrightness(DeviceHandle handle, int target)
{
    // GetImageParam() and SetImageParam() use this same field for "bright", so a target set here
    // is also what the next SetImageParam() sends, unless GetImageParam() overwrites it first.
    m_config.brightness = target;
    SaveCameraConfig();
    if (!device(handle))
        return false;
    AirlinkObject params = channel();
    params.add("compensation", target);
    return ask(handle, "set_img_exposure", params, true) == Q_LINK_OK;
}

int AirlinkcamPlugin::GetTargetBrightness(DeviceHandle handle)
{
    QJsonObject member;
    if (ask(handle, "img_exposure", channel(), true, &member) != Q_LINK_OK)
        return 0;
    // The cast keeps the low 16 bits, so the result lies between 0 and 65535. A failed request
    // gives 0.
    return int(quint16(intMember(member, "compensation", 0)));
}

bool AirlinkcamPlugin::SetGain(DeviceHandle handle, int gain)
{
    // Maps the host's 0 to 255 scale onto the camera's gain range. With a range of 1 to 16, gain
    // 128 gives 128 * 15 / 255 + 1 = 8.53, stored as 8. The clamp below catches host values
    // outside the scale.
    const float scaled = float(gain * (m_gainMax - m_gainMin)) / 255.0f + float(m_gainMin);
    m_config.gain = std::min(std::max(int(scaled), m_gainMin), m_gainMax);
    // The shutter time is brought into its range too, because sendExposure() sends it along with
    // the gain.
    m_config.shutterTime = std::min(std::max(m_config.shutterTime, m_shutterMin), m_shutterMax);
    SaveCameraConfig();
    if (!device(handle))
        return false;
    return sendExposure(handle);
}

int AirlinkcamPlugin::GetGain(DeviceHandle handle)
{
    // An empty range (never read, or min = max) has no position on the scale.
    if (!device(handle) || m_gainMax == m_gainMin)
        return 0;
    // The inverse of SetGain(), cut to a whole number, so a round trip can come back lower: with
    // the range 1 to 16, a host gain of 128 is stored as 8 and read back as 7 * 255 / 15 = 119.
    return int(float(m_config.gain - m_gainMin) * 255.0f / float(m_gainMax - m_gainMin));
}

bool AirlinkcamPlugin::IsAutoWhiteBalance(DeviceHandle handle)
{
    QJsonObject member;
    // No answer counts as manual here, unlike IsAutoExpose(), which then reports automatic.
    if (ask(handle, "img_awb", channel(), true, &member) != Q_LINK_OK)
        return false;
    return member.value(QStringLiteral("awb")).toString() == QLatin1String("auto");
}

bool AirlinkcamPlugin::SetAutoWhiteBalance(DeviceHandle handle, bool on)
{
    SaveCameraConfig();
    AirlinkObject params = channel();
    // Only the mode is sent; SetWhiteBalanceGains() is the call that sends manual mode together
    // with the four gains.
    params.add("awb", on ? "auto" : "manual");
    return ask(handle, "set_img_awb", params, true) == Q_LINK_OK;
}

// The camera takes both flags in one command, so the current pair is read first and the requested
// flag is laid over it. A null pointer means "leave this flag alone". With flip on and mirror off,
// SetMirror(true) sends both as true.
void AirlinkcamPlugin::sendMirrorFlip(DeviceHandle handle, const bool *flip, const bool *mirror)
{
    QJsonObject member;
    if (ask(handle, "img_mirror_flip", channel(), true, &member) == Q_LINK_OK) {
        m_lastFlip = member.value(QStringLiteral("flip")).toBool();
        m_lastMirror = member.value(QStringLiteral("mirror")).toBool();
    }
    // Unanswered: the other flag's last known value (false at first).
    if (flip)
        m_lastFlip = *flip;
    // The overrides have to follow the read, or the camera's old value would replace the requested
    // one.
    if (mirror)
        m_lastMirror = *mirror;
    AirlinkObject params = channel();
    params.add("flip", m_lastFlip).add("mirror", m_lastMirror);
    qDebug() << "flip and mirror info:" << params.toJson();
    ask(handle, "set_img_mirror_flip", params, true);
}

void AirlinkcamPlugin::SetMirror(DeviceHandle handle, bool mirror)
{
    sendMirrorFlip(handle, nullptr, &mirror);
}

void AirlinkcamPlugin::SetFlip(DeviceHandle handle, bool flip)
{
    sendMirrorFlip(handle, &flip, nullptr);
}

// Refreshes shutter time, gain and both ranges in m_config and the members, replacing a value set
// by hand. On a failed exchange the stored values are left as they were.
int AirlinkcamPlugin::LoadExposureInfo(DeviceHandle handle)
{
    QByteArray reply;
    const AirlinkObject params = channel();
    const int status = AirlinkRequest::exchange(
        int(handle), AirlinkRequest::command(QStringLiteral("img_meexposure"), &params, &m_settings.session), &reply);
    qDebug() << "GetExporeRange" << status << "p_res" << reply;
    if (status != Q_LINK_OK)
        return status;
    const QJsonObject member = AirlinkRequest::replyMember(reply, QStringLiteral("img_meexposure"));
    m_config.shutterTime = intMember(member, "shuttertime", 1);
    m_config.gain = intMember(member, "a_gain", 1);
    const QJsonObject range = member.value(QStringLiteral("range")).toObject();
    const QJsonObject gainRange = range.value(QStringLiteral("a_gain")).toObject();
    const QJsonObject shutterRange = range.value(QStringLiteral("shuttertime")).toObject();
    // A reply without a range gives 0 to 0, which GetGain() treats as an empty scale.
    m_gainMin = intMember(gainRange, "min", 0);
    m_gainMax = intMember(gainRange, "max", 0);
    m_shutterMin = intMember(shutterRange, "min", 0);
    m_shutterMax = intMember(shutterRange, "max", 0);
    return status;
}

// Overwrites just the shutter time and gain; the ranges from LoadExposureInfo() stay. A member
// absent from the reply is stored as 0, whereas LoadExposureInfo() falls back to 1.
int AirlinkcamPlugin::LoadAutoExposureInfo(DeviceHandle handle)
{
    QByteArray reply;
    const AirlinkObject params = channel();
    const int status = AirlinkRequest::exchange(
        int(handle), AirlinkRequest::command(QStringLiteral("info_img_ae"), &params, &m_settings.session), &reply);
    if (status != Q_LINK_OK)
        return status;
    qDebug() << "info_img_ae" << reply;
    const QJsonObject member = AirlinkRequest::replyMember(reply, QStringLiteral("info_img_ae"));
    m_config.shutterTime = intMember(member, "shuttertime", 0);
    m_config.gain = intMember(member, "a_gain", 0);
    qDebug() << "shuttertime" << m_config.shutterTime << "a_gain" << m_config.gain;
    return status;
}

// Copies the camera's present gains into m_config, where SetWhiteBalanceGains() picks them up;
// calling the two in turn fixes the current balance as manual. A failed request leaves the old
// gains. Both return the link status, not a bool.
int AirlinkcamPlugin::GetWhiteBalanceGains(DeviceHandle handle)
{
    QJsonObject member;
    const int status = ask(handle, "info_img_awb", channel(), true, &member);
    if (status == Q_LINK_OK) {
        m_config.gainB = intMember(member, "b", 0);
        m_config.gainGb = intMember(member, "gb", 0);
        m_config.gainGr = intMember(member, "gr", 0);
        m_config.gainR = intMember(member, "r", 0);
    }
    return status;
}

int AirlinkcamPlugin::SetWhiteBalanceGains(DeviceHandle handle)
{
    AirlinkObject params = channel();
    // The gains come from m_config, so they need to be loaded or set before this call.
    params.add("awb", "manual").add("b", m_config.gainB).add("gb", m_config.gainGb).add("gr", m_config.gainGr)
        .add("r", m_config.gainR);
    return ask(handle, "set_img_awb", params, true);
}

int AirlinkcamPlugin::GetImageParam(DeviceHandle handle)
{
    QJsonObject member;
    const int status = ask(handle, "image", channel(), true, &member);
    if (status == Q_LINK_OK) {
        // Each value is replaced once the camera has answered, and one absent from the reply
        // becomes 0.
        m_config.brightness = intMember(member, "bright", 0);
        m_config.contrast = intMember(member, "contrast", 0);
        m_config.saturation = intMember(member, "saturation", 0);
        m_config.hue = intMember(member, "hue", 0);
    }
    return status;
}

// The four values go out together, so a caller that changes one needs the other three up to date
// in m_config, for example through GetImageParam(); stale ones would overwrite the camera's
// settings.
int AirlinkcamPlugin::SetImageParam(DeviceHandle handle)
{
    AirlinkObject params = channel();
    params.add("bright", m_config.brightness).add("contrast", m_config.contrast)
        .add("saturation", m_config.saturation).add("hue", m_config.hue);
    qDebug() << "set color param:" << params.toJson();
    return ask(handle, "set_image", params, true);
}

} // namespace PLUGIN
} // namespace ORVIK
