#pragma once

// Start-up of a benchmark program that needs widgets: offscreen unless a
// platform is chosen, with the settings store and the working folder in a
// throw-away folder, so a run never reads or writes the user's settings.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <memory>

class BenchGui
{
public:
    BenchGui(int &argc, char **argv)
    {
        if (m_folder.isValid()) {
            QDir::setCurrent(m_folder.path());
            qputenv("XDG_CONFIG_HOME", m_folder.path().toLocal8Bit());
            qputenv("HOME", m_folder.path().toLocal8Bit());
        }
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        m_app = std::make_unique<QApplication>(argc, argv);
    }

    bool isValid() const { return m_folder.isValid(); }
    QString folder() const { return m_folder.path(); }

    // Runs the registered benchmarks; 1 on unknown arguments or no folder.
    int run(int &argc, char **argv)
    {
        if (!isValid())
            return 1;
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv))
            return 1;
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        return 0;
    }

private:
    QTemporaryDir m_folder;
    std::unique_ptr<QApplication> m_app;
};
