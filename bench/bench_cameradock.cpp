// The dock's rewrite of the fluorescence parameter file on every camera
// value change, against the bare work it stands for.
//
//   B1 CameraControl::OnCameraParameterChange with a file of 1 and 50 channel
//      sets (collect the page values, read, parse, update one set, write
//      through QSaveFile) vs reading, parsing, updating and writing the same
//      document with QJsonDocument and QSaveFile directly.

#include "cameracontrol.h"
#include "cameramanager.h"
#include "cameraparameterset.h"

#include "benchgui.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTemporaryDir>

#include <memory>

namespace {

QJsonObject channelSet(int seed)
{
    CameraParameterSet set;
    set.cameraName = QStringLiteral("Fake A");
    set.expose = 10.0 + seed;
    set.gain = seed % 256;
    set.previewWidth = 1920;
    set.previewHeight = 1080;
    QJsonObject object;
    set.writeTo(&object, CameraParameterSet::kBasicKeys);
    return object;
}

// The fluorescence file with the current channel ("") and sets - 1 others.
void writeFluoFile(int sets)
{
    QJsonObject root;
    root.insert(QString(), channelSet(0));
    for (int i = 1; i < sets; ++i)
        root.insert(QStringLiteral("channel%1").arg(i), channelSet(i));
    QFile file(CameraControl::fluoParameterPath());
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QJsonDocument(root).toJson());
}

CameraControl *g_dock = nullptr; // made in main, while the application lives

CameraControl *dock() { return g_dock; }

void BM_B1_OnCameraParameterChange(benchmark::State &state)
{
    writeFluoFile(int(state.range(0)));
    CameraControl *control = dock();
    for (auto _ : state)
        control->OnCameraParameterChange();
    state.SetLabel(QStringLiteral("%1 sets").arg(state.range(0)).toStdString());
}

void BM_B1_BareParseAndWrite(benchmark::State &state)
{
    writeFluoFile(int(state.range(0)));
    const QString path = CameraControl::fluoParameterPath();
    const CameraParameterSet values = CameraParameterSet::fromJson(channelSet(0));
    for (auto _ : state) {
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly))
            state.SkipWithError("cannot read the file");
        QJsonObject root = QJsonDocument::fromJson(in.readAll()).object();
        in.close();
        QJsonObject set = root.value(QString()).toObject();
        values.writeTo(&set, CameraParameterSet::kBasicUpdateKeys);
        root.insert(QString(), set);
        QSaveFile out(path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Text))
            state.SkipWithError("cannot write the file");
        out.write(QJsonDocument(root).toJson(QJsonDocument::Indented));
        out.commit();
    }
    state.SetLabel(QStringLiteral("%1 sets").arg(state.range(0)).toStdString());
}

BENCHMARK(BM_B1_OnCameraParameterChange)->Arg(1)->Arg(50)->UseRealTime();
BENCHMARK(BM_B1_BareParseAndWrite)->Arg(1)->Arg(50)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // The dock's files and settings stay in the throw-away folder.
    BenchGui gui(argc, argv);
    ORVIK::GLOBAL::CameraManager::setPluginFolder(gui.folder() + QStringLiteral("/NoPlugins"));
    const auto control = std::make_unique<CameraControl>();
    g_dock = control.get();
    return gui.run(argc, argv);
}
