#pragma once

#include "kxdata.h"

#include <QSize>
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
    int mode = 2; // 0 pull, 1 and 2 push
    QSize size = QSize(4, 2);
    ORVIK::GENERAL::image_type type = ORVIK::GENERAL::IMAGE_RGB24;
    int seed = 0;
    int intervalMs = 10;
    int frames = -1; // live frames to send per device; -1 unlimited
    bool stillByCallback = true;
    QSize stillSize = QSize(4, 2);
    int unplugAfter = -1; // a null live frame after this many frames
    int resizeAfter = -1; // the live size changes after this many frames
    QSize resizeTo;
    QString logPath; // absolute; empty: no log file
    bool logFrames = true;
    bool extendedSettings = false;

    QStringList problems;

    bool isPush() const { return mode != 0; }

    // Reads path; relative file names in it (the log) are taken from folder.
    static FakeCamConfig load(const QString &path, const QString &folder);
    static FakeCamConfig fromJson(const QJsonObject &json, const QString &folder);

    static const int kMaxSide = 8192;
};
