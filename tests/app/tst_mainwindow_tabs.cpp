/*
 * Checks the texts UIManager writes to the status bar and the actions behind the context menu of
 * the viewer tabs. Tab 0 is the camera's, and addViewerTab() puts pictures after it, so the first
 * added tab has index 1. Tests call PrepareTabMenu() with a point on a tab before
 * CloseOtherTabs(), OpenFilePath() or FinishCount(), because that call picks the tab the action
 * works on. Dialogs block the code that opens them, so their answers are queued in a
 * ScriptedDialogs before the action runs.
 */
#include "testkit.h"

#include "cameraviewer.h"
#include "component/ctabbar.h"
#include "galleryview.h"
#include "kxdata.h"
#include "mainwindow.h"
#include "mainwindowfixture.h"
#include "pictureviewer.h"
#include "scripteddialogs.h"
#include "settingsmanager.h"
#include "ui_mainwindow.h"
#include "uimanager.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTabBar>
#include <QTemporaryDir>
#include <QUrl>

#include <cstring>

using ORVIK::GENERAL::KxData;
using ORVIK::GLOBAL::SettingsManager;
using ORVIK::GLOBAL::UIManager;
using ORVIK::UI::PictureViewer;

namespace {

// A viewer tab showing a small uniform still, with a file path of its own.
constexpr int kBatchOk = -1;
// Both codes are negative to stay clear of the prompt's results, 0 to 6, and of the message box
// buttons, which are large positive numbers.
constexpr int kBatchCancel = -2;

// A star in the title marks a modified picture and is left out of the path, so "a*" gets the path
// "a" in the current folder. The fill makes the picture recognisable after it has been saved.
PictureViewer *addViewerTab(MainWindowFixture &fixture, const QString &title, int fill = 90)
{
    auto *viewer = new PictureViewer;
    auto *frame = new KxData(8, 6, ORVIK::GENERAL::IMAGE_RGB24);
    // Red, green and blue get the same byte, so the fill is also the grey level of the whole
    // picture: 90 gives grey 90.
    std::memset(frame->GetData(), fill, size_t(frame->m_len));
    viewer->setData(frame, false);
    viewer->setFilePath(QDir::current().filePath(QString(title).remove(QLatin1Char('*'))));
    fixture.form()->central_tab->addTab(viewer, title);
    return viewer;
}

// The point is in the coordinates of the tab bar, not of the window, and this is how
// PrepareTabMenu() finds the tab.
QPoint tabPoint(MainWindowFixture &fixture, int index)
{
    return fixture.form()->central_tab->cTabBar()->tabRect(index).center();
}

// Includes the camera tab, so the list has one entry more than there are added viewers.
QStringList tabTexts(MainWindowFixture &fixture)
{
    QStringList texts;
    for (int i = 0; i < fixture.form()->central_tab->count(); ++i)
        texts << fixture.form()->central_tab->tabText(i);
    return texts;
}

// Stands in for the desktop's file manager and records what would have been opened.
// QDesktopServices calls the handler by its method name, so open() has to be a slot with a QUrl
// argument.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls.append(url); }
};

} // namespace

class TestMainWindowTabs : public QObject
{
    Q_OBJECT

private slots:
    // The label column is an index into statusLabels(). The call column is a verb and its
    // arguments in one string, taken apart by statusTexts().
    void statusTexts_data()
    {
        QTest::addColumn<int>("label");
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("text");
        // The factor is shown as a percentage with two decimals: 0.25 * 100 gives "25.00%".
        QTest::newRow("scale quarter") << 2 << "scale 0.25" << "Scale:25.00%";
        QTest::newRow("scale one and a half") << 2 << "scale 1.5" << "Scale:150.00%";
        // Coordinates are padded with blanks to four places, so 3 becomes "   3", and colours with
        // zeros to three, so 1 becomes "001".
        QTest::newRow("pixel") << 0 << "pixel 3 45 1 20 255 0"
                               << "(x:   3,y:  45) Red:001,Green:020,Blue:255";
        // The last number decides whether the Dab part appears: 0 in the row above leaves it out,
        // 7 here gives "Dab:007".
        QTest::newRow("pixel dab") << 0 << "pixel 3 45 1 20 255 7"
                                   << "(x:   3,y:  45) Red:001,Green:020,Blue:255,Dab:007";
        // The test first shows the number 9, so an empty text here proves that -1 clears the
        // label.
        QTest::newRow("capture cleared") << 5 << "capture -1" << "";
        QTest::newRow("capture three") << 5 << "capture 3" << "Capture Number:3";
        QTest::newRow("fps") << 1 << "fps 12.5 fps" << "12.5 fps";
        QTest::newRow("measure") << 3 << "measure Length: 3 um" << "Length: 3 um";
        QTest::newRow("irx") << 4 << "irx IRX on" << "IRX on";
    }

