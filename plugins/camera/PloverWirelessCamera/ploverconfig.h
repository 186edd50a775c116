#pragma once

// The camera's configuration file "ploverwifi_camera.config" in the per-user
// data folder (userPath): one JSON object with "ip" (text), "gain", "brightness"
// and "expose" (integers, the host's 0..255 scale), and the optional
// "passwd" (the camera password), "control_port" and "rtsp_port". Members
// the plug-in does not know are kept on every rewrite. The file holds the
// password, so it is written owner-only (0600).

#include <QJsonObject>
#include <QString>

namespace ORVIK {
namespace PLUGIN {

class PloverConfig
{
public:
    static const char *const kFileName;         // "ploverwifi_camera.config"
    static const char *const kDefaultIp;        // "192.168.43.1", without a file
    static const char *const kDefaultPassword;  // "86903"
    static constexpr int kDefaultValue = 50;    // gain, brightness, expose
    static constexpr int kDefaultControlPort = 6789;
    static constexpr int kDefaultRtspPort = 8554;

    // The user's copy of kFileName (userDataFile), first copied from the
    // one beside the program when there is one.
    static QString userPath();

    // Reads path. No file (or one that cannot be opened): the defaults with
    // kDefaultIp. A file that is not a JSON object: the defaults with an
    // empty IP, and the file is kept as ".bak" before the next save. A member
    // that is missing or of the wrong type takes its default ("" for "ip");
    // problems are logged.
    static PloverConfig load(const QString &path);

    // Writes the members indented through a QSaveFile, mode 0600; false
    // (logged) when it cannot be written.
    bool save(const QString &path);

    QString ip;
    int gain = kDefaultValue;
    int brightness = kDefaultValue;
    int expose = kDefaultValue;
    QString password = QString::fromLatin1(kDefaultPassword);
    int controlPort = kDefaultControlPort;
    int rtspPort = kDefaultRtspPort;

private:
    QJsonObject m_read; // the object as read, for members kept on rewrite
    bool m_keepBackup = false;
};

} // namespace PLUGIN
} // namespace ORVIK
