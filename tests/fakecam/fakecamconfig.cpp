/*
 * Reads the fake camera's settings from JSON, keeping the default for a setting that is absent or
 * malformed and noting each bad one in the config's list of problems. load() deals with the file
 * and hands the object to fromJson(), which fetches the values through a Reader and then derives
 * settings that depend on others. The order in fromJson() matters: the mode and the picture size
 * come before the still and resize settings that take their defaults from them. Bad input is
 * reported through the problems list, so the caller gets a config in each case.
 */
#include "fakecamconfig.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

using ORVIK::GENERAL::image_type;

namespace {

struct TypeName
{
    const char *name;
    image_type type;
};

// Names are matched exactly, including case. The message in fromJson() lists them again and has to
// be kept in step.
const TypeName kTypes[] = {
    {"RGB24", ORVIK::GENERAL::IMAGE_RGB24}, {"RGBA32", ORVIK::GENERAL::IMAGE_RGBA32},
    {"GRAY8", ORVIK::GENERAL::IMAGE_GRAY8}, {"GRAY16", ORVIK::GENERAL::IMAGE_GRAY16},
    {"RGB48", ORVIK::GENERAL::IMAGE_RGB48},
};

// Used only to report unknown keys. A key that fromJson() reads but that is missing here would
// take effect and still be reported as ignored.
const char *const kKeys[] = {
    "family",     "devices",    "acceptAnyName", "mode",         "width",
    "height",     "type",       "seed",          "intervalMs",   "frames",
    "still",      "stillWidth", "stillHeight",   "unplugAfter",  "resizeAfter",
    "resizeWidth", "resizeHeight", "log",        "logFrames",    "extendedSettings",
    "pattern",    "jitter",     "regions",     "exInfoAfter",   "exInfoCode",   "parameters",
    "refuseOpen", "microscopeInfo", "previewSizes", "captureSizes", "deviceStatus",
    "exposeRange", "focusBands",
};

// One method for each shape of value, under a common rule: an absent key leaves the target alone
// without a word, a bad value leaves it alone and adds a problem. Lists and maps are built aside
// and assigned only when every element is good, so a target is not left half filled.
class Reader
{
public:
    Reader(const QJsonObject &json, QStringList &problems)
        : m_json(json), m_problems(problems)
    {
    }

    void integer(const char *key, int &out, int min, int max)
    {
        const QJsonValue v = m_json.value(QLatin1String(key));
        if (v.isUndefined())
            return;
        const double d = v.toDouble(-1e300);
        // The trip through qint64 finds fractions: 2.5 becomes 2 and no longer matches, while 3.0
        // passes as 3. Both bounds are inclusive, and they make the later cast to int exact.
        if (!v.isDouble() || d != double(qint64(d)) || d < min || d > max) {
            complain(key, QStringLiteral("an integer from %1 to %2").arg(min).arg(max));
            return;
        }
        out = int(d);
    }

    void boolean(const char *key, bool &out)
    {
        const QJsonValue v = m_json.value(QLatin1String(key));
        if (v.isUndefined())
            return;
        // Numbers are not taken for booleans, so 0 and 1 are refused.
        if (!v.isBool()) {
            complain(key, QStringLiteral("true or false"));
            return;
        }
        out = v.toBool();
    }

    // True only when out was set, which lets fromJson() interpret a word only if one was given.
    bool text(const char *key, QString &out)
    {
        const QJsonValue v = m_json.value(QLatin1String(key));
        if (v.isUndefined())
            return false;
        if (!v.isString()) {
            complain(key, QStringLiteral("a string"));
            return false;
        }
        out = v.toString();
        return true;
    }

    void textList(const char *key, QStringList &out)
    {
        const QJsonValue v = m_json.value(QLatin1String(key));
        if (v.isUndefined())
            return;
        QStringList list;
        // toArray() gives an empty array for any other type, so the loop alone would accept a
        // number or a string. An empty array is valid and replaces the default with an empty list.
        bool good = v.isArray();
        for (const QJsonValue &e : v.toArray()) {
            good = good && e.isString();
            list.append(e.toString());
        }
        if (!good) {
            complain(key, QStringLiteral("an array of strings"));
            return;
        }
        out = list;
    }

