/*
 * Gives the dock's tests a fresh start and a scripted camera. resetAll returns the shared
 * singletons and the current folder to an empty state; installCamera then copies the fake plug-in
 * under a new name and points the camera manager at it. The calls the plug-in logs are read back
 * with callLog and filtered with callsOf.
 */
#include "cameradockfixture.h"

#include "cameramanager.h"
#include "component/toolbox.h"
#include "component/toolpage.h"
#include "fixtures.h"
#include "settingsmanager.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLayout>
#include <QMap>
#include <QSettings>

#include <algorithm>

using ORVIK::GLOBAL::CameraManager;
using ORVIK::GLOBAL::SettingsManager;

namespace DockTest {

namespace {

// Not reset by resetAll, so names do not repeat within a process: the second call gives
// libdockcam2 in Plugins2.
int g_copies = 0;

QString logPath(const QString &camera)
{
    return QDir::current().filePath(camera + QStringLiteral(".log"));
}

} // namespace

void resetAll()
{
    // Comes first, as a page write still under way could put a file back after the removal below.
    ToolPage::waitForWrites();
    CameraManager::release();
    SettingsManager::release();
    TvTest::clearSettings();
    // Only files of the current folder match; the plug-in folders of earlier copies stay.
    const QStringList files = QDir::current().entryList(
        {QStringLiteral("customconfig.ini*"), QStringLiteral("cameraparameter*"),
         QStringLiteral("fluo_cameraparameter*"), QStringLiteral("*.log"),
         QStringLiteral("*.ocam*")},
        QDir::Files);
    for (const QString &file : files)
        QFile::remove(file);
    CameraManager::setPluginFolder(QDir::current().filePath(QStringLiteral("NoPlugins")));
}

QString installCamera(QJsonObject config)
{
    CameraManager::release();
    const QString camera = QStringLiteral("libdockcam%1").arg(++g_copies);
    const QString folder = QDir::current().filePath(QStringLiteral("Plugins%1").arg(g_copies));
    // A caller's "frames" is kept, while "logFrames" and "log" are overwritten whatever config
    // holds.
    if (!config.contains(QStringLiteral("frames")))
        config.insert(QStringLiteral("frames"), 0);
    config.insert(QStringLiteral("logFrames"), false);
    // Seen from the plug-in folder this is the file that logPath names in the current folder.
    config.insert(QStringLiteral("log"), QStringLiteral("../%1.log").arg(camera));
    // On failure the result is an empty string and the plug-in folder is left unset, so callers
    // check the name first.
    if (TvTest::copyTestPlugin(QStringLiteral("libfakecam.so"), folder, camera + ".so").isEmpty() ||
        !TvTest::writeJsonFile(folder + QLatin1Char('/') + camera + ".json", config))
        return QString();
    CameraManager::setPluginFolder(folder);
    return camera;
}

QStringList callLog(const QString &camera)
{
    return QString::fromUtf8(TvTest::readFileBytes(logPath(camera)))
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void clearCallLog(const QString &camera)
{
    QFile::remove(logPath(camera));
}

QStringList callsOf(const QStringList &log, const QString &prefix)
{
    QStringList calls;
    // A short prefix gathers several calls: "SetCurrent" matches both SetCurrentCaptureSize and
    // SetCurrentPreviewSize.
    for (const QString &line : log) {
        if (line.startsWith(prefix))
            calls.append(line);
    }
    return calls;
}

void writeUiDisplay(const QMap<QString, bool> &keys)
{
    QSettings ini(QStringLiteral("./customconfig.ini"), QSettings::IniFormat);
    ini.setIniCodec("UTF-8");
    ini.clear();
    for (auto it = keys.cbegin(); it != keys.cend(); ++it)
        ini.setValue(QStringLiteral("UIDisplay/") + it.key(), it.value());
    // Writes the file at once, so that a reader opened next sees the keys.
    ini.sync();
}

QStringList pageOrder(const ToolBox *box, bool visibleOnly)
{
    QList<QPair<int, QString>> order;
    const QMap<QString, ToolPage *> pages = box->pages();
    for (auto it = pages.cbegin(); it != pages.cend(); ++it) {
        ToolPage *page = it.value();
        // isHidden() tells whether the page itself was hidden, so it also works while the tool box
        // is not on screen, where isVisible() would be false.
        if (visibleOnly && page->isHidden())
            continue;
        // The pages sit in the first (nested) layout of the scroll contents.
        QLayout *column = page->parentWidget()->layout()->itemAt(0)->layout();
        order.append({column->indexOf(page), it.key()});
    }
    // The map is ordered by key, so the pages are sorted by their index in the layout instead.
    std::sort(order.begin(), order.end());
    QStringList keys;
    for (const auto &entry : order)
        keys.append(entry.second);
    return keys;
}

} // namespace DockTest
