#include "testkit.h"

#include "fixtures.h"
#include "uidriverrun.h"
#include "userdatafolder.h"
#include "zippackage.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtNumeric>

#include <cmath>

namespace {

const int kProcessBoundMs = 180000; // hang guard for one run of the program
const QString kView = QStringLiteral("@ORVIK::UI::KxDataViewer");

QString mouse(const QString &action, int x, int y)
{
    return QStringLiteral("mouse %1 %2 %3,%4").arg(kView, action).arg(x).arg(y);
}

// The first number of text after prefix (e.g. "Length:31.25"), NaN when none.
double numberAfter(const QString &text, const QString &prefix)
{
    const QRegularExpression number(QRegularExpression::escape(prefix)
                                    + QStringLiteral("\\s*([0-9]+(\\.[0-9]+)?)"));
    const QRegularExpressionMatch match = number.match(text);
    return match.hasMatch() ? match.captured(1).toDouble() : qQNaN();
}

// The value of the first cell holding "um" in a "state" line of a table,
// NaN when none.
double micrometresIn(const QString &line)
{
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("([0-9]+(\\.[0-9]+)?)\\s*\u00b5m")).match(line);
    return match.hasMatch() ? match.captured(1).toDouble() : qQNaN();
}

bool near(double shown, double expected)
{
    return std::abs(shown - expected) <= expected * 0.03;
}

// The report templates the program ships, beside the copied program.
bool copyReportTemplates(const QString &folder)
{
    for (const QString &language : {QStringLiteral("CH"), QStringLiteral("EN")}) {
        const QString part = QStringLiteral("/report/%1/zavizo.docx").arg(language);
        if (!QDir().mkpath(QFileInfo(folder + part).absolutePath())
            || !QFile::copy(TvTest::binDir() + part, folder + part))
            return false;
    }
    return true;
}

// The texts of a Word document's runs.
QStringList wordTexts(const QString &path)
{
    Office::ZipPackage package;
    if (!package.load(path))
        return {};
    const QString document = QString::fromUtf8(package.part(QStringLiteral("word/document.xml")));
    QStringList texts;
    const QRegularExpression run(QStringLiteral("<w:t[^>]*>([^<]*)</w:t>"));
    for (auto it = run.globalMatch(document); it.hasNext();)
        texts << it.next().captured(1);
    return texts;
}

} // namespace

