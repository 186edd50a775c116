// Stage panels' position threads: CPU time of one poll cycle (5 ms sleep,
// then the XY and Z polls) against an empty cycle of the same period, with
// the simulated stages standing still and moving.

#include "electricxymanager.h"
#include "electriczmanager.h"
#include "readxyscalethread.h"
#include "readzscalethread.h"
#include "xycontrolpanel.h"
#include "zcontrolpanel.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <memory>

using ORVIK::GLOBAL::ElectricXYManager;
using ORVIK::GLOBAL::ElectricZManager;
using namespace ORVIK::UI;

namespace {

// Measures the processor time of polling two stage positions, using simulated stages loaded as
// plug-ins. main installs the plug-ins in a temporary folder, builds the two panels and keeps them
// in a shared static; the benchmarks then call the panels' position threads directly from the main
// thread. Each cycle starts with the same sleep, so the empty cycle gives the base cost to
// subtract. Order matters at both ends: the folder is set before the managers are first used, and
// the panels go before the plug-ins are unloaded.
const int kPeriodMs = 5;

// Copies the library and writes its settings beside it under the same base name. Returns false if
// any step fails, including when the target already exists, because QFile::copy does not
// overwrite.
bool install(const QString &folder, const QString &kind, const QJsonObject &config)
{
    const QString source = QStringLiteral(TV_STAGE_PLUGIN_DIR "/lib%1.so").arg(kind);
    const QString target = QDir(folder).filePath(QStringLiteral("lib%1.so").arg(kind));
    QFile json(QDir(folder).filePath(QStringLiteral("lib%1.json").arg(kind)));
    return QFile::copy(source, target) && json.open(QIODevice::WriteOnly)
           && json.write(QJsonDocument(config).toJson()) > 0;
}

struct Stages
{
    std::unique_ptr<XYControlPanel> xy;
    std::unique_ptr<ZControlPanel> z;
};

// Gives the benchmark functions, which take no arguments of their own, access to the panels. It
// stays empty until main fills it, and main must empty it again because a static outlives the
// QApplication.
Stages &stages()
{
    static Stages value;
    return value;
}

void BM_EmptyCycle(benchmark::State &state)
{
    for (auto _ : state)
        QThread::msleep(kPeriodMs);
}
BENCHMARK(BM_EmptyCycle)->Unit(benchmark::kMicrosecond)->Iterations(200);

void BM_PollCycle_Static(benchmark::State &state)
{
    Stages &s = stages();
    // Stops both stages, so that a motion begun earlier cannot turn this into a moving case.
    ElectricXYManager::instance()->Stop();
    ElectricZManager::instance()->Stop();
    for (auto _ : state) {
        // Sleeping uses almost no processor time, so the CPU column shows mainly the polls.
        QThread::msleep(kPeriodMs);
        s.xy->positionThread()->pollOnce();
        s.z->positionThread()->pollOnce();
    }
}
BENCHMARK(BM_PollCycle_Static)->Unit(benchmark::kMicrosecond)->Iterations(200);

// Both stages move for the whole run, so every poll hands new numbers to
// the labels, which are then set (the GUI side of the cost included).
void BM_PollCycle_Moving(benchmark::State &state)
{
    Stages &s = stages();
    const std::shared_ptr<ElectricXYManager> xy = ElectricXYManager::instance();
    const std::shared_ptr<ElectricZManager> z = ElectricZManager::instance();
    xy->SetMode(1, 2);
    xy->SetSpeed(1, 1);
    xy->JogX(1);
    xy->JogY(1);
    z->SetMode(1, 2);
    z->SetSpeed(1, 1);
    z->Step(1);
    for (auto _ : state) {
        QThread::msleep(kPeriodMs);
        s.xy->positionThread()->pollOnce();
        s.z->positionThread()->pollOnce();
        // The benchmark holds the main thread, so events waiting for the widgets are handled only
        // when this is called.
        QCoreApplication::processEvents();
    }
    // Ends the motion here, so it does not run on after the measurement.
    xy->Stop();
    z->Stop();
}
BENCHMARK(BM_PollCycle_Moving)->Unit(benchmark::kMicrosecond)->Iterations(200);

} // namespace

int main(int argc, char **argv)
{
    // Lets the program run without a display, unless the caller chose a platform. It has to be set
    // before QApplication is constructed, which reads it.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir folder;
    const QJsonObject config{{"clock", "real"}, {"name", "Larch-Z"}};
    if (!folder.isValid() || !install(folder.path(), "fakez", config)
        || !install(folder.path(), "fakexy", {{"clock", "real"}})) {
        qCritical("bench_stage: cannot install the simulated stages");
        return 1;
    }
    ElectricXYManager::setPluginFolder(folder.path());
    ElectricZManager::setPluginFolder(folder.path());
    // These settings must precede the construction of the panels. The benchmarks call pollOnce
    // themselves, and position threads running alongside would add polls of their own.
    ReadXYScaleThread::setStartsWithPanel(false);
    ReadZScaleThread::setStartsWithPanel(false);
    stages().xy = std::make_unique<XYControlPanel>();
    stages().z = std::make_unique<ZControlPanel>();
    // Without open stages the polls would have no position to read and the numbers would mean
    // nothing.
    if (!ElectricXYManager::instance()->IsOpen() || !ElectricZManager::instance()->IsOpen()) {
        qCritical("bench_stage: the simulated stages did not open");
        return 1;
    }

    // The benchmark library is started by hand because the setup above and the teardown below must
    // surround the run.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // The panels are destroyed while the application and the managers still exist; then the stages
    // are closed, and only after that are their plug-ins unloaded.
    stages().xy.reset();
    stages().z.reset();
    ElectricZManager::instance()->Close();
    ElectricXYManager::instance()->Close();
    ElectricZManager::instance()->UnloadPlugins();
    ElectricXYManager::instance()->UnloadPlugins();
    return 0;
}
