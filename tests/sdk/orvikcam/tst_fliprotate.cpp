/*
 * Checks the flip and rotation kernels against NumPy and against pixel positions worked out by
 * hand. initTestCase runs each kernel case, writes its input and a manifest to a temporary
 * directory, lets a Python script compute the references and loads them; equalsNumpy then compares
 * the stored results by case name. The remaining tests call the kernels directly and need no
 * Python. They cover the row stride after a quarter turn, the choice among rotation flags, and the
 * growth or failed allocation of the rotation buffer.
 */
#include "fixtures.h"
#include "testkit.h"

#include "kernelfixtures.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstring>

using namespace KernelTest;
using orvikcam::rowStride;

namespace {

QString pythonWithNumpy() { return TvTest::pythonWith(QStringLiteral("numpy")); }

// One kernel run: sample width, image size, components per pixel and operation. The ipp switch is
// passed to the flips alone; rotations keep it false.
struct Case {
    QString name;
    bool wide;
    int W, H, P;
    QString op; // flip1..3 (with ipp), rot1..3
    bool ipp;
};

// Gives 2 sample widths x 6 sizes x 3 component counts x 9 operations = 324 cases. It is called
// anew for running, loading and listing, so names must be unique and the same on each call, for
// example "16-7x5-p3-flip1-ipp".
QList<Case> cases()
{
    QList<Case> list;
    const int sizes[][2] = {{7, 5}, {8, 6}, {1, 9}, {9, 1}, {1, 1}, {33, 34}};
    for (bool wide : {false, true})
        for (const auto &s : sizes)
            for (int P : {1, 3, 4}) {
                const QString base = QStringLiteral("%1-%2x%3-p%4").arg(wide ? 16 : 8).arg(s[0]).arg(s[1]).arg(P);
                for (int m = 1; m <= 3; ++m)
                    for (bool ipp : {false, true})
                        list << Case{base + QStringLiteral("-flip%1-%2").arg(m).arg(ipp ? "ipp" : "own"), wide,
                                     s[0], s[1], P, QStringLiteral("flip%1").arg(m), ipp};
                for (int k = 1; k <= 3; ++k)
                    list << Case{base + QStringLiteral("-rot%1").arg(k), wide, s[0], s[1], P,
                                 QStringLiteral("rot%1").arg(k), false};
            }
    return list;
}

// Unpadded pixel bytes (little-endian) of a padded image.
template <typename S>
QByteArray packed(const std::vector<S> &img, int W, int H, int P)
{
    QByteArray out;
    const std::size_t stride = rowStride<S>(W, P);
    for (int y = 0; y < H; ++y)
        out.append(reinterpret_cast<const char *>(img.data() + y * stride), int(std::size_t(W) * P * sizeof(S)));
    return out;
}

// The input and output hold pixels without padding, as the reference script exchanges them.
// paddingKept is worked out for flips and stays true for rotations.
template <typename S>
struct Result {
    QByteArray input;
    QByteArray output;
    bool paddingKept = true;
};

// Runs one case in place on a random image and returns the pixels from before and after. The seed
// makes the input repeatable.
template <typename S>
Result<S> runCase(const Case &c, unsigned seed)
{
    const bool quarter = c.op == QLatin1String("rot1") || c.op == QLatin1String("rot3");
    // Exactly the size the kernels may touch: quarter turns need both orientations.
    const std::size_t inBytes = rowStride<S>(c.W, c.P) * c.H;
    // A turned image can need more room than its source: 5 x 2 pixels of 3 bytes take 2 rows of 16
    // = 32 bytes, but turned they take 5 rows of 8 = 40. Sizes here count samples of S, not bytes.
    const std::size_t size = quarter ? std::max(inBytes, rowStride<S>(c.H, c.P) * c.W) : inBytes;
    // The image is requested as one flat row, so the padding gets random values too and a changed
    // padding sample can be noticed.
    std::vector<S> img = randomMosaic<S>(int(size), 1, 8 * sizeof(S), seed);
    Result<S> r;
    // Must be taken before the kernel runs, because the kernel overwrites img.
    r.input = packed(img, c.W, c.H, c.P);
    std::vector<S> buffer(inBytes);
    int W = c.W, H = c.H;
    // The last character is the mode or the number of quarter turns, so "rot3" gives 3.
    const int op = c.op.right(1).toInt();
    if (c.op.startsWith(QLatin1String("flip"))) {
        const std::vector<S> before = img;
        // The choice has to be made at compile time: the 8-bit and 16-bit kernels take different
        // pointer types, and the unused call would not compile for S.
        if constexpr (sizeof(S) == 1)
            orvikcam::Flip8(op, W, H, img.data(), c.P, c.ipp);
        else
            orvikcam::Flip16(op, W, H, img.data(), c.P, c.ipp);
        // Row padding stays as it was.
        const std::size_t stride = rowStride<S>(W, c.P);
        // Compares the samples between the end of the pixels and the next row. Where the row fills
        // its stride exactly, the inner loop has nothing to do.
        for (int y = 0; y < H; ++y)
            for (std::size_t i = std::size_t(W) * c.P; i < stride; ++i)
                r.paddingKept = r.paddingKept && img[y * stride + i] == before[y * stride + i];
    } else if (op == 2) {
        if constexpr (sizeof(S) == 1)
            orvikcam::Rotate180_8(img.data(), W, H, c.P);
        else
            orvikcam::Rotate180_16(img.data(), W, H, c.P);
    } else {
        if constexpr (sizeof(S) == 1)
            (op == 1 ? orvikcam::Rotate90_8 : orvikcam::Rotate270_8)(img.data(), buffer.data(), W, H, c.P);
        else
            (op == 1 ? orvikcam::Rotate90_16 : orvikcam::Rotate270_16)(img.data(), buffer.data(), W, H, c.P);
        // After a quarter turn the rows have the old height as their width, so packed() must use
        // the swapped size to find the right stride.
        std::swap(W, H);
    }
    r.output = packed(img, W, H, c.P);
    return r;
}

} // namespace

