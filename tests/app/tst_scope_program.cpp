// The program with the simulated camera, stage, focus drive and turret of
// bin/Plugins looking at the simulated microscope: moving the stage from the
// XY panel moves the picture.
#include "testkit.h"
#include "uidriverrun.h"

#include "fixtures.h"
#include "imagemeasure.h"
#include "simscope.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QDirIterator>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace {

const int kProcessBoundMs = 120000; // hang guard for one run of the program

class ScopeProgram
{
public:
    // zStart: where the focus drive starts (micrometres; focus is at 0).
    bool prepare(QString *why, int zStart = 0, const QVariantMap &settings = {})
    {
        if (!m_dir.isValid() || !TvTest::copyProgramTo(m_dir.path())) {
            *why = QStringLiteral("cannot copy the program");
            return false;
        }
        if (!TvTest::installDirectShow(plugins(), why))
            return false;
        for (const char *kind : {"simz", "simxy", "simturret", "depthfuse", "tilemerge"}) {
            const QString file = QStringLiteral("lib%1.so").arg(QLatin1String(kind));
            if (!QFile::copy(TvTest::binDir() + QStringLiteral("/Plugins/") + file, plugins() + '/' + file)) {
                *why = QStringLiteral("cannot copy ") + file;
                return false;
            }
        }
        const QJsonObject z{{QStringLiteral("z"),
                             QJsonObject{{QStringLiteral("min"), -1000}, {QStringLiteral("max"), 1000},
                                         {QStringLiteral("start"), zStart}, {QStringLiteral("base"), 0}}}};
        if (!TvTest::writeJsonFile(plugins() + QStringLiteral("/libsimz.json"), z)) {
            *why = QStringLiteral("cannot write the Z config");
            return false;
        }
        if (!TvTest::showCameraPages(
                m_dir.path(), {QStringLiteral("CameraList"), QStringLiteral("CaptureRecord")}, why))
            return false;
        TvTest::clearSettings();
        QVariantMap values = settings;
        values.insert(QStringLiteral("ganeral/help_status"), false);
        return TvTest::writeSettings(values);
    }

    QString path(const QString &name) const { return m_dir.filePath(name); }
    QString plugins() const { return m_dir.filePath(QStringLiteral("Plugins")); }
    QString widgets() const { return path(QStringLiteral("widgets.txt")); }

    // With answers, the program's dialogs are answered by them in order.
    QByteArray run(const QStringList &steps, int *exitCode, const QJsonArray &answers = {})
    {
        // The program's own stage copies offer their devices; the cameras
        // show the specimen.
        QMap<QString, QString> env{{QStringLiteral("TV_DUMP_WIDGETS"), widgets()},
                                   {QStringLiteral("TV_SIM_STAGE"), QStringLiteral("1")},
                                   {QStringLiteral("TV_SIM_SCENE"), QStringLiteral("specimen")}};
        if (!answers.isEmpty()) {
            const QString script = path(QStringLiteral("dialogs.json"));
            TvTest::writeJsonFile(script, QJsonObject{{QStringLiteral("answers"), answers}});
            QFile::remove(script + QStringLiteral(".shown")); // a new log for this run
            env.insert(QStringLiteral("TV_DIALOG_SCRIPT"), script);
        }
        return TvTest::runWithUiDriver(QDir(m_dir.path()), steps, QStringLiteral("scope_program"),
                                       kProcessBoundMs, exitCode, env);
    }

private:
    QTemporaryDir m_dir;
};

// The driver's lines of the program's output, then its end.
QString failure(const QByteArray &output)
{
    QStringList lines;
    for (const QByteArray &line : output.split('\n')) {
        if (line.contains("tvuidriver"))
            lines << QString::fromUtf8(line);
    }
    return lines.join('\n') + QStringLiteral("\n...\n") + QString::fromUtf8(output.right(1500));
}

TvTest::GreyImage greyOf(const QImage &image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    return TvTest::GreyImage::fromSamples(rgb.constBits(), rgb.width(), rgb.height(), size_t(rgb.bytesPerLine()), 3, 1);
}

