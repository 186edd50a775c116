#pragma once

// What a zrcall run inside the test kit's namespace needs: a sysroot with the
// packet driver service installed, and the environment that points the
// library at it and at the loopback test adapter.

#include "gigedriverservice.h"

#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <cstdlib>

struct ZrcallNamespace {
    ZrcallNamespace()
    {
        ::setenv("TV_SYSROOT", sysroot.path().toUtf8().constData(), 1);
        installed = GigeTest::installDriverService(true);
        env.insert("TV_SYSROOT", sysroot.path());
        env.remove("TV_PACKET_BACKEND");
        env.insert("TV_GIGE_ADAPTERS", "tv-loopback");
    }
    QTemporaryDir sysroot;
    bool installed = false;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
};
