#include "testkit.h"
#include "uidriverrun.h"

#include "fixtures.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRectF>
#include <QRegularExpression>

namespace {

const int kProcessBoundMs = 120000;
const QString kTabs = QStringLiteral("central_tab");
const QString kStates = QStringLiteral("states.txt");
const QString kScene = QStringLiteral("scene.txt");

// Live frames of 320 x 240 from a seeded texture, the stage stepping 0, 120
// and 240 px to the right and back, each position held for kHoldFrames.
const int kWidth = 320;
const int kHeight = 240;
const int kStep = 120;
const int kHoldFrames = 20;
const int kIntervalMs = 40;

QJsonArray panCycle()
{
    QJsonArray shifts;
    for (int position = 0; position < 3; ++position) {
        for (int i = 0; i < kHoldFrames; ++i)
            shifts.append(QJsonArray{-position * kStep, 0});
    }
    return shifts;
}

// The program in a fresh folder with the panning fake camera, the real
// stitching plug-in and the algorithm library beside the program.
class TilemergeProgram
{
public:
    bool prepare(QString *why)
    {
        QJsonObject camera = TvTest::smallFakeCamera();
        camera.insert(QStringLiteral("width"), kWidth);
        camera.insert(QStringLiteral("height"), kHeight);
        camera.insert(QStringLiteral("intervalMs"), kIntervalMs);
        camera.insert(QStringLiteral("pattern"), QStringLiteral("texture"));
        camera.insert(QStringLiteral("seed"), 7);
        camera.insert(QStringLiteral("jitter"), panCycle());
        if (!m_dir.isValid()
            || !TvTest::prepareProcessingProgram(m_dir.path(), camera,
                                                 QStringLiteral("libtilemerge.so"), why))
            return false;
        if (!QFileInfo::exists(path(QStringLiteral("libOrvikAlgorithmDllLite.so")))) {
            *why = QStringLiteral("the algorithm library is not beside the program");
            return false;
        }
        return true;
    }

    QString path(const QString &name) const { return m_dir.filePath(name); }
    QString plugins() const { return m_dir.filePath(QStringLiteral("Plugins")); }

    QByteArray run(const QStringList &steps, int *exitCode)
    {
        const QString script = path(QStringLiteral("dialogs.json"));
        TvTest::writeJsonFile(script, QJsonObject{{QStringLiteral("answers"), QJsonArray{}}});
        return TvTest::runWithUiDriver(QDir(m_dir.path()), steps, QStringLiteral("tilemerge_program"),
                                       kProcessBoundMs, exitCode,
                                       {{QStringLiteral("TV_DIALOG_SCRIPT"), script}});
    }

    QStringList lines(const QString &name, const QString &prefix) const
    {
        return TvTest::linesStartingWith(path(name), prefix);
    }

private:
    QTemporaryDir m_dir;
};

QString tail(const QByteArray &output)
{
    return QString::fromUtf8(output.right(3000));
}

// The mosaic's rectangle in a "scene" dump (its image item), empty if none.
QRectF mosaicRect(const QStringList &items)
{
    static const QRegularExpression rect(QStringLiteral(
        "CImageItem type=\\d+ visible=1 rect=([-0-9.e]+),([-0-9.e]+),([-0-9.e]+),([-0-9.e]+)"));
    for (const QString &line : items) {
        const QRegularExpressionMatch m = rect.match(line);
        if (m.hasMatch())
            return QRectF(m.captured(1).toDouble(), m.captured(2).toDouble(),
                          m.captured(3).toDouble(), m.captured(4).toDouble());
    }
    return QRectF();
}

} // namespace

class TestTilemergeProgram : public QObject
{
    Q_OBJECT

