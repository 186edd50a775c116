/*
 * Reads and writes the measure display record inside a JSON file that may hold other members too.
 * load() classifies the content as empty, usable or unusable, and both read() and write() start
 * from that result. Unusable content is backed up before anything replaces it. The small read
 * helpers turn each JSON value into a checked one, so a damaged entry costs that entry and not the
 * whole record.
 */
#include "measureparameterfile.h"

#include "backupcopy.h"
#include "boundedfileread.h"
#include "measureproperty.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QSaveFile>

#include <cmath>
#include <limits>

namespace ORVIK {
namespace UI {

namespace {

const QString kMember = QStringLiteral("measure property");
// The file holds a dozen members; anything much larger is not ours.
constexpr qint64 kMaxFileBytes = 1024 * 1024;

// JSON numbers arrive as doubles, so 12 and 12.0 are accepted and 12.5 is refused. The range is
// checked before the cast, because casting a double that does not fit is undefined. On failure out
// is left untouched.
bool readWhole(const QJsonValue &value, qint64 minimum, qint64 maximum, qint64 *out)
{
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::floor(number) != number || number < double(minimum)
        || number > double(maximum))
        return false;
    *out = qint64(number);
    return true;
}

int readInt(const QJsonObject &member, const char *key, int missing)
{
    qint64 value = 0;
    return readWhole(member.value(QLatin1String(key)), std::numeric_limits<int>::min(),
                     std::numeric_limits<int>::max(), &value)
               ? int(value)
               : missing;
}

int readIndex(const QJsonObject &member, const char *key, int missing = 0)
{
    const int index = readInt(member, key, missing);
    // The upper bound matches lists of five entries: 4 is kept, 5 gives the missing value. A
    // missing value of -1 passes through readInt() and comes out here as -1 again.
    return index >= 0 && index < 5 ? index : missing;
}

bool readBool(const QJsonObject &member, const char *key)
{
    const QJsonValue value = member.value(QLatin1String(key));
    return value.isBool() && value.toBool();
}

QColor readColor(const QJsonObject &member, const char *key)
{
    qint64 word = 0;
    // The color word is read as a signed 32-bit number: -65536 is accepted, while the same bits
    // written unsigned, 4294901760, are out of range and give black.
    if (!readWhole(member.value(QLatin1String(key)), std::numeric_limits<qint32>::min(),
                   std::numeric_limits<qint32>::max(), &word))
        return QColor(0, 0, 0);
    return GENERAL::opaqueColorOfWord(word);
}

} // namespace

// Entries that are absent do not take the values of defaults(): a record holding just "line_size"
// gets a grid size of 0, not 100.
MeasureParameterValues MeasureParameterValues::fromMember(const QJsonObject &member)
{
    MeasureParameterValues values;
    values.showLabel = readBool(member, "show_label");
    values.measureUnit = readIndex(member, "measure_unit", -1);
    values.gridSize = readInt(member, "grid_size", 0);
    values.scaleBarSize = readInt(member, "scalebar_size", 0);
    values.lineSize = readInt(member, "line_size", 0);
    values.lineType = readIndex(member, "line_type");
    values.lineColor = readColor(member, "line_color");
    values.fontSize = readInt(member, "font_size", 0);
    values.fontFamily = member.value(QLatin1String("font_family")).toString();
    values.fontColor = readColor(member, "font_color");
    values.transparent = readInt(member, "transparent", 0);
    values.keepRatio = readBool(member, "keep_ratio");
    return values;
}

// measureUnit and lineType are not set here and keep their initial values, -1 and 0.
MeasureParameterValues MeasureParameterValues::defaults()
{
    MeasureParameterValues values;
    values.showLabel = true;
    values.gridSize = 100;
    values.scaleBarSize = 100;
    values.lineSize = 1;
    values.lineColor = QColor(255, 0, 0);
    values.fontSize = 10;
    values.fontFamily = QStringLiteral("Arial");
    values.fontColor = QColor(255, 255, 255);
    values.transparent = 255;
    values.keepRatio = true;
    return values;
}

MeasureParameterFile::MeasureParameterFile(const QString &path)
    : m_path(path)
{
}

QString MeasureParameterFile::backupPath() const
{
    return GLOBAL::backupCopyPath(m_path);
}

// Tells a failed open from an empty file through opened, as both return Empty; callers must look
// at it. Reason is filled for Unusable, and root is meaningful for Object alone.
MeasureParameterFile::Content MeasureParameterFile::load(QJsonObject *root, QString *reason,
                                                         bool *opened) const
{
    QFile file(m_path);
    *opened = file.open(QIODevice::ReadWrite | QIODevice::Text);
    if (!*opened)
        return Content::Empty;
    QByteArray bytes;
    if (!GLOBAL::readBoundedFile(file, kMaxFileBytes, bytes, *reason))
        return Content::Unusable;
    file.close();
    // Tested before parsing, because the parser reports an error for empty input and a file just
    // created by the open above would then count as unusable.
    if (bytes.isEmpty())
        return Content::Empty;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        *reason = error.errorString();
        return Content::Unusable;
    }
    if (!document.isObject()) {
        *reason = QStringLiteral("the top level is not an object");
        return Content::Unusable;
    }
    *root = document.object();
    // A missing member is fine, but one of another type makes the whole file unusable, since
    // write() could not merge into it.
    if (root->contains(kMember) && !root->value(kMember).isObject()) {
        *reason = QStringLiteral("\"%1\" is not an object").arg(kMember);
        return Content::Unusable;
    }
    return Content::Object;
}

