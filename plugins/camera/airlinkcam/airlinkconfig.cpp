/*
 * Keeps the camera's settings in two places: a JSON file holding the address and integer values,
 * and a login triple gathered from the host's settings and the registry. One key table drives both
 * reading and writing of the integers, so the two directions cannot drift apart. Loading does not
 * fail outwardly: the caller gets a usable struct whatever state the file is in.
 */
#include "airlinkconfig.h"

#include "boundedfileread.h"
#include "regkey.h"
#include "userdatafile.h"
#include "wintext.h"

#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSaveFile>
#include <QSettings>

namespace ORVIK {
namespace PLUGIN {

const char *const AirlinkConfig::kFileName = "wifi_camera.config";
const char *const AirlinkConfig::kDefaultIp = "192.168.7.1";

namespace {

struct IntKey
{
    // Used as the JSON key on both load and save, so renaming one makes values in existing files
    // read as missing.
    const char *name;
    int AirlinkConfig::*member;
    int missing; // the value when the file lacks the key
};

// A new integer setting needs a row here, or it is neither loaded nor saved. The third column
// applies only when a file exists: without "bitrate" in it the rate reads 0, while with no file
// the member initializer leaves 6144.
const IntKey kIntKeys[] = {
    {"bitrate", &AirlinkConfig::bitRate, 0},
    {"gain_b", &AirlinkConfig::gainB, 2047},
    {"gain_gb", &AirlinkConfig::gainGb, 2047},
    {"gain_gr", &AirlinkConfig::gainGr, 2047},
    {"gain_r", &AirlinkConfig::gainR, 2047},
    {"brightness", &AirlinkConfig::brightness, 50},
    {"contrast", &AirlinkConfig::contrast, 50},
    {"saturation", &AirlinkConfig::saturation, 50},
    {"hue", &AirlinkConfig::hue, 50},
    {"auto_expose", &AirlinkConfig::autoExpose, 0},
    {"gain", &AirlinkConfig::gain, 1},
    {"shuttertime", &AirlinkConfig::shutterTime, 10},
};

// Overwrites every setting, so nothing of the struct's initial values survives. A value of the
// wrong type counts as missing: "hue": "70" in quotes gives 50.
void readObject(const QJsonObject &object, AirlinkConfig &config)
{
    config.ip = object.value(QStringLiteral("ip")).toString();
    for (const IntKey &key : kIntKeys)
        config.*key.member = object.value(QLatin1String(key.name)).toInt(key.missing);
}

// The fallback covers an absent value, a type other than REG_SZ and text that cannot be had from
// the value.
QString settingText(const ::RegKey &key, const char *name, const char *fallback)
{
    const std::optional<::RegValue> value = key.query(name);
    if (value && value->type == ::REG_SZ)
        if (const std::optional<std::u16string> text = value->text())
            return QString::fromStdString(Win::toUtf8(*text));
    return QString::fromLatin1(fallback);
}

} // namespace

QString AirlinkConfig::userPath()
{
    return GLOBAL::userDataFile(QString::fromLatin1(kFileName));
}

AirlinkConfig AirlinkConfig::load(const QString &path)
{
    AirlinkConfig config;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return config;
    // The file holds an address and a dozen numbers.
    constexpr qint64 kMaxFileBytes = 1024 * 1024;
    QByteArray bytes;
    QString reason;
    const bool whole = GLOBAL::readBoundedFile(file, kMaxFileBytes, bytes, reason);
    // Closed before the path goes to replaceDamagedUserFile, since an open handle can stop Windows
    // from moving or replacing a file.
    file.close();
    QJsonParseError error;
    const QJsonDocument document = whole ? QJsonDocument::fromJson(bytes, &error) : QJsonDocument();
    // The test of whole must come first: after a failed read nothing was parsed and error was not
    // filled in.
    if (!whole || error.error != QJsonParseError::NoError || !document.isObject()) {
        if (whole)
            reason = error.error != QJsonParseError::NoError ? error.errorString()
                                                             : QStringLiteral("not a JSON object");
        qWarning("wifi_camera.config: %s; the file is kept as .bak", qPrintable(reason));
        GLOBAL::replaceDamagedUserFile(path, reason);
        readObject(QJsonObject(), config);
        return config;
    }
    readObject(document.object(), config);
    return config;
}

bool AirlinkConfig::save(const QString &path) const
{
    QJsonObject object;
    object.insert(QStringLiteral("ip"), ip);
    for (const IntKey &key : kIntKeys)
        object.insert(QLatin1String(key.name), this->*key.member);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning("wifi_camera.config: cannot write '%s': %s", qPrintable(path), qPrintable(file.errorString()));
        return false;
    }
    file.write(QJsonDocument(object).toJson(QJsonDocument::Indented));
    // QSaveFile writes to a temporary file and puts it in place only here, so a failure leaves the
    // previous file intact. An earlier write error also makes commit return false, which is why
    // write needs no check of its own.
    if (!file.commit()) {
        qWarning("wifi_camera.config: writing '%s' failed: %s", qPrintable(path), qPrintable(file.errorString()));
        return false;
    }
    return true;
}

AirlinkSettings AirlinkSettings::read()
{
    AirlinkSettings settings;
    QSettings store;
    settings.user = store.value(QStringLiteral("airlinkcam/username"), QStringLiteral("vesko")).toString();
    settings.password = store.value(QStringLiteral("airlinkcam/passwd"), QStringLiteral("807391")).toString();
    const ::RegKey key(::RegRoot::CurrentUser, "Software\\OrvikOptical\\q_link");
    settings.session = settingText(key, "session", "807391");
    return settings;
}

} // namespace PLUGIN
} // namespace ORVIK