    // Opens the camera, checks the entry and waits for its tab, runs the
    // steps, unchecks it and reads the "Stitch*" tab's mosaic; fails the test
    // unless the program ends with 0.
    static QRectF stitch(TilemergeProgram &program, const QString &entry, const QStringList &during)
    {
        QString why;
        if (!program.prepare(&why)) {
            QTest::qFail(qPrintable(why), __FILE__, __LINE__);
            return QRectF();
        }
        int code = 0;
        const QByteArray output = program.run(
            QStringList{QStringLiteral("dclick CameraList/listWidget Fake A"),
                        QStringLiteral("trigger ") + entry,
                        QStringLiteral("tab %1 %2").arg(kTabs, entry)}
                + during
                + QStringList{QStringLiteral("trigger ") + entry,
                              QStringLiteral("tab %1 Stitch*").arg(kTabs),
                              QStringLiteral("wait 300"),
                              QStringLiteral("tabs %1 %2").arg(kTabs, kStates),
                              QStringLiteral("scene @ORVIK::UI::PictureViewer ") + kScene,
                              QStringLiteral("quit 0")},
            &code);
        if (code != 0) {
            QTest::qFail(qPrintable(tail(output)), __FILE__, __LINE__);
            return QRectF();
        }
        const QStringList tabs = program.lines(kStates, QStringLiteral("tabs "));
        if (tabs.size() != 1 || tabs.first().contains(entry)) {
            QTest::qFail(qPrintable(tabs.join(QLatin1Char('\n'))), __FILE__, __LINE__);
            return QRectF();
        }
        const QRectF mosaic = mosaicRect(program.lines(kScene, QString()));
        if (mosaic.isEmpty())
            QTest::qFail(qPrintable(program.lines(kScene, QString()).join(QLatin1Char('\n'))),
                         __FILE__, __LINE__);
        return mosaic;
    }

private slots:
    // Checking and unchecking "Auto Stitch" over more than one cycle of the
    // pan leaves a "Stitch*" tab whose mosaic spans the panned distance.
    void autoStitchSpansThePan()
    {
        TilemergeProgram program;
        const QRectF mosaic =
            stitch(program, QStringLiteral("Auto Stitch"), {QStringLiteral("wait 6000")});
        if (QTest::currentTestFailed())
            return;
        const QString text = QStringLiteral("%1 x %2").arg(mosaic.width()).arg(mosaic.height());
        QVERIFY2(qAbs(mosaic.width() - (kWidth + 2 * kStep)) <= 3, qPrintable(text));
        QVERIFY2(qAbs(mosaic.height() - kHeight) <= 3, qPrintable(text));
    }

    // In "Manual Stitch" only Return adds a tile, once the stage has moved.
    void manualStitchAddsOnReturn_data()
    {
        QTest::addColumn<bool>("press");
        QTest::newRow("no key") << false;
        QTest::newRow("Return") << true;
    }

    void manualStitchAddsOnReturn()
    {
        QFETCH(bool, press);
        QStringList during{QStringLiteral("wait 500")};
        if (press)
            during << QStringLiteral("key @MainWindow Return");
        // Every position is held for less than this.
        during << QStringLiteral("wait %1").arg(3 * kHoldFrames * kIntervalMs);
        TilemergeProgram program;
        const QRectF mosaic = stitch(program, QStringLiteral("Manual Stitch"), during);
        if (QTest::currentTestFailed())
            return;
        const QString text = QStringLiteral("%1 x %2").arg(mosaic.width()).arg(mosaic.height());
        QVERIFY2(qAbs(mosaic.height() - kHeight) <= 3, qPrintable(text));
        if (!press) {
            QVERIFY2(qAbs(mosaic.width() - kWidth) <= 3, qPrintable(text));
            return;
        }
        // The second tile is one or two steps from the first.
        const bool oneStep = qAbs(mosaic.width() - (kWidth + kStep)) <= 3;
        const bool twoSteps = qAbs(mosaic.width() - (kWidth + 2 * kStep)) <= 3;
        QVERIFY2(oneStep || twoSteps, qPrintable(text));
    }

    // On the simulated UVC camera an automatic run shows the camera's
    // picture from the first frames on: starting the run switches auto
    // exposure off, which keeps the exposure the camera had.
    void autoRunShowsTheCameraPicture()
    {
        TilemergeProgram program;
        QString why;
        QVERIFY2(program.prepare(&why) && TvTest::installDirectShow(program.plugins(), &why),
                 qPrintable(why));
        int code = 0;
        const QByteArray output = program.run(
            {QStringLiteral("dclick CameraList/listWidget UVC Camera"),
             QStringLiteral("trigger Auto Stitch"),
             QStringLiteral("tab %1 Auto Stitch").arg(kTabs), QStringLiteral("wait 2000"),
             QStringLiteral("grab %1 live.png").arg(kTabs), QStringLiteral("quit 0")},
            &code);
        QVERIFY2(code == 0, qPrintable(tail(output)));
        const QImage live(program.path(QStringLiteral("live.png")));
        QVERIFY(!live.isNull());
        const double share = TvTest::brightPixelShare(live);
        QVERIFY2(share > 0.05, qPrintable(QString::number(share)));
    }

    // Closing the program during an automatic run ends it with 0.
    void closingMidRunExitsCleanly()
    {
        TilemergeProgram program;
        QString why;
        QVERIFY2(program.prepare(&why), qPrintable(why));
        int code = 0;
        const QByteArray output = program.run(
            {QStringLiteral("dclick CameraList/listWidget Fake A"),
             QStringLiteral("trigger Auto Stitch"),
             QStringLiteral("tab %1 Auto Stitch").arg(kTabs), QStringLiteral("wait 1000"),
             QStringLiteral("quit 0")},
            &code);
        QVERIFY2(code == 0, qPrintable(tail(output)));
    }
};

TV_TEST_MAIN(TestTilemergeProgram)
#include "tst_tilemerge_program.moc"
