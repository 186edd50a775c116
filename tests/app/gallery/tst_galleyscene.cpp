/*
 * Runs GalleyScene on real picture files in temporary folders and checks order, grid positions,
 * selection, file operations and the clipboard. Showing a folder starts a job that fills the scene
 * later, so a test calls waitForJob() before it reads the items. The helpers write the pictures,
 * give them distinct modification times and show the scene in a view of known width, since the
 * number of columns follows from that width. Dialogs are answered from a script queued before the
 * slot runs.
 */
#include "testkit.h"

#include "galleyscene.h"
#include "pictureitem.h"
#include "pictureview.h"
#include "scripteddialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QMimeData>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QUrl>

using ORVIK::UI::PictureItem;

namespace {

void writePicture(const QString &path)
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    // The format is named for "jpg" files; for others the null format lets Qt choose it from the
    // suffix. A failing QVERIFY here returns from this helper only, not from the calling test.
    QVERIFY(image.save(path, QFileInfo(path).suffix() == "jpg" ? "JPG" : nullptr));
}

// Modification times one hour apart: names[0] is the newest.
void touchInOrder(const QString &folder, const QStringList &names)
{
    for (int i = 0; i < names.size(); ++i) {
        // The day counts down from 20, padded to two digits: index 0 gives 2024-03-20 and index 8
        // gives 2024-03-12. More than 20 names would run past the first of the month.
        const QString stamp = QString("2024-03-%1 10:00:00").arg(20 - i, 2, 10, QChar('0'));
        // Runs the external touch program, which must be on the path and accept -d; exit code 0
        // means that the time was set.
        QCOMPARE(QProcess::execute("touch", {"-d", stamp, QDir(folder).filePath(names[i])}), 0);
    }
}

// Returns the items sorted by index, because QGraphicsScene::items() follows stacking order. The
// scene may hold nothing but PictureItems: another kind of item would become a null pointer that
// the sort dereferences.
QList<PictureItem *> pictures(const GalleyScene &scene)
{
    QList<PictureItem *> all;
    for (QGraphicsItem *item : scene.items())
        all << dynamic_cast<PictureItem *>(item);
    std::sort(all.begin(), all.end(),
              [](PictureItem *a, PictureItem *b) { return a->index() < b->index(); });
    return all;
}

// A view whose viewport is width wide, showing scene.
void showIn(ORVIK::UI::PictureView &view, GalleyScene &scene, int width)
{
    // A scroll bar that is always present keeps the viewport width constant when the content grows
    // taller.
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view.setScene(&scene);
    view.resize(width + 200, 400);
    view.show();
    // Lets the first layout take effect, so that the widths measured below are real ones.
    QApplication::processEvents();
    // Adds the space taken by frame and scroll bar to the wanted width. If the view is 800 wide
    // and its viewport 784, the view becomes 616 for a viewport of 600.
    view.resize(width + (view.width() - view.viewport()->width()), 400);
    QApplication::processEvents();
    QCOMPARE(view.viewport()->width(), width);
    view.setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

// a.png, b.png and c.png (newest) in dir, shown in a view 600 wide.
void showThree(const QTemporaryDir &dir, GalleyScene &scene, ORVIK::UI::PictureView &view)
{
    // Listed newest first, so c.png gets index 0, b.png index 1 and a.png index 2.
    const QStringList names{"c.png", "b.png", "a.png"};
    for (const QString &name : names)
        writePicture(dir.filePath(name));
    touchInOrder(dir.path(), names);
    // The view gets its width before the folder is loaded, so the pictures are laid out for 600
    // pixels, which is five cells of 120.
    showIn(view, scene, 600);
    scene.showFolder(dir.path());
    QVERIFY(scene.waitForJob(10000));
}

} // namespace

