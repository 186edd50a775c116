#include "testkit.h"
#include "uidriverrun.h"

#include "fakepattern.h"
#include "fixtures.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace {

const int kProcessBoundMs = 120000;
const QString kTabs = QStringLiteral("central_tab");
const QString kLive = QStringLiteral("Realtime Extended Depth of Focus");
const QString kStates = QStringLiteral("states.txt");
const int kWidth = 64;
const int kHeight = 48;
const int kBands = 4;

// PSNR of an RGB image against the camera's sharp texture; sample(x, y, c)
// gives the other image's channel c (the camera's byte order).
template <class Sample>
double psnrAgainstTexture(Sample sample)
{
    double squares = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            for (int c = 0; c < 3; ++c) {
                const double d = sample(x, y, c) - FakeCam::textureBase(x, y, c, 0);
                squares += d * d;
            }
        }
    }
    const double mse = squares / (double(kWidth) * kHeight * 3);
    return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99.0;
}

// The best PSNR of the camera's frames (frame k sharp in band k of four).
double bestFramePsnr()
{
    double best = 0;
    for (int k = 0; k < kBands; ++k) {
        best = std::max(best, psnrAgainstTexture([k](int x, int y, int c) {
            return FakeCam::inFocus(x, kWidth, k, kBands) ? FakeCam::textureBase(x, y, c, 0)
                                                          : FakeCam::defocusedTextureBase(x, y, c, 0);
        }));
    }
    return best;
}

// The program in a fresh folder with the fake camera sweeping its focus over
// four bands and the real depth-of-field plug-in and algorithm library.
class DepthFuseProgram
{
public:
    bool prepare(QString *why)
    {
        QJsonObject camera = TvTest::smallFakeCamera();
        camera.insert(QStringLiteral("focusBands"), kBands);
        camera.insert(QStringLiteral("intervalMs"), 60);
        return m_dir.isValid()
               && TvTest::prepareProcessingProgram(m_dir.path(), camera,
                                                   QStringLiteral("libdepthfuse.so"), why);
    }

    QString path(const QString &name) const { return m_dir.filePath(name); }
    QString plugins() const { return m_dir.filePath(QStringLiteral("Plugins")); }

    // answers: the program's dialogs, in order (file dialogs {"paths": [..]}).
    QByteArray run(const QStringList &steps, int *exitCode, const QJsonArray &answers = {})
    {
        const QString script = path(QStringLiteral("dialogs.json"));
        TvTest::writeJsonFile(script, QJsonObject{{QStringLiteral("answers"), answers}});
        return TvTest::runWithUiDriver(QDir(m_dir.path()), steps, QStringLiteral("depthfuse_program"),
                                       kProcessBoundMs, exitCode,
                                       {{QStringLiteral("TV_DIALOG_SCRIPT"), script}});
    }

    QStringList states(const QString &prefix) const
    {
        return TvTest::linesStartingWith(path(kStates), prefix);
    }

private:
    QTemporaryDir m_dir;
};

QString tail(const QByteArray &output)
{
    return QString::fromUtf8(output.right(3000));
}

} // namespace

class TestDepthFuseProgram : public QObject
{
    Q_OBJECT

