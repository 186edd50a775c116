/*
 * Keeps a camera model's settings in an INI file named after the model, in the user data location.
 * A model name that isSafeFileName refuses leaves m_settings null; read then returns the defaults,
 * while write and sync do nothing.
 */
#include "cameramodelini.h"

#include "userdatafile.h"

#include <QSettings>

#include <algorithm>
#include <limits>

namespace ORVIK {
namespace PLUGIN {

namespace {

int readInt(const QSettings &s, const char *key, int fallback, qint64 low, qint64 high)
{
    bool ok = false;
    // A missing key or text that is not an integer clears ok and gives the fallback. Clamping
    // happens in 64 bits before narrowing, so an exposure of 9000000 reads as 5000000 rather than
    // wrapping.
    const qint64 v = s.value(QLatin1String(key)).toLongLong(&ok);
    if (!ok)
        return fallback;
    return int(std::clamp(v, low, high));
}

constexpr qint64 kIntMin = std::numeric_limits<int>::min();
constexpr qint64 kIntMax = std::numeric_limits<int>::max();

} // namespace

bool CameraModelIni::isSafeFileName(const QString &name)
{
    // Separators and ".." could lead the path out of its directory; even "a..b" is refused, while
    // "a.b" passes.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name.contains(QLatin1String("..")))
        return false;
    return std::none_of(name.begin(), name.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
}

CameraModelIni::CameraModelIni(const QString &modelName)
{
    if (!isSafeFileName(modelName))
        return;
    const QString file = modelName + QStringLiteral(".ini");
    m_path = GLOBAL::userDataFile(file); // made by the first write unless a default is shipped
    m_settings.reset(new QSettings(m_path, QSettings::IniFormat));
}

CameraModelIni::~CameraModelIni() = default;

CameraModelSettings CameraModelIni::read() const
{
    CameraModelSettings v;
    if (!m_settings)
        return v;
    const QSettings &s = *m_settings;
    v.maxExposureUs = readInt(s, "setup/maxExpotime", v.maxExposureUs, 0, 5000000);
    v.maxGainPercent = readInt(s, "setup/maxAgain", v.maxGainPercent, 0, 65535);
    const char *gainKeys[3] = {"setup/gain_0", "setup/gain_1", "setup/gain_2"};
    for (int i = 0; i < 3; ++i)
        v.gains[i] = readInt(s, gainKeys[i], 0, kIntMin, kIntMax);
    v.temperature = readInt(s, "setup/temperature", 0, kIntMin, kIntMax);
    v.tint = readInt(s, "setup/tint", 0, kIntMin, kIntMax);
    return v;
}

void CameraModelIni::write(const char *key, const QVariant &value)
{
    if (m_settings)
        m_settings->setValue(QLatin1String(key), value);
}

void CameraModelIni::sync()
{
    // QSettings may hold written values in memory; this pushes them to the file and picks up
    // outside changes.
    if (m_settings)
        m_settings->sync();
}

} // namespace PLUGIN
} // namespace ORVIK