class TestGalleyScene : public QObject
{
    Q_OBJECT

private slots:
    void newestFirstOnTheGrid()
    {
        QTemporaryDir dir;
        QStringList names;
        for (int i = 0; i < 8; ++i) {
            // Names run from p7 down to p0 while the files get older, so sorting by name would
            // give the reverse order and fail.
            names << QString("p%1.jpg").arg(7 - i);
            writePicture(dir.filePath(names.last()));
        }
        // A folder with a picture suffix and a text file: neither may become an item, which the
        // count of 8 below confirms.
        QVERIFY(QDir(dir.path()).mkdir("old.jpg"));
        QVERIFY(QFile(dir.filePath("notes.txt")).open(QIODevice::WriteOnly));
        touchInOrder(dir.path(), names + QStringList{"old.jpg"});

        GalleyScene scene;
        ORVIK::UI::PictureView view;
        showIn(view, scene, 600);
        scene.showFolder(dir.path());
        QVERIFY(scene.waitForJob(10000));
        const QList<PictureItem *> items = pictures(scene);
        QCOMPARE(items.size(), 8);
        for (int i = 0; i < 8; ++i) {
            QCOMPARE(items[i]->index(), i);
            QCOMPARE(items[i]->fileName(), names[i]);
            QCOMPARE(items[i]->pixmap().size(), QSize(100, 80));
        }
        // With five columns, index 7 falls in column 2 of row 1, which is x = 2 * 120 and y = 1 *
        // 100. Index 4 is the last cell of the first row.
        QCOMPARE(items[7]->pos(), QPointF(240, 100));
        QCOMPARE(items[4]->pos(), QPointF(480, 0));
    }

    void mouseSelection()
    {
        QTemporaryDir dir;
        GalleyScene scene;
        ORVIK::UI::PictureView view;
        showThree(dir, scene, view);
        // A failed check inside showThree() only leaves that helper, so the test has to stop
        // itself before it uses missing items.
        if (QTest::currentTestFailed())
            return;
        const QList<PictureItem *> items = pictures(scene);
        QCOMPARE(items.size(), 3);
        auto click = [&](int cell, Qt::KeyboardModifiers modifiers,
                         Qt::MouseButton button = Qt::LeftButton) {
            // The offset is the centre of a 100x80 thumbnail, and 5 is the column count at width
            // 600. The scene point is mapped to the viewport, where the mouse events are sent.
            const QPoint at = view.mapFromScene(GalleyScene::cellOrigin(cell, 5) + QPointF(50, 40));
            QTest::mouseClick(view.viewport(), button, modifiers, at);
        };
        click(0, Qt::NoModifier);
        QCOMPARE(scene.selectedItems().size(), 1);
        QVERIFY(items[0]->isSelected());
        click(2, Qt::ControlModifier);
        // Item 0 is already selected, and a second click with Ctrl must leave it so: Ctrl adds to
        // the selection and does not toggle.
        click(0, Qt::ControlModifier);
        QVERIFY(items[0]->isSelected() && items[2]->isSelected());
        // A right click on an unselected picture must leave the two selected ones as they are.
        click(1, Qt::NoModifier, Qt::RightButton);
        QCOMPARE(scene.selectedItems().size(), 2);
        click(1, Qt::NoModifier);
        QCOMPARE(scene.selectedItems(), QList<QGraphicsItem *>{items[1]});
        // Cell 4 is empty with three pictures, so the click hits the background and clears the
        // selection.
        click(4, Qt::NoModifier);
        QVERIFY(scene.selectedItems().isEmpty());
    }

