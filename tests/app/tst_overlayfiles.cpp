/*
 * Opens images that have a JSON overlay file beside them in a real main window and checks that the
 * overlay is loaded, painted, written back and undone. A test writes the image and its side file
 * first, then opens the image through the UIManager and inspects the layers of the current viewer.
 * Saved pictures and overlay text are judged by outside tools, ImageMagick, jq and Python, so the
 * program's own reader and painter do not vouch for themselves. File dialogs are answered by
 * ScriptedDialogs, whose answer is set before the call that asks for it.
 */
#include "testkit.h"

#include "baseshape.h"
#include "cameraviewer.h"
#include "mainwindow.h"
#include "fixtures.h"
#include "mainwindowfixture.h"
#include "overlayermanager.h"
#include "pictureviewer.h"
#include "scripteddialogs.h"
#include "uimanager.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

using ORVIK::GLOBAL::UIManager;
using ORVIK::MEASURE::OverlayerManager;
using ORVIK::UI::PictureViewer;

namespace {

// Shared by the side file and the later lookups, which find the rectangle by this id after
// loading.
const QString kRectangleId = QStringLiteral("{11111111-2222-3333-4444-555555555555}");

// A shape object with every member the overlay writer gives, in its order.
QJsonObject shape(int type, const QString &id, const QString &describe, const QList<int> &box, QJsonArray label)
{
    // The box is left, top, right, bottom. The anchors are its corners clockwise from the top
    // left, the control points the middles of its top, right, bottom and left edges. {10, 10, 110,
    // 60} gives the centre (60, 35) and the control points (60, 10), (110, 35), (60, 60), (10,
    // 35). The colour -65536 is 0xffff0000 as a signed 32-bit number: opaque red.
    const int l = box.at(0), t = box.at(1), r = box.at(2), b = box.at(3);
    const int cx = (l + r) / 2, cy = (t + b) / 2;
    return QJsonObject{{"type", type},
                       {"discribe", describe},
                       {"select", false},
                       {"removed", false},
                       {"shape_id", id},
                       {"visible", true},
                       {"values", QJsonObject{}},
                       {"shape_line_size", 1},
                       {"shape_line_color", -65536},
                       {"shape_line_style", 1},
                       {"radius", 37},
                       {"shape_text_color", -65536},
                       {"show_measure_text", false},
                       {"font_size", 10},
                       {"keep_ratio", true},
                       {"transparent", 255},
                       {"grid_width", 100},
                       {"scale_bar_width", 100},
                       {"center", QJsonArray{cx, cy}},
                       {"anchors", QJsonArray{l, t, r, t, r, b, l, b}},
                       {"control_points", QJsonArray{cx, t, r, cy, cx, b, l, cy}},
                       {"label_point", label}};
}

// Runs a tool to its end and returns its trimmed output. Errors come back as text too, "not
// started" or "failed: " with the tool's messages, so a caller comparing with an expected value
// shows the reason in its failure.
QByteArray run(const QString &program, const QStringList &arguments, const QByteArray &input = QByteArray())
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return QByteArray("not started");
    process.write(input);
    // A filter such as jq reads until end of input; without closing the channel it would wait
    // until the time limit.
    process.closeWriteChannel();
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return QByteArray("failed: ") + process.readAllStandardError();
    return process.readAllStandardOutput().trimmed();
}

// Reads one pixel as "r,g,b" in decimal. ImageMagick's fx channels run from 0 to 1, so each is
// scaled by 255 and rounded by adding 0.5 before int() cuts it. arg() replaces each %1 in the
// format with the same p{x,y}.
QByteArray pixel(const QString &path, int x, int y)
{
    const QString at = QStringLiteral("p{%1,%2}").arg(x).arg(y);
    return run("convert", {path, "-format",
                           QStringLiteral("%[fx:int(255*%1.r+0.5)],%[fx:int(255*%1.g+0.5)],%[fx:int(255*%1.b+0.5)]")
                               .arg(at),
                           "info:"});
}

