/*
 * Checks the dialog that creates an objective and the dialog that enters a scale length: field
 * ranges, defaults, warnings on rejected input, and the conversion of a length to pixels. The
 * tests call the dialogs' accessors and slots directly instead of simulating clicks. ScaleDlg
 * works from the unit and scale in the shared SettingsManager, so these are set before the dialog
 * is constructed. Where a warning is expected, ScriptedDialogs is given the answer beforehand,
 * since a message box would otherwise wait for a user.
 */
#include "testkit.h"

#include "createobjectivedlg.h"
#include "scaledlg.h"
#include "scripteddialogs.h"
#include "settingsmanager.h"

#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

#include <climits>
#include <cmath>
#include <limits>

using ORVIK::GLOBAL::SettingsManager;
using ORVIK::UI::CreateObjectiveDlg;
using ORVIK::UI::ScaleDlg;

class TestMeasureDialogs : public QObject
{
    Q_OBJECT

private slots:
    void objectiveDefaults()
    {
        CreateObjectiveDlg dialog;
        QCOMPARE(dialog.objectName(), QStringLiteral("CreateObjectiveDlg"));
        QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
        QDoubleSpinBox *magnification = dialog.magnificationBox();
        QCOMPARE(magnification->minimum(), 0.1);
        QCOMPARE(magnification->maximum(), 999.99);
        QCOMPARE(magnification->singleStep(), 0.5);
        QCOMPARE(magnification->suffix(), QStringLiteral("x"));
        // The hole index is held in a double box, and zero decimals keep it to whole numbers from
        // 1 to 12.
        QCOMPARE(dialog.holeIndexBox()->decimals(), 0);
        QCOMPARE(dialog.holeIndexBox()->minimum(), 1.0);
        QCOMPARE(dialog.holeIndexBox()->maximum(), 12.0);
        dialog.nameEdit()->setText(QStringLiteral(" 10X "));
        dialog.accept();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // The surrounding spaces survive, so a caller of name() gets the text exactly as typed.
        QCOMPARE(dialog.name(), QStringLiteral(" 10X "));
        QCOMPARE(dialog.magnification(), 1.0);
        QCOMPARE(dialog.holeIndex(), 1.0);
        // Out-of-range entries are held in range by the boxes.
        dialog.holeIndexBox()->setValue(40);
        QCOMPARE(dialog.holeIndex(), 12.0);
    }

    void emptyNameWarnsAndStays()
    {
        // The script must exist before accept() is called, because the warning opens and closes
        // inside that call.
        TvTest::ScriptedDialogs dialogs;
        dialogs.answerButton(QMessageBox::Ok);
        CreateObjectiveDlg dialog;
        dialog.accept();
        QCOMPARE(dialogs.shown().size(), 1);
        QCOMPARE(dialogs.shown().first().title, QStringLiteral("Warning"));
        QCOMPARE(dialogs.shown().first().text, QStringLiteral("Lens Name Empty!"));
        // Rejected is also the result a QDialog starts with, so this shows that accept() returned
        // without completing the dialog.
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }

    void zoomBodyModeHidesTheHole()
    {
        CreateObjectiveDlg dialog;
        dialog.show();
        // False hides the hole index and true shows it.
        dialog.setZoomBodyMode(false);
        QVERIFY(dialog.holeIndexBox()->isHidden());
        QVERIFY(dialog.findChild<QLabel *>(QStringLiteral("label_holeindex"))->isHidden());
        dialog.nameEdit()->setText(QStringLiteral("0.5X"));
        dialog.accept();
        // The hidden box still supplies its value, so a caller gets the default of 1 and needs no
        // special case.
        QCOMPARE(dialog.holeIndex(), 1.0);
        dialog.setZoomBodyMode(true);
        QVERIFY(!dialog.holeIndexBox()->isHidden());
    }

    void scaleForm()
    {
        ScaleDlg dialog;
        // Equal minimum and maximum sizes make the dialog fixed in size.
        QCOMPARE(dialog.size(), QSize(280, 170));
        QCOMPARE(dialog.minimumSize(), QSize(280, 170));
        QCOMPARE(dialog.maximumSize(), QSize(280, 170));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Scale"));
        QCOMPARE(dialog.valueBox()->value(), 100);
        // The box takes the whole int range; the limits of 10 and 10000 are enforced only when the
        // dialog is confirmed.
        QCOMPARE(dialog.valueBox()->minimum(), INT_MIN);
        QCOMPARE(dialog.valueBox()->maximum(), INT_MAX);
    }