    void emptyOrMissingFolder_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::newRow("empty") << true;
        QTest::newRow("missing") << false;
    }
    void emptyOrMissingFolder()
    {
        QFETCH(bool, exists);
        QTemporaryDir dir;
        GalleyScene scene;
        scene.showFolder(exists ? dir.path() : dir.filePath("gone"));
        QVERIFY(scene.waitForJob(5000));
        QCOMPARE(scene.items().size(), 0);
        // Even without pictures the scene keeps the size of one cell.
        QCOMPARE(scene.sceneRect(), QRectF(0, 0, 120, 100));
    }

    void removeMiddleReflows()
    {
        QTemporaryDir dir;
        GalleyScene scene;
        ORVIK::UI::PictureView view;
        showThree(dir, scene, view);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(scene.items().size(), 3);
        pictures(scene)[1]->setSelected(true);
        TvTest::ScriptedDialogs dialogs;
        dialogs.answerButton(QMessageBox::Yes);
        scene.onRemove();
        TV_VERIFY_DIALOGS(dialogs);
        QCOMPARE(dialogs.shown().first().title, QString("Remove Files"));
        QCOMPARE(dialogs.shown().first().text, QString("Do you want remove seletecd files?"));
        QVERIFY(!QFileInfo::exists(dir.filePath("b.png")));
        const QList<PictureItem *> left = pictures(scene);
        QCOMPARE(left.size(), 2);
        QCOMPARE(left[0]->index(), 0);
        // Removal leaves a gap in the indices, but positions close up: the item with index 2 moves
        // to the second cell at x = 120. An index is therefore not a cell number.
        QCOMPARE(left[1]->index(), 2);
        QCOMPARE(left[1]->pos(), QPointF(120, 0));
    }

    // A file that stays (here a non-empty folder standing for one that
    // cannot be deleted) keeps its thumbnail, and one warning names it.
    void removeKeepsWhatStayed()
    {
        QTemporaryDir dir;
        writePicture(dir.filePath("gone.png"));
        QVERIFY(QDir(dir.path()).mkpath("stays.png/inner"));
        GalleyScene scene;
        scene.showFolder(dir.path());
        QVERIFY(scene.waitForJob(10000));
        QCOMPARE(scene.items().size(), 1);
        // The loader skips folders, so this item is added by hand with the next free index; the
        // scene takes ownership of it.
        auto *stays = new PictureItem(dir.filePath("stays.png"), "stays.png", 1);
        scene.addItem(stays);
        for (QGraphicsItem *item : scene.items())
            item->setSelected(true);
        TvTest::ScriptedDialogs dialogs;
        // Yes confirms the removal, and Ok closes the single warning about what could not be
        // deleted.
        dialogs.answerButton(QMessageBox::Yes).answerButton(QMessageBox::Ok);
        scene.onRemove();
        TV_VERIFY_DIALOGS(dialogs);
        QCOMPARE(dialogs.shown().size(), 2);
        QVERIFY(dialogs.shown().last().text.contains(dir.filePath("stays.png")));
        QVERIFY(!dialogs.shown().last().text.contains("gone.png"));
        QCOMPARE(scene.items(), QList<QGraphicsItem *>{stays});
        QCOMPARE(stays->pos(), QPointF(0, 0));
    }

    void rename_data()
    {
        QTest::addColumn<QString>("entered");
        QTest::addColumn<QString>("after");
        // The suffix is not typed: "new" turns "cell.a.jpg" into "new.jpg", keeping just the part
        // after the last dot.
        QTest::newRow("plain") << "new" << "new.jpg";
        QTest::newRow("slash refused") << "a/b" << "cell.a.jpg";
        QTest::newRow("backslash refused") << "a\\b" << "cell.a.jpg";
        QTest::newRow("parent refused") << ".." << "cell.a.jpg";
        QTest::newRow("climbing refused") << "../x" << "cell.a.jpg";
    }
    void rename()
    {
        QFETCH(QString, entered);
        QFETCH(QString, after);
        QTemporaryDir dir;
        writePicture(dir.filePath("cell.a.jpg"));
        GalleyScene scene;
        scene.showFolder(dir.path());
        QVERIFY(scene.waitForJob(10000));
        // value(0) gives null on an empty list, so a failed load is reported by the next check
        // instead of reading out of range.
        PictureItem *item = pictures(scene).value(0);
        QVERIFY(item);
        item->setSelected(true);
        TvTest::ScriptedDialogs dialogs;
        dialogs.answerText(entered);
        scene.onRename();
        TV_VERIFY_DIALOGS(dialogs);
        QCOMPARE(dialogs.shown().first().title, QString("Rename picture file"));
        QCOMPARE(dialogs.shown().first().text, QString("Please input a new file name:"));
        // The prompt offers the name up to its first dot.
        QCOMPARE(dialogs.shown().first().value, QString("cell"));
        QCOMPARE(item->fileName(), after);
        QCOMPARE(item->filePath(), dir.filePath(after));
        QVERIFY(QFileInfo::exists(dir.filePath(after)));
        // One file left shows that the rename moved the picture and made no copy.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 1);
    }

    void paste()
    {
        QTemporaryDir source;
        QTemporaryDir target;
        writePicture(source.filePath("one.png"));
        writePicture(source.filePath("two.png"));
        writePicture(target.filePath("two.png"));
        auto *data = new QMimeData;
        // Three different outcomes: one.png is copied, the http address is not a local file, and
        // two.png already exists in the target. The last two account for the two error boxes.
        data->setUrls({QUrl::fromLocalFile(source.filePath("one.png")),
                       QUrl("http://127.0.0.1/x.png"),
                       QUrl::fromLocalFile(source.filePath("two.png"))});
        // The clipboard takes ownership of data, so it is not deleted here.
        QApplication::clipboard()->setMimeData(data);

        GalleyScene scene;
        scene.showFolder(target.path());
        QVERIFY(scene.waitForJob(10000));
        TvTest::ScriptedDialogs dialogs;
        dialogs.answerButton(QMessageBox::Ok).answerButton(QMessageBox::Ok);
        scene.onPaste();
        TV_VERIFY_DIALOGS(dialogs);
        QCOMPARE(dialogs.shown().size(), 2);
        for (const auto &shown : dialogs.shown()) {
            QCOMPARE(shown.title, QString("Error"));
            QCOMPARE(shown.text, QString("Paste file failed!"));
        }
        QVERIFY(QFileInfo::exists(target.filePath("one.png")));
        // Waits again, so that the count below also includes the pasted picture.
        QVERIFY(scene.waitForJob(10000));
        QCOMPARE(scene.items().size(), 2);

        // Into the files' own folder every copy fails.
        scene.showFolder(source.path());
        QVERIFY(scene.waitForJob(10000));
        TvTest::ScriptedDialogs again;
        // The clipboard still holds the same three addresses, so three failures need three
        // answers.
        again.answerButton(QMessageBox::Ok).answerButton(QMessageBox::Ok).answerButton(
            QMessageBox::Ok);
        scene.onPaste();
        TV_VERIFY_DIALOGS(again);
        QCOMPARE(QDir(source.path()).entryList(QDir::Files).size(), 2);
    }

    void copyPutsLocalUrls()
    {
        QTemporaryDir dir;
        writePicture(dir.filePath("a.png"));
        GalleyScene scene;
        scene.showFolder(dir.path());
        QVERIFY(scene.waitForJob(10000));
        // Empties the clipboard first, because it is shared by the whole process and may hold the
        // addresses of an earlier test.
        QApplication::clipboard()->clear();
        scene.onCopy();
        pictures(scene)[0]->setSelected(true);
        scene.onCut();
        const QMimeData *data = QApplication::clipboard()->mimeData();
        QCOMPARE(data->urls(), QList<QUrl>{QUrl::fromLocalFile(dir.filePath("a.png"))});
        // A cut offers the same plain list of addresses as a copy would, with no extra format to
        // mark it as a move.
        QCOMPARE(data->formats(), QStringList{"text/uri-list"});
    }

    // Deliveries of the cancelled job are dropped, never placed.
    void showFolderAmidJob()
    {
        QTemporaryDir big;
        QImage image(800, 600, QImage::Format_RGB32);
        image.fill(Qt::red);
        // Enough large pictures to keep the first job busy, so that it is still running when the
        // second folder is requested.
        for (int i = 0; i < 200; ++i)
            QVERIFY(image.save(big.filePath(QString("big%1.png").arg(i))));
        QTemporaryDir small;
        for (int i = 0; i < 3; ++i)
            writePicture(small.filePath(QString("s%1.png").arg(i)));
        GalleyScene scene;
        scene.showFolder(big.path());
        QVERIFY(scene.isJobRunning());
        scene.showFolder(small.path());
        QVERIFY(scene.waitForJob(20000));
        const QList<PictureItem *> items = pictures(scene);
        QCOMPARE(items.size(), 3);
        // The prefixes "big" and "s" tell the folders apart, so a late delivery from the first job
        // would show up here.
        for (PictureItem *item : items)
            QVERIFY(item->fileName().startsWith("s"));
    }
};

TV_TEST_MAIN(TestGalleyScene)
#include "tst_galleyscene.moc"
