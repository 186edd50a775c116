#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <functional>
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
//
// A file that cannot be opened is reported to the user through the notice
// the program installs (the shared message box), once per failing call.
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
    // empty), empty, not JSON, not an object or too large; a file that exists
    // but cannot be understood is first kept as "<file>.bak" and logged.
    QJsonObject ReadAll() const;
    // One member of ReadAll, or an empty value when it is missing or of
    // another JSON type.
    QJsonArray GetCalibrationTable() const;
    QJsonObject GetObjectiveInfo() const;
    QJsonObject GetZoomLens() const;

    // Each replaces one member, keeps the others as read, and rewrites the
    // whole file atomically (4-space indents, names sorted). False, with the
    // file unchanged, when it cannot be written, or when it held something
    // that cannot be understood and no copy of it could be kept.
    bool SetCalibrationTable(const QJsonArray &table);
    bool SetObjectiveInfo(const QJsonObject &objectives);
    bool SetZoomLens(const QJsonObject &zoomLenses);

    // Shows a modal warning (title, text). This layer does not link the
    // widgets; the program installs the shared message box here. Without one,
    // notices are logged. GUI thread only.
    using Notice = std::function<void(const QString &title, const QString &text)>;
    static void setNotice(Notice notice);

private:
    enum class ReadState { Read, OpenFailed, Unreadable, UnreadableNotKept };
    QJsonObject read(ReadState *state) const;
    bool writeMember(const QString &name, const QJsonValue &value);

    QString m_filePath;
};

} // namespace GLOBAL
} // namespace ORVIK
