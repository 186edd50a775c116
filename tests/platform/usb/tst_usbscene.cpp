// The simulated USB cameras' frames show the simulated microscope: their
// exposure registers scale the level, the stage shifts the picture, the
// focus drive blurs it.
#include "imagemeasure.h"
#include "orvikcamgeometry.h"
#include "orvikcammodel.h"
#include "simframes.h"
#include "simscope.h"
#include "testkit.h"

#include <cmath>
#include <memory>

using TvTest::GreyImage;

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 960;

// The Islay's registers for an exposure of `lines` lines of 10 us at 0 dB.
void setIslayExposure(Usb::OrvikcamSimCamera &cam, int lines)
{
    const int frameLength = 4000, shutter = frameLength - 1 - lines, lineLength = 1505;
    for (int i = 0; i < 3; ++i) {
        cam.setReg(uint16_t(0x3018 + i), uint16_t((frameLength >> (8 * i)) & 0xFF));
        cam.setReg(uint16_t(0x3020 + i), uint16_t((shutter >> (8 * i)) & 0xFF));
    }
    cam.setReg(0x301B, lineLength & 0xFF);
    cam.setReg(0x301C, lineLength >> 8);
    cam.setReg(0x3014, 0);
}

struct Camera
{
    // kind: "islay" (its exposure registers, 12 bits in 2-byte samples),
    // "plain" (register 0x1000, 8 bits), "source" (the shared frame source,
    // as the Avocet's packets use it, RGGB mosaic).
    explicit Camera(const QString &kind) : kind(kind)
    {
        if (kind == "source") {
            source = Usb::SimFrameSource::specimen(1, true, Usb::kAvocetPixelUm);
            return;
        }
        cam = std::make_shared<Usb::OrvikcamSimCamera>(0x3723, 1);
        if (kind == "islay") {
            cam->setFrame(kWidth, kHeight, 2);
            cam->setSpecimen(Usb::islayExposure, Usb::kIslayReferenceExposure, Usb::kIslayPixelUm);
        } else {
            cam->setFrame(kWidth, kHeight, 1);
            cam->setSpecimen(nullptr, 1, Usb::kOrvikcamPixelUm);
        }
    }
    double pixelUm() const
    {
        return kind == "islay" ? Usb::kIslayPixelUm : kind == "plain" ? Usb::kOrvikcamPixelUm : Usb::kAvocetPixelUm;
    }
    // level 1, 2, ...: the exposure in steps of the first one.
    void setLevel(int level)
    {
        if (kind == "islay")
            setIslayExposure(*cam, 500 * level);
        else if (kind == "plain")
            cam->setReg(0x1000, uint16_t(0x60 * level));
        exposure = 0.3 * level;
    }
    GreyImage frame()
    {
        ++n;
        if (source) {
            // In packets of 1000 samples, as the Avocet sends them.
            std::vector<uint8_t> bytes(size_t(kWidth) * kHeight);
            for (size_t off = 0; off < bytes.size(); off += 1000)
                source->fillRows(n, off, bytes.data() + off, std::min<size_t>(1000, bytes.size() - off), exposure,
                                 kWidth, bytes.size());
            return GreyImage::fromSamples(bytes.data(), kWidth, kHeight, kWidth, 1, 1).binned2();
        }
        const std::vector<uint8_t> f = cam->expectedFrame(n);
        const int bps = kind == "islay" ? 2 : 1;
        return GreyImage::fromSamples(f.data(), kWidth, kHeight, size_t(kWidth) * bps, 1, bps);
    }
    QString kind;
    std::shared_ptr<Usb::OrvikcamSimCamera> cam;
    std::shared_ptr<Usb::SimFrameSource> source;
    double exposure = 0.3;
    uint64_t n = 0;
};

} // namespace

class TestUsbSpecimen : public QObject
{
    Q_OBJECT

private slots:
    void init() { SimScope::reset(); }
    void microscope_data();
    void microscope();
    void statisticsReadTheFrameThePacketsCarry();
};

void TestUsbSpecimen::microscope_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<double>("binning"); // picture pixels per sensor pixel
    QTest::newRow("Islay registers") << "islay" << 1.0;
    QTest::newRow("plain model, register 0x1000") << "plain" << 1.0;
    QTest::newRow("Avocet frame source") << "source" << 2.0;
}

void TestUsbSpecimen::microscope()
{
    QFETCH(QString, kind);
    QFETCH(double, binning);
    Camera c(kind);
    c.setLevel(1);
    const double one = TvTest::meanLevel(c.frame());
    c.setLevel(2);
    const double two = TvTest::meanLevel(c.frame());
    QVERIFY2(one > 0 && std::fabs(two / one - 2) < 0.2, qPrintable(QString("%1 -> %2").arg(one).arg(two)));

    SimScope::setMagnification(4);
    const double p = c.pixelUm() * binning / 4;
    const GreyImage a = c.frame();
    SimScope::setStageXY(100, 0);
    const GreyImage b = c.frame();
    const int ox = int(std::lround(-100 / p));
    const TvTest::Shift s = TvTest::phaseShift(a.crop(a.width / 4, a.height / 4, a.width / 2, a.height / 2),
                                               b.crop(a.width / 4 + ox, a.height / 4, a.width / 2, a.height / 2));
    QVERIFY2(std::fabs(ox + s.dx + 100 / p) < 0.5 && std::fabs(s.dy) < 0.5,
             qPrintable(QString("%1, %2 for %3").arg(ox + s.dx).arg(s.dy).arg(-100 / p)));

    SimScope::setMagnification(10);
    const double step = SimScope::depthOfField(10) / 12;
    const std::string problem = TvTest::focusSweepProblem(
        [&](double z) {
            SimScope::setStageZ(z);
            return c.frame();
        },
        0, step);
    QVERIFY2(problem.empty(), problem.c_str());
}

// A camera's statistics read a frame's rows without its geometry (fill)
// between the packets that carry it (fillRows): they see the same picture,
// and the frame is not made again for them.
void TestUsbSpecimen::statisticsReadTheFrameThePacketsCarry()
{
    const auto source = Usb::SimFrameSource::specimen(1, true, Usb::kAvocetPixelUm);
    const size_t frame = size_t(kWidth) * kHeight;
    std::vector<uint8_t> packets(frame), rows(frame);
    const uint64_t before = SimScope::tilesMade();
    source->fillRows(1, 0, packets.data(), frame / 2, 0.5, kWidth, frame);
    for (int y = 0; y < kHeight; ++y)
        source->fill(1, size_t(y) * kWidth, rows.data() + size_t(y) * kWidth, kWidth, 0.5);
    source->fillRows(1, frame / 2, packets.data() + frame / 2, frame - frame / 2, 0.5, kWidth, frame);
    QVERIFY(packets == rows);
    const uint64_t once = SimScope::tilesMade() - before;
    source->fill(1, 0, rows.data(), kWidth, 0.5);
    QCOMPARE(SimScope::tilesMade() - before, once);
}

TV_TEST_MAIN(TestUsbSpecimen)
#include "tst_usbscene.moc"
