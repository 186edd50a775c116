/*
 * Checks the Gaussian border filter against three references: a plain scalar form that must match
 * to the bit, OpenCV within one level, and a flat image that must not change. Tests go through
 * prepare(), which asks for the buffer sizes, allocates them and initialises the filter; the
 * border call then needs the same region, sample type and channel count. Refusals and injected
 * faults are checked on the same path. The fault settings outlive a test, so cleanup() clears them
 * after each one.
 */
#include "testkit.h"

#include "ipp.h"
#include "ippfaults.h"

#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

// Owns the two byte buffers that the filter calls work on: the prepared filter itself and the
// scratch space. Both must stay alive, and unresized, from the initialisation to the last border
// call.
struct Filter {
    std::vector<Ipp8u> gauss;
    std::vector<Ipp8u> work;
    // The pointer is taken anew on each call because prepare() may move the vector's storage.
    IppFilterGaussianSpec *handle() { return reinterpret_cast<IppFilterGaussianSpec *>(gauss.data()); }
};

// Sizes and initialises f for one region, kernel size, sigma, type and channel count, with
// replicated borders. It returns the first failing status; if the size query fails, the buffers in
// f stay as they were. It can be called again on the same Filter.
IppStatus prepare(Filter &f, IppiSize roi, int n, float sigma, IppDataType type, int channels)
{
    int specBytes = 0, workBytes = 0;
    const IppStatus s = ippiFilterGaussianGetBufferSize(roi, Ipp32u(n), type, channels, &specBytes, &workBytes);
    if (s < 0)
        return s;
    f.gauss.assign(std::size_t(specBytes) + 16, 0);
    f.work.assign(std::size_t(workBytes), 0);
    return ippiFilterGaussianInit(roi, Ipp32u(n), sigma, ippBorderRepl, type, channels, f.handle(), f.work.data());
}

// The filter position by position: the weights as the set-up makes them,
// columns first into a float line (replicated rows), then along it
// (replicated columns), each sum in tap order, + 0.5 and saturated.
template <typename T>
std::vector<T> perPixel(const std::vector<T> &src, int w, int h, int C, int n, float sigma)
{
    // The kernel is centred on tap r: for n = 5, r is 2 and the taps reach from -2 to +2.
    const int r = n / 2;
    // The sum and the division are done in double and only the final weight is narrowed to float.
    // Doing it all in float could change the last bit of a weight and break the exact comparison.
    double sum = 0;
    for (int i = 0; i < n; ++i)
        sum += std::exp(-double(i - r) * double(i - r) / (2.0 * double(sigma) * double(sigma)));
    std::vector<float> wt(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        wt[std::size_t(i)] = float(std::exp(-double(i - r) * double(i - r) / (2.0 * double(sigma) * double(sigma))) / sum);
    // Replicates the edge: with 4 rows, index -2 becomes 0 and index 5 becomes 3. It also holds
    // when the kernel is larger than the image.
    auto clampTo = [](int i, int count) { return i < 0 ? 0 : (i >= count ? count - 1 : i); };
    std::vector<T> out(src.size());
    std::vector<float> line(std::size_t(w) * C);
    const float top = float(std::numeric_limits<T>::max());
    for (int y = 0; y < h; ++y) {
        for (int i = 0; i < w * C; ++i) {
            // Float addition depends on its order, so the sum starts at zero and takes the taps
            // from first to last. Another order could round differently and the results would no
            // longer be equal.
            float v = 0.f;
            for (int j = 0; j < n; ++j)
                v += wt[std::size_t(j)] * float(src[std::size_t(clampTo(y + j - r, h)) * w * C + i]);
            line[std::size_t(i)] = v;
        }
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < C; ++c) {
                float v = 0.f;
                for (int j = 0; j < n; ++j)
                    v += wt[std::size_t(j)] * line[std::size_t(clampTo(x + j - r, w)) * C + c];
                v += 0.5f;
                // The limits are tested before the cast because converting an out-of-range float
                // to an integer is undefined. For 8 bits, 99.6 becomes 100.1 and is cut to 100,
                // while 254.7 becomes 255.2 and gives 255.
                out[(std::size_t(y) * w + x) * C + c] = v <= 0.f ? T(0) : (v >= top ? T(top) : T(v));
            }
    }
    return out;
}