class TstFlipRotate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void equalsNumpy_data();
    void equalsNumpy();
    void quarterTurnStride();
    void firstRotationFlagActs_data();
    void firstRotationFlagActs();
    void rotationBufferGrows();
    void unallocatableBufferSkipsTurn();

private:
    QTemporaryDir m_dir;
    // These three maps share the case name as key; m_outputs and m_padding come from the kernels,
    // m_expected from the script.
    QHash<QString, QByteArray> m_outputs;
    QHash<QString, QByteArray> m_expected;
    QHash<QString, bool> m_padding;
    QString m_skipReason;
};

// Without Python and NumPy this returns before any case runs and sets m_skipReason, so equalsNumpy
// skips while the other tests still run.
void TstFlipRotate::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString python = pythonWithNumpy();
    if (python.isEmpty()) {
        m_skipReason = QStringLiteral("python3 with numpy is not installed");
        return;
    }
    QFile manifest(m_dir.filePath(QStringLiteral("manifest.txt")));
    QVERIFY(manifest.open(QIODevice::WriteOnly));
    unsigned seed = 1;
    for (const Case &c : cases()) {
        QByteArray input;
        if (c.wide) {
            const auto r = runCase<std::uint16_t>(c, seed++);
            input = r.input;
            m_outputs[c.name] = r.output;
            m_padding[c.name] = r.paddingKept;
        } else {
            const auto r = runCase<std::uint8_t>(c, seed++);
            input = r.input;
            m_outputs[c.name] = r.output;
            m_padding[c.name] = r.paddingKept;
        }
        QFile in(m_dir.filePath(c.name + QStringLiteral(".in")));
        QVERIFY(in.open(QIODevice::WriteOnly));
        in.write(input);
        // Fields are name, type, height, width, components and operation, with height first as in
        // a NumPy shape: "8-7x5-p3-flip1-own uint8 5 7 3 flip1". Both ipp variants of a flip carry
        // the same operation and so must match the same kind of reference.
        manifest.write(QStringLiteral("%1 %2 %3 %4 %5 %6\n")
                           .arg(c.name, c.wide ? QStringLiteral("uint16") : QStringLiteral("uint8"))
                           .arg(c.H)
                           .arg(c.W)
                           .arg(c.P)
                           .arg(c.op)
                           .toUtf8());
    }
    // Closing flushes the manifest before the script reads it; each input file was already closed
    // when it left its loop scope.
    manifest.close();
    QProcess py;
    py.start(python, {QFINDTESTDATA("fliprotate_reference.py"), m_dir.path()});
    QVERIFY(py.waitForFinished(120000));
    QVERIFY2(py.exitCode() == 0, py.readAllStandardError().constData());
    for (const Case &c : cases()) {
        QFile out(m_dir.filePath(c.name + QStringLiteral(".out")));
        QVERIFY(out.open(QIODevice::ReadOnly));
        m_expected[c.name] = out.readAll();
    }
}

