/*
 * Tests how the annotation manager loads, saves, clears and restyles annotations, with dialogs
 * answered from a script. The usual path is to add a rectangle, which marks the model as modified,
 * queue the dialog answers, call the manager, and then check both the dialogs shown and what is
 * left in tree, model and files. The answers must be queued before the call, because the dialogs
 * come up inside it. Files go to one temporary folder shared by the tests, while settings are
 * reset before each test and data row.
 */
#include "testkit.h"

#include "annotation.h"
#include "annotationlist.h"
#include "annotationmanger.h"
#include "annotationsettings.h"
#include "annotationtestsupport.h"
#include "annotationwidget.h"
#include "cgraphicstextitem.h"
#include "fixtures.h"
#include "measurestyle.h"
#include "qtannotation.h"
#include "rectangleannotation.h"
#include "scripteddialogs.h"
#include "settingsmanager.h"

#include <QDir>
#include <QFile>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTreeWidget>

using ORVIK::GLOBAL::SettingsManager;
using ORVIK::UI::DialogRequest;

namespace {

using Fixture = AnnotationTest::ManagerOnView;

// Type 9 is the rectangle, given by two opposite corners. Going through the manager leaves the
// model modified, which the tests on unsaved changes rely on.
QtAnnotation *addRectangle(AnnotationManger &manager, const QString &name, QPointF a, QPointF b)
{
    return AnnotationTest::addShape(manager, 9, {a, b}, name);
}

QStringList rowNames(QTreeWidget *tree)
{
    QStringList names;
    // The iterator walks the whole tree, parents before their children, so rows inside a group
    // would be listed too. Column 1 holds the name.
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        names << (*it)->text(1);
    return names;
}

// An annotation file with one rectangle of the given name.
QJsonObject fileObject(const QString &name)
{
    // Coordinates are a flat list of x and y in turn: 10, 20, 30, 60 stands for the corners (10,
    // 20) and (30, 60). "None" as PartOfGroup puts the shape in no group, which fits the empty
    // Groups list below.
    const QJsonObject shape{{"Color", "#00ff00"},
                            {"Coordinates", QJsonArray{10, 20, 30, 60}},
                            {"Name", name},
                            {"PartOfGroup", "None"},
                            {"Type", 9},
                            {"TypeString", "Rectangle"}};
    return QJsonObject{{"Groups", QJsonArray()}, {"Scale", 1}, {"Shapes", QJsonArray{shape}}};
}

// Replaces an existing file, so data rows can reuse a name. A failed open or a short write gives
// false, and the file is closed on return, ready for the manager to read.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The bytes contain "None" in quotes once, as the group; the test of bad files replaces exactly
// that text.
QByteArray fileBytes(const QString &name)
{
    return QJsonDocument(fileObject(name)).toJson();
}

// Expected both for a bad file and for a JSON object that fails to load.
const QString kNotLoaded = QStringLiteral("The annotations could not be loaded.");

} // namespace

class TestAnnotationFiles : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object, so files outlast a single test or row. Tests therefore use
    // names of their own, and rows that reuse a name rewrite or remove the file first.
    QTemporaryDir m_dir;

    QString path(const QString &name) const { return m_dir.filePath(name); }

