/*
 * Runs a copy of the whole program with a fake camera and checks the layout of its windows from
 * outside. A test prepares a WindowsProgram, hands it a list of text steps, and some of these
 * steps write geometry, state or column lines to a file. After the program has quit with code 0,
 * the test parses that file, whose lines stand in the order of the steps.
 */
#include "testkit.h"

#include "fixtures.h"
#include "uidriverrun.h"

#include <QDir>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>

namespace {

// In milliseconds, so one run may take up to two minutes.
const int kProcessBoundMs = 120000; // hang guard for one run of the program
const QString kView = QStringLiteral("@ORVIK::UI::KxDataViewer");

// The end of the output is kept, as the last lines before a stop tell the most; shorter output is
// returned whole.
QString failure(const QByteArray &output)
{
    return QString::fromUtf8(output.right(3000));
}

// "<key>=<int>" of a state or geometry line; -1 when absent.
int field(const QString &line, const char *key)
{
    // The word boundary matters: without it the key "w" would also match the end of "window=1" and
    // return 1 as the width. A minus sign is accepted because coordinates can be negative.
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("\\b%1=(-?\\d+)").arg(QLatin1String(key))).match(line);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// The program with fakecam at width x height and the camera list shown.
class WindowsProgram
{
public:
    // Must succeed before run(). Old settings are cleared before the help entry is written, since
    // clearing afterwards would remove it again.
    bool prepare(int width, int height, QString *why)
    {
        if (!m_dir.isValid() || !m_home.isValid() || !TvTest::copyProgramTo(m_dir.path())) {
            *why = QStringLiteral("cannot copy the program");
            return false;
        }
        QJsonObject camera = TvTest::smallFakeCamera();
        // insert() replaces a value already present, so the requested size wins over the one in
        // the small default camera.
        camera.insert(QStringLiteral("width"), width);
        camera.insert(QStringLiteral("height"), height);
        if (!TvTest::installFakeCamera(m_dir.filePath(QStringLiteral("Plugins")), camera, why)
            || !TvTest::showCameraPages(m_dir.path(), {QStringLiteral("CameraList")}, why))
            return false;
        TvTest::clearSettings();
        return TvTest::writeSettings({{QStringLiteral("ganeral/help_status"), false}});
    }

    QString file(const QString &name) const { return m_home.filePath(name); }

    // The program's data folder is redirected into m_home, so its files stay out of the user's own
    // data and a run starts without those of an earlier one. The exit code comes back through
    // code.
    QByteArray run(const QStringList &steps, int *code)
    {
        return TvTest::runWithUiDriver(QDir(m_dir.path()), steps, QStringLiteral("windows_program"),
                                       kProcessBoundMs, code,
                                       {{QStringLiteral("XDG_DATA_HOME"), file(QStringLiteral("data"))}});
    }

    // Empty parts are skipped, so the newline at the end of the file does not count as an extra
    // line when tests check the size.
    QStringList lines(const QString &name) const
    {
        return QString::fromUtf8(TvTest::readFileBytes(file(name)))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    // Both folders are deleted together with the object, so output files have to be read while the
    // WindowsProgram still exists.
    QTemporaryDir m_dir;
    QTemporaryDir m_home;
};

} // namespace

class TestWindowsProgram : public QObject
{
    Q_OBJECT

private slots:
    // Customize Toolbar opens as a window of its own over the main window,
    // not at the screen's corner and not modal; Escape closes it.
    void customizeToolbarIsAWindowThatEscapeCloses()
    {
        WindowsProgram program;
        QString why;
        QVERIFY2(program.prepare(64, 48, &why), qPrintable(why));
        const QString out = program.file(QStringLiteral("geometry.txt"));
        int code = 0;
        // Both geometry steps write to the same file, the main window first and the panel second.
        // The until step makes the run wait for Escape to have hidden the panel before it quits.
        const QByteArray output = program.run(
            {QStringLiteral("enabled mainToolBar"),
             QStringLiteral("geometry @MainWindow ") + out,
             QStringLiteral("trigger Customize Toolbar"),
             QStringLiteral("enabled CustomPanel/listWidget_command"),
             QStringLiteral("geometry CustomPanel ") + out,
             QStringLiteral("key CustomPanel Escape"),
             QStringLiteral("until CustomPanel visible=0"),
             QStringLiteral("quit 0")},
            &code);
        QVERIFY2(code == 0, qPrintable(failure(output)));
        const QStringList lines = program.lines(QStringLiteral("geometry.txt"));
        QCOMPARE(lines.size(), 2);
        const QString &window = lines[0];
        const QString &panel = lines[1];
        QVERIFY2(panel.contains(QStringLiteral("window=1 modal=0")), qPrintable(panel));
        // Centred over the main window.
        const int windowCentreX = field(window, "x") + field(window, "w") / 2;
        const int windowCentreY = field(window, "y") + field(window, "h") / 2;
        const int panelCentreX = field(panel, "x") + field(panel, "w") / 2;
        const int panelCentreY = field(panel, "y") + field(panel, "h") / 2;
        // Two pixels of slack allow for the integer halving: a width of 801 gives 400, half a
        // pixel short of the true centre.
        QVERIFY2(std::abs(windowCentreX - panelCentreX) <= 2 && std::abs(windowCentreY - panelCentreY) <= 2,
                 qPrintable(window + QLatin1Char('\n') + panel));
    }