    // Opens the camera, checks the live entry and waits for its tab, then the
    // further steps; fails the test unless the program ends with 0.
    static void runLive(DepthFuseProgram &program, const QStringList &then,
                        const QJsonArray &answers = {})
    {
        QString why;
        QVERIFY2(program.prepare(&why), qPrintable(why));
        int code = 0;
        const QByteArray output = program.run(
            QStringList{QStringLiteral("dclick CameraList/listWidget Fake A"),
                        QStringLiteral("trigger ") + kLive,
                        QStringLiteral("tab %1 %2").arg(kTabs, kLive)}
                + then,
            &code, answers);
        QVERIFY2(code == 0, qPrintable(tail(output)));
    }

private:
    // One live run of waitMs; checks the result tab and the saved result and
    // gives its PSNR gain over the best single frame (dB).
    double liveRunGain(int waitMs)
    {
        DepthFuseProgram program;
        const QString saved = program.path(QStringLiteral("fused.png"));
        runLive(program,
                {QStringLiteral("wait %1").arg(waitMs), QStringLiteral("trigger ") + kLive,
                 QStringLiteral("tab %1 EDF*").arg(kTabs),
                 QStringLiteral("tabs %1 %2").arg(kTabs, kStates),
                 QStringLiteral("grab %1 result.png").arg(kTabs), QStringLiteral("wait 1000"),
                 // The driver's path ends at a space: relative to the program's folder.
                 QStringLiteral("trigger actionSave_As"), QStringLiteral("file fused.png"),
                 QStringLiteral("quit 0")},
                QJsonArray{QJsonObject{{QStringLiteral("paths"), QJsonArray{saved}}}});
        if (QTest::currentTestFailed())
            return 0;
        const QStringList tabs = program.states(QStringLiteral("tabs "));
        [&] {
            QVERIFY(!QImage(program.path(QStringLiteral("result.png"))).isNull());
            QCOMPARE(tabs.size(), 1);
            QVERIFY2(tabs.first().contains(QStringLiteral("EDF*")), qPrintable(tabs.first()));
        }();
        const QImage fused = QImage(saved).convertToFormat(QImage::Format_RGB888);
        [&] { QCOMPARE(fused.size(), QSize(kWidth, kHeight)); }();
        if (QTest::currentTestFailed())
            return 0;
        if (!qEnvironmentVariableIsEmpty("TV_KEEP_GRAB"))
            QFile::copy(program.path(QStringLiteral("result.png")), qEnvironmentVariable("TV_KEEP_GRAB"));
        return psnrAgainstTexture([&fused](int x, int y, int c) {
                   const uchar *pixel = fused.constScanLine(y) + 3 * x;
                   return int(pixel[c]);
               })
               - bestFramePsnr();
    }

private slots:
    // Checking the live entry opens its tab; unchecking leaves the result as
    // "EDF*", of the camera's size, sharper than every frame (saved with "Save
    // as" once the run's last result has arrived).
    void liveRunLeavesResultTab()
    {
        // A starved live run merges fewer sweeps; a fusion that does not work
        // misses the goal however long it runs. Longer runs on a loaded machine,
        // up to two minutes of sweeps.
        double gain = 0;
        for (const int waitMs : {3000, 6000, 12000, 24000, 48000}) {
            gain = liveRunGain(waitMs);
            if (QTest::currentTestFailed())
                return;
            qInfo("result over the best frame after %d ms: %.1f dB", waitMs, gain);
            if (gain >= 3.0)
                break;
        }
        QVERIFY2(gain >= 3.0, qPrintable(QString::number(gain)));
    }

    // On the simulated UVC camera the live tab shows the camera's picture
    // from the first frames on: starting the run switches auto exposure off,
    // which keeps the exposure the camera had.
    void liveTabShowsTheCameraPicture()
    {
        DepthFuseProgram program;
        QString why;
        QVERIFY2(program.prepare(&why) && TvTest::installDirectShow(program.plugins(), &why),
                 qPrintable(why));
        int code = 0;
        const QByteArray output = program.run(
            {QStringLiteral("dclick CameraList/listWidget UVC Camera"),
             QStringLiteral("trigger ") + kLive, QStringLiteral("tab %1 %2").arg(kTabs, kLive),
             QStringLiteral("wait 2000"), QStringLiteral("grab %1 live.png").arg(kTabs),
             QStringLiteral("trigger ") + kLive, QStringLiteral("tab %1 EDF*").arg(kTabs),
             QStringLiteral("quit 0")},
            &code);
        QVERIFY2(code == 0, qPrintable(tail(output)));
        const QImage live(program.path(QStringLiteral("live.png")));
        QVERIFY(!live.isNull());
        const double share = TvTest::brightPixelShare(live);
        qInfo("bright share of the live tab: %.3f", share);
        QVERIFY2(share > 0.15, qPrintable(QString::number(share)));
    }

    // Closing the program during a run ends it cleanly.
    void closingMidRunExitsCleanly()
    {
        DepthFuseProgram program;
        runLive(program, {QStringLiteral("wait 500"), QStringLiteral("quit 0")});
    }
};

TV_TEST_MAIN(TestDepthFuseProgram)
#include "tst_depthfuse_program.moc"