private slots:
    // Runs before each test function and each data row, so a style or sensitivity set by one case
    // does not reach the next.
    void init() { AnnotationTest::resetAnnotationState(); }

    // With unsaved changes a load asks first: Cancel keeps the tree, Discard
    // clears and loads, Save with a cancelled save dialog abandons the load,
    // Save with a name writes, then loads.
    void loadAsksAboutUnsavedChanges_data()
    {
        QTest::addColumn<int>("answer");
        // The name given to the save dialog; empty means that the dialog is cancelled or not
        // reached.
        QTest::addColumn<QString>("saveAs");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<bool>("saved");
        QTest::newRow("cancel") << int(QMessageBox::Cancel) << QString() << QStringList{"mine"}
                                << false;
        QTest::newRow("discard") << int(QMessageBox::Discard) << QString()
                                 << QStringList{"from file"} << false;
        QTest::newRow("save, dialog cancelled")
            << int(QMessageBox::Save) << QString() << QStringList{"mine"} << false;
        QTest::newRow("save") << int(QMessageBox::Save) << QStringLiteral("kept")
                              << QStringList{"from file"} << true;
    }
    void loadAsksAboutUnsavedChanges()
    {
        QFETCH(int, answer);
        QFETCH(QString, saveAs);
        QFETCH(QStringList, rows);
        QFETCH(bool, saved);
        const QString source = path(QStringLiteral("source.json"));
        QVERIFY(writeFile(source, fileBytes(QStringLiteral("from file"))));
        // The name is entered without a suffix and the save is expected to add it: "kept" becomes
        // "kept.json". With an empty name this is the path ".json", which must not appear either.
        const QString target = path(saveAs + QStringLiteral(".json"));
        // Removes what an earlier run of a row may have left, so that the check for existence
        // speaks for this row.
        QFile::remove(target);
        Fixture f;
        addRectangle(f.manager, QStringLiteral("mine"), QPointF(1, 1), QPointF(5, 5));
        TvTest::ScriptedDialogs dialogs;
        // Answers are queued in the order the dialogs are expected: first the question, then,
        // after Save, the file dialog.
        dialogs.answerButton(QMessageBox::StandardButton(answer));
        if (answer == QMessageBox::Save) {
            if (saveAs.isEmpty())
                dialogs.answerCancel();
            else
                dialogs.answerFile(path(saveAs));
        }
        // With a path given no open dialog is shown, so the question about changes comes first.
        f.manager.onLoadButtonPressed(source);
        TV_VERIFY_DIALOGS(dialogs);
        const DialogRequest question = dialogs.shown().first();
        QCOMPARE(question.text, QStringLiteral("Do you want to save your changes?"));
        QCOMPARE(question.title, QString());
        QCOMPARE(question.icon, QMessageBox::Question);
        QCOMPARE(question.buttons,
                 QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
        QCOMPARE(question.defaultButton, QMessageBox::Save);
        QCOMPARE(rowNames(f.manager.tree()), rows);
        // One item in every row: either the old rectangle or the loaded one, not both.
        QCOMPARE(f.manager.getItems().size(), 1);
        QCOMPARE(QFile::exists(target), saved);
        if (saved)
            QVERIFY(QFile(target).size() > 0);
    }

    void loadThroughTheDialog()
    {
        const QString source = path(QStringLiteral("dialog.json"));
        QVERIFY(writeFile(source, fileBytes(QStringLiteral("chosen"))));
        Fixture f;
        // Set before the load, because the tool tip checked at the end depends on the current type
        // when the item is created.
        f.manager.setCurrentType(ORVIK::MEASURE::SHAPE_RECTANGLE);
        TvTest::ScriptedDialogs dialogs;
        dialogs.answerFile(source);
        // The manager is empty and unmodified, so the open dialog comes without a question before
        // it.
        f.manager.onLoadButtonPressed();
        TV_VERIFY_DIALOGS(dialogs);
        QCOMPARE(dialogs.shown().first().kind, DialogRequest::OpenFileName);
        QCOMPARE(dialogs.shown().first().title, QStringLiteral("Load annotations"));
        QCOMPARE(dialogs.shown().first().filter, QStringLiteral("Annotation files(*.json)"));
        QCOMPARE(rowNames(f.manager.tree()), QStringList{"chosen"});
        // Loading into an empty manager counts as no change, so a following load or clear would
        // not ask.
        QVERIFY(!f.manager.annotationList()->isModified());
        // The label hint follows the current type, a tool's.
        QCOMPARE(f.manager.getItems().first()->toolTip(), QStringLiteral("Alt to label"));
    }

    void cancelledLoadDialogChangesNothing()
    {
        Fixture f;
        addRectangle(f.manager, QStringLiteral("mine"), QPointF(1, 1), QPointF(5, 5));
        TvTest::ScriptedDialogs dialogs;
        dialogs.answerCancel();
        f.manager.onLoadButtonPressed();
        TV_VERIFY_DIALOGS(dialogs);
        // One dialog although there are unsaved changes: the cancel ends the load before anything
        // more is asked, and both the rows and the modified state stay.
        QCOMPARE(dialogs.shown().size(), 1);
        QCOMPARE(rowNames(f.manager.tree()), QStringList{"mine"});
        QVERIFY(f.manager.annotationList()->isModified());
        // Type 0, the pan tool: no hint.
        QVERIFY(f.manager.getItems().first()->toolTip().isEmpty());
    }

    void badFilesWarnAndLeaveNothing_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // Three ways to fail: text that ends in the middle of an array, valid JSON whose top level
        // is no object, and a well-formed file whose shape names a group missing from Groups.
        QTest::newRow("damaged") << QByteArray("{\"Shapes\": [");
        QTest::newRow("array") << QByteArray("[1, 2, 3]");
        QByteArray unknownGroup = fileBytes(QStringLiteral("orphan"));
        unknownGroup.replace("\"None\"", "\"Nowhere\"");
        QTest::newRow("unknown group") << unknownGroup;
    }
    void badFilesWarnAndLeaveNothing()
    {
        QFETCH(QByteArray, bytes);
        const QString file = path(QStringLiteral("bad.json"));
        QVERIFY(writeFile(file, bytes));
        Fixture f;
        TvTest::ScriptedDialogs dialogs;
        // The manager is empty, so no question is expected, just the warning.
        dialogs.answerButton(QMessageBox::Ok);
        f.manager.onLoadButtonPressed(file);
        TV_VERIFY_DIALOGS(dialogs);
        QCOMPARE(dialogs.shown().first().title, QStringLiteral("Warning"));
        QCOMPARE(dialogs.shown().first().text, kNotLoaded);
        QCOMPARE(dialogs.shown().first().icon, QMessageBox::Warning);
        // The orphan shape itself is readable, so this also shows that a failed load leaves no
        // half-loaded rows or items behind.
        QCOMPARE(f.manager.tree()->topLevelItemCount(), 0);
        QVERIFY(f.manager.getItems().isEmpty());
        // The file itself is left as it was.
        QFile read(file);
        QVERIFY(read.open(QIODevice::ReadOnly));
        QCOMPARE(read.readAll(), bytes);
    }

    void loadFromFileAddsWithoutAsking()
    {
        Fixture f;
        addRectangle(f.manager, QStringLiteral("mine"), QPointF(1, 1), QPointF(5, 5));
        // Created after the rectangle is added, so the count covers the load alone.
        QSignalSpy changes(&f.manager, &AnnotationManger::annotaionMangerChanged);
        {
            // The inner block ends this script before the next one is set up under the same name.
            TvTest::ScriptedDialogs dialogs;
            // The two factors scale x and y on the way in: (10, 20) and (30, 60) become (20, 40)
            // and (60, 120), as checked below.
            QVERIFY(f.manager.loadFromFile(fileObject(QStringLiteral("copied")), 2, 2));
            TV_VERIFY_DIALOGS(dialogs);
            QVERIFY(dialogs.shown().isEmpty());
        }
        QCOMPARE(rowNames(f.manager.tree()), (QStringList{"mine", "copied"}));
        // The model keeps both, so a save keeps both.
        QCOMPARE(f.manager.annotationList()->annotations().size(), size_t(2));
        const QJsonArray shapes = f.manager.toJson().value("Shapes").toArray();
        QCOMPARE(shapes.size(), 2);
        QCOMPARE(shapes.at(1).toObject().value("Coordinates").toArray(),
                 (QJsonArray{20, 40, 60, 120}));
        QCOMPARE(changes.count(), 1);

        // A failing object warns, answers false and keeps what was there.
        TvTest::ScriptedDialogs dialogs;
        dialogs.answerButton(QMessageBox::Ok);
        QJsonObject broken = fileObject(QStringLiteral("broken"));
        // QJsonObject and QJsonArray hand out copies, so the changed shape has to be put into a
        // new array and that array back into the object; changing the copy alone would leave the
        // object valid.
        QJsonArray shapesOfBroken = broken.value("Shapes").toArray();
        QJsonObject shape = shapesOfBroken.at(0).toObject();
        shape.insert("PartOfGroup", "Nowhere");
        broken.insert("Shapes", QJsonArray{shape});
        QVERIFY(!f.manager.loadFromFile(broken, 1, 1));
        TV_VERIFY_DIALOGS(dialogs);
        QCOMPARE(dialogs.shown().first().text, kNotLoaded);
        // The earlier rows survive, unlike with a clear before loading: the failed object is taken
        // back without touching what was there.
        QCOMPARE(rowNames(f.manager.tree()), (QStringList{"mine", "copied"}));
        QCOMPARE(f.manager.annotationList()->annotations().size(), size_t(2));
    }

    // The menu's Save clears the modified state and adds ".json" to a name
    // without it; saveToFile leaves the model modified.
    void menuSaveNamesAndClearsModified_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("written");
        // The suffix test ignores case, so "c.JSON" is kept as it is, while a foreign suffix stays
        // and gets ".json" after it: "d.txt" becomes "d.txt.json".
        QTest::newRow("no suffix") << "out" << "out.json";
        QTest::newRow("suffix") << "b.json" << "b.json";
        QTest::newRow("suffix in capitals") << "c.JSON" << "c.JSON";
        QTest::newRow("other suffix") << "d.txt" << "d.txt.json";
    }
    void menuSaveNamesAndClearsModified()
    {
        QFETCH(QString, answer);
        QFETCH(QString, written);
        Fixture f;
        addRectangle(f.manager, QStringLiteral("mine"), QPointF(1, 1), QPointF(5, 5));
        TvTest::ScriptedDialogs dialogs;
        dialogs.answerFile(path(answer));
        QVERIFY(f.manager.onSaveButtonPressed());
        TV_VERIFY_DIALOGS(dialogs);
        const DialogRequest request = dialogs.shown().first();
        QCOMPARE(request.kind, DialogRequest::SaveFileName);
        QCOMPARE(request.title, QStringLiteral("Save annotations"));
        QCOMPARE(request.filter, QStringLiteral("Json file(*.json)"));
        QCOMPARE(request.directory, QString());
        QVERIFY(QFile::exists(path(written)));
        QVERIFY(!f.manager.annotationList()->isModified());
        // Where a suffix was added, nothing may be written under the bare name as well.
        if (written != answer)
            QVERIFY(!QFile::exists(path(answer)));
    }

    void saveToFileLeavesTheModelModified()
    {
        Fixture f;
        addRectangle(f.manager, QStringLiteral("mine"), QPointF(1, 1), QPointF(5, 5));
        TvTest::ScriptedDialogs dialogs;
        // Takes the path directly and shows no dialog. The model has to stay modified, so a later
        // load or clear still asks about the changes.
        QVERIFY(f.manager.saveToFile(path(QStringLiteral("image.json")), 1, 1));
        TV_VERIFY_DIALOGS(dialogs);
        QVERIFY(f.manager.annotationList()->isModified());
    }

    void saveFailuresWarn()
    {
        Fixture f;
        addRectangle(f.manager, QStringLiteral("mine"), QPointF(1, 1), QPointF(5, 5));
        TvTest::ScriptedDialogs dialogs;
        // The folders in this path do not exist, so writing fails after the name was chosen. The
        // chained answers serve the file dialog and then the warning.
        dialogs.answerFile(path(QStringLiteral("missing/folder/out"))).answerButton(QMessageBox::Ok);
        QVERIFY(!f.manager.onSaveButtonPressed());
        TV_VERIFY_DIALOGS(dialogs);
        QCOMPARE(dialogs.shown().last().text, QStringLiteral("The annotations could not be saved."));
        QCOMPARE(dialogs.shown().last().icon, QMessageBox::Warning);
        // A failed save must not clear the modified state, or the next load would drop the
        // rectangle without asking.
        QVERIFY(f.manager.annotationList()->isModified());
    }

    // A damaged file at the target is kept as ".bak"; both saves say where.
    void damagedTargetIsKeptAndTold_data()
    {
        QTest::addColumn<bool>("menu");
        QTest::newRow("menu") << true;
        QTest::newRow("with the image") << false;
    }
    void damagedTargetIsKeptAndTold()
    {
        QFETCH(bool, menu);
        const QString target = path(QStringLiteral("damaged.json"));
        // Both rows use the same target, so a backup from the first would otherwise satisfy the
        // check in the second.
        QFile::remove(target + QStringLiteral(".bak"));
        QVERIFY(writeFile(target, "not json"));
        Fixture f;
        addRectangle(f.manager, QStringLiteral("mine"), QPointF(1, 1), QPointF(5, 5));
        TvTest::ScriptedDialogs dialogs;
        // The menu asks for the name first; saveToFile() gets it as an argument. The message about
        // the backup needs its Ok in both cases.
        if (menu)
            dialogs.answerFile(target);
        dialogs.answerButton(QMessageBox::Ok);
        // The save counts as successful: the damaged content is moved aside and the message merely
        // tells where it went.
        QVERIFY(menu ? f.manager.onSaveButtonPressed() : f.manager.saveToFile(target, 1, 1));
        TV_VERIFY_DIALOGS(dialogs);
        QVERIFY(dialogs.shown().last().text.contains(target + QStringLiteral(".bak")));
        QFile kept(target + QStringLiteral(".bak"));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("not json"));
    }

    void clearAsksAboutUnsavedChanges_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("left");
        QTest::newRow("cancel") << int(QMessageBox::Cancel) << 1;
        QTest::newRow("discard") << int(QMessageBox::Discard) << 0;
    }
    void clearAsksAboutUnsavedChanges()
    {
        QFETCH(int, answer);
        QFETCH(int, left);
        Fixture f;
        addRectangle(f.manager, QStringLiteral("mine"), QPointF(1, 1), QPointF(5, 5));
        TvTest::ScriptedDialogs dialogs;
        dialogs.answerButton(QMessageBox::StandardButton(answer));
        // Cancel keeps the rectangle, so 1 item is left; Discard removes it without saving.
        f.manager.onClearButtonPressed();
        TV_VERIFY_DIALOGS(dialogs);
        QCOMPARE(f.manager.getItems().size(), left);
    }

    void clearWithoutChangesAsksNothing()
    {
        Fixture f;
        addRectangle(f.manager, QStringLiteral("mine"), QPointF(1, 1), QPointF(5, 5));
        // The rectangle stays but no longer counts as a change, which shows that the question
        // depends on the modified state and not on there being items.
        f.manager.annotationList()->clearModified();
        TvTest::ScriptedDialogs dialogs;
        f.manager.onClearButtonPressed();
        TV_VERIFY_DIALOGS(dialogs);
        QVERIFY(f.manager.getItems().isEmpty());
    }

    void optionsSetTheSelectionSensitivity()
    {
        Fixture f;
        {
            TvTest::ScriptedDialogs dialogs;
            dialogs.answerDouble(25.5);
            f.manager.onOptionsButtonPressed();
            TV_VERIFY_DIALOGS(dialogs);
            const DialogRequest request = dialogs.shown().first();
            QCOMPARE(request.kind, DialogRequest::Double);
            QCOMPARE(request.title, QStringLiteral("Set option for annotation"));
            QCOMPARE(request.text, QStringLiteral("Selection sensitivity"));
            // The dialog opens with the current setting, 10 after the reset, and takes values from
            // 1 to 100.
            QCOMPARE(request.value, QStringLiteral("10"));
            QCOMPARE(request.minimum, 1.0);
            QCOMPARE(request.maximum, 100.0);
        }
        QCOMPARE(annotationSettings().selectionSensitivity, 25.5f);
        TvTest::ScriptedDialogs dialogs;
        // Cancelling the second dialog has to leave the 25.5 from the first in place.
        dialogs.answerCancel();
        f.manager.onOptionsButtonPressed();
        TV_VERIFY_DIALOGS(dialogs);
        QCOMPARE(annotationSettings().selectionSensitivity, 25.5f);
    }

    void jsonTextWithNothingSelected()
    {
        Fixture f;
        addRectangle(f.manager, QStringLiteral("mine"), QPointF(1, 1), QPointF(5, 5));
        f.manager.clearSelection();
        const QJsonObject object = QJsonDocument::fromJson(f.manager.toJsonText().toUtf8()).object();
        // Checked separately because toArray() gives an empty array for a missing key too, so the
        // comparison below would pass without it.
        QVERIFY(object.contains("Selected"));
        QCOMPARE(object.value("Selected").toArray(), QJsonArray());
        QCOMPARE(f.manager.toJson().value("Shapes").toArray().size(), 1);
    }

    // A bar sticking out 30 pixels on the right moves -30 for the render and
    // +30 back; other items only take the line width and label size.
    void renderStyleMovesScaleBarsInside()
    {
        Fixture f;
        f.manager.onCreateScaleItem(100);
        QtAnnotation *bar = f.manager.getItems().first();
        QtAnnotation *box = addRectangle(f.manager, QStringLiteral("box"), QPointF(10, 10),
                                         QPointF(20, 20));
        const QRectF mapped = bar->mapRectToScene(bar->boundingRect());
        // The scene ends at x = 640, so the bar is moved until its box ends at 670, 30 beyond the
        // edge, whatever its own width is.
        const double shift = f.scene.sceneRect().right() + 30 - mapped.right();
        bar->moveBy(QPointF(shift, 0));
        const QPointF before = bar->getAnnotation()->point(0);

        // False is the call before the render: it pulls the bar in by 30 and stores that offset
        // under kRenderOffsetKey for the way back.
        f.manager.setItemStyle(7, 20, false);
        QCOMPARE(bar->data(AnnotationManger::kRenderOffsetKey).toPointF(), QPointF(-30, 0));
        QCOMPARE(bar->getAnnotation()->point(0), before - QPointF(30, 0));
        QCOMPARE(box->lineWidth(), 7.0f);
        // The outline is 1.5 wider than the line: 7 gives 8.5.
        QCOMPARE(box->outlineWidth(), 8.5f);
        QCOMPARE(box->getAnnotation()->point(0), QPointF(10, 10));

        // True undoes the move by the stored offset. The stored value itself is left on the item,
        // still (-30, 0).
        f.manager.setItemStyle(3, 10, true);
        QCOMPARE(bar->getAnnotation()->point(0), before);
        QCOMPARE(bar->data(AnnotationManger::kRenderOffsetKey).toPointF(), QPointF(-30, 0));
        QCOMPARE(box->lineWidth(), 3.0f);
    }

    void applyStyleRestylesEverythingWithOneSignal()
    {
        Fixture f;
        f.view.resize(640, 480);
        f.view.show();
        // The label check at the end needs a real paint, which calls for an exposed window.
        QVERIFY(QTest::qWaitForWindowExposed(&f.view));
        // The cast is unchecked and relies on type 9 creating a RectangleQtAnnotation.
        auto *first = static_cast<RectangleQtAnnotation *>(
            addRectangle(f.manager, QStringLiteral("a"), QPointF(10, 10), QPointF(20, 30)));
        auto *second = static_cast<RectangleQtAnnotation *>(
            addRectangle(f.manager, QStringLiteral("b"), QPointF(100, 100), QPointF(111, 101)));
        // Lets pending work from adding the rectangles finish before the spy starts counting.
        QCoreApplication::processEvents();
        QSignalSpy changes(&f.manager, &AnnotationManger::annotaionMangerChanged);

        MeasureStyle style;
        style.font = QFont(QStringLiteral("DejaVu Sans"));
        style.fontSize = 14;
        style.fontColor = QColor(Qt::yellow);
        style.lineType = int(Qt::DashLine);
        style.lineWidth = 5;
        style.lineColor = QColor(Qt::green);
        style.transparency = 128;
        style.keepRatio = true;
        style.decimalDigits = 3;
        f.manager.applyStyle(style);
        // One signal for the whole style, not one for each item or setting.
        QCOMPARE(changes.count(), 1);

        const AnnotationSettings &settings = annotationSettings();
        QCOMPARE(settings.decimals, 3);
        QCOMPARE(settings.labelFont.pointSize(), 14);
        QCOMPARE(settings.lineColor, QColor(Qt::green));
        QCOMPARE(settings.pictureOpacity, 128u);
        QVERIFY(settings.keepPictureAspect);
        for (RectangleQtAnnotation *item : {first, second}) {
            QCOMPARE(item->lineStyle(), int(Qt::DashLine));
            QCOMPARE(item->lineWidth(), 5.0f);
            QCOMPARE(item->outlineWidth(), 6.5f);
            // The labels are marked as outdated here; their text items are brought up to date when
            // the view paints.
            QVERIFY(item->getAnnotation()->isLabelDirty());
        }
        // Widths come from the corners, 20 - 10 and 111 - 100, with the 3 decimals just set.
        QVERIFY(first->composeLabel().contains(QStringLiteral("Width: 10.000")));
        QVERIFY(second->composeLabel().contains(QStringLiteral("Width: 11.000")));
        // The value table shows the last item's values at once.
        QTableWidget *table = f.manager.panel()->geometryTable();
        QVERIFY(table);
        bool shown = false;
        // Searches the whole table, so the test does not depend on the cell's place. A cell
        // without an item gives null, hence the check before its text is read.
        for (int r = 0; r < table->rowCount(); ++r)
            for (int c = 0; c < table->columnCount(); ++c)
                shown = shown
                        || (table->item(r, c)
                            && table->item(r, c)->text().startsWith(QStringLiteral("11.000")));
        QVERIFY(shown);
        // The label items follow at the next paint.
        f.view.viewport()->repaint();
        QVERIFY(first->labelItem());
        // After the paint the label has the new font size and the first rectangle's height, 30 -
        // 10, with 3 decimals.
        QCOMPARE(first->labelItem()->font().pointSize(), 14);
        QVERIFY(first->labelItem()->toPlainText().contains(QStringLiteral("Height: 20.000")));
    }

    // Values out of range are pulled to the nearest limit instead of being refused: line type 42
    // to DashDotDotLine, width -4 to 0, transparency 900 to 255 and 99 decimals to 17.
    void styleValuesAreClamped()
    {
        Fixture f;
        MeasureStyle style;
        style.lineType = 42;
        style.lineWidth = -4;
        style.transparency = 900;
        style.decimalDigits = 99;
        f.manager.applyStyle(style);
        const AnnotationSettings &settings = annotationSettings();
        QCOMPARE(settings.lineStyle, int(Qt::DashDotDotLine));
        QCOMPARE(settings.lineWidth, 0.0);
        QCOMPARE(settings.pictureOpacity, 255u);
        QCOMPARE(settings.decimals, 17);
    }
};

// The .moc include after this is needed because a class with Q_OBJECT is declared in a source file
// and not in a header.
TV_TEST_MAIN(TestAnnotationFiles)
#include "tst_annotationfiles.moc"