// Filters random images through the library and through perPixel() and demands equal samples. T
// picks the 8-bit or 16-bit entry points, C the one- or three-channel ones.
template <typename T>
void comparePerPixel(int C)
{
    constexpr IppDataType type = sizeof(T) == 1 ? ipp8u : ipp16u;
    // The small sizes put the border on both sides of the kernel at once: with 11 taps the reach
    // is 5, more than a 3 x 2 image has. The larger ones also have pixels whose taps all lie
    // inside.
    const int sizes[][2] = {{1, 1}, {3, 2}, {9, 5}, {33, 17}};
    for (const auto &size : sizes)
        for (int n : {3, 5, 11}) {
            const int w = size[0], h = size[1];
            // The seed depends only on the case, so a failure repeats with the same data; 9 x 5
            // with 3 taps gives 279 + 5 + 3 = 287.
            std::mt19937 gen(unsigned(w * 31 + h + n));
            std::vector<T> src(std::size_t(w) * C * h), dst(src.size(), 0);
            for (T &v : src)
                v = T(gen());
            Filter f;
            // The sigma grows with the kernel: 0.95 for 3 taps, 1.25 for 5 and 2.15 for 11.
            const float sigma = 0.3f * float(n) * 0.5f + 0.5f;
            QCOMPARE(prepare(f, {w, h}, n, sigma, type, C), ippStsNoErr);
            const int step = w * C * int(sizeof(T));
            IppStatus s;
            // The branch has to be chosen at compile time, since the pointers to T fit only the
            // entry points of one sample size.
            if constexpr (sizeof(T) == 1)
                s = C == 1 ? ippiFilterGaussianBorder_8u_C1R(src.data(), step, dst.data(), step, {w, h}, 0, f.handle(),
                                                             f.work.data())
                           : ippiFilterGaussianBorder_8u_C3R(src.data(), step, dst.data(), step, {w, h}, nullptr,
                                                             f.handle(), f.work.data());
            else
                s = C == 1 ? ippiFilterGaussianBorder_16u_C1R(src.data(), step, dst.data(), step, {w, h}, 0,
                                                              f.handle(), f.work.data())
                           : ippiFilterGaussianBorder_16u_C3R(src.data(), step, dst.data(), step, {w, h}, nullptr,
                                                              f.handle(), f.work.data());
            QCOMPARE(s, ippStsNoErr);
            QVERIFY2(dst == perPixel(src, w, h, C, n, sigma), qPrintable(QStringLiteral("%1 x %2, %3 taps").arg(w).arg(h).arg(n)));
        }
}

} // namespace

class TstIppGaussian : public QObject
{
    Q_OBJECT

private slots:
    // QTest runs this after every test function and data row, also after a failed one, so an
    // injected fault can't leak into the next test.
    void cleanup()
    {
        tvIppSetGaussianFault(tvIppGaussianNoFault);
        tvIppSetForcedStatus(0);
    }
    void matchesOpenCv_data();
    void matchesOpenCv();
    void flatStaysFlat();
    void equalsPerPixelForm_data();
    void equalsPerPixelForm();
    void refusals_data();
    void refusals();
    void faults();
    void copyFourToThree();
};

void TstIppGaussian::matchesOpenCv_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<float>("sigma");
    QTest::addColumn<int>("channels");
    QTest::newRow("3, 0.8, C1") << 3 << 0.8f << 1;
    QTest::newRow("5, 1.1, C3") << 5 << 1.1f << 3;
    QTest::newRow("7, 1.4, C1") << 7 << 1.4f << 1;
}

