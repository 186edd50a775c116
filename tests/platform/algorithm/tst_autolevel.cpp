/*
 * Feeds generated and flat images to the library's level search and checks the two limits it
 * returns. Each test makes its own algorithm object; levelRange packs buffer, size and ratios into
 * a signal and hands back the integer results beside the return code. The images come from a
 * seeded generator, so a failing row can be repeated. Bad arguments must give 0 and an empty
 * result, a null signal -1.
 */
#include "orvikalgorithm.h"
#include "testkit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

// The automatic level range (id 637) through the library's C entry, against
// sample percentiles computed as numpy.percentile does (linear between the
// sorted samples at index q x (n - 1)).

namespace {

// The caller owns the object and the unique_ptr deletes it; a failed export gives null, which
// every test checks first. The cast from a void pointer is unchecked, so the export has to store
// exactly this pointer type.
std::unique_ptr<COrvikAlgorithmDllLite> makeAlgorithm()
{
    void *object = nullptr;
    if (OrvikLiteExport(&object) != 0)
        return nullptr;
    return std::unique_ptr<COrvikAlgorithmDllLite>(static_cast<COrvikAlgorithmDllLite *>(object));
}

// Takes the samples by value, so sorting leaves the caller's image in pixel order. They must not
// be empty, or size() - 1 wraps. For 10, 20, 30, 40 and q = 0.25 the index is 0.75, giving 10 +
// 0.75 x 10 = 17.5.
double percentile(std::vector<unsigned char> samples, double q)
{
    std::sort(samples.begin(), samples.end());
    const double at = q * double(samples.size() - 1);
    const size_t below = size_t(std::floor(at));
    const size_t above = std::min(below + 1, samples.size() - 1);
    return samples[below] + (at - double(below)) * (samples[above] - samples[below]);
}

enum class Scene { Uniform, Normal, DarkSkew, TwoLevels };

std::vector<unsigned char> seededImage(Scene scene, int w, int h, uint32_t seed)
{
    std::vector<unsigned char> v(size_t(w) * size_t(h) * 3);
    auto next = [&seed]() {
        // Unsigned arithmetic wraps modulo 2^32, so a seed gives the same sequence everywhere; the
        // top 24 bits give a value from 0 up to but not including 1.
        seed = seed * 1664525u + 1013904223u;
        return double(seed >> 8) / double(1u << 24);
    };
    for (auto &b : v) {
        double x = 0;
        switch (scene) {
        case Scene::Uniform:
            x = 40 + 170 * next();
            break;
        case Scene::Normal: // sum of four uniforms around 128
            x = 128 + 60 * (next() + next() + next() + next() - 2.0);
            break;
        case Scene::DarkSkew:
            x = 255 * std::pow(next(), 3.0);
            break;
        case Scene::TwoLevels:
            x = next() < 0.5 ? 20 : 200;
            break;
        }
        b = (unsigned char)std::clamp(int(x), 0, 255);
    }
    return v;
}

// The test images carry three bytes per pixel although inChannels is 1, and percentile counts all
// those bytes as samples.
int levelRange(COrvikAlgorithmDllLite *alg, unsigned char *buffer, int w, int h,
               std::vector<double> ratios, std::vector<int> *range)
{
    OrvikSignal r;
    r.inputs = {buffer};
    r.width = w;
    r.height = h;
    r.inChannels = 1;
    r.inCount = 1;
    r.flag = 0;
    r.doubleParams = std::move(ratios);
    r.intResults = {7, 7, 7}; // cleared by every call
    const int result = alg->OrvikAlogrithmLiteProcess(&r, ORVIK_ALG_AUTO_LEVEL);
    *range = r.intResults;
    return result;
}

} // namespace

// Lets Scene travel through the test table as a column type; the macro has to stand outside the
// namespace.
Q_DECLARE_METATYPE(Scene)