class TestCalibrationProgram : public QObject
{
    Q_OBJECT

private slots:
    // A new user's road, every dialog the real one: a calibration made over
    // the ruler applies at once; a line drawn afterwards reads micrometres
    // by it in its label. A second calibration made while the line is
    // selected changes its label and the Layer Manager's table at once, and
    // the CSV export and the report carry its lengths.
    void calibrationMadeInTheProgramApplies()
    {
        QTemporaryDir program;
        QTemporaryDir home;
        QVERIFY(program.isValid() && home.isValid());
        QVERIFY(TvTest::copyProgramTo(program.path()));
        QVERIFY(copyReportTemplates(program.path()));
        QString why;
        QJsonObject camera = TvTest::smallFakeCamera();
        camera.insert(QStringLiteral("width"), 640);
        camera.insert(QStringLiteral("height"), 480);
        QVERIFY2(TvTest::installFakeCamera(program.filePath(QStringLiteral("Plugins")), camera, &why),
                 qPrintable(why));
        QVERIFY2(TvTest::showCameraPages(program.path(), {QStringLiteral("CameraList")}, &why),
                 qPrintable(why));
        // The unit chosen earlier: micrometres. No measure property file yet.
        TvTest::clearSettings();
        QVERIFY(TvTest::writeSettings({{QStringLiteral("ganeral/help_status"), false},
                                       {QStringLiteral("measure/length_unit"), 3}}));
        // The objective the user has added in the settings.
        const QString data = TvTest::userDataFolderIn(home.path());
        QVERIFY(QDir().mkpath(data));
        QVERIFY(TvTest::writeJsonFile(
            data + QStringLiteral("/calibration"),
            QJsonObject{{QStringLiteral("Objective Info"),
                         QJsonObject{{QStringLiteral("10X"),
                                      QJsonObject{{QStringLiteral("magnification"), 10},
                                                  {QStringLiteral("holeindex"), 1}}}}}}));
        // Outside openers (the report is shown when written) only log.
        QVERIFY(QDir().mkpath(home.filePath(QStringLiteral("bin"))));
        const QString opener = home.filePath(QStringLiteral("bin/xdg-open"));
        QVERIFY(TvTest::writeTextFile(opener, QByteArrayLiteral("#!/bin/sh\nexit 0\n")));
        QVERIFY(QFile(opener).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        const QString states = home.filePath(QStringLiteral("states.txt"));
        const QString scene = home.filePath(QStringLiteral("scene.txt"));
        const QString scene2 = home.filePath(QStringLiteral("scene2.txt"));
        const QString csv = home.filePath(QStringLiteral("lengths.csv"));
        const QString docx = home.filePath(QStringLiteral("report.docx"));
        const QString state = QStringLiteral("state %1 ") + states;
        const QStringList calibrate{
            QStringLiteral("click MeasurePanel/calibration_button"),
            QStringLiteral("enabled CalibrationDialog/name"),
        };
        const auto accept = [](const QString &name, const QString &micrometres) {
            return QStringList{
                QStringLiteral("settext CalibrationDialog/name ") + name,
                QStringLiteral("combo CalibrationDialog/physical_size_unit_combo micron"),
                QStringLiteral("settext CalibrationDialog/physical_size_value ") + micrometres,
                QStringLiteral("click CalibrationDialog/buttonBox/=OK"),
                QStringLiteral("wait 300"),
                QStringLiteral("click MeasurePanel/calibration_button"),
                QStringLiteral("wait 200"),
            };
        };
        QStringList steps{
            QStringLiteral("dclick CameraList/listWidget Fake A"),
            QStringLiteral("wait 500"),
            QStringLiteral("key left_tab Ctrl+Tab"),
            QStringLiteral("enabled MeasurePanel/wObject/10X"),
            state.arg(QStringLiteral("MeasurePanel/wObject/10X")),
        };
        // Measure, Calibration: the ruler comes at 100 % (the zoom question
        // answered yes), the dialog beside it. The ruler (270-384 at y 247 in
        // the centred 100 % view): its right end dragged out to 430, 160
        // pixels; 100 um over it.
        steps << calibrate
              << QStringList{mouse(QStringLiteral("move"), 384, 247),
                             mouse(QStringLiteral("press"), 384, 247),
                             mouse(QStringLiteral("move"), 420, 247),
                             mouse(QStringLiteral("move"), 430, 247),
                             mouse(QStringLiteral("release"), 430, 247)}
              << accept(QStringLiteral("cal1"), QStringLiteral("100"));
        steps << state.arg(QStringLiteral("MeasurePanel/current_calibration"))
              // A line of 100 image pixels, then clicked on: selected.
              << QStringLiteral("click MeasurePanel/line_button")
              << mouse(QStringLiteral("move"), 100, 300) << mouse(QStringLiteral("click"), 100, 300)
              << mouse(QStringLiteral("move"), 200, 300) << mouse(QStringLiteral("click"), 200, 300)
              << QStringLiteral("wait 500") << QStringLiteral("scene %1 %2").arg(kView, scene)
              << mouse(QStringLiteral("move"), 150, 300) << mouse(QStringLiteral("click"), 150, 300)
              << QStringLiteral("wait 300") << state.arg(QStringLiteral("tableWidget_geometric"));
        // A second calibration, 50 um over the ruler as it stands, for the
        // same objective: it replaces the first (the override question
        // answered yes).
        steps << calibrate << accept(QStringLiteral("cal2"), QStringLiteral("50"))
              << state.arg(QStringLiteral("MeasurePanel/current_calibration"))
              << state.arg(QStringLiteral("tableWidget_geometric"))
              << QStringLiteral("scene %1 %2").arg(kView, scene2)
              // File, export the measurements; then the report.
              << QStringLiteral("trigger actionExport_Export_measurement_results")
              << QStringLiteral("wait 300") << QStringLiteral("trigger actionExport_report")
              << QStringLiteral("wait 500") << QStringLiteral("quit 0");

        // The zoom question before the ruler: yes, 100 %. The override: yes.
        // The export's file;
        // the report dialog filled and its report button clicked.
        const QString script = home.filePath(QStringLiteral("dialogs.json"));
        QVERIFY(TvTest::writeJsonFile(
            script,
            QJsonObject{{QStringLiteral("answers"),
                         QJsonArray{QJsonObject{{QStringLiteral("button"), QStringLiteral("Yes")}},
                                    QJsonObject{{QStringLiteral("button"), QStringLiteral("Yes")}},
                                    QJsonObject{{QStringLiteral("paths"), QJsonArray{csv}}},
                                    QJsonObject{{QStringLiteral("fields"),
                                                 QJsonObject{{QStringLiteral("comboBox_filepath"), docx},
                                                             {QStringLiteral("pushButton"), 1}}}}}}}));
        int code = 0;
        const QByteArray output = TvTest::runWithUiDriver(
            QDir(program.path()), steps, QStringLiteral("calibration_program"), kProcessBoundMs,
            &code,
            {{QStringLiteral("TV_DIALOG_SCRIPT"), script},
             {QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data"))},
             {QStringLiteral("PATH"), home.filePath(QStringLiteral("bin")) + QLatin1Char(':')
                                          + qEnvironmentVariable("PATH")}});
        const QByteArray shown = TvTest::readFileBytes(script + QStringLiteral(".shown"));
        if (code != 0)
            qWarning().noquote() << output.right(5000) << shown;
        QVERIFY2(code == 0, "the program run failed");

        const QStringList lines = QString::fromUtf8(TvTest::readFileBytes(states))
                                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 5);
        QVERIFY2(lines[0].contains(QStringLiteral("checked=1")), qPrintable(lines[0]));

        // The record: the second calibration in the first's place, objective
        // 10X (10). The first: 100 um over the ruler dragged to 160 pixels.
        const QJsonArray table =
            QJsonDocument::fromJson(TvTest::readFileBytes(data + QStringLiteral("/calibration")))
                .object()
                .value(QStringLiteral("Calibration Table"))
                .toArray();
        QCOMPARE(table.size(), 1);
        const QJsonObject record = table.first().toObject();
        QCOMPARE(record.value(QStringLiteral("name")).toString(), QStringLiteral("cal2"));
        QCOMPARE(record.value(QStringLiteral("objectiveName")).toString(), QStringLiteral("10X"));
        QCOMPARE(record.value(QStringLiteral("objective")).toDouble(), 10.0);
        const double first = 100.0 / 160.0;
        const double second = record.value(QStringLiteral("scale_h")).toDouble();
        QVERIFY2(second > 0.0 && std::abs(second - first) > first * 0.1,
                 qPrintable(QString::number(second)));
        QVERIFY2(lines[1].contains(QStringLiteral("text=\"cal1\"")), qPrintable(lines[1]));
        QVERIFY2(lines[3].contains(QStringLiteral("text=\"cal2\"")), qPrintable(lines[3]));

        // The line's label: micrometres, 100 pixels at the first scale (the
        // view's zoom rounds the clicks and the drag's end to its pixels);
        // the table the same.
        const QRegularExpression labelText(QStringLiteral("text=([^\\n]*\u00b5m[^\\n]*)"));
        const QString drawn = QString::fromUtf8(TvTest::readFileBytes(scene));
        const QRegularExpressionMatch label = labelText.match(drawn);
        QVERIFY2(label.hasMatch(), qPrintable(drawn));
        const double shown1 = numberAfter(label.captured(1), QString());
        QVERIFY2(near(shown1, 100.0 * first),
                 qPrintable(QStringLiteral("%1 for %2: %3").arg(shown1).arg(100.0 * first).arg(label.captured(1))));
        QVERIFY2(near(micrometresIn(lines[2]), shown1), qPrintable(lines[2]));

        // After the second calibration: the label and the selected line's
        // table at the second scale, without selecting it again.
        const QString redrawn = QString::fromUtf8(TvTest::readFileBytes(scene2));
        const QRegularExpressionMatch label2 = labelText.match(redrawn);
        QVERIFY2(label2.hasMatch(), qPrintable(redrawn));
        const double shown2 = numberAfter(label2.captured(1), QString());
        QVERIFY2(near(shown2, shown1 * second / first),
                 qPrintable(QStringLiteral("%1: %2").arg(shown2).arg(label2.captured(1))));
        QVERIFY2(micrometresIn(lines[4]) == shown2, qPrintable(lines[4]));

        // The export says micrometres and the same length.
        const QString exported = QString::fromUtf8(TvTest::readFileBytes(csv));
        QVERIFY2(exported.contains(QStringLiteral("micron")), qPrintable(exported));
        QVERIFY2(!exported.contains(QStringLiteral("pix")), qPrintable(exported));
        QVERIFY2(exported.contains(QString::number(shown2, 'f', 2)), qPrintable(exported));

        // The report's table holds the line at that length.
        const QStringList words = wordTexts(docx);
        QVERIFY2(!words.isEmpty(), shown.constData());
        QVERIFY2(words.contains(QStringLiteral("Line")), qPrintable(words.join('|')));
        QVERIFY2(words.contains(QString::number(shown2, 'f', 2)), qPrintable(words.join('|')));
        QVERIFY2(!words.join('|').contains(QStringLiteral("pix")), qPrintable(words.join('|')));
    }
};

TV_TEST_MAIN(TestCalibrationProgram)
#include "tst_calibration_program.moc"
