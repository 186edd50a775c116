/*
 * Starts a private copy of the program as a child process, drives its window with scripted steps
 * and judges the result from two files the run leaves behind. Settings and the objective
 * calibration go to disk before the start, since the program is a separate process and shares no
 * memory with the test. The steps write button states to a text file and a picture of the viewer
 * to a PNG. Once the exit code is known to be 0, the state lines are compared one by one and the
 * pixels of the picture are counted.
 */
#include "testkit.h"

#include "fixtures.h"
#include "uidriverrun.h"
#include "userdatafolder.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonObject>
#include <QTemporaryDir>

namespace {

const int kProcessBoundMs = 120000; // hang guard for one run of the program

// The thresholds accept strong red only: (255, 0, 0) passes, while red blended half with white,
// (255, 128, 128), does not.
bool isRed(QRgb pixel)
{
    return qRed(pixel) > 180 && qGreen(pixel) < 80 && qBlue(pixel) < 80;
}

} // namespace

class TestMeasureProgram : public QObject
{
    Q_OBJECT

private slots:
    void objectivesAndDecorations()
    {
        QTemporaryDir program;
        QTemporaryDir home;
        QVERIFY(program.isValid() && home.isValid());
        QVERIFY(TvTest::copyProgramTo(program.path()));
        TvTest::clearSettings();
        QVERIFY(TvTest::writeSettings({{"ganeral/help_status", false},
                                       {"measure/objective_name", "10X"},
                                       {"measure/objective", 10},
                                       {"measure/show_objective", true},
                                       {"ganeral/show_ruler_bar", true}}));
        // The calibration must lie in the data folder the child will use, so this path and the
        // XDG_DATA_HOME passed to the run both start from home.
        const QString data = TvTest::userDataFolderIn(home.path());
        QVERIFY(QDir().mkpath(data));
        // QJsonObject keeps its keys sorted, which puts 10X and 40X before 4X. The buttons are
        // expected by holeindex, so 4X comes first.
        QVERIFY(TvTest::writeJsonFile(
            data + QStringLiteral("/calibration"),
            QJsonObject{{"Objective Info",
                         QJsonObject{{"4X", QJsonObject{{"magnification", 4}, {"holeindex", 1}}},
                                     {"10X", QJsonObject{{"magnification", 10}, {"holeindex", 2}}},
                                     {"40X", QJsonObject{{"magnification", 40}, {"holeindex", 3}}}}}}));
        const QString states = home.filePath(QStringLiteral("states.txt"));
        const QString grab = home.filePath(QStringLiteral("viewer.png"));
        const QStringList steps{
            QStringLiteral("key left_tab Ctrl+Tab"),
            QStringLiteral("enabled MeasurePanel/wObject/10X"),
            QStringLiteral("state MeasurePanel/wObject/@QPushButton ") + states,
            QStringLiteral("state MeasurePanel/wObject/4X ") + states,
            QStringLiteral("state MeasurePanel/wObject/10X ") + states,
            QStringLiteral("state MeasurePanel/wObject/40X ") + states,
            QStringLiteral("state MeasurePanel/auto_line_button ") + states,
            QStringLiteral("grab @ORVIK::UI::KxDataViewer ") + grab,
            QStringLiteral("quit 0"),
        };
        int code = 0;
        const QByteArray output = TvTest::runWithUiDriver(
            QDir(program.path()), steps, QStringLiteral("measure_program"), kProcessBoundMs, &code,
            {{QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data"))}});
        QVERIFY2(code == 0, output.constData());
        QFile file(states);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
        // One line for each state step, in step order; the indexes below depend on it.
        QCOMPARE(lines.size(), 5);
        // The first button of the row is the lowest hole.
        QCOMPARE(lines[0].section(' ', 1), lines[1].section(' ', 1));
        QCOMPARE(lines[1], QStringLiteral("MeasurePanel/wObject/4X enabled=1 visible=1 checked=0"));
        QCOMPARE(lines[2], QStringLiteral("MeasurePanel/wObject/10X enabled=1 visible=1 checked=1"));
        QCOMPARE(lines[3], QStringLiteral("MeasurePanel/wObject/40X enabled=1 visible=1 checked=0"));
        QCOMPARE(lines[4], QStringLiteral("MeasurePanel/auto_line_button enabled=1 visible=1 checked=0"));

        const QImage image(grab);
        QVERIFY(!image.isNull());
        // The objective label: red text in the bottom-right corner.
        int red = 0;
        // Scans the last quarter in both directions: for 800 x 600 that is x 600 to 799 and y 450
        // to 599.
        for (int y = image.height() * 3 / 4; y < image.height(); ++y)
            for (int x = image.width() * 3 / 4; x < image.width(); ++x)
                red += isRed(image.pixel(x, y)) ? 1 : 0;
        QVERIFY2(red > 20, qPrintable(QString::number(red)));
        // The rulers: ticks and labels (light on the night theme) in the top
        // rows and the left columns, none in the middle of the view.
        auto lightIn = [&image](const QRect &area) {
            // QRect's bottom() and right() are the last row and column inside the area, hence the
            // <= in both loops.
            int n = 0;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    n += qGray(image.pixel(x, y)) > 150 ? 1 : 0;
            return n;
        };
        // Both strips skip the first 30 pixels, where the two rulers meet, and end at the image's
        // edge: 30 + (width - 30) - 1 is the last column.
        QVERIFY(lightIn(QRect(30, 0, image.width() - 30, 12)) > 20);
        QVERIFY(lightIn(QRect(0, 30, 12, image.height() - 30)) > 20);
        QCOMPARE(lightIn(QRect(image.width() / 2 - 20, image.height() / 2 - 20, 40, 40)), 0);
    }
};

TV_TEST_MAIN(TestMeasureProgram)
#include "tst_measure_program.moc"
