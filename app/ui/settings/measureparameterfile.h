#pragma once

#include <QColor>
#include <QJsonObject>
#include <QString>

namespace ORVIK {
namespace UI {

// The "measure property" member of the measure parameter file as read. A
// member that is missing, of the wrong JSON type, not a whole number in the
// 32-bit range, or an entry index outside 0-4 reads as the value given here;
// measureUnit is then -1 (none stored: the unit already chosen stands).
struct MeasureParameterValues
{
    bool showLabel = false;
    int measureUnit = -1; // entry index of the unit list, -1 none stored
    int gridSize = 0;
    int scaleBarSize = 0;
    int lineSize = 0;
    int lineType = 0; // entry index of the line-type list
    QColor lineColor = QColor(0, 0, 0);
    int fontSize = 0;
    QString fontFamily;
    QColor fontColor = QColor(0, 0, 0);
    int transparent = 0;
    bool keepRatio = false;

    static MeasureParameterValues fromMember(const QJsonObject &member);
    // What an unusable file, or one without the member, loads as.
    static MeasureParameterValues defaults();
};

// The measure parameter file: a JSON object whose member "measure property"
// holds the measure display record. Writes are atomic; a file that exists
// but cannot be used is copied to "<path>.bak" before it is replaced. GUI
// thread (no locking).
class MeasureParameterFile
{
public:
    explicit MeasureParameterFile(const QString &path);

    enum class ReadStatus {
        Read,       // values hold the member
        Defaults,   // empty or new file, unusable content, no or empty member
        OpenFailed, // the file can be neither opened nor created
    };
    // Opens the file read-write (a missing file is created empty). notice
    // gets the text to tell the user when unusable content was kept as the
    // backup copy now; it stays empty when nothing is to be told.
    ReadStatus read(MeasureParameterValues *values, QString *notice);

    enum class WriteStatus {
        Written,
        OpenFailed,  // cannot open or commit: the old file stays
        CannotKeep,  // unusable content that could not be backed up: left as it is
    };
    // Sets members inside "measure property", keeping its other members and
    // the other root members; unusable content is replaced by a new document.
    WriteStatus write(const QJsonObject &members);

    QString path() const { return m_path; }
    QString backupPath() const;

private:
    enum class Content { Empty, Object, Unusable };
    Content load(QJsonObject *root, QString *reason, bool *opened) const;

    QString m_path;
};

} // namespace UI
} // namespace ORVIK
