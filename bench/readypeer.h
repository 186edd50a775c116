#pragma once

// A benchmark's peer process that prints "ready <port>" first (10 s bound)
// and is ended by its own pid.

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>

struct ReadyPeer {
    QProcess process;
    quint16 port = 0;

    bool start(const QString &program, const QStringList &arguments)
    {
        process.start(program, arguments);
        if (!process.waitForStarted(10000))
            return false;
        QByteArray out;
        QElapsedTimer timer;
        timer.start();
        while (!out.contains('\n') && timer.elapsed() < 10000)
            if (process.waitForReadyRead(1000))
                out += process.readAllStandardOutput();
        const QList<QByteArray> words = out.trimmed().split(' ');
        port = words.size() == 2 && words.at(0) == "ready" ? quint16(words.at(1).toUInt()) : 0;
        return port != 0;
    }
    ~ReadyPeer()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill(); // SIGKILL to its own pid
            process.waitForFinished(10000);
        }
    }
};