void TstFlipRotate::equalsNumpy_data()
{
    QTest::addColumn<QString>("name");
    for (const Case &c : cases())
        QTest::newRow(qPrintable(c.name)) << c.name;
}

void TstFlipRotate::equalsNumpy()
{
    if (!m_skipReason.isEmpty())
        QSKIP(qPrintable(m_skipReason));
    QFETCH(QString, name);
    // An absent name yields an empty array in both maps, and two empty arrays would compare equal.
    QVERIFY(!m_expected.value(name).isEmpty());
    QCOMPARE(m_outputs.value(name), m_expected.value(name));
    QVERIFY(m_padding.value(name));
}

void TstFlipRotate::quarterTurnStride()
{
    // A 5 x 2 image of 3 components: after the turn rows are 2 x 3 rounded to 8 bytes apart.
    std::vector<std::uint8_t> img(std::max(rowStride<std::uint8_t>(5, 3) * 2, rowStride<std::uint8_t>(2, 3) * 5));
    for (std::size_t i = 0; i < img.size(); ++i)
        img[i] = std::uint8_t(i);
    const std::vector<std::uint8_t> before = img;
    std::vector<std::uint8_t> buffer(rowStride<std::uint8_t>(5, 3) * 2);
    orvikcam::Rotate90_8(img.data(), buffer.data(), 5, 2, 3);
    QCOMPARE(rowStride<std::uint8_t>(2, 3), std::size_t(8));
    // New row 0 is old column 4: pixel (0, 4) then (1, 4).
    QCOMPARE(std::memcmp(img.data(), before.data() + 12, 3), 0);
    // Source rows are 16 bytes apart and column 4 starts at byte 12, so pixel (1, 4) lies at 16 +
    // 12 = 28.
    QCOMPARE(std::memcmp(img.data() + 3, before.data() + 16 + 12, 3), 0);
    // New row 1 starts at byte 8 and holds old column 3, which begins at 3 x 3 = 9 in row 0. The
    // turn is therefore counter-clockwise.
    QCOMPARE(std::memcmp(img.data() + 8, before.data() + 9, 3), 0);
}

void TstFlipRotate::firstRotationFlagActs_data()
{
    QTest::addColumn<quint32>("flags");
    QTest::addColumn<int>("turns"); // of np.rot90
    QTest::newRow("0x08") << quint32(0x08) << 1;
    QTest::newRow("0x10") << quint32(0x10) << 2;
    QTest::newRow("0x20") << quint32(0x20) << 3;
    // With several rotation bits set, the lowest one decides and the turns do not add up: 0x08
    // with 0x20 gives one turn, not four.
    QTest::newRow("0x08|0x20") << quint32(0x28) << 1;
    QTest::newRow("0x08|0x10") << quint32(0x18) << 1;
    QTest::newRow("0x10|0x20") << quint32(0x30) << 2;
    QTest::newRow("none") << quint32(0x01) << 0;
}

void TstFlipRotate::firstRotationFlagActs()
{
    QFETCH(quint32, flags);
    QFETCH(int, turns);
    const int W0 = 5, H0 = 3, P = 3;
    auto proc = makeProcessor<std::uint16_t>(true, P, true, false);
    proc->settings.flags = flags;
    std::vector<std::uint16_t> img(std::max(rowStride<std::uint16_t>(W0, P) * H0, rowStride<std::uint16_t>(H0, P) * W0));
    // Pixel value = old row * 100 + old column, in every component.
    for (int y = 0; y < H0; ++y)
        for (int x = 0; x < W0; ++x)
            for (int k = 0; k < P; ++k)
                img[y * rowStride<std::uint16_t>(W0, P) + x * P + k] = std::uint16_t(y * 100 + x);
    int W = W0, H = H0;
    // W and H are passed by reference and come back swapped after an odd number of turns.
    orvikcam::RotateByFlags(proc.get(), img.data(), W, H);
    QCOMPARE(W, turns % 2 ? H0 : W0);
    QCOMPARE(H, turns % 2 ? W0 : H0);
    // Captures W and H by reference, so it reads with the stride of the turned image.
    auto at = [&](int r, int c) { return int(img[r * rowStride<std::uint16_t>(W, P) + c * P]); };
    // Where old pixel (0, 0) went, as np.rot90 counts turns.
    const int corner[4][2] = {{0, 0}, {W0 - 1, 0}, {H0 - 1, W0 - 1}, {0, H0 - 1}};
    // Only old pixel (0, 0) has the value 0, so finding 0 identifies it. For 5 x 3, one turn puts
    // it at row 4, column 0; two at row 2, column 4; three at row 0, column 2.
    QCOMPARE(at(corner[turns][0], corner[turns][1]), 0);
}

