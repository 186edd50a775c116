#include "testkit.h"

#include "fixtures.h"
#include "uidriverrun.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace {

const int kProcessBoundMs = 240000; // hang guard for one run of the program
const int kWidth = 640;
const int kHeight = 480;

// One tool of the measure panel: its button, or the viewer's tool type when
// the panel has no button for it; draws marks whether a completed gesture
// leaves a shape.
struct Tool
{
    const char *name;
    const char *button; // null: chosen by type through the viewer
    int type;
    bool draws;
};

// Every tool the registry builds, the panel's in its grid order first.
const Tool kTools[] = {
    {"select", "select_arrow", 0, false},
    {"line", "line_button", 3, true},
    {"auto_line", "auto_line_button", 4, true},
    {"rectangle", "rectangle_button", 9, true},
    {"point_line", "parallel_group_line_button", 8, true},
    {"parallel", "parallel_line_button", 7, true},
    {"three_point_circle", "three_point_circle", 6, true},
    {"angle", "angle_button", 11, true},
    {"circle", "circle_button", 5, true},
    {"ellipse", "ellipse_button", 16, true},
    {"broken_line", "broken_line_button", 18, true},
    {"free_line", "free_line_button", 19, true},
    {"irregular_polygon", "no_polygon_button", 17, true},
    {"bezier", "bezier_button", 12, true},
    {"polygon", "polygon_button", 10, true},
    {"irregular_roi", "pen_button", 20, true},
    {"picture", "picture_button", 15, true},
    {"flag", "flag_button", 14, true},
    {"text", "text_button", 13, true},
    {"center_distance", "centerDistance_button", 30, true},
    {"concentric_circle", "concentriccircle_button", 32, true},
    {"tp_concentric_circle", "three_point_concentric_circle", 33, true},
    {"three_point_cd", "three_cd_button", 31, true},
    {"arrow_text", "arrow_text_button", 39, true},
    {"region", nullptr, 26, false},
    {"cd_hor", nullptr, 34, true},
    {"cd_ver", nullptr, 35, true},
    {"cd_both", nullptr, 36, true},
    {"ebr", nullptr, 38, true},
    {"offset", nullptr, 37, true},
    {"delete", "delete_button", 40, false},
};
const int kToolCount = int(sizeof(kTools) / sizeof(kTools[0]));

const QString kView = QStringLiteral("@ORVIK::UI::KxDataViewer");

QString mouse(const QString &action, const QPointF &p, const QString &modifiers = QString())
{
    QString step = QStringLiteral("mouse %1 %2 %3,%4").arg(kView, action).arg(p.x()).arg(p.y());
    if (!modifiers.isEmpty())
        step += QLatin1Char(' ') + modifiers;
    return step;
}

// What a user does with a tool in cell (column, row) of a 6 x 6 grid over the
// image: eight clicks round an octagon (each after a move there), a drag
// through the cell, a double click below, then Escape. Two-point tools
// finish several shapes on the way, many-point tools finish with the double
// click; every tool gets the presses, moves, releases and double click its
// gesture may need.
QStringList gesture(int cell)
{
    const double w = kWidth / 6.0;
    const double h = kHeight / 6.0;
    const QPointF centre((cell % 6 + 0.5) * w, (cell / 6 + 0.5) * h);
    const double radius = std::min(w, h) * 0.36;
    QStringList steps;
    for (int k = 0; k < 8; ++k) {
        const double angle = k * M_PI / 4.0;
        const QPointF p = centre + QPointF(radius * std::cos(angle), radius * std::sin(angle));
        steps << mouse(QStringLiteral("move"), p) << mouse(QStringLiteral("click"), p);
    }
    const QPointF below = centre + QPointF(radius * 0.3, radius * 1.25);
    steps << mouse(QStringLiteral("move"), below) << mouse(QStringLiteral("dclick"), below);
    steps << QStringLiteral("key %1 Escape").arg(kView);
    return steps;
}

