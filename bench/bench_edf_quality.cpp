// Depth fusion (id 10) against enfuse on 9-slice 2048 x 1536 stacks with a
// known all-sharp truth: plain bands, bands with drift, with drift and scale
// (0.3 % a slice), a depth step.
// Prints PSNR against the truth and wall times; run by hand:
//   build/bench/bench_edf_quality [work folder] [repeats]
// With repeats, every stack is fused that many times by id 10 alone (no
// enfuse): for profiles, and for timing ours between runs of the reference;
// the first results go to ours<stack>_<method>.png in the work folder.
// TV_EDF_ROUNDS=n runs ours and the reference in turn n times a stack and
// prints the range of the ratios.
// enfuse and align_image_stack (Debian: enfuse, hugin-tools) must be on PATH.

#include "algorithmlibrary.h"
#include "edfstack.h"
#include "orvikalgorithm.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace {

constexpr int kWidth = 2048;
constexpr int kHeight = 1536;
constexpr int kSlices = 9;
constexpr int kMargin = 24;

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

cv::Mat toMat(const EdfStack::Image &image)
{
    return cv::Mat(image.height, image.width, CV_8UC3, const_cast<unsigned char *>(image.pixels.data())).clone();
}

// Three box blurs of radius r (close to a Gaussian of sigma ~ r).
cv::Mat defocus(const cv::Mat &sharp, int r)
{
    if (r <= 0)
        return sharp.clone();
    cv::Mat out = sharp.clone();
    for (int pass = 0; pass < 3; ++pass)
        cv::blur(out, out, cv::Size(2 * r + 1, 2 * r + 1), cv::Point(-1, -1), cv::BORDER_REPLICATE);
    return out;
}

struct Stack
{
    const char *name;
    cv::Mat truth;
    std::vector<cv::Mat> slices;
    bool drift = false;
    int stepX = -1; // x of the depth step, or -1
};

// Drift: 3 px across and 1.5 px up a slice from the middle one, and scale
// (focus breathing) by scale a slice.
Stack bandStack(const char *name, bool drift, double scale = 0)
{
    Stack s{name, toMat(EdfStack::texture(kWidth, kHeight, 3)), {}, drift};
    for (int k = 0; k < kSlices; ++k) {
        const double dx = drift ? 3.0 * (k - 4) : 0, dy = drift ? -1.5 * (k - 4) : 0;
        const cv::Mat sharp = drift && k != 4
                                  ? toMat(EdfStack::texture(kWidth, kHeight, 3, dx, dy, 1 + scale * (k - 4)))
                                  : s.truth;
        cv::Mat slice = defocus(sharp, 2);
        const int x0 = kWidth * k / kSlices, x1 = kWidth * (k + 1) / kSlices;
        sharp.colRange(x0, x1).copyTo(slice.colRange(x0, x1));
        s.slices.push_back(slice);
    }
    return s;
}

// Left half in focus at slice 2, right half at slice 6; elsewhere the blur
// grows with the distance in slices, so the step is sharp in no slice.
Stack depthStepStack()
{
    Stack s{"depth step", toMat(EdfStack::texture(kWidth, kHeight, 3)), {}, false, kWidth / 2};
    std::vector<cv::Mat> blurs;
    for (int r = 0; r < kSlices; ++r)
        blurs.push_back(defocus(s.truth, r));
    for (int k = 0; k < kSlices; ++k) {
        cv::Mat slice(kHeight, kWidth, CV_8UC3);
        blurs[std::abs(k - 2)].colRange(0, s.stepX).copyTo(slice.colRange(0, s.stepX));
        blurs[std::abs(k - 6)].colRange(s.stepX, kWidth).copyTo(slice.colRange(s.stepX, kWidth));
        s.slices.push_back(slice);
    }
    return s;
}

double psnr(const cv::Mat &a, const cv::Mat &b, cv::Rect area)
{
    return cv::PSNR(a(area), b(area));
}

cv::Rect inner()
{
    return cv::Rect(kMargin, kMargin, kWidth - 2 * kMargin, kHeight - 2 * kMargin);
}

double bestSlice(const Stack &s)
{
    double best = 0;
    for (const cv::Mat &m : s.slices)
        best = std::max(best, psnr(m, s.truth, inner()));
    return best;
}

std::unique_ptr<COrvikAlgorithmDllLite> g_alg;