void TstFlipRotate::rotationBufferGrows()
{
    auto proc = makeProcessor<std::uint8_t>(true, 4, true, false);
    proc->modelMaxWidth = 8;
    proc->modelMaxHeight = 6;
    proc->width = 4;
    proc->height = 4;
    QVERIFY(orvikcam::AllocRotateBuffer(proc.get()));
    // The model's largest size decides here, not the 4 x 4 frame: 32 bytes x 6 rows and 24 bytes x
    // 8 rows both need 192 bytes.
    QCOMPARE(proc->rotationBuffer.size(), std::max(rowStride<std::uint8_t>(8, 4) * 6, rowStride<std::uint8_t>(6, 4) * 8));
    // A frame larger than the model's largest grows the buffer; a smaller one keeps it.
    proc->width = 3;
    proc->height = 21;
    QVERIFY(orvikcam::AllocRotateBuffer(proc.get()));
    const std::size_t grown = std::max(rowStride<std::uint8_t>(3, 4) * 21, rowStride<std::uint8_t>(21, 4) * 3);
    QCOMPARE(proc->rotationBuffer.size(), grown);
    proc->width = 2;
    proc->height = 2;
    QVERIFY(orvikcam::AllocRotateBuffer(proc.get()));
    QCOMPARE(proc->rotationBuffer.size(), grown);

    // A quarter turn of a frame beyond the model's largest goes through the grown buffer.
    auto p16 = makeProcessor<std::uint16_t>(true, 3, true, false);
    // The largest model size is far below the 9 x 7 image, so RotateByFlags has to provide for the
    // size it is given.
    p16->modelMaxWidth = 2;
    p16->modelMaxHeight = 2;
    p16->settings.flags = orvikcam::kProcRotate270;
    int W = 9, H = 7;
    std::vector<std::uint16_t> img(std::max(rowStride<std::uint16_t>(W, 3) * H, rowStride<std::uint16_t>(H, 3) * W), 7);
    orvikcam::RotateByFlags(p16.get(), img.data(), W, H);
    QCOMPARE(W, 7);
    // The buffer size counts bytes while rowStride counts 16-bit samples, hence the factor 2.
    QVERIFY(p16->rotationBuffer.size() >= rowStride<std::uint16_t>(9, 3) * 7 * 2);
}

void TstFlipRotate::unallocatableBufferSkipsTurn()
{
    auto proc = makeProcessor<std::uint16_t>(true, 4, true, false);
    // Four 16-bit components at this size need about 2^34 bytes a row times 2^31 rows, or 2^65
    // bytes, which does not even fit a 64-bit size.
    proc->modelMaxWidth = INT32_MAX;
    proc->modelMaxHeight = INT32_MAX;
    proc->settings.flags = orvikcam::kProcRotate90;
    QVERIFY(!orvikcam::AllocRotateBuffer16(proc.get()));
    QVERIFY(proc->rotationBuffer.isEmpty());
    int W = 4, H = 2;
    std::vector<std::uint16_t> img(rowStride<std::uint16_t>(4, 4) * 4);
    for (std::size_t i = 0; i < img.size(); ++i)
        img[i] = std::uint16_t(i);
    const auto before = img;
    // Without a buffer the turn must be left out completely: swapping W and H alone would make the
    // caller read the unturned pixels with the wrong stride.
    orvikcam::RotateByFlags(proc.get(), img.data(), W, H);
    QCOMPARE(W, 4);
    QCOMPARE(H, 2);
    QVERIFY(img == before);
}

TV_TEST_MAIN(TstFlipRotate)
#include "tst_fliprotate.moc"
