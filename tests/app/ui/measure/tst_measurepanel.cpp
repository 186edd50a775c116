/*
 * Drives MeasurePanel with small calibration files and checks the button layout, the choice of
 * objective and zoom lens, the scale that follows from it, and the arming of drawing tools. The
 * panel reads the file and the shared SettingsManager while it is constructed and writes the
 * chosen objective and scale back, so tests prepare both before creating it. One PictureViewer,
 * registered with UIManager for the whole run, receives the scale and objective name. Tool changes
 * are recorded through an observer that init installs and cleanup removes.
 */
#include "testkit.h"

#include "algorithmlibrary.h"
#include "annotationmanger.h"
#include "calibrationfile.h"
#include "measurepanel.h"
#include "pictureviewer.h"
#include "settingsmanager.h"
#include "uimanager.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QGridLayout>
#include <QLabel>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolButton>

#include <cmath>
#include <memory>

using ORVIK::GENERAL::AlgorithmLibrary;
using ORVIK::GLOBAL::SettingsManager;
using ORVIK::GLOBAL::UIManager;
using ORVIK::UI::MeasurePanel;
using ORVIK::UI::PictureViewer;

namespace {

// QJsonObject keeps its keys sorted, so the order of the entries in the call has no effect on the
// file, and a repeated name would overwrite the earlier one.
QJsonObject objectives(std::initializer_list<std::pair<QString, QJsonObject>> entries)
{
    QJsonObject info;
    for (const auto &e : entries)
        info.insert(e.first, e.second);
    return info;
}

// Cell of a widget in the grid layout of parent.
QPoint cellOf(QGridLayout *grid, QWidget *widget)
{
    // The result is (column, row), matching x and y, and (-1, -1) when the widget is not in this
    // grid.
    int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
    const int index = grid->indexOf(widget);
    if (index < 0)
        return QPoint(-1, -1);
    grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
    return QPoint(column, row);
}

QGridLayout *objectiveGrid(MeasurePanel &panel)
{
    // The panel must contain a widget named "wObject" with a grid layout; the lookup result is
    // used without a null check.
    return qobject_cast<QGridLayout *>(panel.findChild<QWidget *>(QStringLiteral("wObject"))->layout());
}

QToolButton *tool(MeasurePanel &panel, const char *name)
{
    // Gives null when no button has the name, which is how the auto line test detects an absent
    // tool.
    return panel.findChild<QToolButton *>(QString::fromLatin1(name));
}

} // namespace

class TestMeasurePanel : public QObject
{
    Q_OBJECT

private:
    // Tool types in the order the panel reported them; 0 is the selection arrow.
    QList<int> m_tools;
    std::unique_ptr<PictureViewer> m_viewer;
    // An empty folder, used as the place to look for the algorithm library when it should not be
    // found.
    QTemporaryDir m_noLibrary;

    void resetSettings()
    {
        // The settings object is shared by the tests, so values left by one would steer the next
        // panel. The empty objective name matters most: with it the panel clicks its first button.
        auto s = SettingsManager::instance();
        s->objective_name.clear();
        s->objective = 1.0f;
        s->zoomLensName.clear();
        s->zoomLens = 1.0f;
        s->enable_zoomLens = false;
        s->calibration_id.clear();
        s->scale = 1.0f;
        s->current_tab_index = 0;
    }

private slots:
    void initTestCase()
    {
        m_viewer.reset(new PictureViewer);
        // The viewer is registered before any panel exists, because scale() expects a new panel to
        // pass its values to the current viewer.
        UIManager::instance()->UpdateViewerActions(m_viewer.get());
        QCOMPARE(UIManager::instance()->GetCurrentViewer(), m_viewer.get());
        AlgorithmLibrary::setFolder(m_noLibrary.path());
    }

    void init()
    {
        resetSettings();
        m_tools.clear();
        MeasurePanel::setToolObserver([this](int type) { m_tools.append(type); });
    }

    void cleanup()
    {
        // The observer is static and captures this test object, so it is cleared after each test.
        MeasurePanel::setToolObserver({});
        QFile::remove(ScopedCalibrationFile::path());
    }

    void cleanupTestCase()
    {
        // UIManager lets go of the viewer before the viewer is destroyed, so it is not left with a
        // dangling pointer.
        UIManager::instance()->UpdateViewerActions(nullptr);
        m_viewer.reset();
        UIManager::release();
    }

