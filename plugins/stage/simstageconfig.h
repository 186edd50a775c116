#pragma once

#include "simaxis.h"

#include <QMap>
#include <QString>
#include <QStringList>

class QJsonObject;

// What a simulated stage or turret plug-in does, read from the JSON file
// beside its library (README.md lists the keys). Every key is optional; a
// missing, unreadable or wrong value keeps the default and is reported in
// problems.
struct SimStageConfig
{
    QString name;
    int devices = 1;          // ValidDeviceCount
    bool openResult = true;   // what Open answers
    bool ready = true;        // IsReady (XY)
    bool manualClock = false; // "clock": "manual" or "real"
    QString logPath;          // absolute; empty: call log in memory only
    bool logQueries = false;  // also log Get*, IsReady, GetName, ValidDeviceCount
    QMap<QString, SimAxis::Limits> axes; // by axis name ("x", "y", "z")
    QStringList panels;       // turret: panel titles
    int hang = 0;             // "hangWaitForMove": 0 off, 1 until Stop, 2 until released

    QStringList problems;

    // Reads path; a relative log path is taken from folder. axisNames are the
    // axes this plug-in has (each gets default limits unless configured).
    static SimStageConfig load(const QString &path, const QString &folder,
                               const QString &defaultName, const QStringList &axisNames);
    static SimStageConfig fromJson(const QJsonObject &json, const QString &folder,
                                   const QString &defaultName, const QStringList &axisNames);
};
