#pragma once

// Runs a copy of the program in a test folder, driven by the tvuidriver
// plug-in's step script, offscreen with simulated devices. Needs
// TV_QT_PLUGIN_DIR (where tvuidriver is built).

#include "fixtures.h"
#include "testkit.h"

#include <QCoreApplication>
#include <QDir>
#include <QMap>
#include <QProcess>
#include <QStringList>

namespace TvTest {

// The program's output; *exitCode is its code, -1 when it outlived boundMs
// (then killed), -2 when it crashed. extraEnv adds variables.
inline QByteArray runWithUiDriver(const QDir &folder, const QStringList &steps,
                                  const QString &instance, int boundMs, int *exitCode,
                                  const QMap<QString, QString> &extraEnv = {})
{
    const QString script = folder.filePath(QStringLiteral("script.txt"));
    writeTextFile(script, steps.join(QLatin1Char('\n')).toUtf8());
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TV_SIMULATED_DEVICES"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TV_INSTANCE_KEY"),
               QStringLiteral("%1_%2").arg(instance).arg(QCoreApplication::applicationPid()));
    env.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(TV_QT_PLUGIN_DIR));
    env.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("tvuidriver"));
    env.insert(QStringLiteral("TV_UI_SCRIPT"), script);
    env.remove(QStringLiteral("TV_QUIT_WITH"));
    for (auto it = extraEnv.cbegin(); it != extraEnv.cend(); ++it)
        env.insert(it.key(), it.value());
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(folder.path());
    process.start(folder.filePath(QStringLiteral("Tessaview")), QStringList());
    if (!process.waitForFinished(boundMs)) {
        process.kill();
        process.waitForFinished(5000);
        *exitCode = -1;
    } else {
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    }
    return process.readAll();
}

} // namespace TvTest