// Steps that draw with every tool on the shown viewer; after tool i its
// scene goes to <prefix>_<name>.txt in folder, then every shape is deleted.
QStringList drawWithEveryTool(const QString &folder, const QString &prefix)
{
    QStringList steps;
    for (int i = 0; i < kToolCount; ++i) {
        const Tool &tool = kTools[i];
        if (tool.button)
            steps << QStringLiteral("click MeasurePanel/%1").arg(QLatin1String(tool.button));
        else
            steps << QStringLiteral("call %1 setAnnotationTool %2").arg(kView).arg(tool.type);
        steps << QStringLiteral("wait 50") << gesture(i) << QStringLiteral("wait 100")
              << QStringLiteral("scene %1 %2/%3_%4.txt")
                     .arg(kView, folder, prefix, QLatin1String(tool.name));
        // The next tool starts on a clean image: the delete tool's band over
        // all of it.
        steps << QStringLiteral("call %1 setAnnotationTool 40").arg(kView)
              << mouse(QStringLiteral("press"), QPointF(1, 1))
              << mouse(QStringLiteral("move"), QPointF(kWidth - 1, kHeight - 1))
              << mouse(QStringLiteral("release"), QPointF(kWidth - 1, kHeight - 1))
              << QStringLiteral("wait 50");
    }
    return steps;
}

// Annotation items in a scene listing.
int annotationCount(const QString &file)
{
    static const QRegularExpression annotation(QStringLiteral("^item [\\w:]*QtAnnotation "));
    int n = 0;
    for (const QString &line : TvTest::linesStartingWith(file, QStringLiteral("item ")))
        n += annotation.match(line).hasMatch() ? 1 : 0;
    return n;
}

// The program with fakecam at kWidth x kHeight, the camera list and the
// capture page shown, fresh settings.
bool prepareProgram(const QTemporaryDir &program, const QTemporaryDir &out, QString *why,
                    const QStringList &devices = {QStringLiteral("Fake A")})
{
    if (!program.isValid() || !out.isValid() || !TvTest::copyProgramTo(program.path())) {
        *why = QStringLiteral("cannot copy the program");
        return false;
    }
    QJsonObject camera = TvTest::smallFakeCamera();
    camera.insert(QStringLiteral("width"), kWidth);
    camera.insert(QStringLiteral("height"), kHeight);
    camera.insert(QStringLiteral("mode"), 0);
    camera.insert(QStringLiteral("captureSizes"), QJsonArray{QJsonArray{kWidth, kHeight}});
    camera.insert(QStringLiteral("devices"), QJsonArray::fromStringList(devices));
    if (!TvTest::installFakeCamera(program.filePath(QStringLiteral("Plugins")), camera, why)
        || !TvTest::showCameraPages(program.path(),
                                    {QStringLiteral("CameraList"), QStringLiteral("CaptureRecord")}, why))
        return false;
    TvTest::clearSettings();
    if (!TvTest::writeSettings({{QStringLiteral("ganeral/help_status"), false},
                                {QStringLiteral("camera/auto_save"), false}})) {
        *why = QStringLiteral("cannot write the settings");
        return false;
    }
    return true;
}

// Opens the camera and turns to the measure panel.
QStringList openCameraAndMeasure()
{
    return {QStringLiteral("dclick CameraList/listWidget Fake A"),
            QStringLiteral("enabled CaptureAndRecord/tb_capture"), QStringLiteral("wait 300"),
            QStringLiteral("key left_tab Ctrl+Tab"), QStringLiteral("enabled MeasurePanel/line_button")};
}

// Runs the prepared program with the steps, its dialogs answered by script
// (none when empty).
QByteArray runProgram(const QTemporaryDir &program, const QTemporaryDir &out, const QStringList &steps,
                      const QString &script, int *code)
{
    QMap<QString, QString> env{{QStringLiteral("XDG_DATA_HOME"), out.filePath(QStringLiteral("data"))}};
    if (!script.isEmpty())
        env.insert(QStringLiteral("TV_DIALOG_SCRIPT"), script);
    return TvTest::runWithUiDriver(QDir(program.path()), steps, QStringLiteral("measuretools_program"),
                                   kProcessBoundMs, code, env);
}

// A press, moves and a release from a to b: a user's drag.
QStringList drag(const QPointF &a, const QPointF &b)
{
    return {mouse(QStringLiteral("move"), a), mouse(QStringLiteral("press"), a),
            mouse(QStringLiteral("move"), (a + b) / 2), mouse(QStringLiteral("move"), b),
            mouse(QStringLiteral("release"), b)};
}

} // namespace