// Normalised cross-correlation of two equal-sized images over a rectangle.
double correlation(const TvTest::GreyImage &a, const TvTest::GreyImage &b, int x0, int y0, int w, int h)
{
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    const double n = double(w) * h;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) {
            const double u = a.at(x, y), v = b.at(x, y);
            sa += u;
            sb += v;
            saa += u * u;
            sbb += v * v;
            sab += u * v;
        }
    const double cov = sab - sa * sb / n, va = saa - sa * sa / n, vb = sbb - sb * sb / n;
    return va > 0 && vb > 0 ? cov / std::sqrt(va * vb) : 0;
}

} // namespace

class TestScopeProgram : public QObject
{
    Q_OBJECT

private slots:
    // The stage docks are shown; a step of the XY panel's right arrow moves
    // the live picture sideways.
    void stageMovesThePicture()
    {
        ScopeProgram program;
        QString why;
        QVERIFY2(program.prepare(&why), qPrintable(why));
        const QString before = program.path(QStringLiteral("before.png"));
        const QString after = program.path(QStringLiteral("after.png"));
        int code = 0;
        const QByteArray output = program.run(
            {QStringLiteral("enabled @ORVIK::UI::ZControlPanel"),
             QStringLiteral("enabled @ORVIK::UI::XYControlPanel"),
             QStringLiteral("dclick CameraList/listWidget UVC Camera"),
             QStringLiteral("enabled CaptureAndRecord/tb_capture"), QStringLiteral("wait 1500"),
             QStringLiteral("grab @ORVIK::UI::CameraViewer ") + before,
             QStringLiteral("settext @ORVIK::UI::XYControlPanel/edt_xstep 30"),
             QStringLiteral("click @ORVIK::UI::XYControlPanel/btn_right"), QStringLiteral("wait 1500"),
             QStringLiteral("grab @ORVIK::UI::CameraViewer ") + after, QStringLiteral("quit 0")},
            &code);
        QVERIFY2(code == 0, qPrintable(failure(output)));
        const QStringList widgets = QString::fromUtf8(TvTest::readFileBytes(program.widgets())).split('\n');
        QVERIFY2(widgets.contains(QStringLiteral("dock ZControl visible")), qPrintable(widgets.join('\n')));
        QVERIFY2(widgets.contains(QStringLiteral("dock XYStage Control visible")), qPrintable(widgets.join('\n')));

        const TvTest::GreyImage a = greyOf(QImage(before)), b = greyOf(QImage(after));
        QVERIFY2(a.width > 64 && b.width == a.width && b.height == a.height, qPrintable(failure(output)));
        // 30 um at 10x is 100 sensor pixels; the viewer shows the frame at
        // its own scale, so only the direction and a clear match count.
        const TvTest::Shift s = TvTest::phaseShift(a, b);
        QVERIFY2(std::fabs(s.dx) > 10 && std::fabs(s.dy) < 2 && s.peak > 0.05,
                 qPrintable(QString("%1, %2 (peak %3)").arg(s.dx).arg(s.dy).arg(s.peak)));
    }

