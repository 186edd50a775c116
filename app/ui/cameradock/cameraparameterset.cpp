/*
 * Converts between a JSON object and the typed fields of a parameter set, and bounds the values
 * before they go to a camera. fromJson() reads each field through a helper that replaces a missing
 * or wrongly typed value, so it cannot fail. writeTo() goes the other way, but touches just the
 * keys it is handed; the key lists defined here decide which part of a stored set a caller
 * rewrites.
 */
#include "cameraparameterset.h"

#include <QJsonValue>
#include <QtMath>

#include <algorithm>
#include <climits>

namespace {

// The number is bounded while it is still a double, because converting one outside the int range
// is undefined in C++. The conversion then drops the fraction: 12.9 gives 12, -1.5 gives -1, and
// 1e12 gives 2147483647. A JSON true is not a number and gives 0.
int readInt(const QJsonObject &set, const QString &key)
{
    const QJsonValue value = set.value(key);
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    if (!qIsFinite(number))
        return 0;
    return int(std::clamp(number, double(INT_MIN), double(INT_MAX)));
}

double readDouble(const QJsonObject &set, const QString &key)
{
    const QJsonValue value = set.value(key);
    return value.isDouble() ? value.toDouble() : 0.0;
}

QString readText(const QJsonObject &set, const QString &key)
{
    const QJsonValue value = set.value(key);
    return value.isString() ? value.toString() : QString();
}

// Switches must go out as numbers: readInt() turns a JSON true into 0, so a switch stored as a
// bool would come back as off.
int switchValue(bool on) { return on ? 1 : 0; }

} // namespace

const QString CameraParameterSet::kNeverApplied = QStringLiteral("Orvik HD Wi-Fi Camera");

const QStringList CameraParameterSet::kBasicKeys = {
    QStringLiteral("camera_name"),   QStringLiteral("bflip"),          QStringLiteral("bmirror"),
    QStringLiteral("autoawb"),       QStringLiteral("TempTint"),       QStringLiteral("autoae"),
    QStringLiteral("expose"),        QStringLiteral("brightness"),     QStringLiteral("gamma"),
    QStringLiteral("gain"),          QStringLiteral("preview_width"),  QStringLiteral("preview_height"),
    QStringLiteral("stillcap_width"), QStringLiteral("stillcap_height"),
};

// The lists build on each other and are initialised in the order they stand in this file. Moving
// one above the list it uses would build it from a list that is not yet constructed. Here 14 basic
// keys and 3 more make 17.
const QStringList CameraParameterSet::kNamedKeys =
    CameraParameterSet::kBasicKeys
    + QStringList{QStringLiteral("WB_RED"), QStringLiteral("WB_GREEN"), QStringLiteral("WB_BLUE")};

const QStringList CameraParameterSet::kImageKeys =
    CameraParameterSet::kNamedKeys
    + QStringList{QStringLiteral("objectname"), QStringLiteral("lensname"),
                  QStringLiteral("measurescale")};

// Drops the first entry, so camera_name has to stay at the front of kBasicKeys; 13 keys remain.
const QStringList CameraParameterSet::kBasicUpdateKeys = CameraParameterSet::kBasicKeys.mid(1);

const QStringList CameraParameterSet::kImageUpdateKeys =
    CameraParameterSet::kBasicUpdateKeys
    + QStringList{QStringLiteral("objectname"), QStringLiteral("lensname"),
                  QStringLiteral("measurescale")};

CameraParameterSet CameraParameterSet::fromJson(const QJsonObject &set)
{
    CameraParameterSet s;
    s.cameraName = readText(set, QStringLiteral("camera_name"));
    s.bflip = readInt(set, QStringLiteral("bflip")) != 0;
    s.bmirror = readInt(set, QStringLiteral("bmirror")) != 0;
    s.autoawb = readInt(set, QStringLiteral("autoawb")) != 0;
    s.tempTint = readInt(set, QStringLiteral("TempTint"));
    s.autoae = readInt(set, QStringLiteral("autoae")) != 0;
    s.expose = readDouble(set, QStringLiteral("expose"));
    s.brightness = readInt(set, QStringLiteral("brightness"));
    s.gamma = readInt(set, QStringLiteral("gamma"));
    s.gain = readInt(set, QStringLiteral("gain"));
    s.previewWidth = readInt(set, QStringLiteral("preview_width"));
    s.previewHeight = readInt(set, QStringLiteral("preview_height"));
    s.stillcapWidth = readInt(set, QStringLiteral("stillcap_width"));
    s.stillcapHeight = readInt(set, QStringLiteral("stillcap_height"));
    s.wbRed = readInt(set, QStringLiteral("WB_RED"));
    s.wbGreen = readInt(set, QStringLiteral("WB_GREEN"));
    s.wbBlue = readInt(set, QStringLiteral("WB_BLUE"));
    s.objectName = readText(set, QStringLiteral("objectname"));
    s.lensName = readText(set, QStringLiteral("lensname"));
    s.measureScale = readDouble(set, QStringLiteral("measurescale"));
    return s;
}

void CameraParameterSet::writeTo(QJsonObject *set, const QStringList &keys) const
{
    for (const QString &key : keys) {
        QJsonValue value;
        if (key == QLatin1String("camera_name"))
            value = cameraName;
        else if (key == QLatin1String("bflip"))
            value = switchValue(bflip);
        else if (key == QLatin1String("bmirror"))
            value = switchValue(bmirror);
        else if (key == QLatin1String("autoawb"))
            value = switchValue(autoawb);
        else if (key == QLatin1String("TempTint"))
            value = tempTint;
        else if (key == QLatin1String("autoae"))
            value = switchValue(autoae);
        else if (key == QLatin1String("expose"))
            value = qIsFinite(expose) ? expose : 0.0;
        else if (key == QLatin1String("brightness"))
            value = brightness;
        else if (key == QLatin1String("gamma"))
            value = gamma;
        else if (key == QLatin1String("gain"))
            value = gain;
        else if (key == QLatin1String("preview_width"))
            value = previewWidth;
        else if (key == QLatin1String("preview_height"))
            value = previewHeight;
        else if (key == QLatin1String("stillcap_width"))
            value = stillcapWidth;
        else if (key == QLatin1String("stillcap_height"))
            value = stillcapHeight;
        else if (key == QLatin1String("WB_RED"))
            value = wbRed;
        else if (key == QLatin1String("WB_GREEN"))
            value = wbGreen;
        else if (key == QLatin1String("WB_BLUE"))
            value = wbBlue;
        else if (key == QLatin1String("objectname"))
            value = objectName;
        else if (key == QLatin1String("lensname"))
            value = lensName;
        else if (key == QLatin1String("measurescale"))
            value = qIsFinite(measureScale) ? measureScale : 0.0;
        else
            continue;
        set->insert(key, value);
    }
}

CameraParameterSet CameraParameterSet::clampedFor(const QPair<double, double> &exposeRange) const
{
    CameraParameterSet s = *this;
    const double low = exposeRange.first;
    const double high = exposeRange.second;
    // With a range of 0.5 to 1000, an exposure of 2500 becomes 1000. A range whose ends are equal
    // or reversed is ignored: 0 to 0 would force the exposure to 0, and std::clamp is undefined
    // when the lower bound exceeds the upper.
    if (qIsFinite(s.expose) && qIsFinite(low) && qIsFinite(high) && low < high)
        s.expose = std::clamp(s.expose, low, high);
    s.gain = std::clamp(s.gain, 0, 255);
    s.brightness = std::clamp(s.brightness, 0, 255);
    s.gamma = std::clamp(s.gamma, 0, 100);
    return s;
}
