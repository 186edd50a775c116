/*
 * Runs the built program as a child process and checks the raw file it writes. Each row gets a
 * temporary folder with a copy of the program and three plug-ins, and stores its camera's name in
 * the settings before the start. The file's size and header are checked first, because the pixel
 * reads rely on them. Its rows are then turned top-down and compared with what that camera must
 * show: a mark, a computed pattern or plain grey.
 */
#include "fixtures.h"
#include "testkit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <cstring>

// The whole program in snapshot mode over the simulated devices: the last
// camera's first frame lands in the output file, bottom row first.
class TestCameraSnapshot : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void snapshot_data();
    void snapshot();
};

namespace {

const int kProcessBoundMs = 240000;
// The simulated Islay's default (full) resolution.
const QSize kIslaySize(1920, 1200);

// Every channel of the top-down RGB24 pixel is bright (the mark's 255).
bool isBright(const QByteArray &rgb, int w, int x, int y)
{
    // Where char is signed, 255 would read as -1 and count as dark without the uint8_t cast.
    for (int c = 0; c < 3; ++c)
        if (uint8_t(rgb.at((y * w + x) * 3 + c)) <= 200)
            return false;
    return true;
}

// The simulated "UVC Camera" frame n at neutral controls, top-down R, G, B.
QByteArray uvcFrame(int64_t n, int w, int h)
{
    QByteArray out(w * h * 3, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            char *p = out.data() + (y * w + x) * 3;
            // Values wrap at 256: for n = 3, the pixel x = 254, y = 10 has R = 260 & 255 = 4, G =
            // 13 and B = 127 + 5 = 132.
            p[0] = char((x + 2 * n) & 255);
            p[1] = char((y + n) & 255);
            p[2] = char(((x >> 1) + (y >> 1)) & 255);
        }
    // The first four pixels carry n, one byte each, lowest first, in all three channels: n = 258
    // gives greys 2, 1, 0, 0. This overwrites the pattern, so it must follow the loop.
    for (int k = 0; k < 4; ++k)
        std::memset(out.data() + k * 3, int((uint32_t(n) >> (8 * k)) & 255), 3);
    return out;
}

} // namespace

void TestCameraSnapshot::initTestCase()
{
    QVERIFY2(QFileInfo(TvTest::binDir() + "/Tessaview").isExecutable(), "Tessaview not built");
    QCOMPARE(qgetenv("TV_SIMULATED_DEVICES"), QByteArray("1"));
}

void TestCameraSnapshot::snapshot_data()
{
    QTest::addColumn<QString>("camera");
    QTest::addColumn<QSize>("size");
    QTest::newRow("UVC Camera") << "UVC Camera" << QSize(640, 480);
    QTest::newRow("Lumenera_0") << "Lumenera_0" << QSize(2592, 1944);
    QTest::newRow("OC Islay 2.3MP") << "OC Islay 2.3MP" << kIslaySize;
}

void TestCameraSnapshot::snapshot()
{
    QFETCH(QString, camera);
    QFETCH(QSize, size);
    QTemporaryDir app(QDir::current().filePath("app-XXXXXX"));
    QVERIFY(app.isValid());
    QVERIFY(TvTest::copyProgramTo(app.path()));
    const QDir plugins(app.filePath("Plugins"));
    QVERIFY(QDir().mkpath(plugins.path()));
    for (const QString &file : {QStringLiteral("libdshowsource.so"), QStringLiteral("liblumenera_source.so"),
                                QStringLiteral("libVyraCamera.so")})
        QVERIFY(QFile::copy(TvTest::binDir() + "/Plugins/" + file, plugins.filePath(file)));
    QVERIFY(TvTest::writeSettings({{"camera/last_camere_name", camera}}));

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Set in the child's environment only, and in every row whichever camera it names. The
    // isBright checks below depend on the mark pattern.
    env.insert("TV_SIM_ORVIKCAM", "3723");
    env.insert("TV_SIM_ORVIKCAM_DRIVER", "kernel");
    env.insert("TV_SIM_ORVIKCAM_PATTERN", "mark");
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(app.path());
    program.start(app.filePath("Tessaview"), {"-tempname", "out.raw"});
    QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));
    if (!program.waitForFinished(kProcessBoundMs)) {
        program.kill();
        // Waits again after the kill so that the process has ended before its QProcess and folder
        // are destroyed.
        program.waitForFinished();
        QFAIL("Tessaview did not end");
    }
    const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QVERIFY2(program.exitCode() == 0, qPrintable(errors));

    QFile file(app.filePath("out.raw"));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(errors));
    const QByteArray bytes = file.readAll();
    const int w = size.width();
    const int h = size.height();
    // An 8-byte header, then three bytes a pixel without row padding: 640 x 480 gives 8 + 921600 =
    // 921608.
    QCOMPARE(bytes.size(), 8 + w * h * 3);
    QCOMPARE(qFromLittleEndian<qint32>(bytes.constData()), w);
    QCOMPARE(qFromLittleEndian<qint32>(bytes.constData() + 4), h);
    // Rows back to top-down.
    QByteArray rgb;
    rgb.reserve(w * h * 3);
    for (int y = h - 1; y >= 0; --y)
        rgb.append(bytes.mid(8 + y * w * 3, w * 3));
    if (camera == "OC Islay 2.3MP") {
        // The mark's first block is the picture's top left, so the file's last rows.
        QVERIFY(isBright(rgb, w, 4, 4));
        QVERIFY(isBright(rgb, w, 11, 11));
        QVERIFY(!isBright(rgb, w, 40, 4));
        QVERIFY(isBright(rgb, w, w - 5, h - 5));
        QVERIFY(!isBright(rgb, w, w / 2, h / 2));
        return;
    }
    // Which frame was saved is not known beforehand, so its number is read back from the first
    // four pixels, undoing what uvcFrame does, and the expected picture is computed from it.
    uint32_t n = 0;
    for (int k = 0; k < 4; ++k)
        n |= uint32_t(uint8_t(rgb.at(k * 3))) << (8 * k);
    if (camera == "UVC Camera") {
        QVERIFY(rgb == uvcFrame(n, w, h));
        return;
    }
    for (int i = 0; i < w * h; ++i) {
        if (rgb.at(i * 3) != rgb.at(i * 3 + 1) || rgb.at(i * 3) != rgb.at(i * 3 + 2))
            QFAIL(qPrintable(QString("pixel %1 has unequal bytes").arg(i)));
    }
}

TV_TEST_MAIN(TestCameraSnapshot)
#include "tst_camerasnapshot.moc"
