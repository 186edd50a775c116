/*
 * Puts a known calibration file at the path the CalibrationManager singleton reports, so a test
 * meets exactly the members it passed in. The file lasts as long as the object, and the static
 * helpers build the JSON pieces that go into it.
 */
#pragma once

#include "calibrationmanager.h"

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

// The program's calibration file for one test: written from the given
// members when made, removed when it goes.
class ScopedCalibrationFile
{
public:
    // The path is the same for every instance, so keep one alive at a time: a second would
    // overwrite the first's content and remove the file when it goes.
    explicit ScopedCalibrationFile(const QJsonObject &content) { write(content); }
    ~ScopedCalibrationFile() { QFile::remove(path()); }
    ScopedCalibrationFile(const ScopedCalibrationFile &) = delete;
    ScopedCalibrationFile &operator=(const ScopedCalibrationFile &) = delete;

    static QString path() { return ORVIK::GLOBAL::CalibrationManager::instance()->filePath(); }
    static bool write(const QJsonObject &content)
    {
        QFile file(path());
        const QByteArray bytes = QJsonDocument(content).toJson();
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
    }

    // {"magnification": m, "holeindex": hole}.
    static QJsonObject objective(double magnification, int hole)
    {
        return QJsonObject{{"magnification", magnification}, {"holeindex", hole}};
    }
    // One scale goes to both axes; the defaults describe a record made without a zoom lens.
    static QJsonObject record(const QString &id, const QString &objectiveName, double objective,
                              double scaleH, const QString &zoomLensName = QStringLiteral("default"),
                              double zoomLens = 1.0)
    {
        return QJsonObject{{"id", id},
                           {"objectiveName", objectiveName},
                           {"objective", objective},
                           {"zoomLensName", zoomLensName},
                           {"zoomLens", zoomLens},
                           {"scale_h", scaleH},
                           {"scale_v", scaleH},
                           {"unit", 3}};
    }
};
