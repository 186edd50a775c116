#pragma once

#include "fixtures.h"
#include "settingsmanager.h"
#include "userdatafile.h"

#include <QFile>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

namespace TvTest {

// A settings dialog test's fresh start: no measure parameter file or backup,
// an empty settings store and a cache read from it.
inline QString measureParameterPath()
{
    return ORVIK::GLOBAL::userDataFolder() + QStringLiteral("/measureparameter");
}

inline void freshSettingsState()
{
    const QString path = measureParameterPath();
    QFile::remove(path);
    QFile::remove(path + QStringLiteral(".bak"));
    QDir(path).removeRecursively();
    clearSettings();
    ORVIK::GLOBAL::SettingsManager::release();
}

// The "measure property" member of the file; empty when it does not parse.
inline QJsonObject measureMember()
{
    return QJsonDocument::fromJson(readFileBytes(measureParameterPath()))
        .object()
        .value(QStringLiteral("measure property"))
        .toObject();
}

} // namespace TvTest
