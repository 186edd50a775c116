/*
 * Sends a whole raw frame through a started processor and compares the image, sample by sample,
 * with an independently built reference. Fixture creates the processor from a settings store, as
 * the pipeline would. The test applies white balance and demosaicing to the same raw frame itself,
 * and an external Python model adds the colour step. The worker rows use the same reference, so
 * threading must not change a single sample.
 */
#include "testkit.h"

#include "colourstage.h"
#include "colourstagefixtures.h"
#include "implcfg.h"
#include "kernelfixtures.h"
#include "modelrecord.h"
#include "plprocess.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <boost/property_tree/ptree.hpp>
#pragma GCC diagnostic pop

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kW = 40, kH = 26, kCode = 1;

// A colour processor made the way the pipeline base makes it, over a store
// in RGB-gain mode with the given keys.
template <typename S>
struct Fixture {
    // The setup receives only pointers to model, store and limits, so they live here beside the
    // processor. The destructor body deletes the processor before these members go away. Do not
    // copy a Fixture, or two destructors would delete one processor.
    orvikcam::ModelRecord model{};
    Implcfg store;
    orvikcam::PlProc<S> *proc = nullptr;
    std::uint32_t limits[3] = {100, 1000000, 20000};
    Fixture(int bits, bool threaded)
    {
        model.flags = sizeof(S) == 1 ? orvikcam::MF_RAW8 : orvikcam::MF_RAW12;
        model.bitDepth = std::uint8_t(bits);
        model.gainMin = 100;
        model.gainMax = 1000;
        model.gainDefault = 100;
        store.ParseSpec("wb=rgb;ae=false");
        auto tree = std::make_unique<boost::property_tree::ptree>();
        tree->put("Hue", 30);
        tree->put("Saturation", 200);
        tree->put("Gamma", 120);
        // White-balance keys are offsets from 128: -20 gives 108 and 10 gives 138. Green has no
        // key and stays at 128.
        tree->put("WBGainR", -20);
        tree->put("WBGainB", 10);
        store.setTree(std::move(tree));
        orvikcam::ProcessorSetup s;
        // Clears the fields that are not set below; it has to come before the assignments.
        std::memset(&s, 0, sizeof s);
        s.pixelFormat = sizeof(S) == 1 ? 0 : 2;
        s.rgbMode = sizeof(S) == 1 ? 0 : 1;
        s.threaded = threaded;
        s.upsideDown = 1;
        s.videoWidth = kW;
        s.videoHeight = kH;
        s.one = 1;
        s.bgr = 1;
        s.bayerCode = kCode;
        // The stored keys take precedence over these initial gains, as the check for 108, 128, 138
        // in the test shows.
        for (auto &g : s.initWbGain)
            g = 256;
        const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        std::memcpy(s.colorMatrix, identity, sizeof identity);
        s.exposureLimits = limits;
        s.model = &model;
        s.store = &store;
        if constexpr (sizeof(S) == 1)
            proc = orvikcam::PL_New8(s);
        else
            proc = orvikcam::PL_New16(s);
        // Creation can fail, so start, stop and delete are all guarded, and the test checks proc
        // before using it.
        if (proc)
            orvikcam::PL_Start(proc);
    }
    ~Fixture()
    {
        if (proc) {
            // The processor is stopped before it is deleted.
            orvikcam::PL_Stop(proc);
            orvikcam::PL_Delete(proc);
        }
    }
};

} // namespace

class TstColourPipeline : public QObject
{
    Q_OBJECT

private slots:
    void frameMatchesReference_data();
    void frameMatchesReference();
};

void TstColourPipeline::frameMatchesReference_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<bool>("threaded");
    QTest::newRow("8-bit") << 8 << false;
    QTest::newRow("8-bit, workers") << 8 << true;
    QTest::newRow("12-bit") << 12 << false;
    QTest::newRow("12-bit, workers") << 12 << true;
}