class TestMeasureToolsProgram : public QObject
{
    Q_OBJECT

private slots:
    // Each tool completes its shapes on the live view and on a captured
    // image's tab, and the program goes on answering (a shape finished
    // while its viewer's frame was locked once hung it for good).
    void everyToolCompletesOnTheLiveViewAndAnImageTab()
    {
        QTemporaryDir program;
        QTemporaryDir out;
        QString why;
        QVERIFY2(prepareProgram(program, out, &why), qPrintable(why));

        // The picture tool's file, the text tools' text: every dialog a tool
        // asks gets both.
        const QString picture = out.filePath(QStringLiteral("mark.png"));
        QImage mark(16, 16, QImage::Format_RGB32);
        mark.fill(Qt::red);
        QVERIFY(mark.save(picture));
        QJsonArray answers;
        for (int i = 0; i < 80; ++i)
            answers.append(QJsonObject{{QStringLiteral("text"), QStringLiteral("note")},
                                       {QStringLiteral("paths"), QJsonArray{picture}}});
        const QString script = out.filePath(QStringLiteral("dialogs.json"));
        QVERIFY(TvTest::writeJsonFile(script, QJsonObject{{QStringLiteral("answers"), answers}}));

        QStringList steps = openCameraAndMeasure();
        steps << drawWithEveryTool(out.path(), QStringLiteral("live"));
        steps << QStringLiteral("key @MainWindow F8") << QStringLiteral("tabclick central_tab *NoName")
              << QStringLiteral("wait 300") << QStringLiteral("enabled @ORVIK::UI::PictureViewer");
        steps << drawWithEveryTool(out.path(), QStringLiteral("image"));
        steps << QStringLiteral("tabs central_tab %1/tabs.txt").arg(out.path())
              << QStringLiteral("quit 0");

        int code = 0;
        const QByteArray output = runProgram(program, out, steps, script, &code);
        QVERIFY2(code == 0, (QByteArray("exit ") + QByteArray::number(code) + "\n" + output.right(3000)).constData());
        QVERIFY2(TvTest::readFileBytes(out.filePath(QStringLiteral("tabs.txt"))).contains("*NoName"),
                 "no image tab was drawn on");

        QStringList drewNothing;
        for (const QString &prefix : {QStringLiteral("live"), QStringLiteral("image")}) {
            for (const Tool &tool : kTools) {
                const QString file =
                    QStringLiteral("%1/%2_%3.txt").arg(out.path(), prefix, QLatin1String(tool.name));
                QVERIFY2(QFile::exists(file), qPrintable(file));
                if (tool.draws && annotationCount(file) == 0)
                    drewNothing << prefix + QLatin1Char(' ') + QLatin1String(tool.name);
            }
        }
        QVERIFY2(drewNothing.isEmpty(), qPrintable(drewNothing.join(QStringLiteral(", "))));
    }

    // A line and a rectangle drawn by dragging (press, move, release) are
    // committed as clicked ones are: the Layer Manager lists them, on the
    // live view and on an image tab.
    void draggedShapesAreCommitted()
    {
        QTemporaryDir program;
        QTemporaryDir out;
        QString why;
        QVERIFY2(prepareProgram(program, out, &why), qPrintable(why));
        const QString rows = out.filePath(QStringLiteral("rows.txt"));
        const QString tree = QStringLiteral("state AnnotationTreeWidget ") + rows;
        QStringList steps = openCameraAndMeasure();
        const auto drawBoth = [&steps, &tree] {
            steps << QStringLiteral("click MeasurePanel/line_button")
                  << drag(QPointF(100, 100), QPointF(300, 200)) << QStringLiteral("wait 200")
                  << QStringLiteral("click MeasurePanel/rectangle_button")
                  << drag(QPointF(350, 250), QPointF(500, 400)) << QStringLiteral("wait 300")
                  << tree;
        };
        drawBoth();
        steps << QStringLiteral("key @MainWindow F8") << QStringLiteral("tabclick central_tab *NoName")
              << QStringLiteral("wait 300") << QStringLiteral("enabled @ORVIK::UI::PictureViewer")
              << tree;
        drawBoth();
        steps << QStringLiteral("quit 0");
        // Closing: the capture is not kept.
        const QString script = out.filePath(QStringLiteral("dialogs.json"));
        QVERIFY(TvTest::writeJsonFile(
            script, QJsonObject{{QStringLiteral("answers"),
                                 QJsonArray{QJsonObject{{QStringLiteral("button"), QStringLiteral("Discard")}}}}}));
        int code = 0;
        const QByteArray output = runProgram(program, out, steps, script, &code);
        QVERIFY2(code == 0, (QByteArray("exit ") + QByteArray::number(code) + "\n" + output.right(3000)).constData());
        const QStringList lines = QString::fromUtf8(TvTest::readFileBytes(rows))
                                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        // The live view; the new image tab before and after drawing.
        for (int i : {0, 2}) {
            QVERIFY2(lines[i].contains(QStringLiteral(" rows=2 ")), qPrintable(lines[i]));
            QVERIFY2(lines[i].contains(QStringLiteral(",Line|")), qPrintable(lines[i]));
            QVERIFY2(lines[i].endsWith(QStringLiteral(",Rectangle")), qPrintable(lines[i]));
        }
        QVERIFY2(lines[1].contains(QStringLiteral(" rows=0 ")), qPrintable(lines[1]));
    }