void TstIppGaussian::matchesOpenCv()
{
    QFETCH(int, n);
    QFETCH(float, sigma);
    QFETCH(int, channels);
    QProcess probe;
    // The probe only tries the import. No interpreter, a run beyond 60 seconds or a missing module
    // all lead to a skip, not a failure.
    probe.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import cv2")});
    if (!probe.waitForFinished(60000) || probe.exitCode() != 0)
        QSKIP("no python3 with OpenCV");
    // Rows are packed without padding, so the whole buffer can be written to the file and compared
    // with the output byte by byte.
    const int w = 23, h = 17, step = w * channels;
    std::vector<Ipp8u> src(std::size_t(step) * h), dst(src.size());
    std::mt19937 gen(5);
    for (auto &v : src)
        v = Ipp8u(gen());
    Filter f;
    QCOMPARE(prepare(f, {w, h}, n, sigma, ipp8u, channels), ippStsNoErr);
    const IppStatus s = channels == 1
                            ? ippiFilterGaussianBorder_8u_C1R(src.data(), step, dst.data(), step, {w, h}, 0, f.handle(), f.work.data())
                            : ippiFilterGaussianBorder_8u_C3R(src.data(), step, dst.data(), step, {w, h}, nullptr, f.handle(), f.work.data());
    QCOMPARE(s, ippStsNoErr);
    QTemporaryDir dir;
    QFile in(dir.filePath(QStringLiteral("in.raw")));
    QVERIFY(in.open(QIODevice::WriteOnly));
    in.write(reinterpret_cast<const char *>(src.data()), qint64(src.size()));
    // Closing flushes the data to disk before the Python process reads the file.
    in.close();
    QProcess py;
    // With -c the file name arrives as argv[1]. squeeze() drops the channel axis when there is one
    // channel.
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral("-c"),
              QStringLiteral("import sys, numpy as np, cv2\n"
                             "a = np.fromfile(sys.argv[1], np.uint8).reshape(%1, %2, %3).squeeze()\n"
                             "b = cv2.GaussianBlur(a, (%4, %4), %5, borderType=cv2.BORDER_REPLICATE)\n"
                             "sys.stdout.buffer.write(b.tobytes())")
                  .arg(h).arg(w).arg(channels).arg(n).arg(double(sigma)),
              in.fileName()});
    QVERIFY(py.waitForFinished(60000));
    QCOMPARE(py.exitCode(), 0);
    const QByteArray ref = py.readAllStandardOutput();
    QCOMPARE(ref.size(), int(dst.size()));
    // One level of difference is allowed because the two implementations need not round alike. The
    // cast to Ipp8u matters, as char may be signed and 200 would read as -56.
    for (std::size_t i = 0; i < dst.size(); ++i)
        QVERIFY2(std::abs(int(dst[i]) - int(Ipp8u(ref[int(i)]))) <= 1, qPrintable(QString::number(i)));
}

void TstIppGaussian::equalsPerPixelForm_data()
{
    QTest::addColumn<bool>("wide");
    QTest::addColumn<int>("channels");
    for (bool wide : {false, true})
        for (int channels : {1, 3})
            QTest::newRow(qPrintable(QStringLiteral("%1-c%2").arg(wide ? 16 : 8).arg(channels))) << wide << channels;
}

// The line sums (of whichever instruction set this processor has) give the bytes of the plain form.
void TstIppGaussian::equalsPerPixelForm()
{
    QFETCH(bool, wide);
    QFETCH(int, channels);
    if (wide)
        comparePerPixel<Ipp16u>(channels);
    else
        comparePerPixel<Ipp8u>(channels);
}

void TstIppGaussian::flatStaysFlat()
{
    // The 11 taps reach 5 pixels to each side, so each position needs replicated rows. The weights
    // add up to 1 within float error, and the rounding must bring every sum back to 4000.
    const int w = 9, h = 4;
    std::vector<Ipp16u> src(std::size_t(w) * 3 * h, 4000), dst(src.size(), 0);
    Filter f;
    QCOMPARE(prepare(f, {w, h}, 11, 2.0f, ipp16u, 3), ippStsNoErr);
    QCOMPARE(ippiFilterGaussianBorder_16u_C3R(src.data(), w * 6, dst.data(), w * 6, {w, h}, nullptr, f.handle(), f.work.data()),
             ippStsNoErr);
    QCOMPARE(dst, src);
}

