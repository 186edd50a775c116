/*
 * Checks the library's mirror and flip call on small, odd-sized and invalid frames, and compares
 * the SSSE3 and AVX2 byte-reversing kernels with the scalar one. Qt Test runs initTestCase()
 * first, which creates the one algorithm object that the frame tests share; a slot with a _data
 * partner then runs once per row of that partner's table. Expected pixels come from hand-written
 * rows, from an ffmpeg run or from a plain per-pixel loop. Valid frames go through mirrorFlip(),
 * which fills the request record, while badInput() builds its own record so that it can pass
 * broken values.
 */
#include "algorithmlibrary.h"
#include "op_mirrorflip_kernels.h"
#include "orvikalgorithm.h"
#include "testkit.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <memory>
#include <vector>

using ORVIK::ALGORITHM::MirrorFlipKernel;
using ORVIK::GENERAL::AlgorithmLibrary;

// Lets the enum travel through QTest::addColumn and QFETCH, which store values in a QVariant. It
// has to stand at global scope, before the first use as a column type.
Q_DECLARE_METATYPE(MirrorFlipKernel)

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
    // Without out, input and output are the same pointer, so the call has to cope with overwriting
    // its own source. With out, the caller must have sized it to w * h * channels bytes already.
    r.outputs = {out ? reinterpret_cast<unsigned char *>(out->data()) : in};
    r.height = h;
    r.width = w;
    r.inChannels = channels;
    r.inCount = 1;
    r.outChannels = channels;
    r.outCount = 1;
    // Order matters: the first value reverses the columns, the second the rows.
    r.intParams = {mirror ? 1 : 0, flip ? 1 : 0};
    return alg->OrvikAlogrithmLiteProcess(&r, ORVIK_ALG_MIRROR_FLIP);
}

// Linear congruential generator; the unsigned arithmetic wraps modulo 2^32, so a seed gives the
// same bytes on every run. The top byte is taken because the low bits of such a generator repeat
// after short periods.
QByteArray noise(int bytes, uint32_t seed)
{
    QByteArray v(bytes, 0);
    for (int i = 0; i < bytes; ++i) {
        seed = seed * 1664525u + 1013904223u;
        v[i] = char(seed >> 24);
    }
    return v;
}

