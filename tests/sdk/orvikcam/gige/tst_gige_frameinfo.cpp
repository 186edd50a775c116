#include "testkit.h"

#include "ipadapters.h"
#include "simgigecamera.h"

#include <QProcess>

#include <cstring>

// The frame-information record as a C caller of liborvikcam.so reads it by
// its byte offsets: the values the simulated camera sent in its trailer, each
// at the offset its flag names. Discovery broadcasts, so this runs in the
// kit's network namespace.

namespace {

constexpr std::uint32_t kWidth = 320, kHeight = 240, kTrailer = 32;

simgige::SimDescription trailerCamera()
{
    simgige::SimDescription d;
    d.key = "info-key";
    d.flags |= 0x10; // mono
    d.resolutions = {{kWidth, kHeight, 20, 1, 1}};
    d.parameters.push_back({11, 30, 2000000, 15000});
    d.trailerLength = kTrailer;
    d.tickFrequency = 1000.0;
    // id, offset from the frame's end: sequence, time stamp, exposure, gain,
    // black level, the fifth value.
    d.trailerFields = {{0, 32}, {1, 28}, {2, 20}, {3, 16}, {4, 14}, {5, 12}};
    return d;
}

std::uint64_t little(const simgige::Bytes &b)
{
    std::uint64_t v = 0;
    for (std::size_t i = b.size(); i-- > 0;)
        v = v << 8 | b[i];
    return v;
}

} // namespace

class TstGigeFrameInfo : public QObject
{
    Q_OBJECT

private slots:
    void cRecordHoldsTheTrailerValues()
    {
        if (qgetenv("TV_NETNS_RUN") != "1")
            QSKIP("discovery runs only inside the test kit's network namespace (netns-run)");
        simgige::SimGigeCamera sim(trailerCamera(), "127.0.0.1", 0);
        QVERIFY(sim.isValid());
        QProcess c;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TV_GIGE_ADAPTERS", Win::kLoopbackTestAdapter);
        env.insert("TV_GIGE_LOOPBACK_PORT", QString::number(sim.discoveryPort()));
        c.setProcessEnvironment(env);
        c.start(OCFRAMEINFO, {"~info-key", "3"});
        QVERIFY(c.waitForFinished(120000));
        const QString out = QString::fromUtf8(c.readAllStandardOutput());
        QVERIFY2(c.exitCode() == 0, qPrintable(out));
        const std::size_t bytes = sim.model().frameBytes(kWidth, kHeight, false);
        int checked = 0;
        for (const QString &line : out.split('\n')) {
            const QStringList f = line.split(' ');
            if (f.size() != 10 || f[0] != "info")
                continue;
            QCOMPARE(f[1].toUInt(), kWidth);
            QCOMPARE(f[2].toUInt(), kHeight);
            QCOMPARE(f[3].toUInt() & 0x3Fu, 0x3Fu);
            // The frame whose trailer carries this sequence number.
            const std::uint32_t seq = f[4].toUInt();
            std::uint32_t frame = 0;
            for (std::uint32_t n = 1; n < 5000 && !frame; ++n)
                if (little(sim.model().frameSlice(n, bytes - 32, 4)) == seq)
                    frame = n;
            QVERIFY2(frame, qPrintable(line));
            const auto at = [&](std::size_t offset, std::size_t width) {
                return little(sim.model().frameSlice(frame, bytes - offset, width));
            };
            QCOMPARE(f[5].toULongLong(), std::uint64_t(double(at(28, 8)) / 1000.0));
            QCOMPARE(f[6].toULongLong(), at(12, 4)); // flag 0x20 at 24
            QCOMPARE(f[7].toULongLong(), at(20, 4)); // flag 0x4 at 28: exposure
            QCOMPARE(f[8].toULongLong(), at(16, 2)); // flag 0x8 at 32: gain
            QCOMPARE(f[9].toULongLong(), at(14, 2)); // flag 0x10 at 34: black level
            ++checked;
        }
        QCOMPARE(checked, 3);
    }
};

QTEST_GUILESS_MAIN(TstGigeFrameInfo)
#include "tst_gige_frameinfo.moc"
