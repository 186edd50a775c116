// Frames per second of the recorder (RGB24 to YUV conversion plus H.264
// encoding, one thread) against the ffmpeg program encoding the same raw
// frames with the same settings to a null output.
//
//   bench_recorder [frames] [width] [height]

#include "recordthread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <vector>

using ORVIK::UTILS::RecordThread;

namespace {

// Measures how fast a recorder encodes synthetic RGB frames, then times the ffmpeg program on the
// same frames. Eight frames are made up front and reused in rotation, so generating them costs
// nothing during either measurement. The recorder is fed directly from memory under a simulated
// clock, while ffmpeg reads a raw file written before its timer starts. Both rates are printed,
// and their ratio only if ffmpeg succeeded.
std::vector<unsigned char> frameAt(int w, int h, int i)
{
    std::vector<unsigned char> f(size_t(w) * h * 3);
    size_t k = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Values wrap at 256 and shift with i, so successive frames differ. At x = 10, y = 5,
            // i = 2 the pixel is 16, 7, 25.
            f[k++] = static_cast<unsigned char>(x + i * 3);
            f[k++] = static_cast<unsigned char>(y + i);
            f[k++] = static_cast<unsigned char>((x ^ y) + i * 5);
        }
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // At least 10 frames are used; text that is not a number reads as 0 and so also gives 10.
    const int frames = argc > 1 ? std::max(10, atoi(argv[1])) : 120;
    const int w = argc > 2 ? atoi(argv[2]) : 1920;
    const int h = argc > 3 ? atoi(argv[3]) : 1080;
    QTemporaryDir dir;
    std::vector<std::vector<unsigned char>> input;
    for (int i = 0; i < 8; ++i)
        input.push_back(frameAt(w, h, i));

    // The recorder: every frame waits until the encoder took the previous one.
    RecordThread recorder(w, h, dir.filePath("bench.mp4"));
    recorder.setEncoderCandidates({});
    recorder.setBitRate(8000000);
    recorder.setFrameRate(25);
    int64_t fakeMs = 0;
    // The recorder reads its time from fakeMs, which moves 40 ms per accepted frame. That is 25
    // frames per second, as set above, however fast the frames really go in.
    recorder.setClock([&fakeMs] { return fakeMs; });
    QElapsedTimer timer;
    timer.start();
    recorder.startRecording();
    int fed = 0;
    while (fed < frames && timer.elapsed() < 600000) {
        // A refused frame is offered again after a short pause, since fed grows only on
        // acceptance. No frame is skipped, and frame 9 uses input 1.
        if (recorder.feedFrame(input[size_t(fed) % input.size()].data(), w, h)) {
            ++fed;
            fakeMs += 40;
        } else {
            QThread::usleep(50);
        }
    }
    // Waits until the last accepted frame has been taken before stopping, with the same ten-minute
    // limit as the feeding loop.
    while (!recorder.canTakeFrame() && recorder.isRecording() && timer.elapsed() < 600000)
        QThread::usleep(50);
    recorder.stopRecording();
    // Counts frames really encoded, and the time includes stopRecording. 120 frames in 2000 ms
    // give 60 fps; the lower bound of 1 ms avoids a division by zero.
    const double ours = recorder.framesEncoded() * 1000.0 / std::max<qint64>(1, timer.elapsed());

    // The ffmpeg program on the same frames from a raw file.
    QFile raw(dir.filePath("frames.rgb"));
    raw.open(QIODevice::WriteOnly);
    for (int i = 0; i < frames; ++i)
        raw.write(reinterpret_cast<const char *>(input[size_t(i) % input.size()].data()),
                  qint64(input[0].size()));
    raw.close();
    QProcess ffmpeg;
    const QStringList args = {"-hide_banner", "-loglevel", "error", "-f", "rawvideo",
                              "-pix_fmt", "rgb24", "-s", QString("%1x%2").arg(w).arg(h),
                              "-i", raw.fileName(), "-c:v", "libx264", "-preset", "ultrafast",
                              "-crf", "29", "-g", "10", "-bf", "0", "-threads", "1",
                              "-f", "null", "-"};
    // Restarted only after the raw file is closed, so writing it is not charged to ffmpeg, though
    // starting the process is.
    timer.restart();
    ffmpeg.start("ffmpeg", args);
    const bool ran = ffmpeg.waitForFinished(600000) && ffmpeg.exitCode() == 0;
    const double theirs = ran ? frames * 1000.0 / std::max<qint64>(1, timer.elapsed()) : 0.0;

    std::printf("%dx%d, %d frames\n", w, h, frames);
    std::printf("recorder (%s): %d frames encoded, %.1f fps\n",
                qPrintable(recorder.encoderName()), recorder.framesEncoded(), ours);
    if (ran)
        std::printf("ffmpeg program:   %.1f fps (includes reading the raw file)\nratio recorder/ffmpeg: %.2f\n",
                    theirs, ours / theirs);
    else
        std::printf("ffmpeg program did not run\n");
    return 0;
}
