#pragma once

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

namespace TvTest {

// Runs the program copied into folder under Xvfb (xcb, simulated devices,
// the folder's own data folder, a one-minute guard ending it with 3, three
// under the sanitizers) through the shell script, which gets the program's
// path as $1. The exit code, or -1 when the run did not end in time; the
// merged output in output.
inline int runProgramUnderXvfb(const QString &folder, const QString &script, QByteArray *output,
                               const QProcessEnvironment &extra = QProcessEnvironment())
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TV_SIMULATED_DEVICES"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("TV_INSTANCE_KEY"),
               QStringLiteral("settings_xvfb_%1").arg(QCoreApplication::applicationPid()));
    // Hang guards only: the sanitizer build's run-times set LSAN_OPTIONS.
    const bool sanitized = env.contains(QStringLiteral("LSAN_OPTIONS"));
    const int guardMs = sanitized ? 180000 : 60000;
    env.insert(QStringLiteral("TV_QUIT_WITH"), QStringLiteral("%1:3").arg(guardMs));
    env.insert(QStringLiteral("XDG_DATA_HOME"), folder + QStringLiteral("/data"));
    if (sanitized)
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    env.insert(extra);
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(folder);
    process.start(QStandardPaths::findExecutable(QStringLiteral("xvfb-run")),
                  {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1600x900x24"),
                   QStringLiteral("sh"), QStringLiteral("-c"), script, QStringLiteral("sh"),
                   folder + QStringLiteral("/Tessaview")});
    if (!process.waitForFinished(2 * guardMs)) {
        process.kill();
        process.waitForFinished(5000);
        *output = process.readAll();
        return -1;
    }
    *output = process.readAll();
    return process.exitCode();
}

} // namespace TvTest
