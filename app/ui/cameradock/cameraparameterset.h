#pragma once

#include <QJsonObject>
#include <QPair>
#include <QString>
#include <QStringList>

// One camera parameter set as the three parameter files keep it: a JSON
// object whose keys are the field names below. Switches are written as the
// numbers 0 and 1. Reading is lenient: a missing key or one of another JSON
// type reads 0 (numbers, switches) or "" (strings); integers are truncated
// and bounded to the int range. Exposure is in the camera's unit (ms),
// measurescale in micrometres per pixel.
struct CameraParameterSet
{
    QString cameraName;
    bool bflip = false;
    bool bmirror = false;
    bool autoawb = false;
    int tempTint = 0;
    bool autoae = false;
    double expose = 0.0;
    int brightness = 0;
    int gamma = 0;
    int gain = 0;
    int previewWidth = 0;
    int previewHeight = 0;
    int stillcapWidth = 0;
    int stillcapHeight = 0;
    int wbRed = 0;
    int wbGreen = 0;
    int wbBlue = 0;
    QString objectName;
    QString lensName;
    double measureScale = 0.0;

    // Sets read from this camera name are never applied.
    static const QString kNeverApplied;

    // The automatic set ("gen") and a fluorescence channel's set: 14 keys.
    static const QStringList kBasicKeys;
    // A named set of the Camera Parameter page: the basic keys and WB_*.
    static const QStringList kNamedKeys;
    // The "gen" set of an image parameter file (".ocam"): 20 keys.
    static const QStringList kImageKeys;
    // What rewriting an existing set changes: a fluorescence set keeps its
    // camera_name, an image's set also its WB_* values.
    static const QStringList kBasicUpdateKeys;
    static const QStringList kImageUpdateKeys;

    static CameraParameterSet fromJson(const QJsonObject &set);
    // Writes the listed keys into set; other keys of set stay.
    void writeTo(QJsonObject *set, const QStringList &keys) const;

    bool isNeverApplied() const { return cameraName == kNeverApplied; }

    // The values as they may reach a camera: exposure into range when the
    // range is a usable one (finite, minimum below maximum), gain and
    // brightness 0-255, gamma 0-100. A non-finite exposure stays as it is;
    // appliers skip it.
    CameraParameterSet clampedFor(const QPair<double, double> &exposeRange) const;
};
