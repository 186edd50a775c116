/*
 * Tests two dialogs that set up a series: one turns a number and a unit into an interval in
 * milliseconds, the other derives a frame count and a Z range from a range and a step. Most cases
 * are data rows, which edit the child widgets found by object name and compare the resulting
 * fields. The Z range also depends on the position read through ElectricZManager, a shared host,
 * so each test starts and ends with that host released.
 */
#include "testkit.h"

#include "delaysettingdialog.h"
#include "electriczmanager.h"
#include "stagefixture.h"
#include "zstacksettingdlg.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>

#include <functional>

using ORVIK::GLOBAL::ElectricZManager;
using ORVIK::UI::ZstackSettingdlg;

// QTest::addColumn and QFETCH need a metatype for the column type. The macro has to stand at
// global scope, outside the unnamed namespace, and covers the Edit alias because that names the
// same type.
Q_DECLARE_METATYPE(std::function<void(ZstackSettingdlg &)>)

namespace {

using Edit = std::function<void(ZstackSettingdlg &)>;

QLineEdit *rangeEdit(ZstackSettingdlg &dialog)
{
    return dialog.findChild<QLineEdit *>("zrange_edit");
}

QLineEdit *stepEdit(ZstackSettingdlg &dialog)
{
    return dialog.findChild<QLineEdit *>("zstepsize_edit");
}

Edit setTexts(const QString &range, const QString &step)
{
    // The texts are captured by value, since the lambda runs in frameCount, long after the
    // arguments of the data row have gone. The range is set last, so the final count is formed
    // with the new step already in place.
    return [range, step](ZstackSettingdlg &dialog) {
        stepEdit(dialog)->setText(step);
        rangeEdit(dialog)->setText(range);
    };
}

} // namespace