// Runs one kernel in place. The caller must have checked mirrorFlipKernelSupported() first, since
// an instruction the CPU lacks would end the process. Scalar leaves the switch and reaches the
// call below it.
void reverseWith(MirrorFlipKernel kernel, unsigned char *data, size_t bytes)
{
    switch (kernel) {
    case MirrorFlipKernel::Avx2:
        ORVIK::ALGORITHM::reverseBytesAvx2(data, bytes);
        return;
    case MirrorFlipKernel::Ssse3:
        ORVIK::ALGORITHM::reverseBytesSsse3(data, bytes);
        return;
    case MirrorFlipKernel::Scalar:
        break;
    }
    ORVIK::ALGORITHM::reverseBytesScalar(data, bytes);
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
    void reverseKernelsMatchScalar_data();
    void reverseKernelsMatchScalar();
    void oddSizes_data();
    void oddSizes();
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
    // A failure here makes Qt Test skip the remaining slots, so they can use m_alg without testing
    // it for null.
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
    // With one channel, doing both equals reversing the whole buffer: 1..6 becomes 6..1.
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
    // The first pass uses the six hand-written bytes; the second replaces src with 17 x 5 = 85
    // generated ones. Both the refill and its loop test the width, so the 3 x 2 frame is left as
    // written.
    for (const auto &size : {QSize(3, 2), QSize(17, 5)}) {
        if (size.width() != w)
            src = QByteArray(17 * 5, 0);
        for (int i = 0; size.width() != w && i < src.size(); ++i)
            src[i] = char(i * 7 + 3);
        QFile in("gray.raw");
        QVERIFY(in.open(QIODevice::WriteOnly));
        in.write(src);
        // Closing flushes the data to disk before ffmpeg opens the file. Both raw files are reused
        // by the next pass: WriteOnly truncates the input and -y lets ffmpeg overwrite the output.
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
        // A shallow copy, but the non-const data() in mirrorFlip() detaches it, so the in-place
        // call does not alter src.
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

void TestMirrorFlip::reverseKernelsMatchScalar_data()
{
    QTest::addColumn<MirrorFlipKernel>("kernel");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<int>("offset");
    const std::pair<const char *, MirrorFlipKernel> kernels[] = {{"ssse3", MirrorFlipKernel::Ssse3},
                                                                 {"avx2", MirrorFlipKernel::Avx2}};
    // Around the 32- and 64-byte thresholds where the two end blocks would meet;
    // offset starts the run off its allocation's alignment.
    const int lengths[] = {0, 1, 2, 15, 16, 17, 31, 32, 33, 47, 48, 63, 64, 65, 95, 96, 97, 127, 128, 129, 2592, 5001};
    for (const auto &k : kernels)
        for (int n : lengths)
            for (int offset : {0, 5})
                QTest::addRow("%s %d bytes offset %d", k.first, n, offset) << k.second << n << offset;
}

void TestMirrorFlip::reverseKernelsMatchScalar()
{
    QFETCH(MirrorFlipKernel, kernel);
    // From here on, bytes is the fetched run length and hides the helper function of that name.
    QFETCH(int, bytes);
    QFETCH(int, offset);
    if (!ORVIK::ALGORITHM::mirrorFlipKernelSupported(kernel))
        QSKIP("this CPU lacks the kernel's instruction set");
    // The run sits between offset bytes before and 16 bytes after, which must not move.
    const QByteArray source = noise(offset + bytes + 16, uint32_t(bytes));
    QByteArray reference = source;
    unsigned char *ref = reinterpret_cast<unsigned char *>(reference.data()) + offset;
    ORVIK::ALGORITHM::reverseBytesScalar(ref, size_t(bytes));
    // The scalar kernel is first held to the definition, so that it can serve as the reference
    // below. With offset 5 and 3 bytes, reference[5] must equal source[7].
    for (int i = 0; i < bytes; ++i)
        QCOMPARE(reference[offset + i], source[offset + bytes - 1 - i]);
    QCOMPARE(reference.left(offset), source.left(offset));
    QCOMPARE(reference.right(16), source.right(16));

    QByteArray out = source;
    reverseWith(kernel, reinterpret_cast<unsigned char *>(out.data()) + offset, size_t(bytes));
    // Comparing whole buffers also covers the guard bytes on both sides of the run.
    QCOMPARE(out, reference);
}

void TestMirrorFlip::oddSizes_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("channels");
    QTest::addColumn<bool>("mirror");
    QTest::addColumn<bool>("flip");
    const QSize sizes[] = {{1, 1}, {1, 9}, {9, 1}, {33, 3}, {65, 5}, {100, 4}, {2592, 3}};
    for (const QSize &s : sizes)
        for (int channels : {1, 3, 4})
            for (int mode = 1; mode < 4; ++mode)
                QTest::addRow("%dx%d c%d %s", s.width(), s.height(), channels,
                              mode == 1 ? "mirror" : mode == 2 ? "flip" : "both")
                    << s.width() << s.height() << channels << bool(mode & 1) << bool(mode & 2);
}

void TestMirrorFlip::oddSizes()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, channels);
    QFETCH(bool, mirror);
    QFETCH(bool, flip);
    const QByteArray source = noise(width * height * channels, uint32_t(width + height * 7 + channels));
    QByteArray expected(source.size(), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                // Looks up where each output pixel comes from: mirrored at width 33, column 0
                // reads column 32. The channel index c is never reversed, so samples keep their
                // order inside a pixel.
                const int sx = mirror ? width - 1 - x : x;
                const int sy = flip ? height - 1 - y : y;
                expected[(y * width + x) * channels + c] = source[(sy * width + sx) * channels + c];
            }
    QByteArray buf = source;
    QCOMPARE(mirrorFlip(m_alg.get(), &buf, width, height, channels, mirror, flip), 1);
    QCOMPARE(buf, expected);
}

void TestMirrorFlip::separateOutput()
{
    QByteArray buf = bytes({1, 2, 3, 4, 5, 6});
    QByteArray out(6, 0);
    QCOMPARE(mirrorFlip(m_alg.get(), &buf, 3, 2, 1, true, true, &out), 1);
    QCOMPARE(out, bytes({6, 5, 4, 3, 2, 1}));
    // With its own output buffer the call must leave the input as it was.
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
    // The product is about 2^66 bytes, more than even a 64-bit size can hold, so a check made on a
    // wrapped product could let it through.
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
    // Both operations are requested, so a call that wrongly went ahead on the six bytes would show
    // in the comparison below.
    r.intParams = {1, 1};
    QCOMPARE(m_alg->OrvikAlogrithmLiteProcess(&r, ORVIK_ALG_MIRROR_FLIP), 0);
    QCOMPARE(buf, bytes({1, 2, 3, 4, 5, 6}));
    // A missing record answers -1, whereas a record with unusable contents answers 0.
    QCOMPARE(m_alg->OrvikAlogrithmLiteProcess(nullptr, ORVIK_ALG_MIRROR_FLIP), -1);
}

// The .moc file included next holds the meta-object code of the class; it is needed because the
// Q_OBJECT class is defined in a .cpp file and not in a header.
TV_TEST_MAIN(TestMirrorFlip)
#include "tst_mirrorflip.moc"