cv::Mat fuseFiles(const QStringList &paths, bool shift, int method, double *wall)
{
    cv::Mat out(kHeight, kWidth, CV_8UC3, cv::Scalar::all(0));
    OrvikSignal r;
    for (const QString &p : paths)
        r.filePaths.push_back(QFile::encodeName(p).toStdString());
    r.outputs = {out.data};
    r.outputBytes = {out.total() * out.elemSize()};
    r.outCount = 1;
    r.inCount = int(paths.size());
    r.height = kHeight;
    r.width = kWidth;
    r.inChannels = r.outChannels = 3;
    r.intParams = {shift ? 1 : 0, method, 1};
    const auto t0 = Clock::now();
    const int rc = g_alg->OrvikAlogrithmLiteProcess(&r, ORVIK_ALG_DEPTH_FUSION);
    *wall = seconds(t0);
    if (rc != 1)
        std::fprintf(stderr, "id 10 files method %d failed: %d\n", method, rc);
    return out;
}

bool run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(10000) || !p.waitForFinished(600000) || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAll().constData());
        return false;
    }
    return true;
}

cv::Mat enfuse(const QString &dir, const QStringList &paths, bool drift, double *wall)
{
    const QString out = dir + QStringLiteral("/enfused.tif");
    QFile::remove(out);
    QStringList inputs = paths;
    const auto t0 = Clock::now();
    if (drift) {
        // Aligned to the first image: the middle slice, as id 10 aligns to it.
        QStringList order{paths[kSlices / 2]};
        for (int k = 0; k < kSlices; ++k)
            if (k != kSlices / 2)
                order << paths[k];
        const QString prefix = dir + QStringLiteral("/aligned_");
        if (!run(QStringLiteral("align_image_stack"), QStringList{"-m", "-a", prefix} + order))
            return cv::Mat();
        inputs.clear();
        for (int k = 0; k < kSlices; ++k)
            inputs << prefix + QString::asprintf("%04d.tif", k);
    }
    if (!run(QStringLiteral("enfuse"),
             QStringList{"--exposure-weight=0", "--saturation-weight=0", "--contrast-weight=1",
                         "--hard-mask", "--contrast-window-size=5", "-o", out}
                 + inputs))
        return cv::Mat();
    *wall = seconds(t0);
    cv::Mat m = cv::imread(QFile::encodeName(out).toStdString(), cv::IMREAD_COLOR);
    if (m.size() != cv::Size(kWidth, kHeight))
        return cv::Mat();
    return m;
}

void report(const Stack &s, const char *who, const cv::Mat &fused, double wall)
{
    if (fused.empty()) {
        std::printf("%-11s %-16s failed\n", s.name, who);
        return;
    }
    std::printf("%-11s %-16s PSNR %6.2f dB", s.name, who, psnr(fused, s.truth, inner()));
    if (s.stepX > 0)
        std::printf("  at the step (±32 px) %6.2f dB",
                    psnr(fused, s.truth, cv::Rect(s.stepX - 32, kMargin, 64, kHeight - 2 * kMargin)));
    if (wall > 0)
        std::printf("  %7.2f s", wall);
    std::printf("\n");
}