    // The Z-stack of the capture tool bar with the focus drive open: 9
    // planes from 8 um above the focus down in steps of 2 um. Each page is
    // a frame exposed after the drive settled at its plane, so the
    // sharpness peaks at the middle page and falls on both sides. The
    // static depth-of-field window fuses the pages into a picture sharper
    // than every one of them.
    void zStackFusedSharperThanEveryPlane()
    {
        ScopeProgram program;
        QString why;
        QVERIFY2(program.prepare(&why, 8,
                                 {{QStringLiteral("camera/auto_save"), false},
                                  {QStringLiteral("ganeral/zstack_totiff"), false},
                                  {QStringLiteral("camera/image_file_format"), QStringLiteral("BMP")}}),
                 qPrintable(why));
        const QString folder = program.path(QStringLiteral("stack"));
        QVERIFY(QDir().mkpath(folder));
        const QJsonArray answers{
            QJsonObject{{QStringLiteral("result"), 1},
                        {QStringLiteral("fields"),
                         QJsonObject{{QStringLiteral("zrange_edit"), QStringLiteral("16")},
                                     {QStringLiteral("zstepsize_edit"), QStringLiteral("2")}}}},
            QJsonObject{{QStringLiteral("paths"), QJsonArray{folder}}},
            QJsonObject{{QStringLiteral("button"), QStringLiteral("Ok")}},
        };
        int code = 0;
        const QByteArray output = program.run(
            {QStringLiteral("enabled @ORVIK::UI::ZControlPanel"),
             QStringLiteral("dclick CameraList/listWidget UVC Camera"),
             QStringLiteral("enabled CaptureAndRecord/tb_capture"), QStringLiteral("wait 1500"),
             QStringLiteral("trigger zstack_capture_action"),
             QStringLiteral("until zstack_capture_action checked=0"), QStringLiteral("quit 0")},
            &code, answers);
        QVERIFY2(code == 0, qPrintable(failure(output)));

        QStringList pages;
        QDirIterator it(folder, {QStringLiteral("*.bmp")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            pages << it.next();
        std::sort(pages.begin(), pages.end());
        QVERIFY2(pages.size() == 9, qPrintable(pages.join('\n') + '\n' + failure(output)));
        std::vector<double> sharpness;
        QStringList shown;
        for (const QString &page : pages) {
            const QImage image(page);
            QVERIFY2(!image.isNull(), qPrintable(page));
            sharpness.push_back(TvTest::laplacianVariance(greyOf(image)));
            shown << QString::number(sharpness.back());
        }
        const std::string problem = TvTest::focusCurveProblem(sharpness, 4);
        QVERIFY2(problem.empty(), qPrintable(QString::fromStdString(problem) + ": " + shown.join(' ')));

        const QString fused = program.path(QStringLiteral("fused.png"));
        const QString window = QStringLiteral("StaticFuseWidget/");
        const QByteArray fusing = program.run(
            {QStringLiteral("trigger Static Extended Depth of Focus"),
             QStringLiteral("check ") + window + QStringLiteral("select_all_check_box 1"),
             QStringLiteral("click ") + window + QStringLiteral("add"),
             QStringLiteral("click ") + window + QStringLiteral("pushButton_2"),
             QStringLiteral("shown EDF Successful!"),
             QStringLiteral("click ") + window + QStringLiteral("pushButton"),
             QStringLiteral("file fused.png"), QStringLiteral("quit 0")},
            &code,
            QJsonArray{QJsonObject{{QStringLiteral("paths"), QJsonArray::fromStringList(pages)}},
                       QJsonObject{{QStringLiteral("button"), QStringLiteral("Ok")}},
                       QJsonObject{{QStringLiteral("paths"), QJsonArray{fused}}}});
        QVERIFY2(code == 0, qPrintable(failure(fusing)));
        const QImage result(fused);
        QVERIFY2(result.size() == QImage(pages.first()).size(), qPrintable(failure(fusing)));
        const double best = *std::max_element(sharpness.begin(), sharpness.end());
        const double fusedSharpness = TvTest::laplacianVariance(greyOf(result));
        qInfo("sharpness of the planes %s, fused %.1f", qPrintable(shown.join(' ')), fusedSharpness);
        QVERIFY2(fusedSharpness > best, qPrintable(QString("%1 against %2").arg(fusedSharpness).arg(best)));
    }

    // "Auto Stitch" on the live camera while the XY panel walks the stage
    // through a 3 x 3 pattern (right, right, down, left, left, down, right,
    // right). The saved mosaic spans the frame plus the travel, and each of
    // its nine tile places shows the specimen there (the simulated
    // microscope rendered at the pattern's middle): no tile is misplaced
    // and the seams join.
    void liveStitchOfA3x3Walk()
    {
        ScopeProgram program;
        QString why;
        QVERIFY2(program.prepare(&why, 0, {{QStringLiteral("camera/auto_save"), false}}), qPrintable(why));
        const QString mosaicFile = program.path(QStringLiteral("mosaic.png"));
        // 60 and 48 um at 10x with 3 um pixels: 200 and 160 px of the 640 x 480
        // frame, above the 30 % move that makes a new tile, so each of the
        // nine places is a tile.
        const double stepX = 60, stepY = 48, umPerPixel = 3.0 / 10;
        QStringList steps{QStringLiteral("enabled @ORVIK::UI::XYControlPanel"),
                          QStringLiteral("dclick CameraList/listWidget UVC Camera"),
                          QStringLiteral("enabled CaptureAndRecord/tb_capture"), QStringLiteral("wait 1500"),
                          QStringLiteral("settext @ORVIK::UI::XYControlPanel/edt_xstep %1").arg(stepX),
                          QStringLiteral("settext @ORVIK::UI::XYControlPanel/edt_ystep %1").arg(stepY),
                          QStringLiteral("trigger Auto Stitch"),
                          QStringLiteral("tab central_tab Auto Stitch"), QStringLiteral("wait 1500")};
        for (const char *arrow : {"right", "right", "down", "left", "left", "down", "right", "right"})
            steps << QStringLiteral("click @ORVIK::UI::XYControlPanel/btn_%1").arg(QLatin1String(arrow))
                  << QStringLiteral("wait 1500");
        steps << QStringLiteral("trigger Auto Stitch") << QStringLiteral("tab central_tab Stitch*")
              << QStringLiteral("wait 300") << QStringLiteral("trigger actionSave")
              << QStringLiteral("file ") + mosaicFile << QStringLiteral("quit 0");
        int code = 0;
        const QByteArray output = program.run(
            steps, &code, QJsonArray{QJsonObject{{QStringLiteral("paths"), QJsonArray{mosaicFile}}}});
        QVERIFY2(code == 0, qPrintable(failure(output)));
        const QImage mosaic(mosaicFile);
        QVERIFY2(!mosaic.isNull(), qPrintable(failure(output)));
        // One of the simulated capture device's frame sizes plus the travel.
        const int dx = int(std::lround(stepX / umPerPixel)), dy = int(std::lround(stepY / umPerPixel));
        const QString size = QStringLiteral("mosaic %1 x %2, travel %3 x %4 px")
                                 .arg(mosaic.width()).arg(mosaic.height()).arg(2 * dx).arg(2 * dy);
        qInfo("%s", qPrintable(size));
        bool matches = false;
        for (const QSize frame : {QSize(640, 480), QSize(1280, 720), QSize(1920, 1080)})
            matches = matches
                      || (std::abs(mosaic.width() - (frame.width() + 2 * dx)) <= 3
                          && std::abs(mosaic.height() - (frame.height() + 2 * dy)) <= 3);
        QVERIFY2(matches, qPrintable(size));

        // The specimen under the whole walk, at the mosaic's size: centred on
        // the middle position (the walk is symmetric about it; the panel's
        // "down" may be either sign of Y).
        const TvTest::GreyImage got = greyOf(mosaic);
        double best = -1;
        std::vector<double> tiles;
        for (const double sign : {1.0, -1.0}) {
            SimScope::Optics o;
            o.x = stepX;
            o.y = sign * stepY;
            SimScope::Frame f;
            f.width = got.width;
            f.height = got.height;
            f.pixelSizeUm = 3.0;
            f.readNoise = 0;
            f.shotNoise = 0;
            std::vector<uint8_t> pixels(size_t(f.width) * size_t(f.height));
            SimScope::renderAt(o, f, pixels.data(), size_t(f.width));
            const TvTest::GreyImage want =
                TvTest::GreyImage::fromSamples(pixels.data(), f.width, f.height, size_t(f.width), 1, 1);
            std::vector<double> each;
            const int w = got.width / 3, h = got.height / 3;
            for (int j = 0; j < 3; ++j)
                for (int i = 0; i < 3; ++i)
                    each.push_back(correlation(got, want, i * w, j * h, w, h));
            const double worst = *std::min_element(each.begin(), each.end());
            if (worst > best) {
                best = worst;
                tiles = each;
            }
        }
        QStringList shown;
        for (double c : tiles)
            shown << QString::number(c, 'f', 3);
        qInfo("correlation with the specimen by ninth: %s", qPrintable(shown.join(' ')));
        QVERIFY2(best > 0.8, qPrintable(shown.join(' ')));
    }
};

TV_TEST_MAIN(TestScopeProgram)
#include "tst_scope_program.moc"