void TstIppGaussian::refusals_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("status");
    QTest::newRow("even kernel") << 4 << 1 << 8 << int(ippStsSizeErr);
    QTest::newRow("two channels") << 3 << 2 << 8 << int(ippStsSizeErr);
    QTest::newRow("empty region") << 3 << 1 << 0 << int(ippStsSizeErr);
}

void TstIppGaussian::refusals()
{
    QFETCH(int, n);
    QFETCH(int, channels);
    QFETCH(int, width);
    QFETCH(int, status);
    // The query must leave its outputs alone when it refuses, so a keeps its -1.
    int a = -1, b = -1;
    QCOMPARE(int(ippiFilterGaussianGetBufferSize({width, 4}, Ipp32u(n), ipp8u, channels, &a, &b)), status);
    QCOMPARE(a, -1);
    // A filter prepared for one region refuses another, and a step shorter than the row.
    Filter f;
    QCOMPARE(prepare(f, {8, 4}, 3, 0.8f, ipp8u, 1), ippStsNoErr);
    std::vector<Ipp8u> img(64);
    QCOMPARE(ippiFilterGaussianBorder_8u_C1R(img.data(), 8, img.data() + 32, 8, {7, 4}, 0, f.handle(), f.work.data()), ippStsSizeErr);
    QCOMPARE(ippiFilterGaussianBorder_8u_C1R(img.data(), 7, img.data() + 32, 8, {8, 4}, 0, f.handle(), f.work.data()), ippStsStepErr);
    // The 64 bytes hold four rows of eight 16-bit samples and the steps fit, which leaves the
    // sample type as the only mismatch.
    QCOMPARE(ippiFilterGaussianBorder_16u_C1R(reinterpret_cast<Ipp16u *>(img.data()), 16, reinterpret_cast<Ipp16u *>(img.data()), 16,
                                              {8, 4}, 0, f.handle(), f.work.data()),
             ippStsBadArgErr); // prepared for 8u
    QCOMPARE(ippiFilterGaussianBorder_8u_C1R(nullptr, 8, img.data(), 8, {8, 4}, 0, f.handle(), f.work.data()), ippStsNullPtrErr);
}

void TstIppGaussian::faults()
{
    Filter f;
    // With this fault prepare() stops at the size query, before it allocates.
    tvIppSetGaussianFault(tvIppGaussianFailQuery);
    QVERIFY(prepare(f, {8, 4}, 3, 0.8f, ipp8u, 1) < 0);
    tvIppSetGaussianFault(tvIppGaussianFailInit);
    int a = 0, b = 0;
    // The query is called directly to show that it works under this fault, so the failure of
    // prepare() on the next line must come from the initialisation.
    QCOMPARE(ippiFilterGaussianGetBufferSize({8, 4}, 3, ipp8u, 1, &a, &b), ippStsNoErr);
    QVERIFY(prepare(f, {8, 4}, 3, 0.8f, ipp8u, 1) < 0);
    tvIppSetGaussianFault(tvIppGaussianNoFault);
    QCOMPARE(prepare(f, {8, 4}, 3, 0.8f, ipp8u, 1), ippStsNoErr);
}

void TstIppGaussian::copyFourToThree()
{
    const Ipp16u src[8] = {1, 2, 3, 99, 4, 5, 6, 99};
    Ipp16u dst[6] = {};
    QCOMPARE(ippiCopy_16u_AC4C3R(src, 16, dst, 12, {2, 1}), ippStsNoErr);
    QCOMPARE((std::vector<Ipp16u>(dst, dst + 6)), (std::vector<Ipp16u>{1, 2, 3, 4, 5, 6}));
    // Two source pixels of four 16-bit components need 16 bytes; a step of 8 covers just one.
    QCOMPARE(ippiCopy_16u_AC4C3R(src, 8, dst, 12, {2, 1}), ippStsStepErr);
}

TV_TEST_MAIN(TstIppGaussian)
#include "tst_ippgaussian.moc"
