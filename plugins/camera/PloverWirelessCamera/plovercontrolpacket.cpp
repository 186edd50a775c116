/*
 * Builds the outgoing control lines and checks the incoming ones, keeping no state between calls.
 * The numeric setters meet in valueLine, their values scaled by cameraValue except for the auto
 * exposure flag. The password goes through jsonString, so a quote or line break in it cannot end
 * the line early. parseReply only sorts a line by kind; a play URL it returns still has to pass
 * isAcceptablePlayUrl before use.
 */
#include "plovercontrolpacket.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QUrl>

#include <climits>
#include <cmath>

namespace ORVIK {
namespace PLUGIN {

namespace {

const QByteArray kLineEnd("\r\n");

// The text as a JSON string literal, quotes included.
QByteArray jsonString(const QString &text)
{
    // QJsonDocument takes only an object or an array at the top, so the text is wrapped in a
    // one-element array and the two bracket bytes are cut off again.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2); // ["..."] -> "..."
}

} // namespace

QByteArray PloverControlPacket::getPlayUrl()
{
    return QByteArrayLiteral("{\"method\":\"getPlayUrl\",\"channelId\":1}") + kLineEnd;
}

QByteArray PloverControlPacket::apply(const QString &password)
{
    return QByteArrayLiteral("{\"method\":\"Apply\",\"passwd\":") + jsonString(password) + '}' +
           kLineEnd;
}

QByteArray PloverControlPacket::valueLine(const char *method, int value)
{
    return QByteArrayLiteral("{\"method\":\"") + method + QByteArrayLiteral("\",\"value\":") +
           QByteArray::number(value) + '}' + kLineEnd;
}

QByteArray PloverControlPacket::setAutoExposure(bool on)
{
    return valueLine("setAutoExposure", on ? 1 : 0);
}

QByteArray PloverControlPacket::setIntegrationTime(double exposure)
{
    return valueLine("setIntegrationTime", cameraValue(exposure));
}

QByteArray PloverControlPacket::setBrightness(int brightness)
{
    return valueLine("setBrightness", cameraValue(brightness));
}

QByteArray PloverControlPacket::setGain(int gain)
{
    return valueLine("setGain", cameraValue(gain));
}

int PloverControlPacket::truncToInt(double value)
{
    // NaN compares false with everything, so it must be caught before the range checks; converting
    // it, or a value outside int, to int is undefined.
    if (std::isnan(value))
        return 0;
    if (value >= double(INT_MAX))
        return INT_MAX;
    if (value <= double(INT_MIN))
        return INT_MIN;
    return int(std::trunc(value));
}

int PloverControlPacket::cameraValue(double hostValue)
{
    // 255 gives 100 and 50 gives 19 (19.6 cut). Nothing limits the result to 100.
    return truncToInt(hostValue / 255.0 * 100.0);
}

PloverControlPacket::Reply PloverControlPacket::parseReply(const QByteArray &line)
{
    // Starts as Invalid, so an early return only has to fill in problem; kind changes once the
    // checks for it have passed.
    Reply reply;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError) {
        reply.problem = QStringLiteral("not JSON: %1 at %2").arg(error.errorString()).arg(error.offset);
        return reply;
    }
    if (!document.isObject()) {
        reply.problem = QStringLiteral("not a JSON object");
        return reply;
    }
    const QJsonObject root = document.object();
    const QJsonValue method = root.value(QStringLiteral("method"));
    if (!method.isString()) {
        reply.problem = QStringLiteral("\"method\" is not a text");
        return reply;
    }
    reply.method = method.toString();
    if (reply.method != QLatin1String("getPlayUrlResponse")) {
        reply.kind = Reply::Other;
        return reply;
    }
    const QJsonValue parameters = root.value(QStringLiteral("parameters"));
    // Missing, null and {} are taken alike. This test has to come before the type check below,
    // which would report the first two as a wrong type.
    if (parameters.isUndefined() || parameters.isNull() ||
        (parameters.isObject() && parameters.toObject().isEmpty())) {
        reply.kind = Reply::PlayUrl;
        reply.noParameters = true;
        return reply;
    }
    if (!parameters.isObject()) {
        reply.problem = QStringLiteral("\"parameters\" is not an object");
        return reply;
    }
    const QJsonValue url = parameters.toObject().value(QStringLiteral("playUrl"));
    if (!url.isString()) {
        reply.problem = QStringLiteral("\"playUrl\" is not a text");
        return reply;
    }
    reply.kind = Reply::PlayUrl;
    reply.playUrl = url.toString();
    return reply;
}

QString PloverControlPacket::playUrlFor(const QHostAddress &ip, int port)
{
    QUrl url;
    url.setScheme(QStringLiteral("rtsp"));
    url.setHost(ip.toString());
    url.setPort(port);
    url.setPath(QStringLiteral("/0/main"));
    return url.toString(QUrl::FullyEncoded);
}

bool PloverControlPacket::isAcceptablePlayUrl(const QString &text, const QHostAddress &ip,
                                              QString *why)
{
    auto refuse = [why](const QString &reason) {
        if (why)
            *why = reason;
        return false;
    };
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return refuse(QStringLiteral("not a URL"));
    if (url.scheme() != QLatin1String("rtsp"))
        return refuse(QStringLiteral("scheme is not rtsp"));
    // The text is searched as well, so an '@' with nothing before it, or one in the path, is
    // refused too.
    if (!url.userInfo().isEmpty() || text.contains(QLatin1Char('@')))
        return refuse(QStringLiteral("carries user info"));
    // A host name does not parse as an address and gives a null host, so no name is ever looked
    // up.
    const QHostAddress host(url.host());
    if (host.isNull() || !host.isEqual(ip))
        return refuse(QStringLiteral("host is not the camera's address"));
    return true;
}

} // namespace PLUGIN
} // namespace ORVIK