    // An array of [x, y, width, height, value]: x, y from 0 and sides from 1
    // to maxSide, value 0 to 255.
    void fillRegions(const char *key, QVector<FakeCamConfig::FillRegion> &out, int maxSide)
    {
        const QJsonValue v = m_json.value(QLatin1String(key));
        if (v.isUndefined())
            return;
        QVector<FakeCamConfig::FillRegion> list;
        bool good = v.isArray();
        for (const QJsonValue &e : v.toArray()) {
            const QJsonArray a = e.toArray();
            good = good && e.isArray() && a.size() == 5;
            // isIntIn() also lets negative numbers through, so the second test sets the floor: 1
            // for width and height at positions 2 and 3, otherwise 0. [0, 0, 0, 5, 9] thus fails
            // at its width.
            for (int i = 0; good && i < 5; ++i)
                good = isIntIn(a.at(i), i == 4 ? 255 : maxSide) && a.at(i).toInt() >= (i == 2 || i == 3 ? 1 : 0);
            if (good)
                list.append({QRect(a.at(0).toInt(), a.at(1).toInt(), a.at(2).toInt(), a.at(3).toInt()),
                             a.at(4).toInt()});
        }
        if (!good) {
            complain(key, QStringLiteral("an array of [x, y, width, height, value] integers"));
            return;
        }
        out = list;
    }

    // An array of [dx, dy] pairs, each within +-limit.
    void shifts(const char *key, QVector<QPoint> &out, int limit)
    {
        const QJsonValue v = m_json.value(QLatin1String(key));
        if (v.isUndefined())
            return;
        QVector<QPoint> list;
        bool good = v.isArray();
        for (const QJsonValue &e : v.toArray()) {
            const QJsonArray pair = e.toArray();
            // Offsets may be negative, so the symmetric limit of isIntIn() is all the checking
            // they need.
            good = good && e.isArray() && pair.size() == 2 && isIntIn(pair.at(0), limit)
                   && isIntIn(pair.at(1), limit);
            if (good)
                list.append(QPoint(pair.at(0).toInt(), pair.at(1).toInt()));
        }
        if (!good) {
            complain(key, QStringLiteral("an array of [dx, dy] integer pairs within +-%1").arg(limit));
            return;
        }
        out = list;
    }

    // An array of [width, height] pairs, each side 1 to maxSide; may be empty.
    bool sizes(const char *key, QList<QSize> &out, int maxSide)
    {
        // The result tells a valid list, even an empty one, from an absent or bad key. fromJson()
        // keeps it in the has... flags, since the list alone could not show the difference.
        const QJsonValue v = m_json.value(QLatin1String(key));
        if (v.isUndefined())
            return false;
        QList<QSize> list;
        bool good = v.isArray();
        for (const QJsonValue &e : v.toArray()) {
            const QJsonArray pair = e.toArray();
            good = good && e.isArray() && pair.size() == 2 && isIntIn(pair.at(0), maxSide)
                   && isIntIn(pair.at(1), maxSide) && pair.at(0).toInt() >= 1
                   && pair.at(1).toInt() >= 1;
            if (good)
                list.append(QSize(pair.at(0).toInt(), pair.at(1).toInt()));
        }
        if (!good) {
            complain(key, QStringLiteral("an array of [width, height] pairs from 1 to %1").arg(maxSide));
            return false;
        }
        out = list;
        return true;
    }

    // [minimum, maximum]: finite numbers, minimum not above maximum.
    void range(const char *key, double &low, double &high)
    {
        const QJsonValue v = m_json.value(QLatin1String(key));
        if (v.isUndefined())
            return;
        const QJsonArray pair = v.toArray();
        // Equal ends are accepted, so [5, 5] is a valid range. Both targets are written together
        // or not at all.
        const bool good = v.isArray() && pair.size() == 2 && pair.at(0).isDouble()
                          && pair.at(1).isDouble() && qIsFinite(pair.at(0).toDouble())
                          && qIsFinite(pair.at(1).toDouble())
                          && pair.at(0).toDouble() <= pair.at(1).toDouble();
        if (!good) {
            complain(key, QStringLiteral("[minimum, maximum] numbers"));
            return;
        }
        low = pair.at(0).toDouble();
        high = pair.at(1).toDouble();
    }

