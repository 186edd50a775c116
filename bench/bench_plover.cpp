// B6: the Plover camera's RTSP client on loopback: 20 s of a 1080p30 H.264
// stream from the test RTSP server, delivered frames per second against the
// stream's 30 and against `ffmpeg -benchmark ... -f null -` on the same
// stream, and the frame age (how far delivery falls behind the stream's own
// 30 fps clock since the first frame).

#include "icamera.h"
#include "kxdata.h"
#include "readypeer.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPluginLoader>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// Plays a loopback RTSP stream through the camera plugin for 20 s and derives frame rate and lag
// from the arrival times of its frames. The benchmark starts the server, writes the ports to a
// config file, loads the plugin, then opens, plays and closes the camera. The plugin's callback
// records arrivals in a mutex-guarded list that is read after Close. Only then does ffmpeg read
// the same stream, so the two clients do not compete.
const int kSeconds = 20;

struct Server : ReadyPeer
{
    bool start() { return ReadyPeer::start("/usr/bin/python3", {TV_PLOVER_RTSP_SERVER, "h264-1080p", "0"}); }
    QString url() const { return QString("rtsp://127.0.0.1:%1/0/main").arg(port); }
};

// Must outlive the open camera, because the callback gets its address as context. The mutex guards
// times, as frames may arrive on another thread while the benchmark sleeps.
struct Arrivals
{
    std::mutex mutex;
    std::vector<Clock::time_point> times;
    static bool onLive(void *context, ORVIK::GENERAL::KxData *frame)
    {
        auto *a = static_cast<Arrivals *>(context);
        // Calls without a frame are accepted but not counted.
        if (frame) {
            std::lock_guard<std::mutex> lock(a->mutex);
            a->times.push_back(Clock::now());
        }
        return true;
    }
};

// Frames per second that ffmpeg decodes from the stream in kSeconds.
double ffmpegFps(const QString &url)
{
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer timer;
    timer.start();
    ffmpeg.start("ffmpeg", {"-nostdin", "-benchmark", "-rtsp_transport", "tcp", "-i", url, "-t",
                            QString::number(kSeconds), "-f", "null", "-"});
    // Allows 30 s beyond the stream time for start-up and shutdown. A timeout or a failed start
    // gives 0, which the caller takes as no reference.
    if (!ffmpeg.waitForFinished((kSeconds + 30) * 1000)) {
        ffmpeg.kill();
        ffmpeg.waitForFinished();
        return 0;
    }
    const double seconds = timer.elapsed() / 1000.0;
    const QString text = QString::fromLocal8Bit(ffmpeg.readAll());
    // ffmpeg rewrites its progress line, so the output holds many frame= counts; the last match is
    // the final total.
    QRegularExpressionMatchIterator it = QRegularExpression("frame=\\s*(\\d+)").globalMatch(text);
    int frames = 0;
    while (it.hasNext())
        frames = it.next().captured(1).toInt();
    // Elapsed time includes start-up, so it is capped at the 20 s requested: 600 frames in 21 s
    // count as 600 / 20 = 30 fps.
    return seconds > 0 ? frames / qMin(seconds, double(kSeconds)) : 0;
}

void B6_PloverRtsp1080p30(benchmark::State &state)
{
    Server server;
    if (!server.start()) {
        state.SkipWithError("the test RTSP server does not start (python3-gi, GStreamer RTSP server)");
        return;
    }
    QTcpServer control;
    control.listen(QHostAddress::LocalHost, 0); // the kernel accepts; no reply is needed
    // The config lies beside the executable and is written before the plugin is loaded and the
    // camera opened, since the ports are known only at run time.
    const QString config = QCoreApplication::applicationDirPath() + "/ploverwifi_camera.config";
    QFile file(config);
    file.open(QIODevice::WriteOnly);
    file.write(QJsonDocument(QJsonObject{{"ip", "127.0.0.1"},
                                         {"control_port", control.serverPort()},
                                         {"rtsp_port", server.port}})
                   .toJson());
    file.close();
    QPluginLoader loader(TV_PLOVER_PLUGIN);
    // qt_metacast returns an untyped pointer to the interface named by the id, or null if the
    // plugin does not implement it; a failed load also leaves camera null.
    auto *camera = loader.instance() ? static_cast<ORVIK::INTERFACES::ICamera *>(
                                           loader.instance()->qt_metacast(ORVIK_CAMERA_INTERFACE_IID))
                                     : nullptr;
    if (!camera) {
        state.SkipWithError(qPrintable(loader.errorString()));
        return;
    }
    for (auto _ : state) {
        Arrivals arrivals;
        const auto handle = camera->Open("Orvik Plover Wi-Fi Camera");
        camera->SetCallback(&arrivals, handle, &Arrivals::onLive);
        if (!handle || !camera->Play(handle)) {
            state.SkipWithError("Open or Play failed");
            return;
        }
        std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
        // The camera is closed before the times are evaluated and before arrivals goes out of
        // scope.
        camera->Close(handle);
        std::lock_guard<std::mutex> lock(arrivals.mutex);
        const auto &t = arrivals.times;
        // A rate needs at least one interval, hence two arrivals.
        if (t.size() < 2) {
            state.SkipWithError("no frames");
            return;
        }
        const double span = std::chrono::duration<double>(t.back() - t.front()).count();
        // n arrivals span n - 1 intervals: 601 frames over 20.5 s give 600 / 20.5 = 29.3 fps.
        // Their end age is 20.5 - 600 / 30 = 0.5 s, reported as 500 ms.
        const double fps = (t.size() - 1) / span;
        double ageSum = 0;
        // Frame k is due k / 30 s after the first one; a positive difference means it came late.
        for (size_t k = 0; k < t.size(); ++k)
            ageSum += std::chrono::duration<double>(t[k] - t.front()).count() - k / 30.0;
        state.SetIterationTime(span);
        state.counters["fps"] = fps;
        state.counters["fps_vs_30"] = fps / 30.0;
        state.counters["age_end_ms"] = (span - (t.size() - 1) / 30.0) * 1000.0;
        state.counters["age_mean_ms"] = ageSum / t.size() * 1000.0;
    }
    const double reference = ffmpegFps(server.url());
    state.counters["ffmpeg_fps"] = reference;
    if (reference > 0)
        state.counters["fps_vs_ffmpeg"] = state.counters["fps"] / reference;
}
// A single iteration already lasts 20 s. Manual time reports the span between the first and last
// frame, without opening and closing.
BENCHMARK(B6_PloverRtsp1080p30)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    // The application object comes first because applicationDirPath() depends on it.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
