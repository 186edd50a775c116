/*
 * Exports the frames of multi-page TIFFs through the viewer and checks the files with independent
 * command line tools. makeStack builds a source from pattern pages with tiffcp, exportTo loads it
 * into a tab, waits for the play thread to report, answers the dialogs and returns those shown.
 * The export ends asynchronously, so its exportFinished signal is spied on before the export is
 * started. Exported pages are then compared pixel by pixel with what tiffsplit takes from the same
 * source.
 */
#include "testkit.h"

#include "fixtures.h"
#include "kxdataviewer.h"
#include "kxdplaythread.h"
#include "kxdplaytoolbar.h"
#include "pictureviewer.h"
#include "recordinguimanager.h"
#include "scripteddialogs.h"

#include <QDir>
#include <QImageWriter>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

using ORVIK::UI::KxdPlayThread;
using ORVIK::UI::PictureViewer;

namespace {

// Returns an empty string when the tool is not on the PATH; initTestCase uses that to skip the
// tests.
QString tool(const char *name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

// Runs a tool; its standard output, or a null string when it failed.
QString run(const QString &program, const QStringList &args, const QString &cwd = QString())
{
    QProcess p;
    if (!cwd.isEmpty())
        p.setWorkingDirectory(cwd);
    p.start(program, args);
    // Waits up to a minute. On a timeout the QProcess destructor kills the tool, so it does not
    // outlive this call.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return QString();
    // Standard error is appended to standard output, so messages a tool prints there are part of
    // the result.
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
    // Null means failure and empty means success without output. A quiet tool such as tiffcp would
    // otherwise look as if it had failed, so callers have to test isNull, not isEmpty.
    return p.exitCode() == 0 ? (out.isNull() ? QStringLiteral("") : out) : QString();
}

// A multi-page TIFF joined by tiffcp from pattern pages written by Qt.
QString makeStack(const QString &folder, const QString &name, int pages, QImage::Format format)
{
    QStringList args;
    for (int i = 0; i < pages; ++i) {
        const QString page = folder + QStringLiteral("/page%1_%2.tif").arg(name).arg(i);
        QImageWriter writer(page, "tif");
        if (!writer.write(TvTest::patternImage(QSize(37, 21), format, i)))
            return QString();
        args << page;
    }
    const QString out = folder + QLatin1Char('/') + name + QStringLiteral(".tif");
    // tiffcp takes the input files first, in page order, and the output file last.
    args << out;
    return run(tool("tiffcp"), args).isNull() ? QString() : out;
}

int tiffPages(const QString &path)
{
    const QString info = run(tool("tiffinfo"), {path});
    // tiffinfo prints this heading once per page, so the count is the page count; -1 keeps a
    // failed run apart from a file without pages.
    return info.isNull() ? -1 : info.count(QStringLiteral("TIFF Directory at offset"));
}

// The thread's start report reaches the play bar (connected before it started).
bool started(PictureViewer &tab)
{
    // The label is empty until the report arrives. qWaitFor keeps the event loop running, which a
    // signal from another thread needs to be delivered, and gives up after 10 seconds.
    return QTest::qWaitFor(
        [&] { return !tab.view()->playToolBar()->positionLabel()->text().isEmpty(); }, 10000);
}

} // namespace

class TestViewerExport : public QObject
{
    Q_OBJECT

private:
    // One folder for the whole class, so each test, and each row of exportsEveryPage, uses its own
    // file and folder names.
    QTemporaryDir m_dir;

    // Loads path into a tab and exports through the seam answering answer
    // ("" cancels); the messages shown.
    QList<ORVIK::UI::DialogRequest> exportTo(const QString &stack, const QString &answer,
                                             bool expectExport)
    {
        PictureViewer tab;
        tab.LoadMultiFrameTiff(stack);
        KxdPlayThread *thread = tab.view()->playThread();
        // Made before the export starts, so that even a very quick finish is counted.
        QSignalSpy finished(thread, &KxdPlayThread::exportFinished);
        if (!started(tab))
            return {};
        TvTest::ScriptedDialogs dialogs;
        if (answer.isEmpty())
            dialogs.answerCancel();
        else
            dialogs.answerFile(answer);
        // A refused file name leads to a warning box, which needs an answer as well.
        if (!expectExport)
            dialogs.answerButton(QMessageBox::Ok);
        tab.view()->OnExportbatchframes();
        // On a timeout the empty list makes the caller's size check fail, so a stuck export cannot
        // pass for a quiet one. A refused or cancelled export is not waited for, as no finish is
        // expected.
        if (expectExport && !QTest::qWaitFor([&] { return finished.count() == 1; }, 30000))
            return {};
        // Leaves the event loop some time to deliver a message raised just after the finish, so
        // that it still shows up in the returned list.
        QTest::qWait(50);
        QCoreApplication::processEvents();
        return dialogs.shown();
    }

private slots:
    void initTestCase()
    {
        UiManagerRecord::instance().reset();
        // A QSKIP in initTestCase skips every test of the class, so a machine without these tools
        // reports a skip and not a failure.
        for (const char *name : {"tiffcp", "tiffinfo", "tiffsplit", "compare"})
            if (tool(name).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is not installed (libtiff-tools, imagemagick)").arg(name)));
        if (!QImageWriter::supportedImageFormats().contains("tif"))
            QSKIP("Qt has no TIFF writer (qt5-image-formats-plugins)");
    }

    void exportsEveryPage_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("pages");
        QTest::newRow("rgb 4 pages") << int(QImage::Format_RGB888) << 4;
        QTest::newRow("gray8 3 pages") << int(QImage::Format_Grayscale8) << 3;
    }