    // An object of integer values.
    void integerMap(const char *key, QMap<QString, int> &out)
    {
        const QJsonValue v = m_json.value(QLatin1String(key));
        if (v.isUndefined())
            return;
        QMap<QString, int> map;
        bool good = v.isObject();
        const QJsonObject object = v.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            good = good && isIntIn(it.value(), 2147483647);
            // Bad values are inserted as well, which does no harm because the whole map is dropped
            // when good is false.
            map.insert(it.key(), it.value().toInt());
        }
        if (!good) {
            complain(key, QStringLiteral("an object of integers"));
            return;
        }
        out = map;
    }

    // Accepts whole numbers from -limit to limit. With the largest limit used, 2147483647, the
    // negated value still fits an int, but -2147483648 itself is refused.
    static bool isIntIn(const QJsonValue &v, int limit)
    {
        const double d = v.toDouble(1e300);
        return v.isDouble() && d == double(qint64(d)) && d >= -limit && d <= limit;
    }

    // Public because fromJson() also reports words and counts that only it can judge.
    void complain(const char *key, const QString &wanted)
    {
        m_problems.append(
            QStringLiteral("\"%1\" must be %2; using the default").arg(QLatin1String(key), wanted));
    }

private:
    // Held by reference: the JSON object and the problems list must both outlive the Reader.
    const QJsonObject &m_json;
    QStringList &m_problems;
};

} // namespace

FakeCamConfig FakeCamConfig::load(const QString &path, const QString &folder)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // An empty object goes through fromJson() so that derived values such as the still size
        // and the log path are set just as for a real file.
        FakeCamConfig config = fromJson(QJsonObject(), folder);
        config.problems.append(QStringLiteral("cannot read %1 (%2); using the defaults")
                                   .arg(path, file.errorString()));
        return config;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    // A document can parse well and still have an array at its root; the message then says so, as
    // there is no parse error to quote.
    if (document.isNull() || !document.isObject()) {
        FakeCamConfig config = fromJson(QJsonObject(), folder);
        config.problems.append(
            QStringLiteral("%1 is not a JSON object (%2 at offset %3); using the defaults")
                .arg(path, document.isNull() ? error.errorString() : QStringLiteral("not an object"))
                .arg(error.offset));
        return config;
    }
    return fromJson(document.object(), folder);
}

