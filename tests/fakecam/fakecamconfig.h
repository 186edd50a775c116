#pragma once

#include "kxdata.h"

#include <QList>
#include <QMap>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QVector>
#include <QString>
#include <QStringList>

class QJsonObject;

// The fake camera's behaviour, read from its JSON file (keys in README.md).
// Every key is optional; a missing, unreadable or wrong value keeps the
// default and is reported in problems.
struct FakeCamConfig
{
    QString family = QStringLiteral("FakeCam");
    QStringList devices = {QStringLiteral("Fake A")};
    bool acceptAnyName = false;
    QStringList refuseOpen; // listed devices whose Open answers 0
    int mode = 2; // 0 pull, 1 and 2 push, 3 neither (a mode hosts do not drive)
    QSize size = QSize(4, 2);
    ORVIK::GENERAL::image_type type = ORVIK::GENERAL::IMAGE_RGB24;
    int seed = 0;
    int intervalMs = 10;
    int frames = -1; // live frames to send per device; -1 unlimited
    bool stillByCallback = true;
    bool nullStill = false; // "still": "null": the still callback gets null
    QSize stillSize = QSize(4, 2);
    int unplugAfter = -1; // a null live frame after this many frames
    int resizeAfter = -1; // the live size changes after this many frames
    QSize resizeTo;
    QString logPath; // absolute; empty: no log file
    bool logFrames = true;
    bool extendedSettings = false;
    bool texture = false; // "pattern": "texture" instead of "ramp"
    QVector<QPoint> jitter; // live frame n is shifted by jitter[n % size]
    // "focusBands": n > 0 makes a focus sweep over the texture: frame k is
    // sharp in vertical band k mod n of n and defocused elsewhere.
    int focusBands = 0;
    // "regions": rectangles whose every sample is one value (8-bit; times 257
    // for 16-bit types), drawn over the pattern in order, in live frames and
    // stills.
    struct FillRegion
    {
        QRect rect;
        int value = 0;
    };
    QVector<FillRegion> regions;
    int exInfoAfter = -1; // signal_exInfo(exInfoCode) once after this many frames
    int exInfoCode = 1;
    QMap<QString, int> parameters; // GetParameter answers by name
    QStringList microscopeInfo; // magnification, brightness: sent with the first live frame
    // PreviewList and CaptureList, also the sizes the size setters accept;
    // derived from the frame, still and resize sizes unless set.
    bool hasPreviewSizes = false;
    QList<QSize> previewSizes;
    bool hasCaptureSizes = false;
    QList<QSize> captureSizes;
    int deviceStatus = 1; // GetDeviceStatus of an open device
    double exposeMin = 0.1; // GetExposeRange; SetExposeValue refuses values outside
    double exposeMax = 1000.0;

    QStringList problems;

    bool isPush() const { return mode == 1 || mode == 2; }

    // Reads path; relative file names in it (the log) are taken from folder.
    static FakeCamConfig load(const QString &path, const QString &folder);
    static FakeCamConfig fromJson(const QJsonObject &json, const QString &folder);

    static const int kMaxSide = 8192;
};