class TestAutoLevel : public QObject
{
    Q_OBJECT

private slots:
    void matchesPercentiles_data()
    {
        QTest::addColumn<Scene>("scene");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<uint>("seed");
        QTest::newRow("uniform") << Scene::Uniform << 320 << 240 << 1u;
        QTest::newRow("normal") << Scene::Normal << 257 << 129 << 2u;
        QTest::newRow("dark skew") << Scene::DarkSkew << 640 << 480 << 3u;
        QTest::newRow("two levels") << Scene::TwoLevels << 101 << 33 << 4u;
        QTest::newRow("one pixel column") << Scene::Normal << 1 << 999 << 5u;
    }

    void matchesPercentiles()
    {
        QFETCH(Scene, scene);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(uint, seed);
        auto alg = makeAlgorithm();
        QVERIFY(alg);
        std::vector<unsigned char> image = seededImage(scene, width, height, seed);
        std::vector<int> range;
        QCOMPARE(levelRange(alg.get(), image.data(), width, height, {0.002, 0.004}, &range), 1);
        QCOMPARE(int(range.size()), 2);
        const double low = percentile(image, 0.002);
        // The second ratio is the share cut off at the top: 0.004 gives the percentile at 1 -
        // 0.004 = 0.996.
        const double high = percentile(image, 0.996);
        // The library returns whole levels while the percentile may fall between two samples, so
        // one level of difference is allowed.
        QVERIFY2(std::abs(range[0] - low) <= 1.0, qPrintable(QString("low %1, percentile %2").arg(range[0]).arg(low)));
        QVERIFY2(std::abs(range[1] - high) <= 1.0,
                 qPrintable(QString("high %1, percentile %2").arg(range[1]).arg(high)));
        QVERIFY(range[0] < range[1]);
    }

    // A flat image has no range of its own: the neutral one, every level.
    void flatImageGivesTheNeutralRange()
    {
        auto alg = makeAlgorithm();
        QVERIFY(alg);
        for (int level : {0, 77, 255}) {
            std::vector<unsigned char> image(size_t(64) * 48 * 3, (unsigned char)level);
            std::vector<int> range;
            QCOMPARE(levelRange(alg.get(), image.data(), 64, 48, {0.002, 0.004}, &range), 1);
            // The extra parentheses keep the comma in the braces from splitting the macro's
            // arguments.
            QCOMPARE(range, (std::vector<int>{0, 255}));
        }
    }

    // Bad arguments answer 0 and leave no stale range behind.
    void badArgumentsGiveZero()
    {
        auto alg = makeAlgorithm();
        QVERIFY(alg);
        std::vector<unsigned char> image = seededImage(Scene::Uniform, 16, 16, 9);
        // Ordered comparisons with NaN are all false, so a check for too small or too large does
        // not catch it by itself.
        const double nan = std::numeric_limits<double>::quiet_NaN();
        struct Case
        {
            const char *name;
            unsigned char *buffer;
            int w, h;
            std::vector<double> ratios;
        } cases[] = {
            {"null buffer", nullptr, 16, 16, {0.002, 0.004}},
            {"zero width", image.data(), 0, 16, {0.002, 0.004}},
            {"negative height", image.data(), 16, -1, {0.002, 0.004}},
            {"no ratios", image.data(), 16, 16, {}},
            {"one ratio", image.data(), 16, 16, {0.002}},
            {"negative ratio", image.data(), 16, 16, {-0.1, 0.004}},
            {"ratio of one half", image.data(), 16, 16, {0.002, 0.5}},
            {"ratio not a number", image.data(), 16, 16, {nan, 0.004}},
        };
        for (const Case &c : cases) {
            std::vector<int> range;
            QVERIFY2(levelRange(alg.get(), c.buffer, c.w, c.h, c.ratios, &range) == 0, c.name);
            // levelRange puts three sevens in before the call, so an empty vector shows that the
            // library cleared them.
            QVERIFY2(range.empty(), c.name);
        }
        QCOMPARE(alg->OrvikAlogrithmLiteProcess(nullptr, ORVIK_ALG_AUTO_LEVEL), -1);
    }
};

TV_TEST_MAIN(TestAutoLevel)
#include "tst_autolevel.moc"