// One live step (shift on) at 5 MP: median of a few calls, seconds.
double liveStep5MP()
{
    const int w = 2592, h = 1944;
    const cv::Mat truth = toMat(EdfStack::texture(w, h, 3));
    const cv::Mat soft = defocus(truth, 2);
    cv::Mat result = soft.clone(), candidate = soft.clone();
    truth.colRange(0, w / 2).copyTo(result.colRange(0, w / 2));
    truth.colRange(w / 2, w).copyTo(candidate.colRange(w / 2, w));
    std::vector<double> times;
    g_alg->OrvikAlogrithmLiteProcess(nullptr, ORVIK_ALG_END_FUSION);
    for (int i = 0; i < 7; ++i) {
        OrvikSignal r;
        r.inputs = {result.data, candidate.data};
        r.outputs = {result.data};
        r.inCount = 2;
        r.outCount = 1;
        r.height = h;
        r.width = w;
        r.inChannels = r.outChannels = 3;
        r.intParams = {1, 0, 0};
        const auto t0 = Clock::now();
        g_alg->OrvikAlogrithmLiteProcess(&r, ORVIK_ALG_DEPTH_FUSION);
        times.push_back(seconds(t0));
    }
    g_alg->OrvikAlogrithmLiteProcess(nullptr, ORVIK_ALG_END_FUSION);
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    ORVIK::GENERAL::AlgorithmLibrary::setFolder(QStringLiteral(TV_BENCH_LIBRARY_DIR));
    g_alg = ORVIK::GENERAL::AlgorithmLibrary::create();
    if (!g_alg) {
        std::fprintf(stderr, "libOrvikAlgorithmDllLite.so not found\n");
        return 1;
    }
    QTemporaryDir tmp;
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : tmp.path();
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 0;
    const char *roundsValue = std::getenv("TV_EDF_ROUNDS");
    const int rounds = roundsValue ? std::max(1, std::atoi(roundsValue)) : 1;
    QDir().mkpath(dir);

    std::printf("9 slices %d x %d; PSNR against the all-sharp truth without a %d px border\n", kWidth,
                kHeight, kMargin);
    double enfusePerSlice = 0;
    for (int which = 0; which < 4; ++which) {
        const Stack s = which == 0   ? bandStack("plain", false)
                        : which == 1 ? bandStack("drift", true)
                        : which == 2 ? bandStack("drift+scale", true, 0.003)
                                     : depthStepStack();
        QStringList paths;
        for (int k = 0; k < kSlices; ++k) {
            const QString p = dir + QStringLiteral("/s%1_%2.tif").arg(which).arg(k);
            cv::imwrite(QFile::encodeName(p).toStdString(), s.slices[k]);
            paths << p;
        }
        std::printf("%-11s %-16s PSNR %6.2f dB\n", s.name, "best slice", bestSlice(s));
        double t0 = 0, t4 = 0, te = 0;
        // Once unmeasured: the process's first call starts OpenCV's thread
        // pool, codecs and alignment, which a running program has done before.
        if (which == 0)
            fuseFiles(paths, true, 0, &t0);
        if (repeats > 0) {
            for (int r = 0; r < repeats; ++r) {
                const cv::Mat m0 = fuseFiles(paths, s.drift, 0, &t0);
                report(s, "10 depth map", m0, t0);
                const cv::Mat m4 = fuseFiles(paths, s.drift, 4, &t4);
                report(s, "10 pyramid", m4, t4);
                if (r == 0) {
                    for (const auto &[method, m] : {std::pair{0, m0}, std::pair{4, m4}})
                        cv::imwrite(QFile::encodeName(dir + QStringLiteral("/ours%1_%2.png").arg(which).arg(method))
                                        .toStdString(),
                                    m);
                }
            }
            continue;
        }
        // Ours and the reference in turn, rounds times (a loaded machine
        // slows both alike within a round): the range of the ratios.
        double lowest[2] = {1e9, 1e9}, highest[2] = {0, 0};
        for (int round = 0; round < rounds; ++round) {
            const cv::Mat m0 = fuseFiles(paths, s.drift, 0, &t0);
            report(s, "10 depth map", m0, t0);
            const cv::Mat m4 = fuseFiles(paths, s.drift, 4, &t4);
            report(s, "10 pyramid", m4, t4);
            const cv::Mat me = enfuse(dir, paths, s.drift, &te);
            report(s, s.drift ? "align+enfuse" : "enfuse", me, te);
            if (te <= 0)
                continue;
            std::printf("%-11s wall-time ratio 10/enfuse: depth map %.3f, pyramid %.3f\n", s.name, t0 / te,
                        t4 / te);
            for (int m = 0; m < 2; ++m) {
                const double ratio = (m == 0 ? t0 : t4) / te;
                lowest[m] = std::min(lowest[m], ratio);
                highest[m] = std::max(highest[m], ratio);
            }
        }
        if (rounds > 1 && highest[0] > 0)
            std::printf("%-11s ratio range over %d rounds: depth map %.3f-%.3f, pyramid %.3f-%.3f\n", s.name,
                        rounds, lowest[0], highest[0], lowest[1], highest[1]);
        if (which == 0)
            enfusePerSlice = te / kSlices;
    }
    if (repeats > 0)
        return 0;
    const double live = liveStep5MP();
    std::printf("live step 5 MP (shift on) %.3f s; enfuse per slice (3.1 MP) %.3f s; ratio %.3f\n", live,
                enfusePerSlice, enfusePerSlice > 0 ? live / enfusePerSlice : 0.0);
    return 0;
}
