#pragma once

// The per-model INI file of the SDK camera plug-ins ("<model>.ini"): auto-
// exposure limits and white-balance values under "setup/". It lives in the
// per-user data folder (a copy shipped beside the program is the first
// default); the program folder is never written. The model name comes from
// the camera (a display name, a network camera's user name): one with a
// separator, ".." or a control character names no file, and the defaults
// stand. Values that do not parse take the defaults; the limits are held to
// the SDK's ranges.

#include <QString>
#include <QVariant>

#include <memory>

class QSettings;

namespace ORVIK {
namespace PLUGIN {

struct CameraModelSettings
{
    int maxExposureUs = 100000; // "setup/maxExpotime", 0 .. 5000000
    int maxGainPercent = 600;   // "setup/maxAgain", 0 .. 65535
    int gains[3] = {0, 0, 0};   // "setup/gain_0" .. "setup/gain_2"
    int temperature = 0;        // "setup/temperature"
    int tint = 0;               // "setup/tint"
};

class CameraModelIni
{
public:
    explicit CameraModelIni(const QString &modelName);
    ~CameraModelIni();
    CameraModelIni(const CameraModelIni &) = delete;
    CameraModelIni &operator=(const CameraModelIni &) = delete;

    // Whether the model name names a file; without one nothing is read or written.
    bool isUsable() const { return m_settings != nullptr; }
    QString path() const { return m_path; }

    CameraModelSettings read() const;
    // Writes one key (nothing without a file).
    void write(const char *key, const QVariant &value);
    // Writes the file to disk.
    void sync();

    // Whether name may name a file in the data folder.
    static bool isSafeFileName(const QString &name);

private:
    QString m_path;
    std::unique_ptr<QSettings> m_settings;
};

} // namespace PLUGIN
} // namespace ORVIK
