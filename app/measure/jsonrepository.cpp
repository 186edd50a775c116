/*
 * Moves annotations and groups between an AnnotationList and a JSON file. Reading goes from read
 * through readObject, which handles the bytes and the parsing, to load and fill, which rebuild the
 * list. Saving first checks whether the file already there would load, keeps a copy if not, and
 * then writes the object built by toJson. Both directions use namesOnlyDefinedGroups, so a save
 * judges an old file by the same rule as a load. The loaded scale goes to the shared annotation
 * settings, also when a load fails.
 */
#include "jsonrepository.h"

#include "annotation.h"
#include "annotationgroup.h"
#include "annotationlist.h"
#include "annotationsettings.h"
#include "backupcopy.h"
#include "boundedfileread.h"
#include "measuresettingssource.h"
#include "shapetypes.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QSet>

#include <cmath>
#include <new>

namespace {

const QString kGroups = QStringLiteral("Groups");
const QString kScale = QStringLiteral("Scale");
const QString kShapes = QStringLiteral("Shapes");
const QString kColor = QStringLiteral("Color");
const QString kCoordinates = QStringLiteral("Coordinates");
const QString kName = QStringLiteral("Name");
const QString kPartOfGroup = QStringLiteral("PartOfGroup");
const QString kType = QStringLiteral("Type");
const QString kTypeString = QStringLiteral("TypeString");
const QString kVariant = QStringLiteral("Variant");
const QString kNone = QStringLiteral("None");

// A colour name as the file writes it, or an SVG name. Hexadecimal forms
// wider than 32-bit ARGB ("#rrrgggbbb", "#rrrrggggbbbb") and anything
// unparsable give an invalid colour.
QColor readColor(const QJsonValue &value)
{
    const QString text = value.toString();
    // The sizes include the '#', so 3, 6 and 8 digits pass. QColor itself would also accept 9 and
    // 12 digits, which is why the length is tested first.
    if (text.startsWith(QLatin1Char('#')) && text.size() != 4 && text.size() != 7 && text.size() != 9)
        return QColor();
    if (!QColor::isValidColor(text))
        return QColor();
    return QColor(text);
}

double readCoordinate(const QJsonValue &value, double factor)
{
    const double v = value.toDouble() * factor;
    // A value that is no number reads as 0, and a product that overflows, such as 1e308 times 10,
    // becomes 0 as well. The pair keeps its place, so later x and y values do not shift.
    return std::isfinite(v) ? v : 0.0;
}

void clear(AnnotationList &list)
{
    list.clearAnnotations();
    list.clearGroups();
}

// The one reason an object is refused: an annotation naming a group that
// "Groups" does not define (a missing "PartOfGroup" reads as the empty name).
// A name that groups give as their parent counts as defined, without a
// group: its annotations stay at top level.
bool namesOnlyDefinedGroups(const QJsonObject &object)
{
    QSet<QString> defined;
    QHash<QString, QString> parentByName;
    for (const QJsonValue &element : object.value(kGroups).toArray()) {
        const QJsonObject entry = element.toObject();
        const QString name = entry.value(kName).toString();
        const QString parent = entry.value(kPartOfGroup).toString();
        defined.insert(name);
        // For groups with the same name the last parent given replaces the earlier one, and only
        // that one counts as defined. fill collects its parents in the same way, and the two must
        // stay in step or an accepted annotation could name a group unknown there.
        if (parent != kNone)
            parentByName.insert(name, parent);
    }
    for (const QString &parent : qAsConst(parentByName))
        defined.insert(parent);
    for (const QJsonValue &element : object.value(kShapes).toArray()) {
        const QJsonObject entry = element.toObject();
        const QString part = entry.value(kPartOfGroup).toString();
        if (part != kNone && !defined.contains(part)) {
            qWarning().noquote() << QStringLiteral("annotation file: annotation \"%1\" names group \"%2\", which "
                                                   "the file does not define")
                                        .arg(entry.value(kName).toString(), part);
            return false;
        }
    }
    return true;
}

// The load of an already parsed object into list. scale receives "Scale"
// (-1 unless a positive finite number) before anything can fail.
bool fill(AnnotationList &list, const QJsonObject &object, double sx, double sy, double &scale)
{
    // Emptied before any check, so a refused object leaves an empty list and not the previous
    // content.
    clear(list);
    QHash<QString, std::shared_ptr<AnnotationGroup>> groupByName;
    QHash<QString, QString> parentByName;

    const QJsonArray groups = object.value(kGroups).toArray();
    const QJsonValue scaleValue = object.value(kScale);
    scale = -1;
    if (scaleValue.isDouble() && std::isfinite(scaleValue.toDouble()) && scaleValue.toDouble() > 0)
        scale = scaleValue.toDouble();
    // Checked before the first group is added, so a refusal leaves nothing half filled.
    if (!namesOnlyDefinedGroups(object))
        return false;

    for (const QJsonValue &element : groups) {
        const QJsonObject entry = element.toObject();
        auto group = std::make_shared<AnnotationGroup>();
        group->setName(entry.value(kName).toString());
        group->setColor(readColor(entry.value(kColor)));
        const QString parent = entry.value(kPartOfGroup).toString();
        if (parent != kNone)
            parentByName.insert(group->name(), parent);
        // With duplicate names each group is still handed to the list, but lookups by name find
        // the last one.
        groupByName.insert(group->name(), group);
        list.addGroup(group);
    }

    // Parents are linked in a second pass because a group may stand before its parent in the
    // array. A refused parent costs only the link, and the load goes on.
    for (const std::shared_ptr<AnnotationGroup> &group : list.groups()) {
        const auto parent = parentByName.constFind(group->name());
        if (parent == parentByName.constEnd())
            continue;
        // A parent name without a group is entered with none: its members
        // stay at top level.
        const std::shared_ptr<AnnotationGroup> target = groupByName[parent.value()];
        if (!group->setParentGroup(target))
            qWarning().noquote() << QStringLiteral("annotation file: group \"%1\" stays at top level").arg(group->name());
    }

    const QJsonArray shapes = object.value(kShapes).toArray();
    for (const QJsonValue &element : shapes) {
        const QJsonObject entry = element.toObject();
        const int type = entry.value(kType).toInt();
        auto annotation = std::make_shared<Annotation>();
        annotation->setType(type);
        annotation->setName(entry.value(kName).toString());
        annotation->setTypeString(entry.value(kTypeString).toString());
        annotation->setColor(readColor(entry.value(kColor)));

        const QString part = entry.value(kPartOfGroup).toString();
        // The check above ensures the name is known. A name that occurs only as a parent has no
        // group or a null entry here, so the annotation gets a null parent.
        if (part != kNone)
            annotation->setParentGroup(groupByName.value(part));

        const QJsonArray values = entry.value(kCoordinates).toArray();
        std::vector<QPointF> points;
        points.reserve(static_cast<std::size_t>(values.size() / 2));
        // Values are taken in pairs, x times sx and y times sy. A trailing odd value is dropped:
        // five values give two points.
        for (int i = 0; i + 1 < values.size(); i += 2)
            points.emplace_back(readCoordinate(values.at(i), sx), readCoordinate(values.at(i + 1), sy));
        annotation->setCoordinates(points);

        // The typed text is taken for these two types only; a "Variant" on another type is
        // ignored.
        if (type == ORVIK::MEASURE::SHAPE_TEXT || type == ORVIK::MEASURE::SHAPE_ARROW_TEXT)
            annotation->setVariant(entry.value(kVariant).toString());
        list.addAnnotation(annotation);
    }
    return true;
}

// The file's object; false with a reason when it cannot be read, is too
// large, does not parse or is not an object.
bool readObject(const QString &path, QJsonObject &object, QString &reason)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        reason = file.errorString();
        return false;
    }
    QByteArray bytes;
    // The size limit applies before the parser sees the bytes, so an oversized file fails here
    // with its reason.
    if (!ORVIK::GLOBAL::readBoundedFile(file, JsonRepository::kMaxFileBytes, bytes, reason))
        return false;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        reason = QStringLiteral("%1 at byte %2").arg(error.errorString()).arg(error.offset);
        return false;
    }
    if (!document.isObject()) {
        reason = QStringLiteral("not a JSON object");
        return false;
    }
    // Assigned only on success, so the caller's object stays as it was on every failure.
    object = document.object();
    return true;
}

} // namespace