FakeCamConfig FakeCamConfig::fromJson(const QJsonObject &json, const QString &folder)
{
    FakeCamConfig c;
    // Problems found by the Reader go straight into the config being built.
    Reader r(json, c.problems);

    QSet<QString> known;
    for (const char *key : kKeys)
        known.insert(QLatin1String(key));
    for (auto it = json.begin(); it != json.end(); ++it) {
        if (!known.contains(it.key()))
            c.problems.append(QStringLiteral("unknown key \"%1\" ignored").arg(it.key()));
    }

    r.text("family", c.family);
    r.textList("devices", c.devices);
    r.boolean("acceptAnyName", c.acceptAnyName);
    r.textList("refuseOpen", c.refuseOpen);
    r.integer("mode", c.mode, 0, 3);

    // Each side falls back on its own: with only "width" given, the height keeps its default.
    int width = c.size.width();
    int height = c.size.height();
    r.integer("width", width, 1, kMaxSide);
    r.integer("height", height, 1, kMaxSide);
    c.size = QSize(width, height);

    QString typeName;
    if (r.text("type", typeName)) {
        bool found = false;
        for (const TypeName &t : kTypes) {
            if (typeName == QLatin1String(t.name)) {
                c.type = t.type;
                found = true;
            }
        }
        if (!found)
            r.complain("type", QStringLiteral("RGB24, RGBA32, GRAY8, GRAY16 or RGB48"));
    }

    r.integer("seed", c.seed, -1000000, 1000000);
    r.integer("intervalMs", c.intervalMs, 1, 60000);
    r.integer("frames", c.frames, -1, 2147483647);

    // The default follows isPush(), so the mode must have been read by now. A valid "still" then
    // overrides it, and "null" switches on both flags.
    c.stillByCallback = c.isPush();
    QString still;
    if (r.text("still", still)) {
        if (still == QLatin1String("callback"))
            c.stillByCallback = true;
        else if (still == QLatin1String("capture"))
            c.stillByCallback = false;
        else if (still == QLatin1String("null"))
            c.stillByCallback = c.nullStill = true;
        else
            r.complain("still", QStringLiteral("\"callback\", \"capture\" or \"null\""));
    }
    // Still pictures take the size read above unless told otherwise, side by side: a 640x480
    // camera with "stillWidth" 1280 gives 1280x480.
    int stillWidth = c.size.width();
    int stillHeight = c.size.height();
    r.integer("stillWidth", stillWidth, 1, kMaxSide);
    r.integer("stillHeight", stillHeight, 1, kMaxSide);
    c.stillSize = QSize(stillWidth, stillHeight);

    r.integer("unplugAfter", c.unplugAfter, -1, 2147483647);
    r.integer("resizeAfter", c.resizeAfter, -1, 2147483647);
    int resizeWidth = c.size.width();
    int resizeHeight = c.size.height();
    r.integer("resizeWidth", resizeWidth, 1, kMaxSide);
    r.integer("resizeHeight", resizeHeight, 1, kMaxSide);
    // Without a resize point the target size stays invalid, even if resizeWidth or resizeHeight is
    // given. A resizeAfter of 0 counts as set.
    c.resizeTo = c.resizeAfter >= 0 ? QSize(resizeWidth, resizeHeight) : QSize();

    QString log = QStringLiteral("fakecam.log");
    r.text("log", log);
    // A relative name is placed in the given folder and an absolute one is kept. An empty name
    // gives an empty path instead of the folder itself.
    c.logPath = log.isEmpty() ? QString() : QDir(folder).absoluteFilePath(log);
    r.boolean("logFrames", c.logFrames);
    r.boolean("extendedSettings", c.extendedSettings);

    QString pattern;
    if (r.text("pattern", pattern)) {
        if (pattern == QLatin1String("texture"))
            c.texture = true;
        else if (pattern != QLatin1String("ramp"))
            r.complain("pattern", QStringLiteral("\"ramp\" or \"texture\""));
    }
    r.integer("focusBands", c.focusBands, 0, kMaxSide);
    // Bands turn the texture on even when the pattern is "ramp", so this has to come after the
    // pattern is read.
    if (c.focusBands > 0)
        c.texture = true;
    r.shifts("jitter", c.jitter, kMaxSide);
    r.fillRegions("regions", c.regions, kMaxSide);
    r.integer("exInfoAfter", c.exInfoAfter, -1, 2147483647);
    r.integer("exInfoCode", c.exInfoCode, -2147483647, 2147483647);
    r.integerMap("parameters", c.parameters);
    r.textList("microscopeInfo", c.microscopeInfo);
    // textList() checks only that the entries are strings; the count is checked here. Anything but
    // none or two is reported and cleared, so later code finds either both values or an empty
    // list.
    if (!c.microscopeInfo.isEmpty() && c.microscopeInfo.size() != 2) {
        r.complain("microscopeInfo", QStringLiteral("[magnification, brightness]"));
        c.microscopeInfo.clear();
    }
    c.hasPreviewSizes = r.sizes("previewSizes", c.previewSizes, kMaxSide);
    c.hasCaptureSizes = r.sizes("captureSizes", c.captureSizes, kMaxSide);
    r.integer("deviceStatus", c.deviceStatus, -2147483647, 2147483647);
    r.range("exposeRange", c.exposeMin, c.exposeMax);
    return c;
}
