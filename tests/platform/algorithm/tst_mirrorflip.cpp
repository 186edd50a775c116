#include "algorithmlibrary.h"
#include "orvikalgorithm.h"
#include "testkit.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <memory>

using ORVIK::GENERAL::AlgorithmLibrary;

namespace {

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

// One call of id 12 on buf (in place unless out is given).
int mirrorFlip(COrvikAlgorithmDllLite *alg, QByteArray *buf, int w, int h, int channels,
               bool mirror, bool flip, QByteArray *out = nullptr)
{
    OrvikSignal r;
    unsigned char *in = reinterpret_cast<unsigned char *>(buf->data());
    r.inputs = {in};
    r.outputs = {out ? reinterpret_cast<unsigned char *>(out->data()) : in};
    r.height = h;
    r.width = w;
    r.inChannels = channels;
    r.inCount = 1;
    r.outChannels = channels;
    r.outCount = 1;
    r.intParams = {mirror ? 1 : 0, flip ? 1 : 0};
    return alg->OrvikAlogrithmLiteProcess(&r, ORVIK_ALG_MIRROR_FLIP);
}

} // namespace

class TestMirrorFlip : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void gray3x2_data();
    void gray3x2();
    void matchesFfmpeg_data();
    void matchesFfmpeg();
    void interleaved();
    void separateOutput();
    void badInput_data();
    void badInput();

private:
    std::unique_ptr<COrvikAlgorithmDllLite> m_alg;
};

void TestMirrorFlip::initTestCase()
{
    AlgorithmLibrary::setFolder(TvTest::binDir());
    m_alg = AlgorithmLibrary::create();
    QVERIFY(m_alg);
}

void TestMirrorFlip::gray3x2_data()
{
    QTest::addColumn<bool>("mirror");
    QTest::addColumn<bool>("flip");
    QTest::addColumn<QByteArray>("expected");
    // Source rows: 1 2 3 / 4 5 6.
    QTest::newRow("none") << false << false << bytes({1, 2, 3, 4, 5, 6});
    QTest::newRow("mirror") << true << false << bytes({3, 2, 1, 6, 5, 4});
    QTest::newRow("flip") << false << true << bytes({4, 5, 6, 1, 2, 3});
    QTest::newRow("both") << true << true << bytes({6, 5, 4, 3, 2, 1});
}

void TestMirrorFlip::gray3x2()
{
    QFETCH(bool, mirror);
    QFETCH(bool, flip);
    QFETCH(QByteArray, expected);
    QByteArray buf = bytes({1, 2, 3, 4, 5, 6});
    QCOMPARE(mirrorFlip(m_alg.get(), &buf, 3, 2, 1, mirror, flip), 1);
    QCOMPARE(buf, expected);
}

void TestMirrorFlip::matchesFfmpeg_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<bool>("mirror");
    QTest::addColumn<bool>("flip");
    QTest::newRow("hflip") << "hflip" << true << false;
    QTest::newRow("vflip") << "vflip" << false << true;
    QTest::newRow("hflip,vflip") << "hflip,vflip" << true << true;
}

void TestMirrorFlip::matchesFfmpeg()
{
    QFETCH(QString, filter);
    QFETCH(bool, mirror);
    QFETCH(bool, flip);
    const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
    if (ffmpeg.isEmpty())
        QSKIP("ffmpeg not installed (Debian package ffmpeg)");
    const int w = 3;
    const int h = 2;
    QByteArray src = bytes({10, 20, 30, 40, 50, 60});
    for (const auto &size : {QSize(3, 2), QSize(17, 5)}) {
        if (size.width() != w)
            src = QByteArray(17 * 5, 0);
        for (int i = 0; size.width() != w && i < src.size(); ++i)
            src[i] = char(i * 7 + 3);
        QFile in("gray.raw");
        QVERIFY(in.open(QIODevice::WriteOnly));
        in.write(src);
        in.close();
        const QString dims = QString("%1x%2").arg(size.width()).arg(size.height());
        QProcess p;
        p.start(ffmpeg, {"-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "gray", "-s", dims,
                         "-i", "gray.raw", "-vf", filter, "-f", "rawvideo", "-pix_fmt", "gray",
                         "ref.raw"});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 0);
        QFile ref("ref.raw");
        QVERIFY(ref.open(QIODevice::ReadOnly));
        QByteArray buf = src;
        QCOMPARE(mirrorFlip(m_alg.get(), &buf, size.width(), size.height(), 1, mirror, flip), 1);
        QCOMPARE(buf, ref.readAll());
    }
    Q_UNUSED(h);
}

void TestMirrorFlip::interleaved()
{
    // 3 x 1 RGB pixels keep their channel order when mirrored.
    QByteArray buf = bytes({1, 2, 3, 4, 5, 6, 7, 8, 9});
    QCOMPARE(mirrorFlip(m_alg.get(), &buf, 3, 1, 3, true, false), 1);
    QCOMPARE(buf, bytes({7, 8, 9, 4, 5, 6, 1, 2, 3}));
    // One pixel: nothing moves.
    QByteArray one = bytes({42});
    QCOMPARE(mirrorFlip(m_alg.get(), &one, 1, 1, 1, true, true), 1);
    QCOMPARE(one, bytes({42}));
}

void TestMirrorFlip::separateOutput()
{
    QByteArray buf = bytes({1, 2, 3, 4, 5, 6});
    QByteArray out(6, 0);
    QCOMPARE(mirrorFlip(m_alg.get(), &buf, 3, 2, 1, true, true, &out), 1);
    QCOMPARE(out, bytes({6, 5, 4, 3, 2, 1}));
    QCOMPARE(buf, bytes({1, 2, 3, 4, 5, 6}));
}

void TestMirrorFlip::badInput_data()
{
    QTest::addColumn<bool>("nullBuffer");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("channels");
    QTest::newRow("null buffer") << true << 3 << 2 << 1;
    QTest::newRow("zero width") << false << 0 << 2 << 1;
    QTest::newRow("negative height") << false << 3 << -2 << 1;
    QTest::newRow("no channels") << false << 3 << 2 << 0;
    QTest::newRow("overflowing size") << false << 0x7fffffff << 0x7fffffff << 16;
}

void TestMirrorFlip::badInput()
{
    QFETCH(bool, nullBuffer);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, channels);
    QByteArray buf = bytes({1, 2, 3, 4, 5, 6});
    OrvikSignal r;
    unsigned char *p = nullBuffer ? nullptr : reinterpret_cast<unsigned char *>(buf.data());
    r.inputs = {p};
    r.outputs = {p};
    r.width = width;
    r.height = height;
    r.inChannels = channels;
    r.inCount = 1;
    r.outCount = 1;
    r.intParams = {1, 1};
    QCOMPARE(m_alg->OrvikAlogrithmLiteProcess(&r, ORVIK_ALG_MIRROR_FLIP), 0);
    QCOMPARE(buf, bytes({1, 2, 3, 4, 5, 6}));
    QCOMPARE(m_alg->OrvikAlogrithmLiteProcess(nullptr, ORVIK_ALG_MIRROR_FLIP), -1);
}

TV_TEST_MAIN(TestMirrorFlip)
#include "tst_mirrorflip.moc"
