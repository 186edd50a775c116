#pragma once

// A peer process of a test (a simulated camera, Aravis's tools), ended by
// its own pid when the test ends.

#include <QProcess>

struct Peer {
    QProcess process;
    ~Peer()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(5000))
                process.kill();
            process.waitForFinished(5000);
        }
    }
};
