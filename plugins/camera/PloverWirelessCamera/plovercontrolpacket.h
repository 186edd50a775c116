#pragma once

// The camera's control protocol on TCP: one compact JSON object per line,
// ended by CR LF, both ways. Pure encode and decode, no I/O.
//
// Lines are formatted by hand, member order as the camera expects it
// ("method" first); QJsonObject would sort the members.

#include <QByteArray>
#include <QString>

class QHostAddress;

namespace ORVIK {
namespace PLUGIN {

class PloverControlPacket
{
public:
    // What a camera line says. Only "getPlayUrlResponse" is acted on.
    struct Reply
    {
        enum Kind {
            Invalid,   // not a JSON object, or a member of the wrong type
            Other,     // a well-formed line of another method
            PlayUrl,   // "getPlayUrlResponse"
        };
        Kind kind = Invalid;
        QString method;
        // PlayUrl: "parameters" missing or empty, so playUrl is unset.
        bool noParameters = false;
        QString playUrl;
        QString problem; // Invalid: why
    };

    // {"method":"getPlayUrl","channelId":1}
    static QByteArray getPlayUrl();
    // {"method":"Apply","passwd":"<password>"}, the password as an escaped
    // JSON string. The camera reads it in clear text.
    static QByteArray apply(const QString &password);
    static QByteArray setAutoExposure(bool on);
    // The host's 0..255 (exposure 0..1024) scale sent as trunc(x / 255 * 100).
    static QByteArray setIntegrationTime(double exposure);
    static QByteArray setBrightness(int brightness);
    static QByteArray setGain(int gain);

    // trunc(x / 255.0 * 100.0), in double precision; NaN gives 0 and values
    // beyond int are clamped.
    static int cameraValue(double hostValue);
    // trunc(x) as an int with the same clamping.
    static int truncToInt(double value);

    // One line without its line end.
    static Reply parseReply(const QByteArray &line);

    // "rtsp://<ip>:<port>/0/main", built as a URL (IPv6 in brackets).
    static QString playUrlFor(const QHostAddress &ip, int port);
    // True when url is an rtsp:// URL whose host is ip and that carries no
    // user info; otherwise why says what is wrong with it.
    static bool isAcceptablePlayUrl(const QString &url, const QHostAddress &ip, QString *why);

private:
    static QByteArray valueLine(const char *method, int value);
};

} // namespace PLUGIN
} // namespace ORVIK
