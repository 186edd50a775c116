// Metering of the host auto exposure against a plain reference: the
// rectangle's samples read bottom-up, sorted for the percentile.

#include "pipelinefixtures.h"

#include "autoexposure.h"

#include <QtTest>

#include <algorithm>
#include <functional>

using namespace PipelineTest;

namespace {

// Samples of the rectangle (clipped), frame rows bottom-up.
template <typename Sample>
std::vector<std::uint32_t> regionSamples(const std::vector<Sample> &frame, int w, int h, const AeRect &rc)
{
    std::vector<std::uint32_t> out;
    for (int y = std::max(rc.top, 0); y < std::min(rc.bottom, h); ++y)
        for (int x = std::max(rc.left, 0); x < std::min(rc.right, w); ++x)
            out.push_back(frame[std::size_t(h - 1 - y) * std::size_t(w) + std::size_t(x)]);
    return out;
}

// Plain average (percent 0) or the mean of the brightest percent, in 8 bits.
int reference(std::vector<std::uint32_t> v, int percent, int bits)
{
    if (v.empty())
        return -1;
    std::size_t n = v.size();
    if (percent > 0) {
        n = std::max<std::size_t>(v.size() * std::size_t(percent) / 100, 1);
        std::sort(v.begin(), v.end(), std::greater<>());
    }
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < n; ++i)
        sum += std::min<std::uint32_t>(v[i], (1u << bits) - 1);
    std::uint64_t avg = sum / n;
    if (bits > 8)
        avg >>= (bits - 8);
    return int(std::min<std::uint64_t>(avg, 255));
}

} // namespace

class TstAutoExposure : public QObject
{
    Q_OBJECT
private slots:
    void metering_data();
    void metering();
    void rowsAreReadBottomUp();
};

void TstAutoExposure::metering_data()
{
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<QVector<int>>("rect");
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("percent"); // 0: the plain average
    const auto centre = [](int w, int h) {
        return QVector<int>{2 * w / 5, 2 * h / 5, 2 * w / 5 + w / 5, 2 * h / 5 + h / 5};
    };
    for (int bits : {8, 12, 16}) {
        for (int percent : {0, 1, 50, 99}) {
            const QByteArray tag = QByteArray::number(bits) + " bits, " + QByteArray::number(percent) + " %";
            QTest::newRow(tag + ", centre of odd width") << 77 << 41 << centre(77, 41) << bits << percent;
            QTest::newRow(tag + ", whole frame") << 33 << 9 << QVector<int>{0, 0, 33, 9} << bits << percent;
            QTest::newRow(tag + ", partly outside") << 20 << 16 << QVector<int>{-5, 10, 30, 40} << bits << percent;
        }
    }
    QTest::newRow("empty clip") << 20 << 16 << QVector<int>{20, 0, 30, 16} << 8 << 0;
    QTest::newRow("empty rectangle") << 20 << 16 << QVector<int>{5, 5, 5, 9} << 12 << 50;
    QTest::newRow("one pixel") << 20 << 16 << QVector<int>{3, 4, 4, 5} << 8 << 1;
}

void TstAutoExposure::metering()
{
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(QVector<int>, rect);
    QFETCH(int, bits);
    QFETCH(int, percent);
    const AeRect rc{rect[0], rect[1], rect[2], rect[3]};
    if (bits == 8) {
        const auto frame = randomFrame<std::uint8_t>(w, h, 8, 7);
        std::vector<std::uint32_t> hist(256);
        const int expected = reference(regionSamples(frame, w, h, rc), percent, 8);
        const int got = percent ? PeakAverageIntensityByte(w, h, rc, frame.data(), percent, hist.data())
                                : GetAverageIntensityByte(w, h, rc, frame.data());
        QCOMPARE(got, expected);
    } else {
        // One bit above the depth in some samples: counted in the top bin, never past the histogram.
        auto frame = randomFrame<std::uint16_t>(w, h, bits, 11);
        std::vector<std::uint32_t> hist(std::size_t(1) << bits);
        if (percent) {
            frame[0] = std::uint16_t(std::min(0xFFFF, 1 << bits));
            const int got = PeakAverageIntensityUshort(w, h, rc, frame.data(), percent, hist.data(), bits);
            QCOMPARE(got, reference(regionSamples(frame, w, h, rc), percent, bits));
        } else {
            const int got = GetAverageIntensityUshort(w, h, rc, frame.data(), bits);
            QCOMPARE(got, reference(regionSamples(frame, w, h, rc), 0, bits));
        }
    }
}

void TstAutoExposure::rowsAreReadBottomUp()
{
    // Buffer rows 0..3 bright, 4..7 dark: rectangle rows 0..3 are the dark ones.
    const int w = 6, h = 8;
    std::vector<std::uint8_t> frame(std::size_t(w * h), 10);
    std::fill(frame.begin(), frame.begin() + 4 * w, std::uint8_t(200));
    std::vector<std::uint32_t> hist(256);
    QCOMPARE(GetAverageIntensityByte(w, h, AeRect{0, 0, w, 4}, frame.data()), 10);
    QCOMPARE(GetAverageIntensityByte(w, h, AeRect{0, 4, w, 8}, frame.data()), 200);
    QCOMPARE(PeakAverageIntensityByte(w, h, AeRect{0, 2, w, 6}, frame.data(), 50, hist.data()), 200);
    QCOMPARE(GetAverageIntensityByte(w, h, AeRect{0, 0, w, 8}, nullptr), -1);
}

QTEST_GUILESS_MAIN(TstAutoExposure)
#include "tst_autoexposure.moc"
