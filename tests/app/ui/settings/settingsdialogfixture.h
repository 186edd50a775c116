#pragma once

#include "fixtures.h"
#include "component/customconfig.h"
#include "settingsmanager.h"
#include "systemsettingsdlg.h"
#include "userdatafile.h"

#include <QFile>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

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

// Records what the settings dialog calls outside itself while it lives
// (installed before the dialog is built, the defaults restored after).
struct RecordingHost
{
    QStringList calls;
    // Set by a refusal: the Wi-Fi removal keeps the cached flag true.
    bool refuseWifiRemoval = false;
    bool panel = true;

    RecordingHost()
    {
        ORVIK::UI::SystemsettingsDlg::Host host;
        host.updateGalleryPath = [this] {
            calls << QStringLiteral("UpdateGalleryPath ") +
                         ORVIK::GLOBAL::SettingsManager::instance()->gallery_path;
        };
        host.enableWifiCamera = [this](int camera, bool enable) {
            calls << QStringLiteral("EnableWifi %1 %2").arg(camera).arg(enable);
            if (!enable && refuseWifiRemoval)
                ORVIK::GLOBAL::SettingsManager::instance()->enable_hdWifi_camera = true;
        };
        host.showPropertyDialog = [this](QWidget *) { calls << QStringLiteral("ShowSelectedPropertyDlg"); };
        host.enableEnhanceMode = [this] { calls << QStringLiteral("EnableEnhanceMode"); };
        host.showCameraPage = [this](const QString &page, bool shown) {
            if (panel)
                calls << (shown ? QStringLiteral("Show") : QStringLiteral("Hide")) + page;
        };
        host.centralTabUpdate = [this] { calls << QStringLiteral("centralTabUpdate"); };
        ORVIK::UI::SystemsettingsDlg::setHost(host);
    }
    ~RecordingHost() { ORVIK::UI::SystemsettingsDlg::setHost(ORVIK::UI::SystemsettingsDlg::defaultHost()); }
};

inline QString calibrationPath()
{
    return ORVIK::GLOBAL::userDataFolder() + QStringLiteral("/calibration");
}

// Fresh settings, no customconfig.ini and no calibration file.
inline void freshPagesState()
{
    freshSettingsState();
    QFile::remove(ORVIK::GLOBAL::customConfigPath());
    QFile::remove(ORVIK::GLOBAL::customConfigPath() + QStringLiteral(".bak"));
    QFile::remove(calibrationPath());
}

} // namespace TvTest