    void statusTexts()
    {
        QFETCH(int, label);
        QFETCH(QString, call);
        QFETCH(QString, text);
        MainWindowFixture fixture;
        UIManager *manager = fixture.manager();
        manager->DisplayDelayCaptureNumber(9); // something to clear
        const QString verb = call.section(QLatin1Char(' '), 0, 0);
        // Takes everything after the first blank, inner blanks included, so "measure Length: 3 um"
        // passes on "Length: 3 um" whole.
        const QString rest = call.section(QLatin1Char(' '), 1);
        // Used by the pixel verb alone, whose rows must carry six numbers, as n[0] to n[5] are
        // read without a check.
        const QStringList n = rest.split(QLatin1Char(' '));
        // The last branch takes whatever verb is left over, so a misspelt verb in the table would
        // end up in DisplayIRXStatus().
        if (verb == QLatin1String("scale"))
            manager->DisplayScale(rest.toFloat());
        else if (verb == QLatin1String("pixel"))
            manager->DisplayPixelInfo(n[0].toInt(), n[1].toInt(), n[2].toInt(), n[3].toInt(),
                                      n[4].toInt(), n[5].toInt());
        else if (verb == QLatin1String("capture"))
            manager->DisplayDelayCaptureNumber(rest.toInt());
        else if (verb == QLatin1String("fps"))
            manager->DisplayFps(rest);
        else if (verb == QLatin1String("measure"))
            manager->DisplayMeasureInfo(rest);
        else
            manager->DisplayIRXStatus(rest);
        QCOMPARE(manager->statusLabels().at(label)->text(), text);
    }

    // A UIManager without a main window has no labels yet. The display calls have to return
    // quietly instead of reaching into an empty list.
    void labelsIgnoreCallsBeforeTheStatusBar()
    {
        UIManager::release();
        std::shared_ptr<UIManager> manager = UIManager::instance();
        manager->DisplayScale(2.0f);
        manager->DisplayDelayCaptureNumber(4);
        QVERIFY(manager->statusLabels().isEmpty());
        // Leaves no windowless manager behind for the next test.
        UIManager::release();
    }

    void cameraTabMenu()
    {
        MainWindowFixture fixture;
        addViewerTab(fixture, QStringLiteral("a.png"));
        UIManager *manager = fixture.manager();
        // The picture tab goes first and switches Save on. Only then does the disabled Save on the
        // camera tab show that the second call changed it.
        manager->PrepareTabMenu(tabPoint(fixture, 1), false);
        QVERIFY(fixture.form()->actionSave->isEnabled());
        manager->PrepareTabMenu(tabPoint(fixture, 0), false);
        QCOMPARE(fixture.form()->central_tab->currentIndex(), 0);
        QVERIFY(!fixture.form()->actionSave->isEnabled());
        QVERIFY(!fixture.form()->actionSave_As->isEnabled());
        for (const char *entry : {"File Property", "Copy File Path", "Open File Path",
                                  "Finish Stitch", "Cancel Stitch", "Finish EDF", "Cancel EDF",
                                  "Finish Count"})
            QVERIFY2(!manager->tabMenuAction(QLatin1String(entry))->isVisible(), entry);
        QVERIFY(manager->tabMenuAction(QStringLiteral("Close"))->isVisible());
        QVERIFY(manager->tabMenuAction(QStringLiteral("Close Other"))->isVisible());
        // actions() lists hidden entries too, so 12 is the size of the whole menu and not of the
        // part this tab shows.
        QCOMPARE(manager->tabMenu()->actions().size(), 12);
    }