    void unitLabel_data()
    {
        QTest::addColumn<int>("unit");
        QTest::addColumn<float>("scale");
        QTest::addColumn<QString>("text");
        QTest::newRow("pixels") << 0 << 1.0f << " pixels";
        QTest::newRow("cm") << 1 << 1.0f << " cm";
        QTest::newRow("mm") << 2 << 1.0f << " mm";
        QTest::newRow("um") << 3 << 1.0f << QString::fromUtf8(" \xc2\xb5m");
        QTest::newRow("inch") << 4 << 1.0f << " inch";
        QTest::newRow("unknown") << 7 << 1.0f << "";
        // Without a usable scale the numbers are pixels, whatever the unit.
        QTest::newRow("um, no calibration") << 3 << 0.0f << " pixels";
        QTest::newRow("mm, scale not finite") << 2 << std::numeric_limits<float>::infinity() << " pixels";
    }

    void unitLabel()
    {
        QFETCH(int, unit);
        QFETCH(float, scale);
        QFETCH(QString, text);
        const auto settings = SettingsManager::instance();
        // The scale is put back before the comparison, because a failing QCOMPARE returns at once
        // and would leave an infinite or zero scale in the shared settings.
        const float oldScale = settings->scale;
        settings->length_unit = unit;
        settings->scale = scale;
        ScaleDlg dialog;
        const QString shown = dialog.unitLabel()->text();
        settings->scale = oldScale;
        QCOMPARE(shown, text);
    }

    void pixelLength_data()
    {
        QTest::addColumn<int>("unit");
        QTest::addColumn<float>("scale");
        QTest::addColumn<int>("value");
        QTest::addColumn<double>("pixels");
        // The scale is micrometres per pixel. 100 mm are 100000 µm, and at 2 µm per pixel that
        // makes 50000 pixels; 10 inches are 254000 µm, which at 25.4 gives 10000. The pixel unit
        // ignores the scale, and a negative, zero or NaN scale passes the entered number through
        // unchanged.
        QTest::newRow("pixels") << 0 << 3.0f << 100 << 100.0;
        QTest::newRow("mm at 2 um") << 2 << 2.0f << 100 << 50000.0;
        QTest::newRow("inch at 25.4 um") << 4 << 25.4f << 10 << 10000.0;
        QTest::newRow("um at 0.5") << 3 << 0.5f << 100 << 200.0;
        QTest::newRow("scale -1") << 3 << -1.0f << 100 << 100.0;
        QTest::newRow("scale 0") << 2 << 0.0f << 100 << 100.0;
        QTest::newRow("scale NaN") << 1 << std::numeric_limits<float>::quiet_NaN() << 100 << 100.0;
    }

    void pixelLength()
    {
        QFETCH(int, unit);
        QFETCH(float, scale);
        QFETCH(int, value);
        QFETCH(double, pixels);
        auto s = SettingsManager::instance();
        s->length_unit = unit;
        s->scale = scale;
        ScaleDlg dialog;
        dialog.valueBox()->setValue(value);
        const double length = dialog.pixelLength();
        QVERIFY(std::isfinite(length));
        // The relative margin absorbs float rounding: 25.4f is not exactly 25.4, so the result
        // need not be exactly 10000.
        QVERIFY2(std::fabs(length - pixels) / pixels < 1e-4, qPrintable(QString::number(length, 'g', 12)));
    }

    void range_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("accepted");
        // Both limits belong to the valid range, so the rows test each limit and its outside
        // neighbour, plus the extremes of int.
        QTest::newRow("-1") << -1 << false;
        QTest::newRow("9") << 9 << false;
        QTest::newRow("10") << 10 << true;
        QTest::newRow("10000") << 10000 << true;
        QTest::newRow("10001") << 10001 << false;
        QTest::newRow("INT_MAX") << INT_MAX << false;
        QTest::newRow("INT_MIN") << INT_MIN << false;
    }

    void range()
    {
        QFETCH(int, value);
        QFETCH(bool, accepted);
        TvTest::ScriptedDialogs dialogs;
        // An answer is queued only when a warning is due, so the final check that the script was
        // used up also catches a warning that never came.
        if (!accepted)
            dialogs.answerButton(QMessageBox::Ok);
        ScaleDlg dialog;
        dialog.valueBox()->setValue(value);
        // Shows that the box did not clamp the value, so the rejection below comes from the
        // dialog's own check.
        QCOMPARE(dialog.valueBox()->value(), value);
        dialog.accepted();
        QCOMPARE(dialog.result(), accepted ? int(QDialog::Accepted) : int(QDialog::Rejected));
        QCOMPARE(dialogs.shown().size(), accepted ? 0 : 1);
        if (!accepted) {
            QCOMPARE(dialogs.shown().first().title, QStringLiteral("Waring"));
            QCOMPARE(dialogs.shown().first().text,
                     QStringLiteral("Please enter an integer between 10 and 10000."));
        }
        QString why;
        QVERIFY2(dialogs.verifyAllAnswered(&why), qPrintable(why));
    }
};

TV_TEST_MAIN(TestMeasureDialogs)
#include "tst_measuredialogs.moc"