// Brings two overlay texts to one form: -S sorts the keys, and the layer ids and measured values
// are dropped. The side file has empty values where the program writes its measurements, so these
// could not match.
QByteArray normalized(const QByteArray &json)
{
    return run("jq", {"-S", "del(.[].layer_id, .[].shapes[].values)"}, json);
}

// Empty when there is no current viewer or it has no overlay manager.
QString overlayText(UIManager *manager)
{
    PictureViewer *viewer = manager->GetCurrentViewer();
    return viewer && viewer->overlayerManager() ? viewer->overlayerManager()->ToJson() : QString();
}

} // namespace

class TestOverlayFiles : public QObject
{
    Q_OBJECT

private slots:
    // A QSKIP in initTestCase skips every test of the class, so a machine without these tools
    // reports a skip rather than failures.
    void initTestCase()
    {
        for (const char *tool : {"convert", "jq", "python3"})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(tool)));
    }

    // Follows one overlay through load, paint, write and two ways of removing a shape, each taken
    // back by undo.
    void sideFileOverlayIsPaintedAndUndone()
    {
        MainWindowFixture fixture;
        TvTest::ScriptedDialogs dialogs;
        const QString image = QDir::current().absoluteFilePath("img.png");
        QImage grey(200, 100, QImage::Format_RGB888);
        grey.fill(QColor(128, 128, 128));
        QVERIFY(grey.save(image));
        // Two layers with one shape each, so that order and grouping show. The quotes and the
        // backslash in the first description have to survive being read and escaped again.
        const QJsonArray side{
            QJsonObject{{"layer_id", "{a}"},
                        {"layer_order", "0"},
                        {"layer_name", "L1"},
                        {"shapes", QJsonArray{shape(9, kRectangleId, "say \"hi\" \\ back", {10, 10, 110, 60},
                                                    QJsonArray{150, 80})}}},
            QJsonObject{{"layer_id", "{b}"},
                        {"layer_order", "1"},
                        {"layer_name", "L2"},
                        {"shapes", QJsonArray{shape(16, "{e}", "", {130, 20, 190, 90}, QJsonArray{150, 5})}}}};
        const QByteArray sideText = QJsonDocument(side).toJson(QJsonDocument::Compact);
        // The side file's name is the image's full name plus .json, here img.png.json, and it must
        // exist before the image is opened.
        QVERIFY(TvTest::writeTextFile(image + ".json", sideText));

        UIManager *manager = fixture.manager();
        manager->OpenImageFile(image);
        PictureViewer *viewer = manager->GetCurrentViewer();
        QVERIFY(viewer);
        QCOMPARE(viewer->filePath(), image);
        OverlayerManager *layers = viewer->layerManager();
        QVERIFY(layers);
        QCOMPARE(layers->Layers().size(), 2);
        QCOMPARE(layers->Layers().at(0)->name, QString("L1"));
        QCOMPARE(layers->Layers().at(1)->name, QString("L2"));

        const QString saved = QDir::current().absoluteFilePath("saved.png");
        dialogs.answerFile(saved);
        QVERIFY(manager->SaveImageWithOverlay());
        // (10, 30) lies on the rectangle's left edge, (30, 45) inside it: the outline is painted
        // in red and the inside keeps the grey of the image.
        QCOMPARE(pixel(saved, 10, 30), QByteArray("255,0,0"));
        QCOMPARE(pixel(saved, 30, 45), QByteArray("128,128,128"));

        const QByteArray text = overlayText(manager).toUtf8();
        // json.tool exits with an error on malformed JSON, which run() turns into a text starting
        // with "failed".
        QVERIFY2(!run("python3", {"-m", "json.tool"}, text).startsWith("failed"), text.constData());
        QCOMPARE(normalized(text), normalized(sideText));
        // Checked on the raw text, as normalized() drops the values: the box runs from x 10 to
        // 110, hence 100.
        QVERIFY2(text.contains("\"Width\":100"), text.constData());

        // Command 2 removes the shape, but the shape object stays in its layer with a flag, so
        // FindShape still returns it and undo can clear the flag.
        manager->UpdateOverlayShape(kRectangleId, 2);
        QVERIFY(layers->FindShape(kRectangleId)->IsRemoved());
        // The slot is called by name through the meta-object; invokeMethod returns false if no
        // such slot exists, which fails the test here.
        QVERIFY(QMetaObject::invokeMethod(fixture.window(), "on_actionUndo_triggered"));
        QVERIFY(!layers->FindShape(kRectangleId)->IsRemoved());
        QVERIFY(overlayText(manager).contains("\"removed\":false"));
        // The second shape also writes "removed":false, so only the absence of true shows that the
        // rectangle is back.
        QVERIFY(!overlayText(manager).contains("\"removed\":true"));

        // Command 0 comes before the key press so that Delete acts on the rectangle.
        manager->UpdateOverlayShape(kRectangleId, 0);
        QTest::keyClick(fixture.window(), Qt::Key_Delete);
        QVERIFY(layers->FindShape(kRectangleId)->IsRemoved());
        QVERIFY(QMetaObject::invokeMethod(fixture.window(), "on_actionUndo_triggered"));
        QVERIFY(!layers->FindShape(kRectangleId)->IsRemoved());
    }

    // Loads one shape of each type from 3 to 20, saves the picture and looks for each shape's own
    // colour at a point where its outline must pass.
    void everyShapeTypeComesBackAndIsPainted()
    {
        MainWindowFixture fixture;
        TvTest::ScriptedDialogs dialogs;
        const QString image = QDir::current().absoluteFilePath("all.png");
        QImage grey(400, 300, QImage::Format_RGB888);
        grey.fill(QColor(128, 128, 128));
        QVERIFY(grey.save(image));
        // Anchors and controls are flat x, y lists, as in the side file.
        struct Case {
            int type;
            QList<int> anchors, controls;
            QPoint centre, probe; // probe (-1, -1): nothing drawn
        };
        // Each probe is a point on the shape's stroke. The circle of type 5 has its centre at (60,
        // 80) and radius 20, so (40, 80) is its leftmost point; the polygon of type 17 has an edge
        // from (350, 20) to (320, 50), whose middle is (335, 35).
        const QList<Case> cases{
            {3, {10, 10, 13, 14}, {}, {11, 12}, {11, 12}},
            {4, {10, 30, 110, 30}, {}, {60, 30}, {60, 30}},
            {5, {}, {60, 60}, {60, 80}, {40, 80}},
            {6, {}, {150, 80, 190, 80, 170, 60}, {170, 80}, {150, 80}},
            {7, {200, 10, 300, 10, 200, 40, 300, 40}, {250, 10, 250, 40}, {250, 25}, {220, 10}},
            {8, {200, 60, 300, 60}, {220, 70}, {250, 60}, {280, 60}},
            {9, {10, 110, 60, 110, 60, 150, 10, 150}, {}, {35, 130}, {10, 130}},
            {10, {80, 110, 130, 110, 130, 150, 80, 150}, {}, {105, 130}, {80, 130}},
            {11, {150, 150, 200, 150, 150, 110}, {}, {175, 130}, {170, 150}},
            {12, {220, 110, 300, 110}, {240, 110, 280, 110}, {260, 110}, {260, 110}},
            {13, {}, {}, {10, 170}, {30, 180}},
            {14, {}, {}, {80, 250}, {81, 248}},
            {15, {150, 170, 200, 170, 200, 210, 150, 210}, {}, {175, 190}, {150, 190}},
            {16, {220, 170, 300, 170, 300, 210, 220, 210}, {}, {260, 190}, {220, 190}},
            {17, {350, 20, 380, 50, 350, 80, 320, 50}, {}, {350, 50}, {335, 35}},
            {18, {320, 110, 390, 110, 390, 150}, {}, {355, 130}, {355, 110}},
            {19, {10, 280, 100, 280}, {}, {55, 280}, {-1, -1}},
            {20, {320, 170, 390, 170, 390, 210, 320, 210}, {}, {355, 190}, {320, 190}},
        };
        // 37 and 360 share no factor, so the hues of the types differ: type 3 gets 111, type 10
        // gets 370 % 360 = 10. A neighbour's stroke can't pass for the wanted one.
        const auto colourOf = [](int type) { return QColor::fromHsv((type * 37) % 360, 255, 255); };
        QJsonArray shapes;
        for (const Case &c : cases) {
            // The box is a placeholder, as anchors, controls and centre are replaced below. The
            // label point sits in the bottom-right corner, away from the probes.
            QJsonObject object = shape(c.type, QStringLiteral("{%1}").arg(c.type), c.type == 13 ? "Note" : "",
                                       {0, 0, 0, 0}, QJsonArray{395, 295});
            QJsonArray anchors, controls;
            for (int v : c.anchors)
                anchors << v;
            for (int v : c.controls)
                controls << v;
            object["anchors"] = anchors;
            object["control_points"] = controls;
            object["center"] = QJsonArray{c.centre.x(), c.centre.y()};
            // A wider stroke leaves unblended pixels in its middle, which the exact colour match
            // below needs.
            object["shape_line_size"] = 3;
            object["radius"] = 20; // the three-point circle follows it
            // An opaque colour has its top bit set, so as a signed number it is negative, the form
            // the side file uses.
            object["shape_line_color"] = qint32(colourOf(c.type).rgba());
            object["shape_text_color"] = qint32(colourOf(c.type).rgba());
            shapes << object;
        }
        const QJsonArray side{QJsonObject{{"layer_id", "{a}"}, {"layer_order", "0"}, {"layer_name", "Layer 0"},
                                          {"shapes", QJsonArray{}}},
                              QJsonObject{{"layer_id", "{b}"}, {"layer_order", "1"}, {"layer_name", "all"},
                                          {"shapes", shapes}}};
        QVERIFY(TvTest::writeTextFile(image + ".json", QJsonDocument(side).toJson(QJsonDocument::Compact)));

        UIManager *manager = fixture.manager();
        manager->OpenImageFile(image);
        PictureViewer *viewer = manager->GetCurrentViewer();
        QVERIFY(viewer && viewer->layerManager());
        QCOMPARE(viewer->layerManager()->Layers().size(), 2);
        // One shape for each entry of cases; a new entry changes this number.
        QCOMPARE(viewer->layerManager()->Layers().at(1)->shapes.size(), 18);

        const QString saved = QDir::current().absoluteFilePath("allsaved.png");
        dialogs.answerFile(saved);
        QVERIFY(manager->SaveImageWithOverlay());
        for (const Case &c : cases) {
            if (c.probe.x() < 0)
                continue;
            const QColor colour = colourOf(c.type);
            // The histogram lists the colours in a small crop. A probe at (40, 80) gives
            // 5x5+38+78, the probe and two pixels on each side. For the text of type 13 the crop
            // is 40 x 20, since the place of its glyph strokes depends on the font.
            QByteArray histogram =
                run("convert", {saved, "-crop",
                                c.type == 13 ? QStringLiteral("40x20+10+170")
                                             : QStringLiteral("5x5+%1+%2").arg(c.probe.x() - 2).arg(c.probe.y() - 2),
                                "-format", "%c", "histogram:info:"});
            const QByteArray wanted = QStringLiteral("(%1,%2,%3)")
                                          .arg(colour.red()).arg(colour.green()).arg(colour.blue()).toLatin1();
            // Spaces are removed because ImageMagick may pad the numbers in its histogram.
            QVERIFY2(histogram.replace(" ", "").contains(wanted),
                     qPrintable(QStringLiteral("type %1 at (%2, %3): %4 not in %5")
                                    .arg(c.type).arg(c.probe.x()).arg(c.probe.y())
                                    .arg(QString::fromLatin1(wanted), QString::fromLatin1(histogram))));
        }
        const QByteArray text = overlayText(manager).toUtf8();
        QVERIFY2(!run("python3", {"-m", "json.tool"}, text).startsWith("failed"), text.constData());
        // From the line of type 3, (10, 10) to (13, 14): steps of 3 and 4 give a length of 5.
        QVERIFY2(text.contains("\"Length\":5"), text.constData());
    }

    // Opens two pictures in tabs that differ only in name and in the fourth argument: with true
    // the tab gets the camera's layers, with false the single default one.
    void newTabCopiesTheCameraOverlay()
    {
        MainWindowFixture fixture;
        TvTest::ScriptedDialogs dialogs;
        UIManager *manager = fixture.manager();
        PictureViewer *camera = manager->GetCameraViewer();
        QVERIFY(camera && camera->layerManager());
        // Gives the camera a second layer, so that a copied overlay can be told from a fresh one.
        // The quotes in its name must come through the copy unchanged.
        camera->layerManager()->LayerCommand("second \"layer\"", 0);
        QImage picture(40, 20, QImage::Format_RGB888);
        picture.fill(Qt::gray);
        QVERIFY(manager->OpenImageInTab(picture, "copy.png", false, true, false, QString()));
        PictureViewer *copy = nullptr;
        // The tab's viewer is looked up by its file path, which is the name passed to
        // OpenImageInTab.
        for (QObject *child : fixture.window()->findChildren<PictureViewer *>())
            if (static_cast<PictureViewer *>(child)->filePath() == "copy.png")
                copy = static_cast<PictureViewer *>(child);
        QVERIFY(copy && copy->layerManager());
        // The copy needs a manager of its own; with a shared one, edits in the tab would change
        // the camera's overlay.
        QVERIFY(copy->layerManager() != camera->layerManager());
        QCOMPARE(copy->layerManager()->Layers().size(), 2);
        QCOMPARE(copy->layerManager()->Layers().at(1)->name, QString("second \"layer\""));

        QVERIFY(manager->OpenImageInTab(picture, "plain.png", false, false, false, QString()));
        for (QObject *child : fixture.window()->findChildren<PictureViewer *>())
            if (static_cast<PictureViewer *>(child)->filePath() == "plain.png")
                QCOMPARE(static_cast<PictureViewer *>(child)->layerManager()->Layers().size(), 1);
    }

    void unreadableSideFileGivesTheDefaultOverlay_data()
    {
        // The column's name and type must match the QFETCH in the test function.
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("not JSON") << QByteArray("[{");
        // Valid JSON, but the top level of an overlay file is an array of layers.
        QTest::newRow("an object") << QByteArray("{}");
        // The length is given because the data starts with a zero byte, where a plain C string
        // would end.
        QTest::newRow("binary") << QByteArray("\x00\xff\xfe", 3);
    }

    // With a side file that can't be used the image still opens, with one layer named "Layer 0".
    void unreadableSideFileGivesTheDefaultOverlay()
    {
        QFETCH(QByteArray, text);
        MainWindowFixture fixture;
        TvTest::ScriptedDialogs dialogs;
        const QString image = QDir::current().absoluteFilePath("bad.png");
        QImage grey(40, 20, QImage::Format_RGB888);
        grey.fill(Qt::gray);
        QVERIFY(grey.save(image));
        QVERIFY(TvTest::writeTextFile(image + ".json", text));
        fixture.manager()->OpenImageFile(image);
        PictureViewer *viewer = fixture.manager()->GetCurrentViewer();
        QVERIFY(viewer && viewer->layerManager());
        QCOMPARE(viewer->layerManager()->Layers().size(), 1);
        QCOMPARE(viewer->layerManager()->Layers().first()->name, QString("Layer 0"));
        // Opening must leave the user's file byte for byte as it was, even though its content was
        // not usable.
        QFile side(image + ".json");
        QVERIFY(side.open(QIODevice::ReadOnly));
        QCOMPARE(side.readAll(), text);
    }
};

// The class with Q_OBJECT is defined in this .cpp, so its moc output has to be included here,
// after the class.
TV_TEST_MAIN(TestOverlayFiles)
#include "tst_overlayfiles.moc"