    void objectivesByHoleFourARow()
    {
        ScopedCalibrationFile file(QJsonObject{
            {"Objective Info",
             objectives({{"A", ScopedCalibrationFile::objective(1, 1)},
                         {"B", ScopedCalibrationFile::objective(2, 1)},
                         {"C", ScopedCalibrationFile::objective(3, 2)},
                         {"D", ScopedCalibrationFile::objective(4, 5)},
                         {"E", ScopedCalibrationFile::objective(5, 3)}})}});
        MeasurePanel panel;
        // Buttons are ordered by hole number, 1, 1, 2, 3, 5, which puts E before D. Four fit in a
        // row, so the fifth starts the second row at column 0. Button ids follow this order too.
        const QStringList order{"A", "B", "C", "E", "D"};
        const QList<QPoint> cells{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1}};
        QButtonGroup *group = panel.objectiveGroup();
        QCOMPARE(group->buttons().size(), 5);
        for (int i = 0; i < order.size(); ++i) {
            QAbstractButton *button = group->button(i);
            QVERIFY(button);
            QCOMPARE(button->text(), order[i]);
            QCOMPARE(cellOf(objectiveGrid(panel), button), cells[i]);
        }
    }

    void missingHoleSortsFirst()
    {
        ScopedCalibrationFile file(QJsonObject{
            {"Objective Info", objectives({{"A", ScopedCalibrationFile::objective(1, 1)},
                                           {"Z", QJsonObject{{"magnification", 2}}}})}});
        MeasurePanel panel;
        // Without a hole number Z comes before A, which has hole 1, although A is first by name.
        QCOMPARE(panel.objectiveGroup()->button(0)->text(), QStringLiteral("Z"));
    }

    void noMatchingNameClicksTheFirst()
    {
        SettingsManager::instance()->objective_name = QStringLiteral("gone");
        ScopedCalibrationFile file(QJsonObject{
            {"Objective Info", objectives({{"10X", ScopedCalibrationFile::objective(10, 2)},
                                           {"4X", ScopedCalibrationFile::objective(4, 1)}})}});
        MeasurePanel panel;
        QCOMPARE(panel.objectiveGroup()->checkedButton(), panel.objectiveGroup()->button(0));
        // The first button is 4X because its hole is 1, although "10X" comes first among the
        // sorted keys. The unknown saved name is replaced by the clicked one.
        QCOMPARE(SettingsManager::instance()->objective_name, QStringLiteral("4X"));
        QCOMPARE(SettingsManager::instance()->objective, 4.0f);
    }

    void savedNameIsCheckedWithoutAClick()
    {
        auto s = SettingsManager::instance();
        s->objective_name = QStringLiteral("10X");
        s->objective = 10.0f;
        // A marker value. A click would recalculate the scale, and with no calibration table the
        // result would be 0, so a surviving 7 proves that the button was only checked.
        s->scale = 7.0f;
        ScopedCalibrationFile file(QJsonObject{
            {"Objective Info", objectives({{"10X", ScopedCalibrationFile::objective(10, 2)},
                                           {"4X", ScopedCalibrationFile::objective(4, 1)}})}});
        MeasurePanel panel;
        QCOMPARE(panel.objectiveGroup()->checkedButton()->text(), QStringLiteral("10X"));
        QCOMPARE(s->scale, 7.0f);
    }

    void autoLineNeedsTheLibrary_data()
    {
        QTest::addColumn<bool>("library");
        QTest::newRow("without") << false;
        QTest::newRow("with") << true;
    }

    void autoLineNeedsTheLibrary()
    {
        QFETCH(bool, library);
        // The folder counts only while the panel is built. It is set back right after that, before
        // any check can fail and leave the wrong folder for later tests.
        AlgorithmLibrary::setFolder(library ? TvTest::binDir() : m_noLibrary.path());
        MeasurePanel panel;
        AlgorithmLibrary::setFolder(m_noLibrary.path());
        QGridLayout *grid = panel.toolGrid();
        QCOMPARE(bool(tool(panel, "auto_line_button")), library);
        // The auto line tool takes column 2 of row 1 when the library is found and pushes
        // three_cd_button to column 1 of row 8. Without the library three_cd_button fills that
        // cell, so no gap remains.
        QCOMPARE(cellOf(grid, tool(panel, "three_cd_button")), library ? QPoint(1, 8) : QPoint(2, 1));
        if (library)
            QCOMPARE(cellOf(grid, tool(panel, "auto_line_button")), QPoint(2, 1));
        QCOMPARE(panel.findChildren<QToolButton *>().size(), (library ? 25 : 24) + 3);
        QCOMPARE(tool(panel, "three_cd_button")->toolTip(), QStringLiteral("ThreePointCircleDistance"));
        QVERIFY(tool(panel, "calibration_show_button")->isHidden());
        QToolButton *table = tool(panel, "calibration_table_button");
        // The width follows the text in the current font plus 80 pixels, so the check does not
        // depend on the machine's font.
        QCOMPARE(table->size(),
                 QSize(panel.fontMetrics().horizontalAdvance(table->text()) + 80, 30));
    }

    void scale_data()
    {
        QTest::addColumn<QJsonObject>("file");
        QTest::addColumn<QString>("calibrationId");
        QTest::addColumn<float>("scale");
        // 10X has the lower hole number, so it is the first button and the one the panel clicks in
        // these rows.
        const QJsonObject info = objectives({{"10X", ScopedCalibrationFile::objective(10, 1)},
                                             {"20X", ScopedCalibrationFile::objective(20, 2)}});
        const QJsonObject r10 = ScopedCalibrationFile::record("r10", "10X", 10, 0.5);
        const QJsonObject r20 = ScopedCalibrationFile::record("r20", "20X", 20, 0.25);
        QTest::newRow("record of the optics")
            << QJsonObject{{"Objective Info", info}, {"Calibration Table", QJsonArray{r10, r20}}}
            << "r10" << 0.5f;
        // The record was made at 20x but 10X is in use, so its scale is converted: 0.25 * 20 / 10
        // = 0.5. Half the magnification makes a pixel cover twice the length.
        QTest::newRow("other record by ratio")
            << QJsonObject{{"Objective Info", info}, {"Calibration Table", QJsonArray{r20}}}
            << "r20" << 0.5f;
        // 0: no calibration, lengths in pixels.
        QTest::newRow("empty table") << QJsonObject{{"Objective Info", info}} << "" << 0.0f;
        QJsonObject zeroInfo = info;
        zeroInfo.insert("10X", ScopedCalibrationFile::objective(0, 1));
        // The current magnification is the divisor, so zero has to be caught; the panel then
        // reports 0, meaning no calibration.
        QTest::newRow("magnification 0")
            << QJsonObject{{"Objective Info", zeroInfo}, {"Calibration Table", QJsonArray{r20}}}
            << "r20" << 0.0f;
        // A negative scale counts as no calibration and is not passed on as a negative length per
        // pixel.
        QTest::newRow("scale_h negative")
            << QJsonObject{{"Objective Info", info},
                           {"Calibration Table",
                            QJsonArray{ScopedCalibrationFile::record("r10", "10X", 10, -1)}}}
            << "r10" << 0.0f;
        QJsonObject noNumbers{{"id", "r20"}, {"objectiveName", "20X"}, {"zoomLensName", "default"}};
        // The record has neither scale nor magnification, so both count as 1, and at 10x the scale
        // is 1 * 1 / 10 = 0.1.
        QTest::newRow("missing numbers read 1")
            << QJsonObject{{"Objective Info", info}, {"Calibration Table", QJsonArray{noNumbers}}}
            << "r20" << float(1.0 * 1.0 / 10.0);
        QJsonObject textInfo = info;
        textInfo.insert("10X", QJsonObject{{"magnification", "ten"}, {"holeindex", 1}});
        // Text in place of the magnification reads as 1, so the scale is 0.25 * 20 / 1 = 5.
        QTest::newRow("magnification not a number")
            << QJsonObject{{"Objective Info", textInfo}, {"Calibration Table", QJsonArray{r20}}}
            << "r20" << 5.0f;
    }

    void scale()
    {
        QFETCH(QJsonObject, file);
        QFETCH(QString, calibrationId);
        QFETCH(float, scale);
        auto s = SettingsManager::instance();
        s->calibration_id = calibrationId;
        // The name matches no button, so the panel clicks the first one, and that click calculates
        // the scale under test.
        s->objective_name = QStringLiteral("none");
        ScopedCalibrationFile calibration(file);
        MeasurePanel panel;
        // The first (10X) button was clicked.
        QCOMPARE(s->objective_name, QStringLiteral("10X"));
        QCOMPARE(s->scale, scale);
        QVERIFY(std::isfinite(s->scale));
        // The viewer must hold the same scale as the settings, or lengths drawn in the picture
        // would differ from those calculated elsewhere.
        QCOMPARE(m_viewer->measureScale(), scale);
        QCOMPARE(m_viewer->objectiveName(), QStringLiteral("10X"));
    }

    void unknownIdFallsBackToTheLastRecord()
    {
        SettingsManager::instance()->calibration_id = QStringLiteral("gone");
        ScopedCalibrationFile file(QJsonObject{
            {"Calibration Table", QJsonArray{ScopedCalibrationFile::record("a", "x", 1, 1),
                                             ScopedCalibrationFile::record("b", "y", 1, 1)}}});
        MeasurePanel panel;
        // The fallback is also written back to the settings, so later readers see the id of a
        // record that exists.
        QCOMPARE(SettingsManager::instance()->calibration_id, QStringLiteral("b"));
    }

    // No objective defined at all: the current record applies as it was
    // made (one made without an objective has magnification 0).
    void recordsWithoutObjectivesApplyTheCurrentRecord_data()
    {
        QTest::addColumn<double>("magnification");
        QTest::addColumn<float>("scale");
        QTest::newRow("made with 1x") << 1.0 << 0.5f;
        // Using the ratio here would multiply by the record's magnification of 0 and lose the
        // calibration, so the recorded 0.5 must be applied as it stands.
        QTest::newRow("made without objective") << 0.0 << 0.5f;
    }

    void recordsWithoutObjectivesApplyTheCurrentRecord()
    {
        QFETCH(double, magnification);
        QFETCH(float, scale);
        SettingsManager::instance()->scale = 7.0f;
        SettingsManager::instance()->calibration_id = QStringLiteral("a");
        ScopedCalibrationFile file(QJsonObject{
            {"Calibration Table",
             QJsonArray{ScopedCalibrationFile::record("a", "x", magnification, 0.5)}}});
        MeasurePanel panel;
        // With no objectives there is no button to click, so the calibration is requested
        // directly; the 7 set above must give way to the record's 0.5.
        panel.updateCalibration();
        QCOMPARE(SettingsManager::instance()->scale, scale);
    }

    // Objectives that exist but none chosen change nothing.
    void noObjectiveChosenChangesNothing()
    {
        SettingsManager::instance()->calibration_id = QStringLiteral("a");
        ScopedCalibrationFile file(QJsonObject{
            {"Objective Info", objectives({{"10X", ScopedCalibrationFile::objective(10, 1)}})},
            {"Calibration Table", QJsonArray{ScopedCalibrationFile::record("a", "10X", 10, 0.5)}}});
        MeasurePanel panel;
        // An unknown name fails and also unchecks the current button, which brings about the state
        // this test needs: objectives exist but none is chosen.
        QVERIFY(!panel.onObjectiveChanged(QStringLiteral("gone")));
        // The marker is set after construction, because the panel's own first click has already
        // applied the record's scale of 0.5.
        SettingsManager::instance()->scale = 7.0f;
        panel.updateCalibration();
        QCOMPARE(SettingsManager::instance()->scale, 7.0f);
    }

    void selectByName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("found");
        QTest::newRow("known") << "20X" << true;
        QTest::newRow("unknown") << "40X" << false;
        QTest::newRow("empty") << "" << false;
    }

    void selectByName()
    {
        QFETCH(QString, name);
        QFETCH(bool, found);
        ScopedCalibrationFile file(QJsonObject{
            {"Objective Info", objectives({{"10X", ScopedCalibrationFile::objective(10, 1)},
                                           {"20X", ScopedCalibrationFile::objective(20, 2)}})}});
        MeasurePanel panel;
        QCOMPARE(SettingsManager::instance()->objective_name, QStringLiteral("10X"));
        QCOMPARE(panel.onObjectiveChanged(name), found);
        for (QAbstractButton *button : panel.objectiveGroup()->buttons()) {
            // A known name leaves one button checked and enabled. An unknown or empty name leaves
            // every button unchecked and disabled, so no stale objective looks chosen.
            QCOMPARE(button->isChecked(), found && button->text() == name);
            QCOMPARE(button->isEnabled(), found && button->text() == name);
        }
        // A failed lookup keeps the earlier name in the settings, although no button is checked
        // any more.
        QCOMPARE(SettingsManager::instance()->objective_name, found ? name : QStringLiteral("10X"));
        // Back on the live tab every button is offered again.
        panel.ResetObjective(QStringLiteral("10X"));
        QCOMPARE(panel.objectiveGroup()->checkedButton()->text(), QStringLiteral("10X"));
        for (QAbstractButton *button : panel.objectiveGroup()->buttons())
            QVERIFY(button->isEnabled());
    }

    void zoomLensRestoredOnAPictureTab()
    {
        auto s = SettingsManager::instance();
        s->enable_zoomLens = true;
        s->zoomLensName = QStringLiteral("0.5X");
        // Any tab but 0 is a picture tab here; on it only the lens stored with the settings can be
        // clicked. This has to be set before the panel is built.
        s->current_tab_index = 1;
        ScopedCalibrationFile file(QJsonObject{
            {"Zoom Lens", QJsonObject{{"0.5X", 0.5}, {"1X", 1}, {"odd", "x"}}}});
        MeasurePanel panel;
        QButtonGroup *group = panel.zoomLensGroup();
        QVERIFY(group);
        QCOMPARE(group->checkedButton()->text(), QStringLiteral("0.5X"));
        for (QAbstractButton *button : group->buttons())
            QCOMPARE(button->isEnabled(), button->text() == QLatin1String("0.5X"));
        // A zoom lens whose value is no number reads 1.
        s->current_tab_index = 0;
        QVERIFY(panel.onLensNameChanged(QStringLiteral("odd")));
        QCOMPARE(s->zoomLens, 1.0f);
        QVERIFY(panel.onLensNameChanged(QStringLiteral("0.5X")));
        QCOMPARE(s->zoomLens, 0.5f);
        // Once zoom lenses are turned off, even a name that is in the file is refused.
        s->enable_zoomLens = false;
        QVERIFY(!panel.onLensNameChanged(QStringLiteral("1X")));
    }

    void finishedShapeReArmsTheTool()
    {
        MeasurePanel panel;
        // Discards whatever was reported during construction, so the list holds only the clicks
        // made here.
        m_tools.clear();
        tool(panel, "angle_button")->click();
        QCOMPARE(m_tools, QList<int>{11});
        panel.onSetShapeType2Select();
        // A finished shape reports the arrow and then the same tool again: 0 ends the drawing and
        // 11 arms the angle tool for the next one.
        QCOMPARE(m_tools, (QList<int>{11, 0, 11}));
        QVERIFY(tool(panel, "angle_button")->isChecked());
        QCOMPARE(panel.currentToolButton(), tool(panel, "angle_button"));
        // Another tool releases the angle tool.
        tool(panel, "circle_button")->click();
        QVERIFY(!tool(panel, "angle_button")->isChecked());
        QCOMPARE(panel.currentToolType(), 5);
    }

    void lineToolClickedTwiceSelects()
    {
        QStatusBar bar;
        // The hint is shown in UIManager's status labels, so these must be created before the line
        // tool is clicked.
        UIManager::instance()->CreateStatusLabels(&bar);
        // Searches all the labels, so the test does not depend on which of them carries the hint.
        auto statusHas = [](const QString &text) {
            for (QLabel *label : UIManager::instance()->statusLabels())
                if (label->text() == text)
                    return true;
            return false;
        };
        MeasurePanel panel;
        m_tools.clear();
        QToolButton *line = tool(panel, "line_button");
        line->click();
        QVERIFY(statusHas(QStringLiteral("Press Shift Key to lock the direction.")));
        line->click();
        QVERIFY(!statusHas(QStringLiteral("Press Shift Key to lock the direction.")));
        // The first click arms the line tool as type 3; the second reports 0, checks the arrow and
        // takes the hint away.
        QCOMPARE(m_tools, (QList<int>{3, 0}));
        QVERIFY(tool(panel, "select_arrow")->isChecked());
        // currentToolType still names the last drawing tool even though the arrow is active, so it
        // can't tell whether a tool is armed.
        QCOMPARE(panel.currentToolType(), 3);
        // A finished shape re-arms nothing now.
        panel.onSetShapeType2Select();
        // Only a single 0 is added. Compare the angle test, where the tool is still checked and
        // its type follows the 0.
        QCOMPARE(m_tools, (QList<int>{3, 0, 0}));
        QCOMPARE(m_viewer->annotationManager() ? int(m_viewer->annotationManager()->currentType()) : 0, 0);
    }

    void tableButtonRunsTheDialog()
    {
        int made = 0;
        // Returning null lets the test count the requests without opening a modal dialog, and the
        // button's handler has to cope with receiving no dialog.
        MeasurePanel::setCalibrationTableFactory([&made]() -> QDialog * {
            ++made;
            return nullptr;
        });
        MeasurePanel panel;
        tool(panel, "calibration_table_button")->click();
        QCOMPARE(made, 1);
        // The factory is static and refers to the local counter, so it must be cleared before the
        // function ends. The second click shows that the button also works with no factory set.
        MeasurePanel::setCalibrationTableFactory({});
        tool(panel, "calibration_table_button")->click();
        QCOMPARE(made, 1);
    }
};

TV_TEST_MAIN(TestMeasurePanel)
#include "tst_measurepanel.moc"