// Fills values for the result Read alone. With Defaults or OpenFailed they stay as passed in, and
// the caller has to supply its own.
MeasureParameterFile::ReadStatus MeasureParameterFile::read(MeasureParameterValues *values,
                                                            QString *notice)
{
    notice->clear();
    QJsonObject root;
    QString reason;
    bool opened = false;
    switch (load(&root, &reason, &opened)) {
    case Content::Empty:
        return opened ? ReadStatus::Defaults : ReadStatus::OpenFailed;
    case Content::Unusable:
        switch (GLOBAL::keepBackupCopy(m_path)) {
        case GLOBAL::BackupCopy::Made:
            *notice = QCoreApplication::translate(
                          "MeasureParameterFile",
                          "The measure property file %1 cannot be used (%2). It is kept as %3; "
                          "the default measure properties are used.")
                          .arg(m_path, reason, backupPath());
            break;
        // A copy kept earlier means no new notice, so the user is not told again at each start.
        case GLOBAL::BackupCopy::AlreadyKept:
            break;
        case GLOBAL::BackupCopy::Failed:
            *notice = QCoreApplication::translate(
                          "MeasureParameterFile",
                          "The measure property file %1 cannot be used (%2) and no copy of it "
                          "could be kept; it is left unchanged.")
                          .arg(m_path, reason);
            break;
        }
        return ReadStatus::Defaults;
    case Content::Object:
        break;
    }
    const QJsonObject member = root.value(kMember).toObject();
    // A missing member and an empty object look the same here, and both mean defaults.
    if (member.isEmpty())
        return ReadStatus::Defaults;
    *values = MeasureParameterValues::fromMember(member);
    return ReadStatus::Read;
}

MeasureParameterFile::WriteStatus MeasureParameterFile::write(const QJsonObject &members)
{
    QJsonObject root;
    QString reason;
    bool opened = false;
    const Content content = load(&root, &reason, &opened);
    // Must come before the content test: a file that could not be opened also reports Empty and
    // would otherwise be taken for a new one.
    if (!opened)
        return WriteStatus::OpenFailed;
    if (content == Content::Unusable) {
        // Without a backup the old content would be lost by the write below, so nothing is
        // written.
        if (GLOBAL::keepBackupCopy(m_path) == GLOBAL::BackupCopy::Failed)
            return WriteStatus::CannotKeep;
        root = QJsonObject();
    }
    // Starts from the stored record and overwrites key by key. With line_size and grid_size
    // stored, writing line_size alone keeps grid_size.
    QJsonObject member = root.value(kMember).toObject();
    for (auto it = members.begin(); it != members.end(); ++it)
        member.insert(it.key(), it.value());
    root.insert(kMember, member);
    const QByteArray bytes = QJsonDocument(root).toJson(QJsonDocument::Indented);
    // QSaveFile writes to a temporary file and replaces the target at commit(), so a failure at
    // any step leaves the old file in place.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text) || file.write(bytes) != bytes.size()
        || !file.commit()) {
        file.cancelWriting();
        return WriteStatus::OpenFailed;
    }
    return WriteStatus::Written;
}

} // namespace UI
} // namespace ORVIK