    // Shapes belong to the camera they were drawn on: another camera's live
    // view starts without them, and they come back with their camera.
    void shapesStayWithTheirCamera()
    {
        QTemporaryDir program;
        QTemporaryDir out;
        QString why;
        QVERIFY2(prepareProgram(program, out, &why, {QStringLiteral("Fake A"), QStringLiteral("Fake B")}),
                 qPrintable(why));
        const QString rows = out.filePath(QStringLiteral("rows.txt"));
        const QString tree = QStringLiteral("state AnnotationTreeWidget ") + rows;
        const auto scene = [&out](const char *name) {
            return QStringLiteral("scene %1 %2").arg(kView, out.filePath(QLatin1String(name)));
        };
        const QStringList steps{
            QStringLiteral("dclick CameraList/listWidget Fake A"),
            QStringLiteral("enabled CaptureAndRecord/tb_capture"), QStringLiteral("wait 300"),
            QStringLiteral("key left_tab Ctrl+Tab"), QStringLiteral("click MeasurePanel/line_button"),
            mouse(QStringLiteral("move"), QPointF(100, 100)), mouse(QStringLiteral("click"), QPointF(100, 100)),
            mouse(QStringLiteral("move"), QPointF(300, 200)), mouse(QStringLiteral("click"), QPointF(300, 200)),
            QStringLiteral("wait 300"), tree,
            // Camera B: an empty view, then a rectangle of its own.
            QStringLiteral("key left_tab Ctrl+Shift+Tab"),
            QStringLiteral("dclick CameraList/listWidget Fake B"), QStringLiteral("wait 800"), tree,
            scene("b_empty.txt"), QStringLiteral("key left_tab Ctrl+Tab"),
            QStringLiteral("click MeasurePanel/rectangle_button"),
            mouse(QStringLiteral("move"), QPointF(350, 250)), mouse(QStringLiteral("click"), QPointF(350, 250)),
            mouse(QStringLiteral("move"), QPointF(500, 400)), mouse(QStringLiteral("click"), QPointF(500, 400)),
            QStringLiteral("wait 300"), tree,
            // Back to A: its line, not B's rectangle.
            QStringLiteral("key left_tab Ctrl+Shift+Tab"),
            QStringLiteral("dclick CameraList/listWidget Fake A"), QStringLiteral("wait 800"), tree,
            scene("a_again.txt"), QStringLiteral("quit 0")};
        int code = 0;
        const QByteArray output = runProgram(program, out, steps, QString(), &code);
        QVERIFY2(code == 0, (QByteArray("exit ") + QByteArray::number(code) + "\n" + output.right(3000)).constData());
        const QStringList lines = QString::fromUtf8(TvTest::readFileBytes(rows))
                                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 4);
        QVERIFY2(lines[0].contains(QStringLiteral(" rows=1 ")), qPrintable(lines[0]));
        QVERIFY2(lines[1].contains(QStringLiteral(" rows=0 ")), qPrintable(lines[1]));
        QCOMPARE(annotationCount(out.filePath(QStringLiteral("b_empty.txt"))), 0);
        QVERIFY2(lines[2].contains(QStringLiteral(" rows=1 ")), qPrintable(lines[2]));
        QVERIFY2(lines[3].contains(QStringLiteral(" rows=1 ")), qPrintable(lines[3]));
        QCOMPARE(lines[3].section(QStringLiteral(" items="), 1), lines[0].section(QStringLiteral(" items="), 1));
        QCOMPARE(annotationCount(out.filePath(QStringLiteral("a_again.txt"))), 1);
    }
};

TV_TEST_MAIN(TestMeasureToolsProgram)
#include "tst_measuretools_program.moc"
