#pragma once

// "wifi_camera.config" in the per-user data folder (userPath): one JSON
// object with "ip" and twelve integers. Without a file the address is
// "192.168.7.1" and the bit rate 6144; a key the file lacks reads "" for
// "ip", 0 for "bitrate" and the default otherwise, so a file that is not a
// JSON object reads like "{}" (and is kept as ".bak").

#include <QString>

namespace ORVIK {
namespace PLUGIN {

struct AirlinkConfig
{
    static const char *const kFileName; // "wifi_camera.config"
    static const char *const kDefaultIp; // "192.168.7.1"
    static constexpr int kDefaultBitRate = 6144;

    static QString userPath();
    // Reads path; problems are logged, a damaged file is kept as ".bak".
    static AirlinkConfig load(const QString &path);
    // Writes the thirteen keys, indented, through a QSaveFile; false (logged)
    // when it cannot be written, the values then stay in memory only.
    bool save(const QString &path) const;

    QString ip = QString::fromLatin1(kDefaultIp);
    int bitRate = kDefaultBitRate;
    int gainB = 2047;
    int gainGb = 2047;
    int gainGr = 2047;
    int gainR = 2047;
    int brightness = 50;
    int contrast = 50;
    int saturation = 50;
    int hue = 50;
    int autoExpose = 0;
    int gain = 1;
    int shutterTime = 10;
};

// The login user name and password (the host's settings "airlinkcam/username"
// and "airlinkcam/passwd", defaults "vesko" and "807391") and the link's own
// session value (its "session" setting, default "807391"). Never logged.
struct AirlinkSettings
{
    static AirlinkSettings read();
    QString user;
    QString password;
    QString session;
};

} // namespace PLUGIN
} // namespace ORVIK
