#pragma once

// Runs a copy of the program in a test folder, driven by the tvuidriver
// plug-in's step script, offscreen with simulated devices. Needs
// TV_QT_PLUGIN_DIR (where tvuidriver is built).

#include "fixtures.h"
#include "testkit.h"
#include "userdatafolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QSettings>
#include <QMap>
#include <QProcess>
#include <QStringList>

namespace TvTest {

// The fake camera's settings most program tests use: one 64 x 48 device
// "Fake A" at 20 ms a frame, frames not logged.
inline QJsonObject smallFakeCamera()
{
    return QJsonObject{
        {QStringLiteral("devices"), QJsonArray{QStringLiteral("Fake A")}},
        {QStringLiteral("width"), 64},
        {QStringLiteral("height"), 48},
        {QStringLiteral("intervalMs"), 20},
        {QStringLiteral("logFrames"), false},
    };
}

// Copies fakecam into plugins with its JSON beside it.
inline bool installFakeCamera(const QString &plugins, const QJsonObject &config, QString *why)
{
    if (copyTestPlugin(QStringLiteral("libfakecam.so"), plugins).isEmpty()
        || !writeJsonFile(plugins + QStringLiteral("/fakecam.json"), config)) {
        *why = QStringLiteral("cannot copy the fake camera");
        return false;
    }
    return true;
}

// The program's customconfig.ini copied into folder (writable; the default
// the program copies to its user data folder on first use) with the camera
// pages shown ("UIDisplay" and "camera_basic").
inline bool showCameraPages(const QString &folder, const QStringList &pages, QString *why)
{
    const QString config = folder + QStringLiteral("/customconfig.ini");
    if (!QFile::copy(binDir() + QStringLiteral("/customconfig.ini"), config)) {
        *why = QStringLiteral("cannot copy customconfig.ini");
        return false;
    }
    QFile(config).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    QSettings ini(config, QSettings::IniFormat);
    for (const QString &page : pages) {
        ini.setValue(QStringLiteral("UIDisplay/") + page, true);
        ini.setValue(QStringLiteral("camera_basic/") + page, true);
    }
    ini.sync();
    return ini.status() == QSettings::NoError;
}

// The per-user data folder of a program that runWithUiDriver runs in folder:
// XDG_DATA_HOME is folder + "/data", so each program folder starts with fresh
// user files (the folder's own files are the shipped defaults).
inline QString programUserData(const QString &folder)
{
    return userDataFolderIn(folder);
}

// Starts the program in folder with the driver script and the simulated
// devices; extraEnv adds variables. Standard output and error are merged.
inline void startWithUiDriver(QProcess &process, const QDir &folder, const QStringList &steps,
                              const QString &instance,
                              const QMap<QString, QString> &extraEnv = {})
{
    const QString script = folder.filePath(QStringLiteral("script.txt"));
    writeTextFile(script, steps.join(QLatin1Char('\n')).toUtf8());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TV_SIMULATED_DEVICES"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TV_INSTANCE_KEY"),
               QStringLiteral("%1_%2").arg(instance).arg(QCoreApplication::applicationPid()));
    env.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(TV_QT_PLUGIN_DIR));
    env.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("tvuidriver"));
    env.insert(QStringLiteral("TV_UI_SCRIPT"), script);
    env.remove(QStringLiteral("TV_QUIT_WITH"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), folder.filePath(QStringLiteral("data")));
    for (auto it = extraEnv.cbegin(); it != extraEnv.cend(); ++it)
        env.insert(it.key(), it.value());
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(folder.path());
    process.start(folder.filePath(QStringLiteral("Tessaview")), QStringList());
}

// Waits for a started program at most boundMs (then kills it); its exit
// code, -1 when it was killed, -2 when it crashed.
inline int finishProgram(QProcess &process, int boundMs)
{
    if (!process.waitForFinished(boundMs)) {
        process.kill();
        process.waitForFinished(5000);
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
}

// The program's output; *exitCode is as finishProgram gives it. Output
// with a "QObject::connect:" warning fails the running test function.
inline QByteArray runWithUiDriver(const QDir &folder, const QStringList &steps,
                                  const QString &instance, int boundMs, int *exitCode,
                                  const QMap<QString, QString> &extraEnv = {})
{
    QProcess process;
    startWithUiDriver(process, folder, steps, instance, extraEnv);
    *exitCode = finishProgram(process, boundMs);
    const QByteArray output = process.readAll();
    failOnConnectWarnings(output);
    return output;
}

// The program copied into folder with the fake camera (config), the built
// processing plug-in pluginFile of the program's Plugins folder, the camera
// list shown and the tour off.
inline bool prepareProcessingProgram(const QString &folder, const QJsonObject &camera,
                                     const QString &pluginFile, QString *why)
{
    if (!copyProgramTo(folder)) {
        *why = QStringLiteral("cannot copy the program");
        return false;
    }
    const QString plugins = QDir(folder).filePath(QStringLiteral("Plugins"));
    if (!installFakeCamera(plugins, camera, why))
        return false;
    if (!QFile::copy(binDir() + QStringLiteral("/Plugins/") + pluginFile,
                     plugins + QLatin1Char('/') + pluginFile)) {
        *why = QStringLiteral("cannot copy the plug-in");
        return false;
    }
    if (!showCameraPages(folder, {QStringLiteral("CameraList")}, why))
        return false;
    clearSettings();
    return writeSettings({{QStringLiteral("ganeral/help_status"), false}});
}

// The share (0..1) of the image's pixels with a channel above 150: a grab of
// the simulated cameras' bright test pattern has many, a black canvas on the
// dark viewer none.
inline double brightPixelShare(const QImage &grab)
{
    const QImage image = grab.convertToFormat(QImage::Format_RGB888);
    if (image.isNull() || image.width() == 0 || image.height() == 0)
        return 0;
    qint64 bright = 0;
    for (int y = 0; y < image.height(); ++y) {
        const uchar *row = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            const uchar *p = row + 3 * x;
            bright += p[0] > 150 || p[1] > 150 || p[2] > 150;
        }
    }
    return double(bright) / (double(image.width()) * image.height());
}

// The simulated DirectShow camera ("UVC Camera") in the program's Plugins
// folder beside the program.
inline bool installDirectShow(const QString &plugins, QString *why)
{
    const QString name = QStringLiteral("libdshowsource.so");
    QDir().mkpath(plugins);
    if (!QFile::copy(binDir() + QStringLiteral("/Plugins/") + name, plugins + QLatin1Char('/') + name)) {
        *why = QStringLiteral("cannot copy the DirectShow plug-in");
        return false;
    }
    return true;
}

// The lines of a file starting with prefix.
inline QStringList linesStartingWith(const QString &file, const QString &prefix)
{
    QStringList found;
    for (const QString &line :
         QString::fromUtf8(readFileBytes(file)).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.startsWith(prefix))
            found << line;
    }
    return found;
}

} // namespace TvTest