    void pluginTabMenus_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<bool>("saveEnabled");
        QTest::addColumn<bool>("saveVisible");
        // Stitch and EDF tabs are recognised by title, a count tab by its path: "cells.png" has
        // the Finish Count entry with the path "count_viewer" and lacks it with "x".
        QTest::newRow("stitch") << "Auto Stitch" << "x" << QStringList{"Finish Stitch", "Cancel Stitch"}
                                << false << true;
        QTest::newRow("edf") << "Fluo EDF" << "x" << QStringList{"Finish EDF", "Cancel EDF"} << false
                             << true;
        QTest::newRow("count") << "cells.png" << "count_viewer" << QStringList{"Finish Count"}
                               << false << false;
        QTest::newRow("image") << "cells.png" << "x" << QStringList() << true << true;
    }

    void pluginTabMenus()
    {
        QFETCH(QString, title);
        QFETCH(QString, path);
        QFETCH(QStringList, shown);
        QFETCH(bool, saveEnabled);
        QFETCH(bool, saveVisible);
        MainWindowFixture fixture;
        PictureViewer *viewer = addViewerTab(fixture, title);
        // Replaces the path that addViewerTab() made from the title, since the path column is part
        // of what selects the entries.
        viewer->setFilePath(path);
        fixture.manager()->PrepareTabMenu(tabPoint(fixture, 1), false);
        for (const char *entry :
             {"Finish Stitch", "Cancel Stitch", "Finish EDF", "Cancel EDF", "Finish Count"}) {
            // Tests the entries that must be hidden as well as the shown ones, so an entry from
            // another kind of tab is noticed.
            QCOMPARE(fixture.manager()->tabMenuAction(QLatin1String(entry))->isVisible(),
                     shown.contains(QLatin1String(entry)));
        }
        QCOMPARE(fixture.form()->actionSave->isEnabled(), saveEnabled);
        QCOMPARE(fixture.form()->actionSave->isVisible(), saveVisible);
    }

    // Answers: the save prompt's codes (1 Yes ... 6 Batch Save), kBatchOk
    // and kBatchCancel for the batch save dialog, message box buttons for
    // the single tab's own question.
    void closeOther_data()
    {
        // The context column is a tab bar index, where 0 is the camera tab: context 2 means
        // titles[1], the "b" of the first row. That tab is the one whose menu was opened, and it
        // stays.
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<int>("context");
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<QStringList>("written");
        using Answers = QList<int>;
        const QString prompt = QStringLiteral("Save Files");
        const QString batch = QStringLiteral("Batch Save");
        // Tabs are visited from last to first: c* is asked about, then a*. Answer 2 closes one tab
        // without writing a file, so the prompt comes again for the next.
        QTest::newRow("two modified") << QStringList{"a*", "b", "c*"} << 2 << Answers{2, 2}
                                      << QStringList{prompt, prompt} << QStringList{"b"}
                                      << QStringList{};
        // The context tab is not being closed, so its star leads to no question.
        QTest::newRow("only the context is modified")
            << QStringList{"a", "b*", "c"} << 2 << Answers{} << QStringList{}
            << QStringList{"b*"} << QStringList{};
        // With just one modified tab to close, the plain message box for a single picture replaces
        // the prompt with its choices for several.
        QTest::newRow("one other modified")
            << QStringList{"a*", "b", "c"} << 2 << Answers{QMessageBox::No}
            << QStringList{"Save This Image"} << QStringList{"b"} << QStringList{};
        // c* is visited first, so cancelling there leaves all the tabs open.
        QTest::newRow("cancel stops at once")
            << QStringList{"a*", "b", "c*"} << 2 << Answers{3} << QStringList{prompt}
            << QStringList{"a*", "b", "c*"} << QStringList{};
        // 0 is QDialog::Rejected, the result of a dialog closed without a choice.
        QTest::newRow("closed prompt stops as cancel")
            << QStringList{"a*", "b", "c*"} << 2 << Answers{0} << QStringList{prompt}
            << QStringList{"a*", "b", "c*"} << QStringList{};
        // One answer of 5 covers c*, b* and a*, so a single prompt is expected. The context, 4, is
        // "d".
        QTest::newRow("no to all")
            << QStringList{"a*", "b*", "c*", "d"} << 4 << Answers{5} << QStringList{prompt}
            << QStringList{"d"} << QStringList{};
        // 6 opens the batch dialog. Rejecting it closes nothing and returns to the prompt for c*,
        // where 3 then cancels everything.
        QTest::newRow("batch cancelled asks the same tab again")
            << QStringList{"x", "a*", "b*", "c*"} << 1 << Answers{6, kBatchCancel, 3}
            << QStringList{prompt, batch, prompt} << QStringList{"x", "a*", "b*", "c*"}
            << QStringList{};
        // Starting at 7, c* becomes 7.jpg, b* 8.jpg and a* 9.jpg. The context tab "x" is not
        // written.
        QTest::newRow("batch save numbers in visiting order")
            << QStringList{"x", "a*", "b*", "c*"} << 1 << Answers{6, kBatchOk}
            << QStringList{prompt, batch} << QStringList{"x"}
            << QStringList{"7.jpg", "8.jpg", "9.jpg"};
    }

    void closeOther()
    {
        QFETCH(QStringList, titles);
        QFETCH(int, context);
        QFETCH(QList<int>, answers);
        QFETCH(QStringList, asked);
        QFETCH(QStringList, kept);
        QFETCH(QStringList, written);
        MainWindowFixture fixture;
        // The size is read before the new viewer is appended, so the fills are 40, 80, 120 and 160
        // in tab order. They must stay below 256 to fit a byte.
        QList<PictureViewer *> viewers;
        for (const QString &title : titles)
            viewers << addViewerTab(fixture, title, 40 * (viewers.size() + 1));
        QTemporaryDir batchFolder;
        TvTest::ScriptedDialogs dialogs;
        for (int answer : answers) {
            if (answer == kBatchOk) {
                const QString base = batchFolder.path();
                // The lambda runs when the dialog appears, long after this block has ended, so it
                // captures the folder by value.
                dialogs.answerDialogResult(QDialog::Accepted, [base](QDialog *dialog) {
                    dialog->findChild<QLineEdit *>("base")->setText(base);
                    // This format with an empty prefix gives names made of the number alone, such
                    // as "7.jpg", which the expected file list relies on.
                    dialog->findChild<QComboBox *>("nameFormat")->setCurrentIndex(6);
                    dialog->findChild<QLineEdit *>("prefix")->clear();
                    dialog->findChild<QComboBox *>("fileType")->setCurrentIndex(0);
                    dialog->findChild<QSpinBox *>("sequence")->setValue(7);
                });
            } else if (answer == kBatchCancel) {
                dialogs.answerDialogResult(QDialog::Rejected);
            } else if (answer > 6) {
                // The prompt's codes end at 6, and button values like QMessageBox::No lie far
                // above, so the size of the number tells the two kinds of dialog apart.
                dialogs.answerButton(QMessageBox::StandardButton(answer));
            } else {
                dialogs.answerDialogResult(answer);
            }
        }
        // The frames themselves are written, so each file shows whose it is.
        auto settings = ORVIK::GLOBAL::SettingsManager::instance();
        const bool overlay = settings->draw_overlay_on_picture;
        settings->draw_overlay_on_picture = false;
        fixture.manager()->PrepareTabMenu(tabPoint(fixture, context), false);
        fixture.manager()->CloseOtherTabs();
        // Put back before the first comparison. A failed QCOMPARE leaves the function, and the
        // shared settings would keep the changed value for later tests.
        settings->draw_overlay_on_picture = overlay;
        QStringList titlesAsked;
        for (const auto &request : dialogs.shown())
            titlesAsked << request.title;
        // Compares the order of the questions as well as their number.
        QCOMPARE(titlesAsked, asked);
        // The camera tab survives in each row, though it is not the context tab.
        QCOMPARE(tabTexts(fixture), QStringList{"No Camera Opened"} + kept);
        TV_VERIFY_DIALOGS(dialogs);
        QDir saved(batchFolder.path());
        // Sorting by name equals sorting by number here, as 7 to 9 have one digit each.
        QStringList files = saved.entryList({"*.jpg"}, QDir::Files, QDir::Name);
        QCOMPARE(files, written);
        // The last tab is visited first and gets the first number.
        for (int i = 0; i < written.size(); ++i) {
            const QImage image(saved.filePath(written[i]));
            QCOMPARE(image.size(), QSize(8, 6));
            const int grey = qGray(image.pixel(4, 3));
            // With four tabs, 7.jpg must be near 40 * 4 = 160, the fill of c*, and 9.jpg near 40 *
            // 2 = 80, the fill of a*. JPEG is lossy, hence the tolerance of 6.
            QVERIFY2(qAbs(grey - 40 * (titles.size() - i)) <= 6,
                     qPrintable(written[i] + QString(" grey %1").arg(grey)));
        }
    }

    // What is opened is the folder that holds the picture, not the picture: pictures/a.png leads
    // to the URL of pictures.
    void openFilePathUsesLocalFileUrl()
    {
        MainWindowFixture fixture;
        PictureViewer *viewer = addViewerTab(fixture, QStringLiteral("a.png"));
        viewer->setFilePath(QDir::current().filePath(QStringLiteral("pictures/a.png")));
        UrlCatcher catcher;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
        fixture.manager()->PrepareTabMenu(tabPoint(fixture, 1), false);
        fixture.manager()->OpenFilePath();
        // Removed before the comparisons, since a failing one would return and leave a handler
        // registered whose object is gone.
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QCOMPARE(catcher.urls.size(), 1);
        QCOMPARE(catcher.urls.first(),
                 QUrl::fromLocalFile(QDir::current().filePath(QStringLiteral("pictures"))));
    }

    void finishCount_data()
    {
        QTest::addColumn<bool>("galleryWritable");
        QTest::newRow("saved") << true;
        QTest::newRow("save fails") << false;
    }

    void finishCount()
    {
        QFETCH(bool, galleryWritable);
        auto settings = SettingsManager::instance();
        // The row's name is part of the path, so the folder of one row and the plain file of the
        // other do not get in each other's way.
        const QString gallery = QDir::current().filePath(QStringLiteral("gallery_") + QTest::currentDataTag());
        // Pictures from an earlier run must not be taken for the one saved below.
        QDir(gallery).removeRecursively();
        if (galleryWritable)
            QVERIFY(QDir().mkpath(gallery));
        else
            QVERIFY(QFile(gallery).open(QIODevice::WriteOnly)); // a file where the folder should be
        settings->gallery_path = gallery;
        settings->gallery_sub_path = QStringLiteral("/");
        settings->auto_save = true;
        settings->image_file_format = QStringLiteral("BMP");
        MainWindowFixture fixture;
        addViewerTab(fixture, QStringLiteral("cells.01.png*"));
        TvTest::ScriptedDialogs dialogs;
        // A dialog is expected only when saving fails. In the other row nothing is queued, and the
        // save has to go through without a question.
        if (!galleryWritable)
            dialogs.answerButton(QMessageBox::Ok);
        fixture.manager()->PrepareTabMenu(tabPoint(fixture, 1), false);
        fixture.manager()->FinishCount();
        TV_VERIFY_DIALOGS(dialogs);
        const QString title = fixture.form()->central_tab->tabText(1);
        // After a failed save the title keeps its star, so the picture still counts as modified
        // and can be saved again.
        if (!galleryWritable) {
            QCOMPARE(title, QStringLiteral("cells.01.png*"));
            QCOMPARE(dialogs.shown().size(), 1);
            return;
        }
        // The star, the extension and the inner dot of "cells.01.png*" are dropped, then three
        // two-digit groups and the format are added, for example "cells01_12_30_05.BMP".
        QVERIFY2(QRegularExpression(QStringLiteral("^cells01_\\d\\d_\\d\\d_\\d\\d\\.BMP$"))
                     .match(title)
                     .hasMatch(),
                 qPrintable(title));
        // The new tab title is also the name of the file in the gallery.
        QVERIFY(QFile::exists(gallery + QLatin1Char('/') + title));
        QCOMPARE(QImage(gallery + QLatin1Char('/') + title).size(), QSize(8, 6));
        // The sub path is "/" and is joined with another slash, so the gallery view reports the
        // folder with two at its end.
        QCOMPARE(fixture.manager()->GetGalleryView()->shownFolder(), gallery + QStringLiteral("//"));
    }
};

TV_TEST_MAIN(TestMainWindowTabs)
#include "tst_mainwindow_tabs.moc"