    void exportsEveryPage()
    {
        QFETCH(int, format);
        QFETCH(int, pages);
        // The first word of the row name, "rgb" or "gray8", keeps the files of the two rows apart
        // in the shared folder.
        const QString name = QString::fromLatin1(QTest::currentDataTag()).split(' ').first();
        const QString source = makeStack(m_dir.path(), name, pages, QImage::Format(format));
        QVERIFY(!source.isEmpty());
        QCOMPARE(tiffPages(source), pages);
        const QString out = m_dir.filePath(name + "_out");
        QVERIFY(QDir().mkpath(out));

        const auto shown = exportTo(source, out + "/stack.tif", true);
        QCOMPARE(shown.size(), 1); // the save dialog only: no failure message
        QCOMPARE(shown[0].title, QStringLiteral(" Save the Frames"));
        QCOMPARE(shown[0].filter, QStringLiteral("*.bmp;; *.png;; *.jpg;; *.tif;; *.GIF"));

        const QString split = m_dir.filePath(name + "_split");
        QVERIFY(QDir().mkpath(split));
        QVERIFY(!run(tool("tiffsplit"), {source, split + "/x"}).isNull());
        // tiffsplit adds letters in page order to the prefix, xaaa.tif, xaab.tif and so on, so
        // sorting by name puts page i at parts[i].
        const QStringList parts = QDir(split).entryList({"x*.tif"}, QDir::Files, QDir::Name);
        QCOMPARE(parts.size(), pages);
        for (int i = 0; i < pages; ++i) {
            // The first page keeps the chosen name and later ones get their index: four pages give
            // stack.tif, stack_1.tif, stack_2.tif and stack_3.tif.
            const QString page = out + (i == 0 ? QStringLiteral("/stack.tif")
                                               : QStringLiteral("/stack_%1.tif").arg(i));
            QVERIFY2(QFile::exists(page), qPrintable(page));
            QCOMPARE(tiffPages(page), 1);
            // compare writes the differing pixel count to stderr; exit 0 = same.
            QProcess compare;
            compare.start(tool("compare"), {"-metric", "AE", page, split + "/" + parts[i], "null:"});
            QVERIFY(compare.waitForFinished(60000));
            QCOMPARE(QString::fromLocal8Bit(compare.readAllStandardError()).trimmed(), QStringLiteral("0"));
        }
        // Counts all files in the folder, so an extra page or a leftover file fails the test too.
        QCOMPARE(QDir(out).entryList(QDir::Files).size(), pages);
    }

    void namesSplitAtTheLastDot()
    {
        const QString source = makeStack(m_dir.path(), "names", 3, QImage::Format_RGB888);
        const QString out = m_dir.filePath("names_out");
        QVERIFY(QDir().mkpath(out));
        exportTo(source, out + "/my.stack.tiff", true);
        // The index goes before the last dot only: "my.stack" + "_1" + ".tiff". A split at the
        // first dot would give "my_1.stack.tiff". The expected order holds because "." sorts
        // before "_".
        QCOMPARE(QDir(out).entryList(QDir::Files, QDir::Name),
                 (QStringList{"my.stack.tiff", "my.stack_1.tiff", "my.stack_2.tiff"}));
    }

    void refusedAndCancelled_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("cancel") << "";
        QTest::newRow("GIF") << "stack.GIF";
    }

    void refusedAndCancelled()
    {
        // The save dialog offers *.GIF in its filter, yet choosing it ends in a warning that names
        // the file. Either row must leave the output folder empty.
        QFETCH(QString, answer);
        const QString source = makeStack(m_dir.path(), "refused", 2, QImage::Format_RGB888);
        const QString out = m_dir.filePath("refused_out");
        QVERIFY(QDir().mkpath(out));
        const auto shown = exportTo(source, answer.isEmpty() ? QString() : out + "/" + answer,
                                    false);
        if (answer.isEmpty()) {
            QCOMPARE(shown.size(), 1);
        } else {
            QCOMPARE(shown.size(), 2);
            QCOMPARE(shown[1].icon, QMessageBox::Warning);
            QVERIFY(shown[1].text.contains(answer));
        }
        QVERIFY(QDir(out).entryList(QDir::Files).isEmpty());
    }

    // Runs the steps of exportTo by hand, because it also needs the arguments of the finish
    // signal.
    void failedSavesAreReported()
    {
        const QString source = makeStack(m_dir.path(), "failing", 2, QImage::Format_RGB888);
        PictureViewer tab;
        tab.LoadMultiFrameTiff(source);
        KxdPlayThread *thread = tab.view()->playThread();
        QSignalSpy finished(thread, &KxdPlayThread::exportFinished);
        QVERIFY(started(tab));
        TvTest::ScriptedDialogs dialogs;
        // The missing folder makes the save of both pages fail, whatever user runs the test.
        dialogs.answerFile(m_dir.filePath("no/such/folder/stack.png")).answerButton(QMessageBox::Ok);
        tab.view()->OnExportbatchframes();
        QTRY_VERIFY_WITH_TIMEOUT(finished.count() == 1, 30000);
        QCOMPARE(finished[0][0].toInt(), 0);
        // The warning may come after the finish signal, so it is waited for. One box follows the
        // save dialog, not one per failed page.
        QTRY_COMPARE(dialogs.shown().size(), 2);
        QCOMPARE(dialogs.shown()[1].icon, QMessageBox::Warning);
        // The name of the second page shows that the export went on after the first failure and
        // reported the later one as well.
        QVERIFY(dialogs.shown()[1].text.contains("stack_1.png"));
        TV_VERIFY_DIALOGS(dialogs);
    }
};

TV_TEST_MAIN(TestViewerExport)
#include "tst_viewerexport.moc"