// White-balance tables of the stored gains (108, 128, 138), bilinear
// demosaic, the Q14 hue/saturation matrix with the tone table, bottom-up rows.
void TstColourPipeline::frameMatchesReference()
{
    QFETCH(int, bits);
    QFETCH(bool, threaded);
    ColourStageTest::ModelRun model;
    if (!model.available())
        QSKIP("python3 with numpy is not installed");
    std::vector<std::uint16_t> out, reference;
    // The argument only carries the sample type. A failing check in here returns from the lambda
    // alone, not from the test function.
    auto run = [&](auto sample) {
        using S = decltype(sample);
        Fixture<S> f(bits, threaded);
        QVERIFY(f.proc);
        QCOMPARE((QVector<int>{f.proc->wbGain[0], f.proc->wbGain[1], f.proc->wbGain[2]}), (QVector<int>{108, 128, 138}));
        const auto raw = KernelTest::randomMosaic<S>(kW, kH, bits, 21);
        // The reference's raw frame: each site through its colour's gain over the smallest.
        const std::uint32_t M = orvikcam::maxSample<S>(bits);
        // Red has the smallest gain, so its ratio is 1 and no channel is darkened. A 12-bit green
        // of 2000 becomes 2370, and a blue of 4000 would be 5111 and is clamped to 4095.
        const double ratio[3] = {1.0, 128.0 / 108.0, 138.0 / 108.0};
        std::vector<S> balanced = raw;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                S &v = balanced[std::size_t(y) * kW + std::size_t(x)];
                const double e = std::trunc(double(v) * ratio[KernelTest::siteColour(kCode, y, x)]);
                v = S(e > double(M) ? M : std::uint32_t(e));
            }
        std::vector<S> demosaiced = KernelTest::sentinelImage<S>(kW, kH, 3);
        KernelTest::bilinear<S>(true, kCode, f.proc->BayerChannelTable, kW, kH, balanced.data(), demosaiced.data(),
                                bits, 3, false);
        QVERIFY(model.write(QStringLiteral("in"), demosaiced));
        // The values 30, 200 and 120 repeat the Hue, Saturation and Gamma keys of Fixture. Change
        // them in both places or the comparison fails.
        model.add({QStringLiteral("colour"), QString::number(bits), QStringLiteral("1"), QStringLiteral("30"),
                   QStringLiteral("200"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("120"),
                   QString::number(kW), QString::number(kH), QStringLiteral("3"), model.path(QStringLiteral("in")),
                   model.path(QStringLiteral("out"))});
        // The frame call takes a writable raw buffer, and raw is const.
        auto work = raw;
        std::vector<S> image(demosaiced.size());
        if constexpr (sizeof(S) == 1)
            orvikcam::ProcessVideoFrame(f.proc, work.data(), image.data(), nullptr, 0, false);
        else
            orvikcam::ProcessVideoFrame(f.proc, work.data(), nullptr, image.data(), nullptr, 0, false);
        // Both depths are widened to 16 bits, so one comparison serves them all.
        out.assign(image.begin(), image.end());
        const QString error = model.run();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const auto ref = model.read<S>(QStringLiteral("out"));
        reference.assign(ref.begin(), ref.end());
    };
    if (bits == 8)
        run(std::uint8_t(0));
    else
        run(std::uint16_t(0));
    // Must come first, because the loop indexes the reference by the size of out.
    QCOMPARE(out.size(), reference.size());
    // Counts every mismatch, while only the first five are printed.
    int wrong = 0;
    for (std::size_t i = 0; i < out.size(); ++i)
        if (out[i] != reference[i] && wrong++ < 5)
            qWarning("sample %zu: %u, reference %u", i, unsigned(out[i]), unsigned(reference[i]));
    QCOMPARE(wrong, 0);
}

TV_TEST_MAIN(TstColourPipeline)
#include "tst_colourpipeline.moc"