class TestSeriesDialogs : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        ElectricZManager::release();
        // A folder without plug-ins means no Z device, which is the starting point for each test.
        // zRange points the manager elsewhere when a row needs a stage.
        ElectricZManager::setPluginFolder(QDir::current().filePath("NoPlugins"));
    }

    void cleanup()
    {
        ElectricZManager::release();
    }

    void interval_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("unit");
        QTest::addColumn<qint64>("expected");
        // A value or unit of -1 leaves that control alone, so this row reads the defaults. Units
        // are combo box indexes: 0 is milliseconds, 1 seconds and 2 minutes, so 2 with unit 2
        // gives 2 * 60000 = 120000.
        QTest::newRow("untouched") << -1 << -1 << qint64(200);
        QTest::newRow("3 s") << 3 << 1 << qint64(3000);
        QTest::newRow("2 min") << 2 << 2 << qint64(120000);
        QTest::newRow("199 ms") << 199 << 0 << qint64(199);
        // Formed in 64 bits: far beyond 32-bit milliseconds, exact.
        QTest::newRow("largest minutes") << 999999999 << 2 << qint64(999999999) * 60000;
        QTest::newRow("largest seconds") << 999999999 << 1 << qint64(999999999000);
    }

    void interval()
    {
        QFETCH(int, value);
        QFETCH(int, unit);
        QFETCH(qint64, expected);
        DelaySettingDialog dialog;
        QCOMPARE(dialog.objectName(), QString("DelaySettingDialog"));
        QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
        auto *spin = dialog.findChild<QSpinBox *>("spinBox");
        auto *combo = dialog.findChild<QComboBox *>("comboBox");
        QVERIFY(spin && combo);
        QCOMPARE(combo->count(), 3);
        QCOMPARE(combo->itemText(0), QString("millisecond"));
        if (value >= 0)
            spin->setValue(value);
        if (unit >= 0)
            combo->setCurrentIndex(unit);
        QCOMPARE(dialog.intervalMs(), expected);
    }

    void frameCount_data()
    {
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("shown");
        QTest::addColumn<float>("step");

        // The count is the whole part of range / step, plus one for the first frame: 50 / 0.1
        // gives 501, and 10 / 0.3 = 33.3 gives 34. The box can show less than frameCount holds, as
        // it does here and in the 100/0.1 row, so the two are compared separately.
        QTest::newRow("after set-up 50/0.1") << Edit() << 501 << 101 << 0.1f;
        QTest::newRow("50/0.5") << setTexts("50", "0.5") << 101 << 101 << 0.5f;
        QTest::newRow("10/0.3") << setTexts("10", "0.3") << 34 << 34 << 0.3f;
        QTest::newRow("100/0.1 shown clamped") << setTexts("100", "0.1") << 1001 << 500 << 0.1f;
        // An empty range counts as 0, and 0 / 0.1 plus one leaves a single frame.
        QTest::newRow("cleared range") << Edit([](ZstackSettingdlg &d) { rangeEdit(d)->clear(); }) << 1 << 1 << 0.1f;
        QTest::newRow("new step recomputes from range")
            << Edit([](ZstackSettingdlg &d) { stepEdit(d)->setText("2"); }) << 26 << 26 << 2.0f;
        // Step 0, empty or not a number: the last meaningful count stays.
        QTest::newRow("step 0 keeps") << Edit([](ZstackSettingdlg &d) {
            // This edit counts, 10 / 0.1 + 1 = 101, and it is the result that the step of 0 must
            // then leave in place.
            rangeEdit(d)->setText("10");
            stepEdit(d)->setText("0");
        }) << 101 << 101 << 0.0f;
        QTest::newRow("cleared step keeps")
            << Edit([](ZstackSettingdlg &d) { stepEdit(d)->clear(); }) << 501 << 101 << 0.0f;
        QTest::newRow("non-numeric step keeps")
            << Edit([](ZstackSettingdlg &d) { stepEdit(d)->setText("abc"); }) << 501 << 101 << 0.0f;
        // 1e30 / 0.1 is far above the largest int, so the count is not converted and the one from
        // set-up stays, although stepSize still follows the entry.
        QTest::newRow("quotient beyond int keeps") << setTexts("1e30", "0.1") << 501 << 101 << 0.1f;
        QTest::newRow("tiny step beyond int keeps") << setTexts("50", "1e-30") << 501 << 101 << 1e-30f;
        // -20 / 0.5 + 1 would be -39, and the count stops at 0.
        QTest::newRow("negative range gives none") << setTexts("-20", "0.5") << 0 << 0 << 0.5f;
    }

    void frameCount()
    {
        QFETCH(Edit, edit);
        QFETCH(int, count);
        QFETCH(int, shown);
        QFETCH(float, step);
        ZstackSettingdlg dialog;
        // The first row carries an empty function, and calling that would throw
        // std::bad_function_call.
        if (edit)
            edit(dialog);
        QCOMPARE(dialog.frameCount, count);
        QCOMPARE(dialog.findChild<QSpinBox *>("framenum_spb")->value(), shown);
        QCOMPARE(dialog.stepSize(), step);
        QCOMPARE(dialog.rangeOption, 0);
    }

    void setUp()
    {
        ZstackSettingdlg dialog;
        QCOMPARE(dialog.objectName(), QString("ORVIK__UI__ZstackSettingdlg"));
        QCOMPARE(dialog.windowTitle(), QString("ZStack Setting"));
        QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
        auto *combo = dialog.findChild<QComboBox *>("rangeopt_cmb");
        QCOMPARE(combo->count(), 2);
        QCOMPARE(combo->itemText(0), QString("uptodown"));
        QCOMPARE(combo->itemText(1), QString("downtoup"));
        QCOMPARE(stepEdit(dialog)->text(), QString("0.1"));
        QCOMPARE(rangeEdit(dialog)->text(), QString("50"));
        combo->setCurrentIndex(1);
        QCOMPARE(dialog.rangeOption, 1);
        // The combo box has just two entries, so index 5 can only be tried by calling the slot
        // directly. The option chosen before it stays.
        dialog.on_rangeopt_cmb_currentIndexChanged(5);
        QCOMPARE(dialog.rangeOption, 1);
    }

    void zRange_data()
    {
        QTest::addColumn<bool>("withStage");
        QTest::addColumn<int>("option");
        QTest::addColumn<float>("start");
        QTest::addColumn<float>("end");
        // With the default range of 50, option 0 starts at the current position, 120 to 170, and
        // option 1 ends there, 70 to 120. Without a device the position counts as 0. Option 2
        // writes to neither output, so both keep the -1 they were given.
        QTest::newRow("option 0 at 120") << true << 0 << 120.0f << 170.0f;
        QTest::newRow("option 1 at 120") << true << 1 << 70.0f << 120.0f;
        QTest::newRow("no Z device") << false << 0 << 0.0f << 50.0f;
        QTest::newRow("other option leaves both") << true << 2 << -1.0f << -1.0f;
    }

    void zRange()
    {
        QFETCH(bool, withStage);
        QFETCH(int, option);
        QFETCH(float, start);
        QFETCH(float, end);
        if (withStage) {
            // The row's tag in the name gives each row with a stage its own plug-in folder.
            const QString folder = QDir::current().filePath("ZPlugins" + QString(QTest::currentDataTag()));
            QVERIFY(StageFixture::install(folder, "fakez", "libLarch",
                                          {{"name", "Larch-Z"}, {"z", QJsonObject{{"start", 120}}}}));
            ElectricZManager::setPluginFolder(folder);
        }
        ZstackSettingdlg dialog;
        // Set on the field because option 2 has no entry in the combo box.
        dialog.rangeOption = option;
        float first = -1.0f;
        float last = -1.0f;
        dialog.GetZRange(&first, &last);
        QCOMPARE(first, start);
        QCOMPARE(last, end);
        // Null outputs are accepted; the check is simply that the call returns.
        dialog.GetZRange(nullptr, nullptr);
        ElectricZManager::instance()->UnloadPlugins();
    }
};

TV_TEST_MAIN(TestSeriesDialogs)
#include "tst_series_dialogs.moc"
