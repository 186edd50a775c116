#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <memory>

namespace ORVIK {
namespace GLOBAL {

// The calibration file of the per-user data folder: one JSON object with up to
// three members, "Calibration Table" (array of records), "Objective Info"
// (name -> {"holeindex", "magnification"}) and "Zoom Lens" (name -> number).
//
// A record's "scale_h" is the length of one image pixel in micrometres at the
// record's "objective" and "zoomLens" magnifications; its "unit" only chooses
// the unit the scale is shown in and never changes the value.
//
// Nothing is cached: every call opens the file, so each reader sees what the
// last writer wrote. Called on the GUI thread; creating the instance is
// thread-safe.
class CalibrationManager : public QObject
{
    Q_OBJECT

public:
    // filePath is made absolute against the current folder and fixed.
    explicit CalibrationManager(const QString &filePath, QObject *parent = nullptr);

    // The store over userDataFile("calibration"), found when first asked for
    // (after start-up set the program's identity).
    static std::shared_ptr<CalibrationManager> instance();

    QString filePath() const { return m_filePath; }

    // The top-level object. Empty when the file is missing (it is then created
    // empty) or empty. A file that exists but cannot be understood (not JSON,
    // not an object, too large) is kept as "<file>.bak" and replaced by the
    // installed default (replaceDamagedUserFile), which is read instead;
    // fileReplaced tells it once.
    QJsonObject ReadAll() const;
    // One member of ReadAll, or an empty value when it is missing or of
    // another JSON type.
    QJsonArray GetCalibrationTable() const;
    QJsonObject GetObjectiveInfo() const;
    QJsonObject GetZoomLens() const;

signals:
    // A damaged file was kept and replaced; text tells the user. Emitted in
    // the reading thread.
    void fileReplaced(const QString &text) const;

private:
    QString m_filePath;
};

} // namespace GLOBAL
} // namespace ORVIK