    // The measure panel in a short window: its tool grid scrolls, so the
    // bottom row (Delete) can be reached.
    void measureToolGridScrolls()
    {
        WindowsProgram program;
        QString why;
        QVERIFY2(program.prepare(64, 48, &why), qPrintable(why));
        const QString out = program.file(QStringLiteral("geometry.txt"));
        int code = 0;
        const QByteArray output = program.run(
            {QStringLiteral("key left_tab Ctrl+Tab"),
             QStringLiteral("enabled MeasurePanel/delete_button"),
             QStringLiteral("geometry MeasurePanel/scrollArea/qt_scrollarea_viewport ") + out,
             QStringLiteral("geometry MeasurePanel/delete_button ") + out,
             QStringLiteral("state MeasurePanel/scrollArea/qt_scrollarea_vcontainer ") + out,
             QStringLiteral("quit 0")},
            &code);
        QVERIFY2(code == 0, qPrintable(failure(output)));
        const QStringList lines = program.lines(QStringLiteral("geometry.txt"));
        QCOMPARE(lines.size(), 3);
        // Bottom edges are compared. A viewport at y 100 with height 300 ends at 400; a button at
        // y 420 with height 30 ends at 450, so that case passes only if the scroll bar is visible.
        const int viewportBottom = field(lines[0], "y") + field(lines[0], "h");
        const int buttonBottom = field(lines[1], "y") + field(lines[1], "h");
        // Either the whole grid fits, or the scroll bar is there to reach it.
        QVERIFY2(buttonBottom <= viewportBottom || lines[2].contains(QStringLiteral("visible=1")),
                 qPrintable(lines.join(QLatin1Char('\n'))));
    }

    // The Layer Manager shows a shape's name and type and the value table's
    // labels whole.
    void layerManagerColumnsShowTheirText()
    {
        WindowsProgram program;
        QString why;
        QVERIFY2(program.prepare(640, 480, &why), qPrintable(why));
        const QString out = program.file(QStringLiteral("columns.txt"));
        int code = 0;
        // The tree has a shape to show only once one is drawn, so the steps open the camera, pick
        // the line tool and draw from 100,100 to 300,200 before the columns are written out.
        const QByteArray output = program.run(
            {QStringLiteral("dclick CameraList/listWidget Fake A"), QStringLiteral("wait 500"),
             QStringLiteral("key left_tab Ctrl+Tab"),
             QStringLiteral("click MeasurePanel/line_button"),
             QStringLiteral("mouse %1 click 100,100").arg(kView),
             QStringLiteral("mouse %1 move 300,200").arg(kView),
             QStringLiteral("mouse %1 click 300,200").arg(kView),
             QStringLiteral("wait 300"),
             QStringLiteral("enabled AnnotationTreeWidget"),
             QStringLiteral("columns AnnotationTreeWidget ") + out,
             QStringLiteral("columns tableWidget_roi ") + out,
             QStringLiteral("quit 0")},
            &code);
        QVERIFY2(code == 0, qPrintable(failure(output)));
        const QStringList lines = program.lines(QStringLiteral("columns.txt"));
        QCOMPARE(lines.size(), 2);
        for (const QString &line : lines) {
            // A cell reads like 0=120/96: the column, then two numbers, of which the first must
            // not be smaller than the second for the text to fit.
            const QRegularExpression cell(QStringLiteral("(\\d+)=(\\d+)/(\\d+)"));
            auto it = cell.globalMatch(line);
            // A line without any cell would skip the loop and pass unnoticed, so at least one
            // match is required.
            QVERIFY2(it.hasNext(), qPrintable(line));
            while (it.hasNext()) {
                const QRegularExpressionMatch m = it.next();
                QVERIFY2(m.captured(2).toInt() >= m.captured(3).toInt(), qPrintable(line));
            }
        }
    }
};

TV_TEST_MAIN(TestWindowsProgram)
#include "tst_windows_program.moc"