JsonRepository::JsonRepository(std::shared_ptr<AnnotationList> list)
    : Repository(std::move(list))
{
}

JsonRepository::~JsonRepository() = default;

bool JsonRepository::save(double sx, double sy)
{
    // Cleared first, so the path tells only of a copy made by this save. Once set, it stays set
    // even if the write below fails, because the copy exists by then.
    m_backupPath.clear();
    if (!m_list)
        return false;

    try {
        if (QFileInfo::exists(m_path)) {
            // A file that would not load may be the user's only copy of
            // annotations: keep it before it is replaced.
            QJsonObject existing;
            QString reason;
            bool loads = readObject(m_path, existing, reason);
            // A file can parse and still be refused by a load for its group names. It needs a copy
            // just like a damaged one.
            if (loads && !namesOnlyDefinedGroups(existing)) {
                loads = false;
                reason = QStringLiteral("an annotation names an undefined group");
            }
            if (!loads) {
                // Only a failed copy stops the save, and it does so before the old file is
                // touched.
                if (ORVIK::GLOBAL::keepBackupCopy(m_path) == ORVIK::GLOBAL::BackupCopy::Failed) {
                    qWarning().noquote() << QStringLiteral("annotation file %1 not saved: it does not load (%2) and "
                                                           "could not be kept as %3")
                                                .arg(m_path, reason, ORVIK::GLOBAL::backupCopyPath(m_path));
                    return false;
                }
                m_backupPath = ORVIK::GLOBAL::backupCopyPath(m_path);
                qWarning().noquote() << QStringLiteral("annotation file %1 does not load (%2); kept as %3")
                                            .arg(m_path, reason, m_backupPath);
            }
        }

        QJsonObject object;
        toJson(object, sx, sy);
        const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Indented);

        // QSaveFile writes to a temporary file and replaces the target in commit. Each return
        // before that, and an exception too, leaves the old file in place.
        QSaveFile file(m_path);
        if (!file.open(QIODevice::WriteOnly)) {
            qWarning().noquote() << "annotation file" << m_path << "not saved:" << file.errorString();
            return false;
        }
        // A short write, as on a full disk, counts as a failure, and cancelling discards the
        // partial file.
        if (file.write(bytes) != bytes.size()) {
            qWarning().noquote() << "annotation file" << m_path << "not saved:" << file.errorString();
            file.cancelWriting();
            return false;
        }
        if (!file.commit()) {
            qWarning().noquote() << "annotation file" << m_path << "not saved:" << file.errorString();
            return false;
        }
        return true;
    } catch (const std::bad_alloc &) {
        qWarning().noquote() << "annotation file" << m_path << "not saved: out of memory";
        return false;
    }
}

