/*
 * Turns a JSON object into simulator settings, keeping defaults where the input is bad instead of
 * failing. load reads and parses the file, then hands its object, or an empty one, to fromJson.
 * That function fills in defaults first and overwrites a setting only when its value passes a
 * check, so a mistake in one key leaves the others in force. Messages collect in problems, to
 * which readAxis and readNumber append as well.
 */
#include "simstageconfig.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace {

// Used only to spot unknown keys. A key read in fromJson but left out here would take effect and
// still be reported as unknown.
const char *const kKeys[] = {"name", "devices", "open", "ready", "clock",
                             "log",  "logQueries", "panels", "x", "y", "z", "hangWaitForMove"};
const char *const kAxisKeys[] = {"min", "max", "start", "base"};

bool readNumber(const QJsonObject &object, const char *key, double *out, const QString &where,
                QStringList &problems)
{
    const QJsonValue value = object.value(QLatin1String(key));
    // An absent key leaves the caller's default in *out without a message; a bad value below
    // leaves it too, but with one.
    if (value.isUndefined())
        return false;
    if (!value.isDouble() || !std::isfinite(value.toDouble())) {
        problems << QStringLiteral("%1\"%2\" is not a finite number").arg(where, QLatin1String(key));
        return false;
    }
    *out = value.toDouble();
    return true;
}

SimAxis::Limits readAxis(const QJsonValue &value, const QString &axis, QStringList &problems)
{
    SimAxis::Limits limits;
    if (!value.isObject()) {
        problems << QStringLiteral("\"%1\" is not an object").arg(axis);
        return limits;
    }
    const QJsonObject object = value.toObject();
    const QString where = axis + QLatin1Char('.');
    for (auto it = object.begin(); it != object.end(); ++it) {
        bool known = false;
        for (const char *key : kAxisKeys)
            known = known || it.key() == QLatin1String(key);
        if (!known)
            problems << QStringLiteral("unknown key \"%1%2\"").arg(where, it.key());
    }
    // Numbers go into a copy so that a bad range discards the whole axis entry, start and base
    // included. Defaults take part in the test: a configured min is compared with the default max
    // when max is absent.
    SimAxis::Limits read = limits;
    readNumber(object, "min", &read.min, where, problems);
    readNumber(object, "max", &read.max, where, problems);
    readNumber(object, "start", &read.start, where, problems);
    readNumber(object, "base", &read.base, where, problems);
    if (read.min > read.max) {
        problems << QStringLiteral("\"%1\": min above max").arg(axis);
        return limits;
    }
    return read;
}

} // namespace

SimStageConfig SimStageConfig::load(const QString &path, const QString &folder,
                                    const QString &defaultName, const QStringList &axisNames)
{
    QFile file(path);
    // A missing file means plain defaults and adds no problem, unlike a file that exists but
    // cannot be used.
    if (!file.exists())
        return fromJson(QJsonObject(), folder, defaultName, axisNames);
    QJsonParseError error;
    const QJsonDocument document =
        file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll(), &error)
                                       : QJsonDocument();
    // A failed open, a parse error and a top-level array all end up here.
    if (!document.isObject()) {
        SimStageConfig config = fromJson(QJsonObject(), folder, defaultName, axisNames);
        config.problems.prepend(QStringLiteral("%1: not a JSON object").arg(path));
        return config;
    }
    return fromJson(document.object(), folder, defaultName, axisNames);
}

SimStageConfig SimStageConfig::fromJson(const QJsonObject &json, const QString &folder,
                                        const QString &defaultName, const QStringList &axisNames)
{
    SimStageConfig config;
    config.name = defaultName;
    for (const QString &axis : axisNames)
        config.axes.insert(axis, SimAxis::Limits());
    config.panels = QStringList{QStringLiteral("Objective Turret")};

    for (auto it = json.begin(); it != json.end(); ++it) {
        bool known = false;
        for (const char *key : kKeys)
            known = known || it.key() == QLatin1String(key);
        if (!known)
            config.problems << QStringLiteral("unknown key \"%1\"").arg(it.key());
    }

    auto value = [&json](const char *key) { return json.value(QLatin1String(key)); };
    auto wrong = [&config](const char *key, const char *what) {
        config.problems << QStringLiteral("\"%1\" is not %2").arg(QLatin1String(key), QLatin1String(what));
    };

    if (!value("name").isUndefined()) {
        if (value("name").isString())
            config.name = value("name").toString();
        else
            wrong("name", "a string");
    }
    if (!value("devices").isUndefined()) {
        // A non-number becomes -1 and fails the range test. 3 passes, 2.5 fails the floor
        // comparison and 1001 is too large; the default then stays.
        const double devices = value("devices").toDouble(-1);
        if (value("devices").isDouble() && devices >= 0 && devices <= 1000 && devices == std::floor(devices))
            config.devices = int(devices);
        else
            wrong("devices", "an integer from 0 to 1000");
    }
    const struct
    {
        const char *key;
        bool *field;
    } flags[] = {{"open", &config.openResult}, {"ready", &config.ready}, {"logQueries", &config.logQueries}};
    for (const auto &flag : flags) {
        if (value(flag.key).isUndefined())
            continue;
        if (value(flag.key).isBool())
            *flag.field = value(flag.key).toBool();
        else
            wrong(flag.key, "true or false");
    }
    if (!value("clock").isUndefined()) {
        // toString gives an empty string for a non-string value, which matches neither word and so
        // is reported.
        const QString clock = value("clock").toString();
        if (clock == QLatin1String("manual") || clock == QLatin1String("real"))
            config.manualClock = clock == QLatin1String("manual");
        else
            wrong("clock", "\"manual\" or \"real\"");
    }
    if (!value("log").isUndefined()) {
        if (value("log").isString()) {
            const QString log = value("log").toString();
            // An empty name must stay empty, because SimStage::appendToFile takes that as no file;
            // resolving it against folder would yield a path.
            config.logPath = log.isEmpty() ? QString() : QDir(folder).absoluteFilePath(log);
        } else {
            wrong("log", "a string");
        }
    }
    if (!value("panels").isUndefined()) {
        QStringList panels;
        // One bad entry rejects the list as a whole, while an empty array is accepted and leaves
        // no panels.
        bool ok = value("panels").isArray();
        for (const QJsonValue &entry : value("panels").toArray()) {
            ok = ok && entry.isString() && !entry.toString().isEmpty();
            panels << entry.toString();
        }
        if (ok)
            config.panels = panels;
        else
            wrong("panels", "an array of non-empty strings");
    }
    if (!value("hangWaitForMove").isUndefined()) {
        // Exact comparison rejects 1.5 as well as the -1 that a non-number yields.
        const double hang = value("hangWaitForMove").toDouble(-1);
        if (hang == 0 || hang == 1 || hang == 2)
            config.hang = int(hang);
        else
            wrong("hangWaitForMove", "0, 1 or 2");
    }
    for (const QString &axis : axisNames) {
        const QJsonValue axisValue = json.value(axis);
        if (!axisValue.isUndefined())
            config.axes.insert(axis, readAxis(axisValue, axis, config.problems));
    }
    // These names are in kKeys, so the unknown-key check lets them through. With axisNames holding
    // only z, an x entry is reported here and has no other effect.
    for (const char *axis : {"x", "y", "z"}) {
        if (!axisNames.contains(QLatin1String(axis)) && !value(axis).isUndefined())
            config.problems << QStringLiteral("this plug-in has no axis \"%1\"").arg(QLatin1String(axis));
    }
    return config;
}
