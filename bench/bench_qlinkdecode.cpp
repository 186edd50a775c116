// The wireless link SDK's H.264 decoding to RGB888: a 1080p stream of 100
// access units decoded and converted (bilinear) by the SDK's packet decoder,
// against `ffmpeg -benchmark -i <stream> -sws_flags bilinear -pix_fmt rgb24
// -f null -` over the same stream, both with one decoding thread and with
// ffmpeg's default threads. Counters: ratio_1thread and ratio_default
// (SDK time / ffmpeg's rtime; below 1 is faster).

#include "h264packetdecoder.h"
#include "mediarecord.h"
#include "qlinkpicture.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace qlink;

namespace {

// Makes an H.264 test stream once, cuts it into access units, and times a packet decoder over them
// against the ffmpeg program reading the same stream from disk. The constructor leaves ok false
// unless encoding, reading and splitting all succeed, and the benchmark checks that flag before
// anything else. Each unit is then wrapped in a media record, and the records are reused by all
// iterations. Only after the decoding loop does ffmpeg run, twice, so the two sides do not compete
// for the processor.
struct Stream {
    QTemporaryDir dir;
    QString path;
    std::vector<QByteArray> units;
    bool ok = false;

    Stream()
    {
        path = dir.filePath("clip1080.h264");
        QProcess ffmpeg;
        // The option aud=1 makes the encoder put a delimiter NAL unit in front of each access
        // unit, and the splitting below depends on it.
        ffmpeg.start("ffmpeg", {"-v", "error", "-nostdin", "-f", "lavfi", "-i", "testsrc=size=1920x1080:rate=25",
                                "-frames:v", "100", "-pix_fmt", "yuv420p", "-c:v", "libx264", "-g", "25", "-tune",
                                "zerolatency", "-x264-params", "aud=1", "-bsf:v", "h264_mp4toannexb", "-f", "h264",
                                "-y", path});
        if (!ffmpeg.waitForFinished(300000) || ffmpeg.exitCode() != 0)
            return;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return;
        const QByteArray bytes = file.readAll();
        std::vector<int> starts;
        // Looks for the start code 00 00 01 followed by a NAL unit whose low five bits are 9, the
        // access unit delimiter. A zero just before it belongs to a four-byte start code and is
        // taken in: for 00 00 00 01 09 at offset 0 the match is at i = 1 and the unit starts at 0.
        for (int i = 0; i + 4 < bytes.size(); ++i)
            if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && (bytes[i + 3] & 0x1f) == 9)
                starts.push_back(i > 0 && bytes[i - 1] == 0 ? i - 1 : i);
        for (std::size_t n = 0; n < starts.size(); ++n) {
            // A unit ends where the next one starts, and the last one runs to the end of the file.
            const int end = n + 1 < starts.size() ? starts[n + 1] : bytes.size();
            units.push_back(bytes.mid(starts[n], end - starts[n]));
        }
        // The encoder was asked for 100 frames, so another count means the split did not find one
        // delimiter per frame.
        ok = units.size() == 100;
    }

    // ffmpeg's own rtime in seconds for the stream.
    double ffmpegSeconds(bool oneThread) const
    {
        QStringList arguments{"-nostdin", "-benchmark"};
        if (oneThread)
            arguments << "-threads" << "1";
        arguments << "-i" << path << "-sws_flags" << "bilinear" << "-pix_fmt" << "rgb24" << "-f" << "null" << "-";
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", arguments);
        ffmpeg.waitForFinished(300000);
        const QString log = QString::fromUtf8(ffmpeg.readAllStandardError());
        const QRegularExpressionMatch match = QRegularExpression("rtime=([0-9.]+)s").match(log);
        // Zero stands for no time found; the ratios test for it before they divide.
        return match.hasMatch() ? match.captured(1).toDouble() : 0.0;
    }
};

// Builds one record from a unit: the payload length goes at byte 4, the timestamp at byte 16 and
// the payload after kMediaHeaderBytes. calloc leaves the other header bytes and the kMediaPadding
// bytes behind the payload zero. The caller gives the record back with releaseMediaRecord.
MediaRecord *recordOf(const QByteArray &unit, std::int64_t timestamp)
{
    const int end = kMediaHeaderBytes + unit.size();
    auto *buffer = static_cast<std::uint8_t *>(std::calloc(1, std::size_t(end + kMediaPadding)));
    const std::uint32_t length = std::uint32_t(unit.size());
    std::memcpy(buffer + 4, &length, 4);
    std::memcpy(buffer + 16, &timestamp, 8);
    std::memcpy(buffer + kMediaHeaderBytes, unit.constData(), std::size_t(unit.size()));
    return createMediaRecord(buffer, end, end);
}

void BM_DecodeRgb888(benchmark::State &state)
{
    // Static, so that repeated calls of this function do not encode the clip again.
    static Stream stream;
    if (!stream.ok) {
        state.SkipWithError("ffmpeg with libx264 is not available");
        return;
    }
    std::vector<MediaRecord *> records;
    // Timestamps start at 40000 and grow by 40000, which is one frame at 25 frames per second
    // counted in microseconds.
    for (std::size_t i = 0; i < stream.units.size(); ++i)
        records.push_back(recordOf(stream.units[i], std::int64_t(i + 1) * 40000));
    int pictures = 0;
    double seconds = 0;
    for (auto _ : state) {
        // A new decoder for each iteration keeps stream state from carrying over. Opening it lies
        // outside the steady_clock interval, so sdk_s covers the decode calls alone.
        H264PacketDecoder decoder(kPictureRgb888);
        if (!decoder.open()) {
            state.SkipWithError("no H.264 decoder");
            break;
        }
        const auto begin = std::chrono::steady_clock::now();
        for (MediaRecord *record : records)
            decoder.decode(record, [](void *count, Picture *picture) {
                // The callback counts the picture and frees it at once, so decoded pictures do not
                // pile up during the run.
                ++*static_cast<int *>(count);
                freePicture(picture);
            }, &pictures);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    }
    // The records can go only now, since each iteration decoded the same ones.
    for (MediaRecord *record : records)
        releaseMediaRecord(record);
    const double perRun = seconds / double(state.iterations());
    const double oneThread = stream.ffmpegSeconds(true);
    const double defaults = stream.ffmpegSeconds(false);
    state.counters["pictures_per_run"] = double(pictures) / double(state.iterations());
    state.counters["sdk_s"] = perRun;
    state.counters["ffmpeg_1thread_s"] = oneThread;
    state.counters["ffmpeg_default_s"] = defaults;
    // With 0.5 s per run against 1.0 s for ffmpeg the ratio is 0.5; it is 0 when ffmpeg gave no
    // time.
    state.counters["ratio_1thread"] = oneThread > 0 ? perRun / oneThread : 0;
    state.counters["ratio_default"] = defaults > 0 ? perRun / defaults : 0;
}
BENCHMARK(BM_DecodeRgb888)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