void JsonRepository::toJson(QJsonObject &out, double sx, double sy) const
{
    // Cleared before the list is tested, so without a list the caller gets an empty object and no
    // leftover keys.
    out = QJsonObject();
    if (!m_list)
        return;
    QJsonArray groups;
    for (const auto &group : m_list->groups())
        groups.append(group->toJson(sx, sy));
    QJsonArray shapes;
    for (const auto &annotation : m_list->annotations())
        shapes.append(annotation->toJson(sx, sy));
    // The calibration in force now is written, not the scale read from a file. It is a float
    // widened to double, so 0.1 appears as 0.10000000149011612.
    const float scale =
        ORVIK::MEASURE::effectiveCalibrationScale(ORVIK::MEASURE::MeasureSettingsSource::current().calibrationScale());
    out.insert(kGroups, groups);
    out.insert(kScale, static_cast<double>(scale));
    out.insert(kShapes, shapes);
}

bool JsonRepository::read()
{
    if (!m_list)
        return false;
    // From here on each failure leaves an empty list, because the old annotations are gone before
    // the file is looked at.
    clear(*m_list);
    if (!QFileInfo::exists(m_path)) {
        annotationSettings().loadedAnnotationScale = -1;
        return true;
    }
    QJsonObject object;
    QString reason;
    bool readable = false;
    // Reading and parsing can run out of memory on a large file; that is reported like any other
    // unreadable file.
    try {
        readable = readObject(m_path, object, reason);
    } catch (const std::bad_alloc &) {
        reason = QStringLiteral("out of memory");
    }
    if (!readable) {
        qWarning().noquote() << "annotation file" << m_path << "not loaded:" << reason;
        annotationSettings().loadedAnnotationScale = -1;
        return false;
    }
    // The factors are 1, so coordinates are taken as stored.
    return load(object, 1, 1);
}

bool JsonRepository::load(const QJsonObject &object, double sx, double sy)
{
    if (!m_list)
        return false;
    double scale = -1;
    bool loaded = false;
    try {
        loaded = fill(*m_list, object, sx, sy, scale);
    } catch (const std::bad_alloc &) {
        qWarning().noquote() << "annotations not loaded: out of memory";
        // The exception may have struck midway, so the part already filled is removed.
        clear(*m_list);
    }
    // Set on failure too: an object refused for its group names still passes on its "Scale", while
    // one without a usable number gives -1.
    annotationSettings().loadedAnnotationScale = scale;
    return loaded;
}

QString JsonRepository::fileForImage(const QString &imagePath)
{
    const QFileInfo image(imagePath);
    // Only the path text is used, so the image need not exist. A bare name gets the current
    // folder: b.png gives ./b.json.
    return image.path() + QLatin1Char('/') + image.completeBaseName() + QStringLiteral(".json");
}
